// The seek rule as a table.
#include <gtest/gtest.h>

#include "recording/seek.h"

namespace dvr {
namespace {

// Fills the table's first entries in the given order. The rest stay as ForTag leaves them.
DvrIndexTable Index(std::initializer_list<DvrIndexEntry> used, uint32_t tag = FORMAT_TAG_V2) {
  DvrIndexTable t = DvrIndexTable::ForTag(tag);
  size_t i = 0;
  for (const auto& e : used) t.entries[i++] = e;
  return t;
}

// The target is position × duration / 1000, capped at the duration. 1000 × 0xFFFFFFFF needs more
// than 32 bits, and position 5000 still gives only the 1000 ms duration.
TEST(SeekTest, TargetIsComputedIn64Bits) {
  EXPECT_EQ(SeekTargetMs(0, 123456), 0u);
  EXPECT_EQ(SeekTargetMs(1000, 3600000), 3600000u);
  EXPECT_EQ(SeekTargetMs(500, 7200000), 3600000u);  // 500 x 7,200,000 passes 32 bits
  EXPECT_EQ(SeekTargetMs(1000, 0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(SeekTargetMs(5000, 1000), 1000u);  // beyond the slider's range
}

// The rule picks the first entry whose time plus 5000 ms is above the target. Target 5000 fails
// entry 0 (0 + 5000 is not above 5000) and takes entry 1. Entries whose offset lies before the
// first record are passed over.
TEST(SeekTest, RuleTable) {
  const uint32_t first = FirstRecordOffset(FORMAT_TAG_V2);
  const DvrIndexTable three = Index({{first, 0}, {200000, 10000}, {300000, 20000}});
  struct Case {
    const char* name;
    DvrIndexTable index;
    uint32_t target;
    std::optional<DvrIndexEntry> expect;
  } cases[] = {
      {"position 0 lands on the first entry", three, 0, DvrIndexEntry{first, 0}},
      {"within 5 s of an entry picks it", three, 4999, DvrIndexEntry{first, 0}},
      {"exactly 5 s after an entry picks the next", three, 5000, DvrIndexEntry{200000, 10000}},
      {"between entries", three, 14000, DvrIndexEntry{200000, 10000}},
      {"last entry", three, 24999, DvrIndexEntry{300000, 20000}},
      {"beyond every entry stays", three, 25000, std::nullopt},
      {"empty index stays", Index({}), 0, std::nullopt},
      {"entries into the head are skipped", Index({{0, 0}, {100, 0}, {first + 16, 40}}), 0,
       DvrIndexEntry{first + 16, 40}},
      {"long file: time near 32 bits", Index({{first, 0xFFFFF000u}}), 0xFFFFFF00u, DvrIndexEntry{first, 0xFFFFF000u}},
  };
  for (const Case& c : cases) {
    // In the last case 0xFFFFF000 + 5000 passes 32 bits, so the comparison must not wrap. The
    // target is 3840 ms after the entry, which picks it.
    EXPECT_EQ(FindSeekEntry(c.index, c.target, first), c.expect) << c.name;
  }
}

TEST(SeekTest, PlayingGoesOnFromTheEntryNearestAfterTheDamage) {
  const uint32_t first = FirstRecordOffset(FORMAT_TAG_V2);
  const DvrIndexTable three = Index({{first, 0}, {300000, 20000}, {200000, 10000}});  // not in file order
  struct Case {
    const char* name;
    DvrIndexTable index;
    uint64_t damaged;
    std::optional<DvrIndexEntry> expect;
  } cases[] = {
      {"the nearest after, not the first in the table", three, first, DvrIndexEntry{200000, 10000}},
      {"an entry at the damaged record is passed", three, 200000, DvrIndexEntry{300000, 20000}},
      {"none after the last entry", three, 300000, std::nullopt},
      {"entries into the head are skipped", Index({{0, 0}, {100, 0}}), 0, std::nullopt},
  };
  // The answer is the entry with the smallest offset strictly above the damaged one, whatever the
  // table order.
  for (const Case& c : cases) EXPECT_EQ(FindEntryAfter(c.index, c.damaged, first), c.expect) << c.name;
}

TEST(SeekTest, LongFileThroughTheSlider) {
  // Three hours, an entry every minute: slider 750 is 2 h 15 min.
  DvrIndexTable t = DvrIndexTable::ForTag(FORMAT_TAG_V2);
  // Offsets start at the V2 first-record offset 128028, with one entry per minute from time 0.
  for (uint32_t m = 0; m < 180; ++m) t.entries[m] = {128028 + m * 1000, m * 60000};
  // 750 × 10,800,000 / 1000 = 8,100,000 ms, which is 135 min. Entry 134 at 8,040,000 ms plus 5000
  // is not above that target, so entry 135 is chosen.
  auto e = FindSeekEntry(t, SeekTargetMs(750, 180 * 60000), 128028);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->time, 135u * 60000);
}

}  // namespace
}  // namespace dvr
