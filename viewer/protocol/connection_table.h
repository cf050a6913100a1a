// The viewer's table of control connections: one per recorder address and control port, so
// every pane, the time bar and the menus of one recorder share one login and one socket.
//
// 200 entries; EnsureControlConnection, the stream switch, the PTZ sender and the recording
// search place and look up connections among the first 36, the Connect dialog and the output
// toggles scan all 200. A connection is reused after one ConnectionProbe goes out on it; the
// viewer sends nothing else periodically, so a failed probe is how a dead connection is found,
// and it is then re-created in the same entry.
//
// The table is used from the user-interface thread; entries are shared pointers so a caller
// that holds one keeps a working object even when the entry is replaced meanwhile. A connection
// that leaves its entry (removed, or replaced because it died) is cut off and handed to the
// table's retirer, whose thread joins its receive thread: the user-interface thread never waits
// for it. Its replies already on their way carry its number (`ConnectionKey::connection`), and
// `Holds` tells a reader that it is gone.
//
// A window connects with EnsureAsync and OpenAnyAsync: the name lookup and the connect run on a
// short-lived thread of their own ("control-connect"), and the result comes back through the
// table's `post` onto the caller's thread. Meanwhile the entry is taken for that recorder (Find
// sees it, At gives nothing); removing the entry, or a new attempt in it, drops the result.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/retirer.h"
#include "viewer/protocol/control_connection.h"

namespace dvr {

class ConnectionTable {
 public:
  static constexpr int kEntries = 200;
  static constexpr int kReusableEntries = 36;

  // reloginSettle: how long Ensure waits after re-sending logins on a re-created connection,
  // so their replies arrive before the caller goes on.
  // post: runs a call on the thread that uses the table (any thread may call it); without it
  // the asynchronous connects connect on the caller's thread.
  using Post = std::function<void(std::function<void()>)>;
  explicit ConnectionTable(ControlEvents& events, ControlOptions options = {},
                           std::chrono::milliseconds reloginSettle = std::chrono::milliseconds(500),
                           Post post = {});
  ~ConnectionTable();
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  struct Ensured {
    int index = -1;          // -1: no connection (connect failed, or all 36 entries in use)
    bool reused = false;     // an existing live connection answered the probe
    bool recreated = false;  // an existing connection was dead and was replaced
    SocketStatus status = SocketStatus::Ok;
  };

  // EnsureControlConnection: reuse the connection to host:port after one probe, re-create it
  // when the probe fails (then `relogin` is called on the new connection to send the logins in
  // recording-search mode, and the settle time is waited), or open a new one in the first free
  // entry among the first 36.
  Ensured Ensure(const std::string& host, uint16_t port,
                 const std::function<void(ControlConnection&)>& relogin = {});

  // The Connect dialog: reuse the connection to host:port from any of the 200 entries without
  // a probe, else create one in the first empty entry of the 200. A connection known dead (its
  // receive thread ended, a send failed) is re-created in its entry. -1 on failure.
  int OpenAny(const std::string& host, uint16_t port, SocketStatus* status = nullptr);

  // Ensure (without the relogin) and OpenAny without waiting for the network. `done` runs on
  // the table's thread with the entry's index (-1 on failure) and why it failed; at once when
  // nothing has to be connected, never when the attempt was dropped (the entry removed or a
  // newer attempt made in it).
  using Connected = std::function<void(int index, SocketStatus status)>;
  void EnsureAsync(const std::string& host, uint16_t port, Connected done);
  void OpenAnyAsync(const std::string& host, uint16_t port, Connected done);

  int Find(const std::string& host, uint16_t port) const;     // among the first 36
  int FindAny(const std::string& host, uint16_t port) const;  // among all 200
  std::shared_ptr<ControlConnection> At(int index) const;
  std::shared_ptr<ControlConnection> Lookup(const std::string& host, uint16_t port) const;  // first 36
  // Connections to `host`, on control port `port` (any port when 0).
  std::shared_ptr<ControlConnection> FirstWithHost(const std::string& host, uint16_t port = 0) const;
  std::vector<std::shared_ptr<ControlConnection>> AllWithHost(const std::string& host, uint16_t port = 0) const;

  // The connections a command to a recorder goes out on: those to `host` (and `port` when not 0).
  // One known dead (the recorder restarted, say) is re-created in its entry first and logged in
  // again with its last login, so the command reaches the recorder that came back. One that
  // cannot be re-created stays in its entry, dead, and is tried again at the next use.
  std::vector<std::shared_ptr<ControlConnection>> ForUse(const std::string& host, uint16_t port = 0);

  // ForUse without waiting for the network (the window's PTZ, outputs and stream switches):
  // `command` goes out at once on each live connection to the recorder (the first only when
  // `firstOnly`); for one known dead, or one still being connected, it is queued and goes out
  // once the connection is up (a dead one is made again off this thread and logged in again
  // first), or is dropped when that fails (the dead one stays in its entry, tried again at the
  // next use). Returns how many went out at once.
  using Command = std::function<bool(ControlConnection&)>;
  int UseAsync(const std::string& host, uint16_t port, const Command& command, bool firstOnly = false);

  // OutputToggleRequest to every connection to the recorder (UseAsync); returns how many went out
  // at once.
  int SendOutputToggle(const std::string& host, uint16_t port, uint16_t param, uint8_t output);

  // Disconnecting a site: the connection is cut off, the entry cleared, and the connection ended
  // off this thread.
  void Remove(int index);
  // The connection that `key` names (by its number) is in an entry of the table.
  bool Holds(const ConnectionKey& key) const;
  int Count() const;

 private:
  std::shared_ptr<ControlConnection> Create(const std::string& host, uint16_t port, SocketStatus* status);
  int FindLocked(const std::string& host, uint16_t port, int limit) const;
  int FreeLocked(int limit) const;
  struct Attempt;
  // Starts `attempt` in entry `index` (commands queued for an attempt it replaces go along).
  // A live entry of the first `entries` for the recorder (a reused one is probed with `probe`,
  // else only asked whether it is alive), or a connect attempt into it or a free one.
  void ConnectAsync(const std::string& host, uint16_t port, int entries, bool probe, Connected done);
  void StartAttempt(int index, Attempt attempt);
  void FinishAttempt(int index, uint64_t number, std::optional<TcpSocket> socket, SocketStatus status);
  bool Posting() const;
  // Ends a connection that has left its entry without waiting for it.
  void Retire(std::shared_ptr<ControlConnection> connection);

  ControlEvents& events_;
  ControlOptions options_;
  std::chrono::milliseconds reloginSettle_;
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<ControlConnection>> entries_;
  // A connect under way in an entry (number 0: none), and what waits for it.
  struct Attempt {
    uint64_t number = 0;
    std::string host;
    uint16_t port = 0;
    Connected done;
    LoginContext relogin;         // sent first on the new connection when it has a user or password
    bool keepDead = false;        // on failure the dead connection stays in its entry
    std::vector<Command> commands;  // sent on the new connection, in order
  };
  std::vector<Attempt> attempts_;
  uint64_t lastAttempt_ = 0;
  // How a connect's thread reaches the table: closed when the table goes, so a connect that
  // returns later (a name lookup has no bound) finds nobody.
  struct Mailbox {
    std::mutex mutex;
    Post post;
    bool open = true;
  };
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
  platform::Retirer retirer_{"control-retire"};  // last: it joins before the rest goes
};

}  // namespace dvr
