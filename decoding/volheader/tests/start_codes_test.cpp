/*
 * Checks ForEachNal against a reference scan that tests every byte position for 00 00 01. The
 * inputs cover edge cases: empty input, a lone start code, trailing zeros, and four-byte and
 * adjacent codes. It then checks that NextStartCode returns the first start code at or after an
 * offset, or the data's size when there is none.
 */
#include "decoding/volheader/start_codes.h"

#include <gtest/gtest.h>

#include <vector>

namespace dvr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The start codes and NAL units of a byte string, found one byte at a time: what the 01-byte jumps
// must give.
std::vector<Bytes> NalsOneByteAtATime(const Bytes& data) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 2 < data.size(); ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) starts.push_back(i);
  std::vector<Bytes> nals;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t begin = starts[k] + 3;
    // A NAL runs to the next start code, less its trailing zeros, and empty ones are dropped. For
    // example, {0,0,0,0,1,9,0xF0,0,0,0,1} has codes at 2 and 8 and gives only {9,0xF0}.
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] : data.size();
    while (end > begin && data[end - 1] == 0) --end;
    if (end > begin) nals.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(begin),
                                       data.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return nals;
}

TEST(StartCodes, NalUnitsAreThoseAByteByByteScanFinds) {
  const Bytes cases[] = {
      {},
      {0, 0, 1},
      {1, 1, 0, 1, 0, 0},
      {0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88, 0, 0},
      {0x12, 0, 0, 1, 0x41, 1, 0, 1, 0, 0, 2, 0, 0, 1},
      {0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0xB6},
      {0, 0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1},
      {1, 0, 0, 1, 0x20, 0, 0x01, 0, 0, 0x01},
  };
  for (const Bytes& data : cases) {
    std::vector<Bytes> got;
    ForEachNal(data, [&](std::span<const std::uint8_t> nal) {
      got.emplace_back(nal.begin(), nal.end());
      return true;
    });
    EXPECT_EQ(got, NalsOneByteAtATime(data)) << "case of " << data.size() << " bytes";
  }
  const Bytes data = {9, 0, 0, 1, 7, 0, 0, 1, 8};
  EXPECT_EQ(NextStartCode(data, 0), 1u);
  EXPECT_EQ(NextStartCode(data, 2), 5u);
  // The last code sits at 5, so from 6 none is left and the size comes back, as it does for an
  // offset past the end.
  EXPECT_EQ(NextStartCode(data, 6), data.size());
  EXPECT_EQ(NextStartCode(data, 100), data.size());
}

}  // namespace
}  // namespace dvr
