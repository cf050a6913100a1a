// The operator login that unlocks the viewer's commands: user name and password checked against
// [USER] of the settings file (the password against its stored hash). An older plain password is
// replaced by its hash once it has been typed correctly.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <functional>
#include <optional>

class QLineEdit;

namespace dvr::viewer {

class ViewerSettings;

class OperatorLoginDialog final : public QDialog {
  Q_OBJECT
 public:
  // `warn` shows a message (title, text); the window passes its notifier. The dialog is 322 x 178
  // on its skin picture; `at` is its top-left corner (the window puts it by its video area).
  OperatorLoginDialog(ViewerSettings& settings, std::function<void(const QString&, const QString&)> warn,
                      QWidget* parent = nullptr, std::optional<QPoint> at = std::nullopt);

  // The OK button: true and the dialog accepted when the credentials match; else the warning
  // and the dialog stays.
  bool TryLogin();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap skin_;
  ViewerSettings& settings_;
  std::function<void(const QString&, const QString&)> warn_;
  QLineEdit* user_;
  QLineEdit* password_;
};

}  // namespace dvr::viewer
