// The settings dialog: the recording drive (C..H, each with its total and free space), autoplay,
// the display path, the CIF choice, and new operator credentials. OK writes what it shows;
// a changed display path is handed to the main window at once.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace dvr::viewer {

class ViewerSettings;

// "%d.%02d G": whole GiB, then the rest in units of 10,000,000 bytes.
std::string FormatDriveSize(uint64_t bytes);

class SettingsDialog final : public QDialog {
  Q_OBJECT
 public:
  struct Hooks {
    std::function<void(const std::string& mode)> displayModeChanged;
    std::function<void()> operatorCredentialsSaved;  // the operator must log in again
    std::function<void(const QString&, const QString&)> warn;
  };
  SettingsDialog(ViewerSettings& settings, Hooks hooks, QWidget* parent = nullptr);

  // The "设置" button of the operator credentials; true when they were saved.
  bool SaveOperatorCredentials();
  // OK.
  void Apply();

 private:
  ViewerSettings& settings_;
  Hooks hooks_;
  std::array<QRadioButton*, 6> drives_{};
  QLineEdit* folder_;
  QCheckBox* autoPlay_;
  QRadioButton* direct3d_;
  QRadioButton* gdi_;
  QCheckBox* cif_;
  QLineEdit* user_;
  QLineEdit* password_;
  QLineEdit* confirm_;
  QLabel* result_;
};

}  // namespace dvr::viewer
