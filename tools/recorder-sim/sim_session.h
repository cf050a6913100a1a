// One accepted connection of the simulator (internal to the simulator's sources).
#pragma once

#include <atomic>
#include <thread>

#include "platform/socket.h"
#include "tools/recorder-sim/recorder_simulator.h"

namespace dvr::sim {

struct RecorderSimulator::Session {
  SimPort port = SimPort::Control;
  TcpSocket socket;
  std::thread thread;
  std::atomic<bool> done{false};
  std::atomic<bool> closing{false};  // Stop or DropControlConnections asked it to end
  // Stream port: the stream id sent in the head, and whether the client asked for the main stream.
  uint32_t streamId = 0;
  std::atomic<bool> wantMain{false};
};

}  // namespace dvr::sim
