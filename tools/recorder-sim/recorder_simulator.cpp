/*
 * Runs the simulator's lifetime. Start binds three consecutive listeners and starts one accept
 * thread per port. Each accept thread reaps finished sessions, resets connections under the Refuse
 * fault, and gives every other connection a thread that serves its port through a FaultWriter.
 * Stop sets stopping_, shuts the listeners, joins the accept threads, then takes every session out
 * under lock_, shuts its socket and joins it. lock_ guards the sessions, faults, counters and log
 * shared by all threads, and the accessors return copies taken under it.
 */
#include "tools/recorder-sim/recorder_simulator.h"

#include <cstdio>
#include <random>

#include "tools/recorder-sim/fault_writer.h"
#include "tools/recorder-sim/sim_session.h"

namespace dvr::sim {

using namespace std::chrono_literals;

RecorderSimulator::RecorderSimulator(SimulatorOptions options)
    : options_(std::move(options)), store_(options_.store) {
  // With no users configured, one admin/admin user is added.
  if (options_.users.empty()) options_.users.push_back({"admin", "admin"});
}

RecorderSimulator::~RecorderSimulator() { Stop(); }

bool RecorderSimulator::Bind(uint16_t port) {
  // Binds into a local array, so listeners_ and port_ change only when all three ports bind.
  std::array<TcpListener, 3> bound;
  for (int i = 0; i < 3; ++i) {
    auto l = TcpListener::Listen(options_.bindAddress, static_cast<uint16_t>(port + i));
    if (!l) return false;
    bound[i] = std::move(*l);
  }
  listeners_ = std::move(bound);
  port_ = port;
  return true;
}

SocketStatus RecorderSimulator::Start() {
  if (started_) return SocketStatus::Ok;
  bool bound = false;
  if (options_.port != 0) {
    bound = Bind(options_.port);
  } else {
    // Three consecutive ports: take one the system offers and try the two after it.
    for (int attempt = 0; attempt < 64 && !bound; ++attempt) {
      uint16_t candidate = 0;
      {
        auto probe = TcpListener::Listen(options_.bindAddress, 0);
        if (!probe) return SocketStatus::Error;
        candidate = probe->Port();
      }
      if (candidate != 0 && candidate < 65533) bound = Bind(candidate);
    }
  }
  if (!bound) return SocketStatus::Error;
  stopping_ = false;
  started_ = true;
  // stopping_ is cleared before the threads start, so Start works again after Stop.
  for (int i = 0; i < 3; ++i) acceptThreads_[i] = std::thread([this, i] { AcceptLoop(static_cast<SimPort>(i)); });
  Log("listening: control " + std::to_string(ControlPort()) + ", stream " + std::to_string(StreamPort()) +
      ", file " + std::to_string(FilePort()));
  return SocketStatus::Ok;
}

void RecorderSimulator::Stop() {
  if (!started_) return;
  stopping_ = true;
  for (auto& l : listeners_) l.Shutdown();
  for (auto& t : acceptThreads_)
    if (t.joinable()) t.join();
  std::list<std::unique_ptr<Session>> sessions;
  {
    std::lock_guard lock(lock_);
    // Sessions are swapped out under the lock but joined outside it, because session threads take
    // lock_ to log and count.
    sessions.swap(sessions_);
    for (auto& s : sessions) {
      s->closing = true;
      s->socket.Shutdown();
    }
  }
  for (auto& s : sessions)
    if (s->thread.joinable()) s->thread.join();
  for (auto& l : listeners_) l.Close();
  started_ = false;
}

void RecorderSimulator::AcceptLoop(SimPort port) {
  TcpListener& listener = listeners_[static_cast<int>(port)];
  while (!stopping_) {
    // The 200 ms timeout makes the loop recheck stopping_ and reap finished sessions at least that
    // often.
    auto socket = listener.Accept(200ms);
    {
      // Reap finished sessions.
      std::lock_guard lock(lock_);
      for (auto it = sessions_.begin(); it != sessions_.end();) {
        if ((*it)->done) {
          if ((*it)->thread.joinable()) (*it)->thread.join();
          it = sessions_.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (!socket || stopping_) continue;
    socket->SetNoDelay(true);
    FaultPlan plan = FaultFor(port);
    {
      std::lock_guard lock(lock_);
      ++connections_[static_cast<int>(port)];
    }
    // Refused connections are counted but reset at once, without a session.
    if (plan.kind == Fault::Refuse) {
      socket->Reset();
      continue;
    }
    auto session = std::make_unique<Session>();
    session->port = port;
    session->socket = std::move(*socket);
    Session* raw = session.get();
    // The lock is held while the thread is assigned, so no reaper reads raw->thread while it is
    // being set, even if the session ends at once.
    std::lock_guard lock(lock_);
    sessions_.push_back(std::move(session));
    raw->thread = std::thread([this, raw] {
      Serve(*raw);
      // The socket is shut before done is set, so the peer sees the close before the session is
      // reaped.
      raw->socket.Shutdown();
      raw->done = true;
    });
  }
}

void RecorderSimulator::Serve(Session& session) {
  // The plan is read once per connection, so SetFault affects only later connections.
  FaultWriter out(session.socket, FaultFor(session.port), &session.closing);
  switch (session.port) {
    case SimPort::Control: ServeControl(session, out); break;
    case SimPort::Stream: ServeStream(session, out); break;
    case SimPort::File: ServeFile(session, out); break;
  }
  out.Flush();
}

void RecorderSimulator::StallUntilClosed(Session& session) {
  uint8_t sink[4096];
  while (!stopping_ && !session.closing) {
    // Discards input until the peer closes, an error occurs, or the simulator or session stops.
    long n = session.socket.ReceiveSome(sink);
    if (n <= 0) return;
  }
}

bool RecorderSimulator::SleepUntil(std::chrono::steady_clock::time_point due, const Session& session) const {
  while (std::chrono::steady_clock::now() < due) {
    if (stopping_ || session.closing) return false;
    auto left = due - std::chrono::steady_clock::now();
    // Sleeps in slices of at most 20 ms, so a stop or close ends the wait within about that long.
    // It returns false when interrupted.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, 20ms));
  }
  return !stopping_ && !session.closing;
}

void RecorderSimulator::SetFault(SimPort port, FaultPlan plan) {
  std::lock_guard lock(lock_);
  options_.faults[port] = plan;
}

FaultPlan RecorderSimulator::FaultFor(SimPort port) const {
  std::lock_guard lock(lock_);
  auto it = options_.faults.find(port);
  // A port without a plan gets a default FaultPlan.
  return it == options_.faults.end() ? FaultPlan{} : it->second;
}

void RecorderSimulator::DropControlConnections() {
  std::lock_guard lock(lock_);
  for (auto& s : sessions_)
    if (s->port == SimPort::Control) {
      s->closing = true;
      // Shutting the socket wakes the session thread from its blocking receive.
      s->socket.Shutdown();
    }
}

std::vector<PtzCommand> RecorderSimulator::PtzCommands() const {
  std::lock_guard lock(lock_);
  return ptz_;
}

std::array<uint32_t, 16> RecorderSimulator::OutputStates() const {
  std::lock_guard lock(lock_);
  return outputStates_;
}

int RecorderSimulator::ControlMessages(uint8_t type) const {
  std::lock_guard lock(lock_);
  return controlMessages_[type];
}

int RecorderSimulator::Connections(SimPort port) const {
  std::lock_guard lock(lock_);
  return connections_[static_cast<int>(port)];
}

std::vector<RemoteFileRequest> RecorderSimulator::FileRequests() const {
  std::lock_guard lock(lock_);
  return fileRequests_;
}

std::vector<std::string> RecorderSimulator::LogLines() const {
  std::lock_guard lock(lock_);
  return log_;
}

void RecorderSimulator::Log(const std::string& line) {
  // The sink is copied under the lock and called outside it, so a slow sink does not hold lock_.
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(lock_);
    log_.push_back(line);
    sink = options_.log;
  }
  if (sink) sink(line);
}

}  // namespace dvr::sim
