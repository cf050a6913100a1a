/*
 * A login dialog for the operator. The typed user name and password are checked against the
 * operator settings. When the check asks for it, the stored password is rehashed. The dialog
 * accepts only on success.
 */
#include "viewer/app/operator_login_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "viewer/app/credential_store.h"
#include "viewer/app/viewer_settings.h"
#include "viewer/app/viewer_strings.h"

namespace dvr::viewer {

OperatorLoginDialog::OperatorLoginDialog(ViewerSettings& settings,
                                         std::function<void(const QString&, const QString&)> warn, QWidget* parent)
    : QDialog(parent), settings_(settings), warn_(std::move(warn)) {
  setObjectName("operatorLoginDialog");
  setWindowTitle("登录");
  auto* layout = new QGridLayout(this);
  user_ = new QLineEdit(this);
  user_->setObjectName("user");
  password_ = new QLineEdit(this);
  password_->setObjectName("password");
  password_->setEchoMode(QLineEdit::Password);
  layout->addWidget(new QLabel("用户名：", this), 0, 0);
  layout->addWidget(user_, 0, 1);
  layout->addWidget(new QLabel("密码：", this), 1, 0);
  layout->addWidget(password_, 1, 1);
  auto* ok = new QPushButton("确定", this);
  ok->setObjectName("ok");
  // Enter in either field runs TryLogin through this default button.
  ok->setDefault(true);
  auto* cancel = new QPushButton("取消", this);
  cancel->setObjectName("cancel");
  layout->addWidget(ok, 2, 0);
  layout->addWidget(cancel, 2, 1);
  // TryLogin's result is ignored here, so the dialog stays open after a failure.
  connect(ok, &QPushButton::clicked, this, [this] { TryLogin(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(322, 178);
}

bool OperatorLoginDialog::TryLogin() {
  const std::string user = user_->text().toStdString();
  const std::string typed = password_->text().toStdString();
  const std::string stored = settings_.OperatorPasswordField();
  const OperatorCheck check = CheckOperatorPassword(stored, typed);
  // A wrong user and a wrong password give the same warning. Without a warn callback the failure
  // is silent.
  if (user != settings_.OperatorUser() || !check.ok) {
    if (warn_) warn_("Warning", QString::fromUtf8(text::kOperatorLoginWrong));
    return false;
  }
  // The typed password, now known to be right, replaces the stored field. An empty hash leaves the
  // old field in place, and the login still succeeds.
  if (check.rehash) {
    const std::string hash = HashOperatorPassword(typed);
    if (!hash.empty()) settings_.SetOperatorPasswordField(hash);
  }
  accept();
  return true;
}

}  // namespace dvr::viewer
