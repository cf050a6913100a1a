// Logins to the recorders, sent on their control connections and watched: a recorder that accepts
// the connection but never answers the login, or closes the connection first, is reported as a
// failed connection ("连接失败") instead of leaving the user with nothing.
//
// Threads: the user-interface thread only; the connect runs off it (the table's asynchronous
// connects) and the time-out is a single-shot timer, never a wait.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "viewer/protocol/connection_table.h"

namespace dvr::viewer {

struct ConnectRequest;

class SiteLogins final : public QObject {
 public:
  using Notifier = std::function<void(const QString& title, const QString& text)>;

  // A login not answered within `timeout` is reported through `notify`.
  SiteLogins(ConnectionTable& connections, std::chrono::milliseconds timeout, Notifier notify, QObject* parent);

  // Logs in to the site on its connection of the table (made when missing, without waiting for
  // it). `treeItem` is the id of the site's tree item the answer goes to (0: none). `done` says,
  // once the connection is there or has failed, whether the login went out; it never runs when
  // the attempt was dropped (the site disconnected or connected again meanwhile).
  void Connect(SiteRecord site, uint32_t treeItem, LoginMode mode, std::function<void(bool sent)> done = {});
  // The Connect dialog's Connect: `done` gets an empty text when the login went out, else the
  // message, under the same rule.
  void ConnectFromDialog(const ConnectRequest& request, std::function<void(const QString& error)> done = {});
  // The recorder answered (accepted or refused).
  void Answered(const ConnectionKey& key);
  // The recorder closed the connection: a login still unanswered there has failed, unless a new
  // connection to it has taken the lost one's place meanwhile.
  void ConnectionLost(const ConnectionKey& key);

 private:
  // Sends the login and waits (without blocking) for the recorder's answer.
  bool Send(ControlConnection& connection, const LoginContext& login);

  ConnectionTable& connections_;
  std::chrono::milliseconds timeout_;
  Notifier notify_;
  // Logins sent and not answered yet, per recorder, with the number of the latest one.
  std::map<std::pair<std::string, uint16_t>, uint64_t> pending_;
  uint64_t serial_ = 0;
};

}  // namespace dvr::viewer
