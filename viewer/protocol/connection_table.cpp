/*
 * Keeps up to 200 control connections in fixed entries, with a parallel array of connect attempts
 * under way, and all lookups, replacements and removals go through `lock_`. The synchronous paths
 * (Ensure, OpenAny, ForUse) connect on the caller's thread through Create, while the asynchronous
 * ones record an Attempt, connect on a detached thread and return through the mailbox's `post`
 * into FinishAttempt. Each attempt has a rising number, and FinishAttempt accepts a result only
 * while its entry still holds that number, so Remove or a newer attempt silently drops older
 * results. A connection leaving its entry always goes through Retire, which cuts it and lets the
 * retirer's thread end it.
 */
#include "viewer/protocol/connection_table.h"

#include <pthread.h>

#include <thread>
#include <utility>

namespace dvr {

// `entries_` and `attempts_` are both sized to kEntries so an index names the same entry in each.
ConnectionTable::ConnectionTable(ControlEvents& events, ControlOptions options,
                                 std::chrono::milliseconds reloginSettle, Post post)
    : events_(events), options_(options), reloginSettle_(reloginSettle), entries_(kEntries), attempts_(kEntries) {
  mailbox_->post = std::move(post);
}

// The mailbox is closed before anything else, so a connect thread finishing during or after
// destruction neither posts nor runs FinishAttempt.
ConnectionTable::~ConnectionTable() {
  {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->open = false;
  }
  std::vector<std::shared_ptr<ControlConnection>> all;
  {
    std::lock_guard lock(lock_);
    // The connections are swapped out under the lock but closed outside it, so Close never runs
    // while `lock_` is held.
    all.swap(entries_);
  }
  for (auto& c : all)
    if (c) c->Close();
}

// A blocking connect; on failure the object is dropped and nullptr comes back, with the reason in
// `*status` when given.
std::shared_ptr<ControlConnection> ConnectionTable::Create(const std::string& host, uint16_t port,
                                                           SocketStatus* status) {
  auto connection = std::make_shared<ControlConnection>(events_, options_);
  SocketStatus result = connection->Connect(host, port);
  if (status) *status = result;
  if (result != SocketStatus::Ok) return nullptr;
  return connection;
}

// Caller holds `lock_`. An entry counts as taken by a recorder either through its connection or
// through a pending attempt, so an index found this way may hold no connection yet.
int ConnectionTable::FindLocked(const std::string& host, uint16_t port, int limit) const {
  for (int i = 0; i < limit && i < static_cast<int>(entries_.size()); ++i) {
    if (entries_[i] && entries_[i]->Host() == host && entries_[i]->Port() == port) return i;
    const Attempt& a = attempts_[static_cast<size_t>(i)];
    if (a.number != 0 && a.host == host && a.port == port) return i;
  }
  return -1;
}

// Caller holds `lock_`. Free means no connection and no pending attempt, so a connect in progress
// keeps its entry reserved.
int ConnectionTable::FreeLocked(int limit) const {
  for (int i = 0; i < limit && i < static_cast<int>(entries_.size()); ++i)
    if (!entries_[i] && attempts_[static_cast<size_t>(i)].number == 0) return i;
  return -1;
}

bool ConnectionTable::Posting() const {
  std::lock_guard lock(mailbox_->mutex);
  return static_cast<bool>(mailbox_->post);
}

void ConnectionTable::EnsureAsync(const std::string& host, uint16_t port, Connected done) {
  ConnectAsync(host, port, kReusableEntries, true, std::move(done));
}

void ConnectionTable::OpenAnyAsync(const std::string& host, uint16_t port, Connected done) {
  ConnectAsync(host, port, kEntries, false, std::move(done));
}

void ConnectionTable::ConnectAsync(const std::string& host, uint16_t port, int entries, bool probe, Connected done) {
  std::shared_ptr<ControlConnection> existing;
  int index;
  {
    std::lock_guard lock(lock_);
    index = FindLocked(host, port, entries);
    if (index >= 0) existing = entries_[index];
    if (index < 0) index = FreeLocked(entries);
  }
  // EnsureAsync sends a probe while OpenAnyAsync only asks IsAlive. A found entry that is dead or
  // still connecting falls through and starts a new attempt in that same index.
  if (existing && (probe ? existing->SendProbe() : existing->IsAlive())) return done(index, SocketStatus::Ok);
  if (index < 0) return done(-1, SocketStatus::Error);
  Attempt attempt;
  attempt.host = host;
  attempt.port = port;
  attempt.done = std::move(done);
  StartAttempt(index, std::move(attempt));
}

void ConnectionTable::StartAttempt(int index, Attempt attempt) {
  const std::string host = attempt.host;
  const uint16_t port = attempt.port;
  uint64_t number;
  {
    std::lock_guard lock(lock_);
    // Numbers start at 1 because 0 marks an empty slot.
    number = attempt.number = ++lastAttempt_;
    Attempt& slot = attempts_[static_cast<size_t>(index)];
    // A replaced attempt's queued commands are put in front of the new one's, so they still go
    // out, oldest first; the replaced attempt's `done` is lost.
    if (slot.number != 0)
      attempt.commands.insert(attempt.commands.begin(), std::make_move_iterator(slot.commands.begin()),
                              std::make_move_iterator(slot.commands.end()));
    slot = std::move(attempt);
  }
  const auto timeout = options_.connectTimeout;
  // With no post function the connect blocks here and the attempt finishes before this returns.
  if (!Posting()) {
    SocketStatus status = SocketStatus::Ok;
    auto socket = TcpSocket::Connect(host, port, timeout, &status);
    FinishAttempt(index, number, std::move(socket), status);
    return;
  }
  // The thread holds only the mailbox: the table may be gone when the connect returns.
  std::thread([this, mailbox = mailbox_, index, number, host, port, timeout] {
    pthread_setname_np(pthread_self(), "control-connect");
    SocketStatus status = SocketStatus::Ok;
    // The socket sits behind a shared_ptr so the posted lambda can be copied into a std::function.
    auto socket = std::make_shared<std::optional<TcpSocket>>(TcpSocket::Connect(host, port, timeout, &status));
    // The mailbox mutex is held through `post`, so the destructor's close waits until this
    // hand-off is finished.
    std::lock_guard lock(mailbox->mutex);
    if (!mailbox->open) return;
    mailbox->post([this, mailbox, index, number, socket, status] {
      {
        std::lock_guard open(mailbox->mutex);
        if (!mailbox->open) return;
      }
      FinishAttempt(index, number, std::move(*socket), status);
    });
  }).detach();
}

void ConnectionTable::FinishAttempt(int index, uint64_t number, std::optional<TcpSocket> socket, SocketStatus status) {
  Attempt attempt;
  {
    std::lock_guard lock(lock_);
    // A number mismatch means Remove or a newer attempt reset the slot after this connect began.
    if (attempts_[static_cast<size_t>(index)].number != number) return;  // dropped: the socket closes here
    // Emptying the slot first frees the entry for FreeLocked even if the connect failed.
    attempt = std::exchange(attempts_[static_cast<size_t>(index)], Attempt{});
  }
  std::shared_ptr<ControlConnection> fresh;
  if (socket) {
    fresh = std::make_shared<ControlConnection>(events_, options_);
    fresh->Adopt(attempt.host, attempt.port, std::move(*socket));
  }
  std::shared_ptr<ControlConnection> old;
  {
    std::lock_guard lock(lock_);
    // A failed attempt takes a dead connection out of its entry, unless it was one made again
    // for a command (its last login is needed at the next use).
    const bool deadThere = entries_[index] && !entries_[index]->IsAlive();
    // On success any occupant, live or dead, is replaced. On failure a live occupant stays, and a
    // dead one is cleared unless `keepDead` is set.
    if (fresh || (deadThere && !attempt.keepDead)) old = std::exchange(entries_[index], fresh);
  }
  Retire(std::move(old));
  if (!fresh) {
    if (attempt.done) attempt.done(-1, status);
    return;
  }
  // Logged in again before the commands: the recorder answers commands of a logged-in client.
  const LoginContext& login = attempt.relogin;
  if (!login.site.user.empty() || !login.site.password.empty()) fresh->SendLogin(login);
  if (attempt.done) attempt.done(index, SocketStatus::Ok);
  // Queued commands run in queue order after login and `done`; their bool results are not used
  // here.
  for (const Command& command : attempt.commands) command(*fresh);
}

ConnectionTable::Ensured ConnectionTable::Ensure(const std::string& host, uint16_t port,
                                                 const std::function<void(ControlConnection&)>& relogin) {
  Ensured result;
  std::shared_ptr<ControlConnection> existing;
  int index;
  {
    std::lock_guard lock(lock_);
    index = FindLocked(host, port, kReusableEntries);
    // An index found only through a pending attempt leaves `existing` empty, so the else branch
    // takes a free entry instead.
    if (index >= 0) existing = entries_[index];
  }
  if (existing) {
    if (existing->SendProbe()) {
      result.index = index;
      result.reused = true;
      return result;
    }
    // Dead: cut it off and build a new one in the same entry.
    existing->Cut();
    auto fresh = Create(host, port, &result.status);
    {
      std::lock_guard lock(lock_);
      // The entry is overwritten even when Create failed, leaving it empty with `result.index`
      // still -1.
      entries_[index] = fresh;
    }
    Retire(std::move(existing));
    if (!fresh) return result;
    result.index = index;
    result.recreated = true;
  } else {
    {
      std::lock_guard lock(lock_);
      index = FreeLocked(kReusableEntries);
    }
    if (index < 0) {
      result.status = SocketStatus::Error;
      return result;
    }
    auto fresh = Create(host, port, &result.status);
    if (!fresh) return result;
    std::lock_guard lock(lock_);
    entries_[index] = fresh;
    result.index = index;
    return result;
  }
  // Relogin and the settle wait happen only on the re-created path; a brand-new connection returns
  // from the else branch without them.
  if (relogin) {
    auto connection = At(result.index);
    if (connection) relogin(*connection);
    std::this_thread::sleep_for(reloginSettle_);
  }
  return result;
}

int ConnectionTable::OpenAny(const std::string& host, uint16_t port, SocketStatus* status) {
  int free = -1;
  std::shared_ptr<ControlConnection> dead;
  {
    std::lock_guard lock(lock_);
    int found = FindLocked(host, port, kEntries);
    // A live match is returned without a probe. A match through a pending attempt alone has no
    // connection and goes on to the free-entry search.
    if (found >= 0 && entries_[found] && entries_[found]->IsAlive()) {
      if (status) *status = SocketStatus::Ok;
      return found;
    }
    if (found >= 0) {
      dead = entries_[found];
      free = found;
    }
  }
  if (dead) {
    // The recorder went away since: a new connection takes the dead one's entry.
    dead->Cut();
    auto fresh = Create(host, port, status);
    {
      std::lock_guard lock(lock_);
      // The dead connection is replaced only if it is still in its entry; when Create failed this
      // stores nullptr, so the entry ends up empty.
      if (entries_[free] == dead) entries_[free] = fresh;
    }
    Retire(std::move(dead));
    return fresh ? free : -1;
  }
  {
    std::lock_guard lock(lock_);
    free = FreeLocked(kEntries);
  }
  if (free < 0) {
    if (status) *status = SocketStatus::Error;
    return -1;
  }
  auto fresh = Create(host, port, status);
  if (!fresh) return -1;
  std::lock_guard lock(lock_);
  entries_[free] = fresh;
  return free;
}

int ConnectionTable::Find(const std::string& host, uint16_t port) const {
  std::lock_guard lock(lock_);
  return FindLocked(host, port, kReusableEntries);
}

int ConnectionTable::FindAny(const std::string& host, uint16_t port) const {
  std::lock_guard lock(lock_);
  return FindLocked(host, port, kEntries);
}

std::shared_ptr<ControlConnection> ConnectionTable::At(int index) const {
  std::lock_guard lock(lock_);
  if (index < 0 || index >= static_cast<int>(entries_.size())) return nullptr;
  return entries_[index];
}

std::shared_ptr<ControlConnection> ConnectionTable::Lookup(const std::string& host, uint16_t port) const {
  std::lock_guard lock(lock_);
  int i = FindLocked(host, port, kReusableEntries);
  return i < 0 ? nullptr : entries_[i];
}

namespace {
bool Matches(const ControlConnection& c, const std::string& host, uint16_t port) {
  // Port 0 acts as a wildcard: host "a" with port 0 matches connections to "a" on any port.
  return c.Host() == host && (port == 0 || c.Port() == port);
}
}  // namespace

std::shared_ptr<ControlConnection> ConnectionTable::FirstWithHost(const std::string& host, uint16_t port) const {
  std::lock_guard lock(lock_);
  for (const auto& c : entries_)
    if (c && Matches(*c, host, port)) return c;
  return nullptr;
}

std::vector<std::shared_ptr<ControlConnection>> ConnectionTable::AllWithHost(const std::string& host,
                                                                              uint16_t port) const {
  std::lock_guard lock(lock_);
  std::vector<std::shared_ptr<ControlConnection>> out;
  for (const auto& c : entries_)
    if (c && Matches(*c, host, port)) out.push_back(c);
  return out;
}

std::vector<std::shared_ptr<ControlConnection>> ConnectionTable::ForUse(const std::string& host, uint16_t port) {
  // Entries are collected under the lock and probed outside it, because IsAlive and reconnecting
  // must not hold `lock_`.
  std::vector<std::pair<int, std::shared_ptr<ControlConnection>>> found;
  {
    std::lock_guard lock(lock_);
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i)
      if (entries_[i] && Matches(*entries_[i], host, port)) found.emplace_back(i, entries_[i]);
  }
  std::vector<std::shared_ptr<ControlConnection>> out;
  for (auto& [index, c] : found) {
    if (c->IsAlive()) {
      out.push_back(c);
      continue;
    }
    // The last login is read before Cut so it can be replayed on the new connection.
    const LoginContext login = c->LastLogin();
    c->Cut();
    auto fresh = Create(c->Host(), c->Port(), nullptr);
    if (!fresh) continue;  // it stays in its entry, cut off, until it is made again or removed
    {
      std::lock_guard lock(lock_);
      // The fresh connection is discarded here if the entry changed during Create, and the caller
      // gets nothing for that index.
      if (entries_[index] != c) continue;  // replaced or removed meanwhile
      entries_[index] = fresh;
    }
    Retire(std::move(c));
    // Logged in again before the command: the recorder answers commands of a logged-in client.
    if (!login.site.user.empty() || !login.site.password.empty()) fresh->SendLogin(login);
    out.push_back(fresh);
  }
  return out;
}

