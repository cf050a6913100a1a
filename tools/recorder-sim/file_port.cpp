// The simulator's file port: one stored recording, head and records without the index, from a
// start offset in seconds.
#include <vector>

#include "recording/dvr_file_reader.h"
#include "tools/recorder-sim/fault_writer.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "tools/recorder-sim/sim_session.h"

namespace dvr::sim {

void RecorderSimulator::ServeFile(Session& session, FaultWriter& out) {
  uint8_t raw[RemoteFileRequest::kSize];
  if (session.socket.ReceiveExact(raw) != SocketStatus::Ok) return;
  auto request = RemoteFileRequest::Parse(raw);
  if (!request) {
    Log("file: malformed request");
    return;
  }
  {
    std::lock_guard lock(lock_);
    fileRequests_.push_back(*request);
  }
  auto local = store_.LocalPath(request->path);
  DvrFileReader reader;
  if (!local || reader.Open(*local) != DvrError::None) {
    Log("file: " + request->path + " not served");
    return;
  }
  // Start at the last key picture at or before the offset, so decoding can begin there.
  const uint64_t targetMs = uint64_t(request->offsetSeconds) * 1000;
  uint64_t startAt = reader.firstRecordOffset();
  DvrRecordRead record;
  while (reader.ReadRecordHeader(record) == DvrError::None) {
    if (record.header.time > targetMs) break;
    if (record.header.isKey() && !record.header.isAudio()) startAt = record.offset;
    if (reader.SkipPayload(record.header) != DvrError::None) break;
  }
  reader.SetPosition(startAt);
  // A CIF request (kind 2) gets the same recording: the simulator keeps one size of each.
  Log("file: " + request->path + " from " + std::to_string(request->offsetSeconds) + " s" +
      (request->kind == RemoteFileRequest::kKindCif ? " (CIF)" : ""));

  if (!out.SendHead(reader.header().Bytes())) return;
  const size_t lengthOffset = reader.isV2() ? 4 : 2;
  const size_t lengthSize = reader.isV2() ? 4 : 2;
  std::vector<uint8_t> payload;
  while (!stopping_ && !session.closing && reader.ReadRecord(record, payload) == DvrError::None) {
    switch (out.SendUnit(EncodeRecord(record.header, payload), lengthOffset, lengthSize)) {
      case FaultWriter::Outcome::Sent: break;
      case FaultWriter::Outcome::Close: return;
      case FaultWriter::Outcome::Stall: return StallUntilClosed(session);
    }
  }
}

}  // namespace dvr::sim
