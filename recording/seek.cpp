/*
 * Turns a slider position into a target time and picks an index entry to move the read position
 * to. Each search walks the index table and skips entries whose offset lies before the first
 * record, so no entry pointing into the head or the index is ever returned.
 */
#include "recording/seek.h"

namespace dvr {

uint32_t SeekTargetMs(uint32_t slider, uint32_t durationMs) {
  if (slider > kSliderRange) slider = kSliderRange;
  // For example, slider 1000 on a 7,200,000 ms recording makes a product of 7.2e9, past 32 bits;
  // the result is 7,200,000.
  return uint32_t(uint64_t(slider) * durationMs / kSliderRange);
}

std::optional<DvrIndexEntry> FindSeekEntry(const DvrIndexTable& index, uint32_t targetMs, uint32_t firstRecordOffset) {
  for (const DvrIndexEntry& e : index.entries) {
    if (e.offset < firstRecordOffset) continue;
    // For example, at target 5100 an entry at time 0 fails, because 0 + 5000 is not above 5100,
    // while an entry at 120 passes.
    if (uint64_t(e.time) + kSeekLeadMs > targetMs) return e;
  }
  return std::nullopt;
}

std::optional<DvrIndexEntry> FindPagedSeekEntry(const DvrIndexTable& index, uint32_t targetMs,
                                                uint32_t firstRecordOffset, uint32_t fromMs, bool forward) {
  if (forward) {
    for (const DvrIndexEntry& e : index.entries) {
      if (e.offset < firstRecordOffset) continue;
      // Both conditions are tested in one pass, so the result is the first entry in table order
      // that satisfies both the rule and the "after fromMs" test.
      if (uint64_t(e.time) + kSeekLeadMs > targetMs && e.time > fromMs) return e;
    }
    return std::nullopt;
  }
  const auto ruled = FindSeekEntry(index, targetMs, firstRecordOffset);
  // Otherwise the search takes the largest time below fromMs, wherever that entry stands in the
  // table.
  if (ruled && ruled->time < fromMs) return ruled;
  std::optional<DvrIndexEntry> latest;
  for (const DvrIndexEntry& e : index.entries) {
    if (e.offset < firstRecordOffset || e.time >= fromMs) continue;
    if (!latest || e.time > latest->time) latest = e;
  }
  return latest;
}

std::optional<DvrIndexEntry> FindEntryAfter(const DvrIndexTable& index, uint64_t offset, uint32_t firstRecordOffset) {
  std::optional<DvrIndexEntry> best;
  for (const DvrIndexEntry& e : index.entries) {
    // The nearest entry is chosen by offset, not by table order; entries at or before the damaged
    // offset are skipped, so the reader only ever moves forward.
    if (e.offset < firstRecordOffset || e.offset <= offset) continue;
    if (!best || e.offset < best->offset) best = e;
  }
  return best;
}

}  // namespace dvr
