// dvrtool info FILE: the head, the used index entries and every record, one JSON object a line.
// Exit 1 (reason on stderr) for anything that is not a recording; a damaged record ends the
// listing with an "error" line and exit 2.
#include <cstdio>
#include <string>
#include <vector>

#include "recording/dvr_file_reader.h"
#include "recording/packed_date_time.h"
#include "tools/dvrtool/dvrtool_command.h"

namespace dvr::dvrtool {

int RunInfo(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dvrtool info FILE\n");
    return 2;
  }
  DvrFileReader reader;
  if (!OpenRecording(reader, argv[1])) return 1;
  const DvrFileHeader& h = reader.header();
  std::printf("{\"width\":%u,\"height\":%u,\"tag\":%u,\"duration\":%u,\"stream_id\":%u,\"finalised\":%u}\n", h.width,
              h.height, h.tag, h.duration, h.streamId, unsigned(h.finalised));
  for (const DvrIndexEntry& entry : reader.index().entries)
    if (!entry.isZero()) std::printf("{\"index_offset\":%u,\"index_time\":%u}\n", entry.offset, entry.time);

  DvrRecordRead rec;
  for (;;) {
    uint64_t at = reader.position();
    DvrError e = reader.ReadRecordHeader(rec);
    if (e == DvrError::EndOfRecords) break;
    if (e == DvrError::None) e = reader.SkipPayload(rec.header);
    if (e != DvrError::None) {
      std::printf("{\"error\":\"%s\",\"offset\":%llu}\n", DvrErrorText(e), (unsigned long long)at);
      return 2;
    }
    const DvrRecordHeader& r = rec.header;
    std::printf("{\"offset\":%llu,\"type\":%u,\"key\":%s,\"length\":%u,\"time\":%u,\"datetime\":\"%s\"}\n",
                (unsigned long long)rec.offset, unsigned(r.type()), r.isKey() ? "true" : "false", r.length, r.time,
                PackedDateTime::Decode(r.dateTime).Text().c_str());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace dvr::dvrtool