int ConnectionTable::UseAsync(const std::string& host, uint16_t port, const Command& command, bool firstOnly) {
  // Without a post function this falls back to the blocking ForUse. With `firstOnly` it stops
  // after the first connection, whether the command returned true or not.
  if (!Posting()) {
    int sent = 0;
    for (auto& c : ForUse(host, port)) {
      sent += command(*c) ? 1 : 0;
      if (firstOnly) break;
    }
    return sent;
  }
  std::vector<std::shared_ptr<ControlConnection>> now;
  std::vector<std::pair<int, std::shared_ptr<ControlConnection>>> dead;
  {
    std::lock_guard lock(lock_);
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
      Attempt& a = attempts_[static_cast<size_t>(i)];
      const auto& c = entries_[i];
      // A pending attempt for the recorder takes priority over that index's connection, and the
      // command is queued on it instead.
      if (a.number != 0 && a.host == host && (port == 0 || a.port == port)) {
        a.commands.push_back(command);  // goes out when this connect is up
      } else if (c && Matches(*c, host, port)) {
        if (c->IsAlive())
          now.push_back(c);
        else
          dead.emplace_back(i, c);
      } else {
        continue;
      }
      // `firstOnly` stops at the first matching index in table order, whatever its kind. For
      // example, with entry 3 dead and entry 7 live, only 3 is reconnected, the command waits on
      // it, and the return value is 0.
      if (firstOnly) break;
    }
  }
  int sent = 0;
  for (auto& c : now) sent += command(*c) ? 1 : 0;
  for (auto& [index, c] : dead) {
    c->Cut();
    Attempt attempt;
    attempt.host = c->Host();
    attempt.port = c->Port();
    attempt.relogin = c->LastLogin();
    // `keepDead` keeps the cut connection, with its last login, in the entry if this reconnect
    // fails, so the next use can try again.
    attempt.keepDead = true;
    attempt.commands.push_back(command);
    StartAttempt(index, std::move(attempt));
  }
  // Only sends made immediately are counted; queued commands are not.
  return sent;
}

