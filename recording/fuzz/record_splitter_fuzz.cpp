// The stream splitter over any bytes, fed in pieces whose sizes the input chooses: the records it
// hands out are exactly what MeasureRecord finds in the same bytes taken whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "recording/record_splitter.h"

// Input: a flags byte (bit 0: V2 headers; bits 1..7: piece size 1..128), then the stream after
// its head.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool v2 = data[0] & 1;
  const std::size_t piece = 1 + (data[0] >> 1);
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  // A small cap, so that the corrupt-length path is reached too.
  const std::uint32_t cap = 4096;

  dvr::RecordStreamSplitter splitter(v2, cap);
  std::size_t at = 0;     // where the next record starts in `stream`
  std::size_t fed = 0;
  while (fed < stream.size()) {
    const std::size_t n = std::min(piece, stream.size() - fed);
    splitter.Feed(stream.subspan(fed, n));
    fed += n;
    while (auto record = splitter.Next()) {
      const dvr::RecordExtent extent = dvr::MeasureRecord(stream.subspan(at), v2, cap);
      if (extent.status != dvr::RecordExtentStatus::Whole || extent.payloadLength != record->payload.size() ||
          !std::equal(record->payload.begin(), record->payload.end(), stream.begin() + at + extent.headerSize)) {
        std::abort();  // the splitter handed out something other than the stream's next record
      }
      at += extent.total;
    }
    if (splitter.corrupt()) break;
  }
  if (!splitter.corrupt() && splitter.buffered() != stream.size() - at) std::abort();
  return 0;
}
