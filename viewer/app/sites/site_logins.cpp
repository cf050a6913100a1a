/*
 * Starts logins to recorders over the connection table's asynchronous connects and watches each
 * one with a single-shot timer keyed by host and port. Send records a fresh serial for the
 * recorder in pending_. Answered and ConnectionLost erase that entry, and a timer reports a failed
 * connection only if its own serial is still the one stored when it fires. A newer login to the
 * same recorder therefore supersedes the earlier timer, and each pending entry is reported as
 * failed at most once.
 */
#include "viewer/app/sites/site_logins.h"

#include <QTimer>

#include "viewer/app/settings/viewer_strings.h"
#include "viewer/app/sites/connect_dialog.h"

namespace dvr::viewer {

SiteLogins::SiteLogins(ConnectionTable& connections, std::chrono::milliseconds timeout, Notifier notify,
                       QObject* parent)
    : QObject(parent), connections_(connections), timeout_(timeout), notify_(std::move(notify)) {}

void SiteLogins::Connect(SiteRecord site, uint32_t treeItem, LoginMode mode, std::function<void(bool)> done) {
  // The other two ports always follow the control port, whatever the record held: port1 9000 gives
  // 9001 and 9002.
  site.port2 = site.port1 + 1;
  site.port3 = site.port1 + 2;
  LoginContext login;
  login.site = site;
  login.saveSite = false;
  login.treeItem = treeItem;
  login.mode = mode;
  connections_.EnsureAsync(site.ip, static_cast<uint16_t>(site.port1),
                           [this, login, done = std::move(done)](int index, SocketStatus) {
                             auto connection = connections_.At(index);
                             // When the table has no connection at the index, done gets false and
                             // nothing is sent.
                             const bool sent = connection && Send(*connection, login);
                             if (done) done(sent);
                           });
}

bool SiteLogins::Send(ControlConnection& connection, const LoginContext& login) {
  if (!connection.SendLogin(login)) return false;
  // A recorder that accepts the connection but never answers would otherwise leave the user with
  // nothing at all: after the time-out the connection counts as failed.
  const std::pair<std::string, uint16_t> key{connection.Host(), connection.Port()};
  const uint64_t serial = ++serial_;
  pending_[key] = serial;
  QTimer::singleShot(timeout_, this, [this, key, serial] {
    const auto it = pending_.find(key);
    // An answer, a lost connection or a newer login to the same recorder has already removed or
    // replaced this entry, so this timer stays silent.
    if (it == pending_.end() || it->second != serial) return;
    pending_.erase(it);
    notify_("Error", QString::fromUtf8(text::kConnectFailed));
  });
  return true;
}

void SiteLogins::Answered(const ConnectionKey& key) { pending_.erase({key.host, key.port}); }

void SiteLogins::ConnectionLost(const ConnectionKey& key) {
  const auto now = connections_.FirstWithHost(key.host, key.port);
  // A live connection under the same host and port is a newer one whose login shares this pending
  // entry, so the entry is kept and nothing is reported.
  if (now && now->IsAlive()) return;
  if (pending_.erase({key.host, key.port}) > 0) notify_("Error", QString::fromUtf8(text::kConnectFailed));
}

void SiteLogins::ConnectFromDialog(const ConnectRequest& request, std::function<void(const QString&)> done) {
  LoginContext login;
  login.site = request.site;
  login.saveSite = request.saveSite;
  login.mode = LoginMode::ConnectDialog;
  connections_.OpenAnyAsync(
      request.site.ip, static_cast<uint16_t>(request.site.port1),
      [this, login, done = std::move(done)](int index, SocketStatus) {
        auto connection = connections_.At(index);
        if (!connection || !Send(*connection, login)) {
          if (done) done(QString::fromUtf8(text::kConnectFailed));
          return;
        }
        // The device information is asked for a moment after the login; a timer keeps that order
        // without holding the window.
        std::weak_ptr<ControlConnection> weak = connection;
        // The weak pointer lets the request be dropped when the connection has gone within the 100
        // ms.
        QTimer::singleShot(100, this, [weak] {
          if (auto c = weak.lock()) c->RequestDeviceInfo();
        });
        // done runs before the device information is asked for; the empty text means the login
        // went out.
        if (done) done({});
      });
}

}  // namespace dvr::viewer
