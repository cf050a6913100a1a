// The simulator's send path: every message or record of a session goes out through one
// FaultWriter, which applies the session's fault plan (byte-by-byte writes, coalesced writes,
// a close in the middle or after a while, an absurd length, a stall, a head sent slowly) so that
// each port misbehaves the same way.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/socket.h"
#include "tools/recorder-sim/simulator_options.h"

namespace dvr::sim {

class FaultWriter {
 public:
  // `closing` set: a slow head stops early.
  FaultWriter(TcpSocket& socket, FaultPlan plan, const std::atomic<bool>* closing = nullptr)
      : socket_(socket), plan_(plan), closing_(closing), start_(std::chrono::steady_clock::now()) {}

  enum class Outcome { Sent, Close, Stall };

  // Sends one unit (a message or a record). lengthOffset and lengthSize locate the unit's length
  // field, which the absurd-length fault overwrites. Close: the connection must end now (sent
  // half a unit, or the peer is gone); Stall: send nothing more.
  Outcome SendUnit(std::span<const uint8_t> unit, size_t lengthOffset, size_t lengthSize);
  // A stream or file head (slowly under the slow-head fault).
  bool SendHead(std::span<const uint8_t> bytes);
  // Coalesced bytes go out; called before the session waits or ends.
  bool Flush();

  int UnitsSent() const { return units_; }

 private:
  bool Write(std::span<const uint8_t> bytes);

  TcpSocket& socket_;
  FaultPlan plan_;
  const std::atomic<bool>* closing_;
  std::chrono::steady_clock::time_point start_;
  int units_ = 0;
  std::vector<uint8_t> pending_;
};

}  // namespace dvr::sim
