// The simulator's stream port: one camera's live stream, made from a stored recording that is
// played in a loop with live times, the sub/main stream split of two-stream recorders and live
// audio records of six blocks.
#include <chrono>
#include <vector>

#include "recording/dvr_file_reader.h"
#include "tools/recorder-sim/fault_writer.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "tools/recorder-sim/sim_session.h"

namespace dvr::sim {

namespace {

// Gap between the last record of one pass and the first of the next.
constexpr uint32_t kLoopGapMs = 40;

// True when the recording was kept in the live stream's two-stream shape: sub-stream records
// (type 2) beside main-stream ones (type 0). Only the first records are looked at; the reader is
// put back at the first record.
bool HoldsSubStreamRecords(DvrFileReader& reader) {
  bool found = false;
  for (int i = 0; i < 256 && !found; ++i) {
    DvrRecordRead r;
    if (reader.ReadRecordHeader(r) != DvrError::None) break;
    found = r.header.v2 && r.header.type() == RECORD_SUB_VIDEO;
    if (reader.SkipPayload(r.header) != DvrError::None) break;
  }
  reader.SetPosition(reader.firstRecordOffset());
  return found;
}

}  // namespace

void RecorderSimulator::ServeStream(Session& session, FaultWriter& out) {
  uint8_t request[StreamRequest::kSize];
  if (session.socket.ReceiveExact(request) != SocketStatus::Ok) return;
  auto parsed = StreamRequest::Parse(request);
  if (!parsed || parsed->channel < 1 || parsed->channel > options_.cameras) {
    Log("stream: channel " + std::to_string(parsed ? parsed->channel : 0) + " does not exist");
    return;
  }
  DvrFileReader reader;
  if (options_.live.empty() || reader.Open(options_.live) != DvrError::None) {
    Log("stream: no live recording to send");
    return;
  }
  int channelConnections = 0;  // this one included
  {
    std::lock_guard lock(lock_);
    session.streamId = nextStreamId_++;
    channelConnections = ++streamConnections_[parsed->channel];
  }
  if (const FaultPlan early = FaultFor(SimPort::Stream); early.kind == Fault::Stall && early.after < 0) {
    Log("stream: channel " + std::to_string(parsed->channel) + " gets no head");
    StallUntilClosed(session);
    return;
  }
  const bool v2 = reader.isV2();
  DvrFileHeader head = reader.header();
  head.streamId = session.streamId;
  head.finalised = 0;
  head.duration = 0;
  if (FaultFor(SimPort::Stream).kind == Fault::BadHead && channelConnections > 1) {
    head.width = 0;
    head.height = 0;
    out.SendHead(head.Bytes());
    return;
  }
  if (!out.SendHead(head.Bytes())) return;
  Log("stream: channel " + std::to_string(parsed->channel) + " as stream " + std::to_string(session.streamId));

  const FaultPlan plan = FaultFor(SimPort::Stream);
  const bool storedPair = v2 && HoldsSubStreamRecords(reader);
  const size_t lengthOffset = v2 ? 4 : 2;
  const size_t lengthSize = v2 ? 4 : 2;
  const auto start = std::chrono::steady_clock::now();
  uint64_t loopOffsetMs = 0;  // added to file times on later passes
  int64_t restartShiftMs = 0;  // subtracted after the time-restart fault
  uint32_t lastFileMs = 0;
  bool firstKnown = false;
  uint32_t firstFileMs = 0;
  bool mainActive = false;
  int records = 0;
  bool anyThisPass = false;
  std::vector<uint8_t> payload;
  std::vector<uint8_t> audio;  // blocks gathered into one live audio record
  DvrRecordHeader audioHeader;
  int audioBlocks = 0;

  // Sends one record; false when the session must end.
  auto send = [&](DvrRecordHeader h, std::span<const uint8_t> body, uint64_t streamMs) -> bool {
    if (plan.kind == Fault::TimeRestart && records == plan.after) restartShiftMs = static_cast<int64_t>(streamMs);
    const int64_t live = static_cast<int64_t>(streamMs) - restartShiftMs;
    const uint64_t liveMs = live < 0 ? 0 : static_cast<uint64_t>(live);
    h.time = static_cast<uint32_t>(v2 ? liveMs / 10 : liveMs);
    ++records;
    switch (out.SendUnit(EncodeRecord(h, body), lengthOffset, lengthSize)) {
      case FaultWriter::Outcome::Sent: return true;
      case FaultWriter::Outcome::Close: return false;
      case FaultWriter::Outcome::Stall:
        StallUntilClosed(session);
        return false;
    }
    return false;
  };

  while (!stopping_ && !session.closing) {
    DvrRecordRead record;
    DvrError e = reader.ReadRecord(record, payload);
    if (e != DvrError::None) {
      if (!anyThisPass) {
        Log("stream: the live recording has no records");
        return;
      }
      anyThisPass = false;
      loopOffsetMs += lastFileMs + kLoopGapMs;
      reader.SetPosition(reader.firstRecordOffset());
      continue;
    }
    anyThisPass = true;
    DvrRecordHeader h = record.header;
    lastFileMs = h.time;
    if (!firstKnown) {
      firstKnown = true;
      firstFileMs = h.time;
    }
    const uint64_t streamMs = loopOffsetMs + h.time;
    if (options_.pacing == Pacing::RealTime) {
      const uint64_t dueMs = streamMs >= firstFileMs ? streamMs - firstFileMs : 0;
      if (!out.Flush()) return;
      if (!SleepUntil(start + std::chrono::milliseconds(dueMs), session)) return;
    }

    if (h.isAudio()) {
      if (audioBlocks == 0) audioHeader = h;
      audio.insert(audio.end(), payload.begin(), payload.end());
      if (++audioBlocks < static_cast<int>(kLiveAudioBlocks)) continue;
      audioBlocks = 0;
      const uint64_t audioMs = loopOffsetMs + audioHeader.time;
      bool ok = send(audioHeader, audio, audioMs);
      audio.clear();
      if (!ok) return;
      continue;
    }
    if (!v2) {
      if (!send(h, payload, streamMs)) return;
      continue;
    }
    if (storedPair && h.type() == RECORD_SUB_VIDEO) {
      if (!send(h, payload, streamMs)) return;
      continue;
    }
    if (!storedPair) {
      DvrRecordHeader sub = h;
      sub.flags = static_cast<uint8_t>((h.flags & 0xF0) | RECORD_SUB_VIDEO);
      if (!send(sub, payload, streamMs)) return;
    }
    const bool wantMain = session.wantMain;
    if (!wantMain) mainActive = false;
    else if (!mainActive && h.isKey()) mainActive = true;
    if (mainActive) {
      DvrRecordHeader main = h;
      main.flags = static_cast<uint8_t>((h.flags & 0xF0) | RECORD_VIDEO);
      if (!send(main, payload, streamMs)) return;
    }
  }
}

}  // namespace dvr::sim
