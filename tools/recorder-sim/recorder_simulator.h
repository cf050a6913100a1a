// A recorder on three TCP ports, in-process: the control port P (logins, presets, day masks,
// recording indexes, device information, output toggles, PTZ), the stream port P + 1 (a live
// recording, looped) and the file port P + 2 (stored recordings). Tests of every area start one
// on port 0, read the ports it chose, and point the code under test at 127.0.0.1; the program
// recorder-sim wraps the same class.
//
// Threads: one accept thread per port and one thread per accepted connection. Stop() (and the
// destructor) wakes and joins them all.
#pragma once

#include <array>
#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "tools/recorder-sim/recorder_store.h"
#include "tools/recorder-sim/simulator_options.h"
#include "viewer/protocol/requests.h"

namespace dvr::sim {

class FaultWriter;

class RecorderSimulator {
 public:
  explicit RecorderSimulator(SimulatorOptions options);
  ~RecorderSimulator();
  RecorderSimulator(const RecorderSimulator&) = delete;
  RecorderSimulator& operator=(const RecorderSimulator&) = delete;

  // Binds the three ports and starts accepting. With port 0 three free consecutive ports are
  // chosen. Ok, or why the ports could not be opened.
  SocketStatus Start();
  void Stop();

  uint16_t ControlPort() const { return port_; }
  uint16_t StreamPort() const { return static_cast<uint16_t>(port_ + 1); }
  uint16_t FilePort() const { return static_cast<uint16_t>(port_ + 2); }

  // Faults for connections accepted from now on.
  void SetFault(SimPort port, FaultPlan plan);
  // Closes every open control connection, as a recorder restart would.
  void DropControlConnections();

  // What the simulator was asked, for tests.
  std::vector<PtzCommand> PtzCommands() const;
  std::array<uint32_t, 16> OutputStates() const;
  int LoginsAccepted() const { return loginsAccepted_; }
  int LoginsRefused() const { return loginsRefused_; }
  int ControlMessages(uint8_t type) const;  // received, by type byte
  int Connections(SimPort port) const;      // accepted so far
  std::vector<RemoteFileRequest> FileRequests() const;  // every well-formed file-port request
  std::vector<std::string> LogLines() const;

 private:
  struct Session;
  bool Bind(uint16_t port);
  void AcceptLoop(SimPort port);
  void Serve(Session& session);
  void ServeControl(Session& session, FaultWriter& out);
  void ServeStream(Session& session, FaultWriter& out);
  void ServeFile(Session& session, FaultWriter& out);
  void StallUntilClosed(Session& session);
  bool SleepUntil(std::chrono::steady_clock::time_point due, const Session& session) const;
  void Log(const std::string& line);
  FaultPlan FaultFor(SimPort port) const;

  SimulatorOptions options_;
  RecorderStore store_;
  uint16_t port_ = 0;
  std::array<TcpListener, 3> listeners_;
  std::array<std::thread, 3> acceptThreads_;
  std::atomic<bool> stopping_{false};
  bool started_ = false;

  mutable std::mutex lock_;  // sessions, faults, outputs, logs, counters below
  std::list<std::unique_ptr<Session>> sessions_;
  std::array<int, 3> connections_{};
  std::map<int, int> streamConnections_;  // stream connections per channel
  std::array<int, 256> controlMessages_{};
  std::vector<PtzCommand> ptz_;
  std::vector<RemoteFileRequest> fileRequests_;
  std::array<uint32_t, 16> outputStates_{};
  std::vector<std::string> log_;
  uint32_t nextStreamId_ = 1001;
  std::atomic<int> loginsAccepted_{0};
  std::atomic<int> loginsRefused_{0};
};

}  // namespace dvr::sim
