#include "viewer/protocol/connection_table.h"

#include <thread>

namespace dvr {

ConnectionTable::ConnectionTable(ControlEvents& events, ControlOptions options,
                                 std::chrono::milliseconds reloginSettle)
    : events_(events), options_(options), reloginSettle_(reloginSettle), entries_(kEntries) {}

ConnectionTable::~ConnectionTable() {
  std::vector<std::shared_ptr<ControlConnection>> all;
  {
    std::lock_guard lock(lock_);
    all.swap(entries_);
  }
  for (auto& c : all)
    if (c) c->Close();
}

std::shared_ptr<ControlConnection> ConnectionTable::Create(const std::string& host, uint16_t port,
                                                           SocketStatus* status) {
  auto connection = std::make_shared<ControlConnection>(events_, options_);
  SocketStatus result = connection->Connect(host, port);
  if (status) *status = result;
  if (result != SocketStatus::Ok) return nullptr;
  return connection;
}

int ConnectionTable::FindLocked(const std::string& host, uint16_t port, int limit) const {
  for (int i = 0; i < limit && i < static_cast<int>(entries_.size()); ++i)
    if (entries_[i] && entries_[i]->Host() == host && entries_[i]->Port() == port) return i;
  return -1;
}

ConnectionTable::Ensured ConnectionTable::Ensure(const std::string& host, uint16_t port,
                                                 const std::function<void(ControlConnection&)>& relogin) {
  Ensured result;
  std::shared_ptr<ControlConnection> existing;
  int index;
  {
    std::lock_guard lock(lock_);
    index = FindLocked(host, port, kReusableEntries);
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
      entries_[index] = fresh;
    }
    Retire(std::move(existing));
    if (!fresh) return result;
    result.index = index;
    result.recreated = true;
  } else {
    {
      std::lock_guard lock(lock_);
      for (int i = 0; i < kReusableEntries; ++i)
        if (!entries_[i]) {
          index = i;
          break;
        }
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
    if (found >= 0 && entries_[found]->IsAlive()) {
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
      if (entries_[free] == dead) entries_[free] = fresh;
    }
    Retire(std::move(dead));
    return fresh ? free : -1;
  }
  {
    std::lock_guard lock(lock_);
    for (int i = 0; i < kEntries; ++i)
      if (!entries_[i]) {
        free = i;
        break;
      }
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
    const LoginContext login = c->LastLogin();
    c->Cut();
    auto fresh = Create(c->Host(), c->Port(), nullptr);
    if (!fresh) continue;  // it stays in its entry, cut off, until it is made again or removed
    {
      std::lock_guard lock(lock_);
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

int ConnectionTable::SendOutputToggle(const std::string& host, uint16_t port, uint16_t param, uint8_t output) {
  int sent = 0;
  for (auto& c : ForUse(host, port)) sent += c->SendOutputToggle(param, output) ? 1 : 0;
  return sent;
}

void ConnectionTable::Remove(int index) {
  std::shared_ptr<ControlConnection> gone;
  {
    std::lock_guard lock(lock_);
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    gone.swap(entries_[index]);
  }
  Retire(std::move(gone));
}

bool ConnectionTable::Holds(const ConnectionKey& key) const {
  std::lock_guard lock(lock_);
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

int ConnectionTable::Count() const {
  std::lock_guard lock(lock_);
  int n = 0;
  for (const auto& c : entries_) n += c ? 1 : 0;
  return n;
}

}  // namespace dvr
