// One accepted connection of the simulator (internal to the simulator's sources).
#pragma once

#include <algorithm>
#include <atomic>
#include <span>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "recording/dvr_format.h"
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

// One record as it goes on the wire: its header (length set from the payload), then the payload.
inline std::vector<uint8_t> EncodeRecord(DvrRecordHeader h, std::span<const uint8_t> payload) {
  h.length = static_cast<uint32_t>(payload.size());
  std::vector<uint8_t> out(h.headerSize() + payload.size());
  h.Encode(out.data());
  std::copy(payload.begin(), payload.end(), out.begin() + static_cast<long>(h.headerSize()));
  return out;
}

}  // namespace dvr::sim