int ConnectionTable::SendOutputToggle(const std::string& host, uint16_t port, uint16_t param, uint8_t output) {
  return UseAsync(host, port, [param, output](ControlConnection& c) { return c.SendOutputToggle(param, output); });
}

void ConnectionTable::Remove(int index) {
  std::shared_ptr<ControlConnection> gone;
  {
    std::lock_guard lock(lock_);
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    gone.swap(entries_[index]);
    // Clearing the attempt sets its number to 0, so a connect still running for this entry is
    // discarded in FinishAttempt.
    attempts_[static_cast<size_t>(index)] = Attempt{};  // a connect under way there is dropped
  }
  Retire(std::move(gone));
}

bool ConnectionTable::Holds(const ConnectionKey& key) const {
  std::lock_guard lock(lock_);
  // Only the connection number from the key is compared, so a reply from a retired connection is
  // recognised as stale.
  for (const auto& c : entries_)
    if (c && c->Key().connection == key.connection) return true;
  return false;
}

void ConnectionTable::Retire(std::shared_ptr<ControlConnection> connection) {
  if (!connection) return;
  connection->Cut();
  // Whoever lets go of it last destroys it; callers hold theirs only for a call.
  retirer_.Retire(std::make_unique<std::shared_ptr<ControlConnection>>(std::move(connection)));
}

// Only entries holding a connection are counted; entries reserved by a pending attempt are not.
int ConnectionTable::Count() const {
  std::lock_guard lock(lock_);
  int n = 0;
  for (const auto& c : entries_) n += c ? 1 : 0;
  return n;
}

}  // namespace dvr
