/*
 * Builds the Connect form in the constructor, with the address list taken from the settings'
 * history. TryConnect checks the values and hands a ConnectRequest to the connector, whose
 * callback re-enables the button and then closes the dialog or shows the error. The done override
 * runs on every close and writes the address history and the sealed password before the base class
 * closes the dialog.
 */
#include "viewer/app/sites/connect_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "viewer/app/settings/credential_store.h"
#include "viewer/app/settings/viewer_settings.h"
#include "viewer/app/settings/viewer_strings.h"
#include "viewer/app/sites/site_book.h"

namespace dvr::viewer {

ConnectDialog::ConnectDialog(ViewerSettings& settings, const CredentialStore* store, const SiteBook& book,
                             SiteConnector connectSite,
                             std::function<void(const QString&, const QString&)> warn, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      store_(store),
      book_(book),
      connectSite_(std::move(connectSite)),
      warn_(std::move(warn)) {
  setObjectName("connectDialog");
  setWindowTitle("Connect");
  auto* grid = new QGridLayout(this);
  auto edit = [this](const char* name, int maxLength) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    return e;
  };
  address_ = new QComboBox(this);
  address_->setObjectName("address");
  address_->setEditable(true);
  address_->lineEdit()->setMaxLength(20);
  // Only non-empty history entries are added, most recent first. Index 0 is selected, or -1 leaves
  // the edit blank when the history is empty.
  for (const std::string& a : settings_.RecentAddresses())
    if (!a.empty()) address_->addItem(QString::fromStdString(a));
  address_->setCurrentIndex(address_->count() > 0 ? 0 : -1);
  address_->setEnabled(!settings_.AddressBoxDisabled());
  user_ = edit("user", 12);
  user_->setText(QString::fromStdString(settings_.NetworkUser()));
  password_ = edit("password", 10);
  password_->setEchoMode(QLineEdit::Password);
  port_ = edit("port", 8);
  // The upper bound 65533 keeps port + 2 within 65535.
  port_->setValidator(new QIntValidator(1, 65533, port_));
  port_->setText("9000");
  streamPort_ = edit("streamPort", 8);
  streamPort_->setText("9001");
  filePort_ = edit("filePort", 8);
  filePort_->setText("9002");
  siteName_ = edit("siteName", 63);
  portBox_ = new QCheckBox("通讯端口：", this);
  portBox_->setObjectName("portBox");
  remember_ = new QCheckBox("记住这个地点", this);
  remember_->setObjectName("remember");
  streamPort_->setEnabled(false);
  filePort_->setEnabled(false);
  // Ticking the port box enables only the control port. The stream and file fields stay disabled
  // and follow its text.
  port_->setEnabled(false);

  connect(port_, &QLineEdit::textChanged, this, [this](const QString& text) {
    const int p = text.toInt();
    // Typing 9000 shows 9001 and 9002; text that is not a number gives 0, so 1 and 2 are shown.
    streamPort_->setText(QString::number(p + 1));
    filePort_->setText(QString::number(p + 2));
  });
  connect(portBox_, &QCheckBox::toggled, this, [this](bool on) {
    port_->setEnabled(on);
    if (!on) {
      streamPort_->setEnabled(false);
      filePort_->setEnabled(false);
    }
  });

  int row = 0;
  auto add = [&](const char* label, QWidget* w) {
    grid->addWidget(new QLabel(QString::fromUtf8(label), this), row, 0);
    grid->addWidget(w, row++, 1);
  };
  add("地址：", address_);
  add("用户名：", user_);
  add("密码：", password_);
  grid->addWidget(portBox_, row, 0);
  grid->addWidget(port_, row++, 1);
  add("", streamPort_);
  add("", filePort_);
  add("地点：", siteName_);
  grid->addWidget(remember_, row++, 1);
  auto* connectButton = connectButton_ = new QPushButton("连接", this);
  connectButton->setObjectName("connect");
  connectButton->setDefault(true);
  auto* close = new QPushButton("关闭", this);
  close->setObjectName("close");
  grid->addWidget(connectButton, row, 0);
  grid->addWidget(close, row, 1);
  connect(connectButton, &QPushButton::clicked, this, [this] { TryConnect(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  move(300, 250);
}

bool ConnectDialog::TryConnect() {
  ConnectRequest r;
  // A port that is not a number becomes 0 and is refused below. The address is cut to 20
  // characters, like the edit's limit and the [NETWORK] buffer.
  const int port = port_->text().toInt();
  r.site.ip = address_->currentText().left(20).toStdString();
  r.site.user = user_->text().toStdString();
  r.site.password = password_->text().toStdString();
  r.site.name = siteName_->text().toStdString();
  r.site.port1 = port;
  // port2 and port3 come from the control port, not from the text of the stream and file fields.
  r.site.port2 = port + 1;
  r.site.port3 = port + 2;
  r.saveSite = remember_->isChecked();
  // The site-name check runs before the port check. Unticking remember lets a second press connect
  // without saving the site.
  if (r.saveSite && book_.FindByName(r.site.name) >= 0) {
    if (warn_) warn_("Error", QString::fromUtf8(text::kSiteExists));
    remember_->setChecked(false);
    return false;
  }
  if (port <= 0 || port > 65533 || r.site.ip.empty()) {
    if (warn_) warn_("Error", QString::fromUtf8(text::kConnectFailed));
    return false;
  }
  // The ports are stored before the connect, even when there is no connector or the connect fails.
  settings_.SetNetworkPorts(port + 1, port + 2);
  if (!connectSite_) {
    if (warn_) warn_("Error", QString::fromUtf8(text::kConnectFailed));
    return false;
  }
  // One attempt at a time; the dialog may be gone when its answer comes.
  connectButton_->setEnabled(false);
  // The QPointer turns null if the dialog is deleted, and the callback then returns without
  // touching it. Accept goes through done, so the history is saved on success too.
  QPointer<ConnectDialog> self(this);
  connectSite_(r, [self](const QString& error) {
    if (!self) return;
    self->connectButton_->setEnabled(true);
    if (!error.isEmpty()) {
      if (self->warn_) self->warn_("Error", error);
      return;
    }
    self->accept();
  });
  return true;
}

void ConnectDialog::done(int result) {
  // However the dialog closes: the address history and the last password, sealed.
  const std::string password = password_->text().toStdString();
  // An empty password, or no store, writes an empty password field; otherwise the Protect output
  // is stored.
  settings_.SetNetworkClosed(store_ && !password.empty() ? store_->Protect(password) : "");
  const std::string address = address_->currentText().left(20).toStdString();
  if (!address.empty()) settings_.SetRecentAddresses(PushRecentAddress(settings_.RecentAddresses(), address));
  // The base done runs last, so the settings are written before the dialog closes.
  QDialog::done(result);
}

}  // namespace dvr::viewer
