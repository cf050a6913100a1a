// The seek rule of the players: a slider position from 0 to 1000 becomes a target time, and
// the first index entry, in table order, whose time + 5,000 ms is above the target gives the
// file offset to move to (its time becomes the previous frame time for pacing).
#pragma once

#include <cstdint>
#include <optional>

#include "recording/dvr_format.h"

namespace dvr {

inline constexpr uint32_t kSliderRange = 1000;
inline constexpr uint32_t kSeekLeadMs = 5000;

// slider x duration / 1000, computed in 64 bits (the product passes 32 bits after ~36 minutes).
// Sliders above 1000 are taken as 1000.
uint32_t SeekTargetMs(uint32_t slider, uint32_t durationMs);

// The entry the rule picks, or nothing (the file position stays). Entries pointing before the
// first record (`firstRecordOffset`, e.g. the zeroed tail or an all-zero index) are skipped so
// that a reader is never sent into the head or index.
std::optional<DvrIndexEntry> FindSeekEntry(const DvrIndexTable& index, uint32_t targetMs,
                                           uint32_t firstRecordOffset);

// A step or page of a slider moves the way it points. Forward: the rule's entry when it lies
// after `fromMs` (the position now), else the first entry after it. Backward: the rule's entry
// when it lies before `fromMs`, else the latest entry before it. Nothing when no entry lies that
// way (the position stays).
std::optional<DvrIndexEntry> FindPagedSeekEntry(const DvrIndexTable& index, uint32_t targetMs,
                                                uint32_t firstRecordOffset, uint32_t fromMs, bool forward);

// Where playing goes on after a damaged record: the index entry nearest after `offset` (the damaged
// record's), so that one bad record costs only the pictures up to the next key record, and a reader
// that meets damage again there moves on past it. Nothing when no entry lies after it (the damage
// runs to the end). Entries before the first record are skipped as above.
std::optional<DvrIndexEntry> FindEntryAfter(const DvrIndexTable& index, uint64_t offset, uint32_t firstRecordOffset);

}  // namespace dvr
