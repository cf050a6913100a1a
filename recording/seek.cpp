#include "recording/seek.h"

namespace dvr {

uint32_t SeekTargetMs(uint32_t slider, uint32_t durationMs) {
  if (slider > kSliderRange) slider = kSliderRange;
  return uint32_t(uint64_t(slider) * durationMs / kSliderRange);
}

std::optional<DvrIndexEntry> FindSeekEntry(const DvrIndexTable& index, uint32_t targetMs, uint32_t firstRecordOffset) {
  for (const DvrIndexEntry& e : index.entries) {
    if (e.offset < firstRecordOffset) continue;
    if (uint64_t(e.time) + kSeekLeadMs > targetMs) return e;
  }
  return std::nullopt;
}

std::optional<DvrIndexEntry> FindEntryAfter(const DvrIndexTable& index, uint64_t offset, uint32_t firstRecordOffset) {
  std::optional<DvrIndexEntry> best;
  for (const DvrIndexEntry& e : index.entries) {
    if (e.offset < firstRecordOffset || e.offset <= offset) continue;
    if (!best || e.offset < best->offset) best = e;
  }
  return best;
}

}  // namespace dvr
