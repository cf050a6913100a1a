/*
 * Builds the operator login dialog on a fixed 322 x 178 skin picture. White labels, two line edits
 * and two flat image buttons sit at absolute positions, and paintEvent draws the skin under them.
 * OK runs TryLogin, which compares the typed user with the stored operator user and checks the
 * typed password against the stored field through CheckOperatorPassword. On a mismatch it calls
 * the warning callback and leaves the dialog open. On success a field the check flags for
 * rehashing is replaced by a fresh hash before the dialog is accepted, while Cancel simply
 * rejects.
 */
#include "viewer/app/sites/operator_login_dialog.h"

#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QPushButton>

#include "viewer/app/settings/credential_store.h"
#include "viewer/app/settings/viewer_bitmaps.h"
#include "viewer/app/settings/viewer_settings.h"
#include "viewer/app/settings/viewer_strings.h"

namespace dvr::viewer {
namespace {
constexpr int kSkinBitmap = 456;
constexpr int kOkBitmap = 454;
constexpr int kCancelBitmap = 455;
}  // namespace

OperatorLoginDialog::OperatorLoginDialog(ViewerSettings& settings,
                                         std::function<void(const QString&, const QString&)> warn, QWidget* parent,
                                         std::optional<QPoint> at)
    : QDialog(parent), settings_(settings), warn_(std::move(warn)) {
  setObjectName("operatorLoginDialog");
  setWindowTitle("登录");
  // The skin: background 456, OK (454) and Cancel (455) as image buttons at their places.
  constexpr QSize kSize(322, 178);
  setFixedSize(kSize);
  skin_ = ViewerBitmap(kSkinBitmap, kSize);
  auto label = [this](const char* text, int y) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setGeometry(40, y, 70, 22);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
  };
  label("用户名：", 52);
  label("密码：", 88);
  user_ = new QLineEdit(this);
  user_->setObjectName("user");
  user_->setGeometry(120, 52, 160, 22);
  password_ = new QLineEdit(this);
  password_->setObjectName("password");
  password_->setEchoMode(QLineEdit::Password);
  password_->setGeometry(120, 88, 160, 22);
  auto button = [this](const char* name, int bitmap, int x) {
    auto* b = new QPushButton(this);
    b->setObjectName(name);
    // The button's size and geometry follow the pixmap actually returned, not the 60 x 26 passed
    // in, so a picture of another size gives a button of that size.
    const QPixmap face = ViewerBitmap(bitmap, QSize(60, 26));
    b->setIcon(QIcon(face));
    b->setIconSize(face.size());
    b->setFlat(true);
    b->setGeometry(x, 144, face.width(), face.height());
    return b;
  };
  auto* ok = button("ok", kOkBitmap, 78);
  ok->setDefault(true);
  ok->setToolTip(QString::fromUtf8("确定"));
  auto* cancel = button("cancel", kCancelBitmap, 188);
  cancel->setToolTip(QString::fromUtf8("取消"));
  connect(ok, &QPushButton::clicked, this, [this] { TryLogin(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Without a position the dialog keeps the placement Qt gives it.
  if (at) move(*at);
}

void OperatorLoginDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, skin_);
}

bool OperatorLoginDialog::TryLogin() {
  const std::string user = user_->text().toStdString();
  const std::string typed = password_->text().toStdString();
  const std::string stored = settings_.OperatorPasswordField();
  const OperatorCheck check = CheckOperatorPassword(stored, typed);
  // The password is checked even when the user name is wrong, and the same warning covers a wrong
  // user and a wrong password.
  if (user != settings_.OperatorUser() || !check.ok) {
    if (warn_) warn_("Warning", QString::fromUtf8(text::kOperatorLoginWrong));
    return false;
  }
  if (check.rehash) {
    const std::string hash = HashOperatorPassword(typed);
    // An empty hash leaves the stored field as it was, and the login still succeeds.
    if (!hash.empty()) settings_.SetOperatorPasswordField(hash);
  }
  accept();
  return true;
}

}  // namespace dvr::viewer
