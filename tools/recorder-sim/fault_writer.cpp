/*
 * FaultWriter sends every unit, head and raw write of one session, and bends it according to the
 * session's FaultPlan. SendUnit counts units and, on the unit where the plan comes due, sends half
 * of it, patches its length field, or tells the caller to close or stall. Write splits bytes or
 * gathers them in pending_. Flush sends whatever pending_ holds, so callers must flush before they
 * wait or end. SendHead trickles a head out slowly.
 */
#include "tools/recorder-sim/fault_writer.h"

#include <algorithm>
#include <thread>

#include "platform/little_endian.h"

namespace dvr::sim {

namespace {
// Under the coalesce fault, gathered bytes go out once 64 KiB are pending.
constexpr size_t kCoalesceLimit = 64 * 1024;
}

bool FaultWriter::Write(std::span<const uint8_t> bytes) {
  if (plan_.kind == Fault::SplitBytes) {
    for (uint8_t b : bytes)
      if (socket_.SendAll(&b, 1) != SocketStatus::Ok) return false;
    return true;
  }
  if (plan_.kind == Fault::Coalesce) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    // Below the limit the write counts as a success without touching the socket; at the limit the
    // result is the flush's.
    return pending_.size() < kCoalesceLimit || Flush();
  }
  return socket_.SendAll(bytes) == SocketStatus::Ok;
}

bool FaultWriter::Flush() {
  if (pending_.empty()) return true;
  bool ok = socket_.SendAll(pending_) == SocketStatus::Ok;
  pending_.clear();
  return ok;
}

bool FaultWriter::SendHead(std::span<const uint8_t> bytes) {
  if (plan_.kind != Fault::SlowHead) return Write(bytes);
  for (uint8_t b : bytes) {
    // Waits plan_.after ms before each byte in slices of at most 10 ms, and checks closing_
    // between them. For example, after = 25 waits 10, 10 and then 5 ms.
    for (int waited = 0; waited < plan_.after; waited += 10) {
      if (closing_ && closing_->load()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, plan_.after - waited)));
    }
    if (socket_.SendAll(&b, 1) != SocketStatus::Ok) return false;
  }
  return true;
}

FaultWriter::Outcome FaultWriter::SendUnit(std::span<const uint8_t> unit, size_t lengthOffset, size_t lengthSize) {
  // Due on the unit whose zero-based count equals after, so after = 0 hits the first unit.
  // BreakEvery instead measures elapsed time since construction.
  bool due = units_ == plan_.after;
  if (plan_.kind == Fault::BreakEvery)
    due = std::chrono::steady_clock::now() - start_ >= std::chrono::milliseconds(plan_.after);
  ++units_;
  if (due) {
    switch (plan_.kind) {
      case Fault::BreakEvery:
      case Fault::CloseMidRecord:
        // Half the unit is sent, so the peer sees a truncated record before the close.
        Write(unit.first(unit.size() / 2));
        Flush();
        return Outcome::Close;
      case Fault::Stall:
        Flush();
        return Outcome::Stall;
      case Fault::BadHead:  // the first connection ends here; later ones never get this far
        Flush();
        return Outcome::Close;
      case Fault::AbsurdLength: {
        std::vector<uint8_t> patched(unit.begin(), unit.end());
        // The length field is overwritten only if it lies inside the unit; other sizes go out
        // unchanged.
        if (lengthSize == 4 && lengthOffset + 4 <= patched.size()) StoreU32Le(patched.data() + lengthOffset, 0x7FFFFFF0u);
        if (lengthSize == 2 && lengthOffset + 2 <= patched.size()) StoreU16Le(patched.data() + lengthOffset, 0xFFFF);
        return Write(patched) ? Outcome::Sent : Outcome::Close;
      }
      default:
        break;
    }
  }
  return Write(unit) ? Outcome::Sent : Outcome::Close;
}

}  // namespace dvr::sim
