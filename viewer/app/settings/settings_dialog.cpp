/*
 * Builds the settings form and writes its choices to ViewerSettings. The constructor reads the
 * current values, probes drives C to H with statvfs for total and free space, and wires each drive
 * button to the folder field. The CIF box writes at once; drive, display and autoplay wait for
 * Apply, and the operator credentials are saved by their own button. Warnings and follow-up
 * actions go through optional hooks, each checked before it is called.
 */
#include "viewer/app/settings/settings_dialog.h"

#include <sys/statvfs.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdio>
#include <filesystem>

#include "platform/paths.h"
#include "viewer/app/settings/credential_store.h"
#include "viewer/app/settings/viewer_settings.h"
#include "viewer/app/settings/viewer_strings.h"

namespace dvr::viewer {

std::string FormatDriveSize(uint64_t bytes) {
  // Whole GiB, then the rest in hundredths of a GiB (always two digits: 2^31 - 1 bytes is 1.99 G).
  const uint64_t rest = bytes & ((uint64_t(1) << 30) - 1);
  char text[48];
  // Example: 1610612736 bytes is 1 GiB plus 536870912, and 536870912 * 100 >> 30 is 50, giving
  // "1.50 G"; since the rest is below 2^30, the product cannot overflow.
  std::snprintf(text, sizeof text, "%llu.%02llu G", static_cast<unsigned long long>(bytes >> 30),
                static_cast<unsigned long long>(rest * 100 >> 30));
  return text;
}

namespace {

// Text shown for the chosen drive; the field is read-only and Apply does not read it.
QString RecordFolder(char letter) { return QString("%1:\\DVR\\ksv_video").arg(QChar(letter)); }

}  // namespace

SettingsDialog::SettingsDialog(ViewerSettings& settings, Hooks hooks, QWidget* parent)
    : QDialog(parent), settings_(settings), hooks_(std::move(hooks)) {
  setObjectName("settingsDialog");
  setWindowTitle("设置");
  auto* grid = new QGridLayout(this);
  int row = 0;
  // The stored drive letter; if it is none of C to H, no drive button starts checked.
  const char disk = settings_.RecordDisk();
  // Drive and display choices are separate groups of radio buttons.
  auto* driveGroup = new QButtonGroup(this);
  auto* displayGroup = new QButtonGroup(this);
  // Six rows, C to H, each with a drive button and read-only total and free fields whose object
  // names carry the letter.
  for (int i = 0; i < 6; ++i) {
    const char letter = static_cast<char>('C' + i);
    auto* radio = new QRadioButton(QString("%1:").arg(QChar(letter)), this);
    radio->setObjectName(QString("drive%1").arg(QChar(letter)));
    auto* total = new QLineEdit(this);
    auto* free = new QLineEdit(this);
    total->setObjectName(QString("total%1").arg(QChar(letter)));
    free->setObjectName(QString("free%1").arg(QChar(letter)));
    total->setReadOnly(true);
    free->setReadOnly(true);
    // A drive is there when its folder is.
    struct statvfs fs {};
    const std::filesystem::path root = platform::DriveRoot(letter);
    // A drive whose root is no directory or whose statvfs fails stays disabled with empty size
    // fields, though it may still be checked below.
    const bool present = std::filesystem::is_directory(root) && ::statvfs(root.c_str(), &fs) == 0;
    radio->setEnabled(present);
    total->setEnabled(present);
    free->setEnabled(present);
    if (present) {
      total->setText(QString::fromStdString(FormatDriveSize(uint64_t(fs.f_blocks) * fs.f_frsize)));
      // f_bavail counts the blocks free to unprivileged users, so free can be less than total
      // minus used.
      free->setText(QString::fromStdString(FormatDriveSize(uint64_t(fs.f_bavail) * fs.f_frsize)));
    }
    radio->setChecked(letter == disk);
    driveGroup->addButton(radio);
    drives_[static_cast<size_t>(i)] = radio;
    grid->addWidget(radio, row, 0);
    grid->addWidget(total, row, 1);
    grid->addWidget(free, row++, 2);
  }
  folder_ = new QLineEdit(RecordFolder(disk), this);
  folder_->setObjectName("folder");
  folder_->setReadOnly(true);
  grid->addWidget(folder_, row++, 0, 1, 3);
  // Connected once the folder field exists, since the lambdas write to it; clicked fires on user
  // clicks, not on setChecked.
  for (int i = 0; i < 6; ++i) {
    const char letter = static_cast<char>('C' + i);
    connect(drives_[static_cast<size_t>(i)], &QRadioButton::clicked, this,
            [this, letter] { folder_->setText(RecordFolder(letter)); });
  }

  autoPlay_ = new QCheckBox("自动播放（如果选择该项，则当连接DVR后将自动播放）", this);
  autoPlay_->setObjectName("autoPlay");
  autoPlay_->setChecked(settings_.AutoPlay());
  grid->addWidget(autoPlay_, row++, 0, 1, 3);
  direct3d_ = new QRadioButton("Direct3D(画面清晰，默认)", this);
  direct3d_->setObjectName("direct3d");
  gdi_ = new QRadioButton("GDI Display(如果显卡不支持Direct3D，请选择该项)", this);
  gdi_->setObjectName("gdi");
  displayGroup->addButton(direct3d_);
  displayGroup->addButton(gdi_);
  (settings_.Display() == "GDI" ? gdi_ : direct3d_)->setChecked(true);
  // Without DirectDraw support GDI is forced in the form; the stored setting changes only when OK
  // is pressed.
  if (!settings_.DirectDrawSupport()) {
    direct3d_->setEnabled(false);
    gdi_->setChecked(true);
  }
  grid->addWidget(direct3d_, row++, 0, 1, 3);
  grid->addWidget(gdi_, row++, 0, 1, 3);
  cif_ = new QCheckBox("双击放大显示CIF画面，默认为高清", this);
  cif_->setObjectName("checkCif");
  cif_->setChecked(settings_.CheckCif() == 1);
  // Written to the settings on each click, so Cancel does not undo it.
  connect(cif_, &QCheckBox::clicked, this, [this](bool on) { settings_.SetCheckCif(on ? 1 : 0); });
  grid->addWidget(cif_, row++, 0, 1, 3);

  user_ = new QLineEdit(this);
  user_->setObjectName("operatorUser");
  // The same 55-character limit that SaveOperatorCredentials applies with left(55).
  user_->setMaxLength(55);
  password_ = new QLineEdit(this);
  password_->setObjectName("operatorPassword");
  password_->setEchoMode(QLineEdit::Password);
  confirm_ = new QLineEdit(this);
  confirm_->setObjectName("operatorConfirm");
  confirm_->setEchoMode(QLineEdit::Password);
  grid->addWidget(new QLabel("用户名：", this), row, 0);
  grid->addWidget(user_, row++, 1, 1, 2);
  grid->addWidget(new QLabel("密码：", this), row, 0);
  grid->addWidget(password_, row++, 1, 1, 2);
  grid->addWidget(new QLabel("确认密码：", this), row, 0);
  grid->addWidget(confirm_, row++, 1, 1, 2);
  auto* save = new QPushButton("设置", this);
  save->setObjectName("saveOperator");
  result_ = new QLabel(this);
  result_->setObjectName("operatorResult");
  grid->addWidget(save, row, 0);
  grid->addWidget(result_, row++, 1, 1, 2);
  connect(save, &QPushButton::clicked, this, [this] { SaveOperatorCredentials(); });

  auto* ok = new QPushButton("确定", this);
  ok->setObjectName("ok");
  auto* cancel = new QPushButton("取消", this);
  cancel->setObjectName("cancel");
  grid->addWidget(ok, row, 1);
  grid->addWidget(cancel, row, 2);
  connect(ok, &QPushButton::clicked, this, [this] { Apply(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool SettingsDialog::SaveOperatorCredentials() {
  auto warn = [this](const char* message, QLineEdit* focus) {
    if (hooks_.warn) hooks_.warn("Warning", QString::fromUtf8(message));
    focus->setFocus();
    return false;
  };
  // The checks run in this order, so an empty password with a non-empty confirmation is reported
  // as a mismatch, not as empty.
  const QString user = user_->text().left(55);
  if (user.isEmpty()) return warn(text::kUserNameEmpty, user_);
  if (password_->text() != confirm_->text()) return warn(text::kPasswordsDiffer, password_);
  if (password_->text().isEmpty()) return warn(text::kPasswordEmpty, password_);
  // Only the hash reaches the settings; an empty hash or a failed write both show the generic
  // warning and leave the result label as it was.
  const std::string hash = HashOperatorPassword(password_->text().toStdString());
  if (hash.empty() || !settings_.SetOperator(user.toStdString(), hash)) {
    if (hooks_.warn) hooks_.warn("Warning", "The operator credentials could not be saved.");
    return false;
  }
  result_->setStyleSheet("color: #00E600;");
  result_->setText(QString::fromUtf8(text::kSettingsSaved));
  // The hook runs only after a successful save.
  if (hooks_.operatorCredentialsSaved) hooks_.operatorCredentialsSaved();
  return true;
}

void SettingsDialog::Apply() {
  // H is stored when no drive button is checked.
  char letter = 'H';
  for (int i = 0; i < 6; ++i)
    if (drives_[static_cast<size_t>(i)]->isChecked()) {
      letter = static_cast<char>('C' + i);
      break;
    }
  settings_.SetRecordDisk(letter);
  const std::string display = gdi_->isChecked() ? "GDI" : "DIRECTDRAW";
  // Compared before SetDisplay, after which the two would always be equal.
  const bool changed = settings_.Display() != display;
  settings_.SetDisplay(display);
  settings_.SetAutoPlay(autoPlay_->isChecked());
  // The dialog is accepted before the display hook runs, so the hook sees it closed.
  accept();
  if (changed && hooks_.displayModeChanged) hooks_.displayModeChanged(display);
}

}  // namespace dvr::viewer
