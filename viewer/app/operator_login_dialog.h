// The operator login that unlocks the viewer's commands: user name and password checked against
// [USER] of the settings file (the password against its stored hash). An older plain password is
// replaced by its hash once it has been typed correctly.
#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;

namespace dvr::viewer {

class ViewerSettings;

class OperatorLoginDialog final : public QDialog {
  Q_OBJECT
 public:
  // `warn` shows a message (title, text); the window passes its notifier.
  OperatorLoginDialog(ViewerSettings& settings, std::function<void(const QString&, const QString&)> warn,
                      QWidget* parent = nullptr);

  // The OK button: true and the dialog accepted when the credentials match; else the warning
  // and the dialog stays.
  bool TryLogin();

 private:
  ViewerSettings& settings_;
  std::function<void(const QString&, const QString&)> warn_;
  QLineEdit* user_;
  QLineEdit* password_;
};

}  // namespace dvr::viewer
