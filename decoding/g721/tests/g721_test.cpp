#include "decoding/g721/g721.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <random>
#include <vector>

#include "decoding/g721/g711_tandem.h"

namespace dvr {
namespace {

std::vector<int> DecodeAll(const std::vector<int>& codes, G721State& state, int form = kG721OutputLinear) {
  std::vector<int> out;
  out.reserve(codes.size());
  for (int c : codes) out.push_back(DecodeG721Sample(c, form, &state));
  return out;
}

std::vector<int> RandomCodes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<int> codes(n);
  for (int& c : codes) c = static_cast<int>(rng() & 15);
  return codes;
}

TEST(G721, SilenceFromTheAllZeroStateIsSilence) {
  G721State state{};
  // One DvrAudioBlock of code 0: 512 bytes, 1,024 samples.
  const std::vector<int> codes(1024, 0);
  for (int s : DecodeAll(codes, state)) ASSERT_EQ(s, 0);
}

TEST(G721, OnlyTheLowNibbleCounts) {
  const auto codes = RandomCodes(2000, 7);
  G721State plain{};
  G721State noisy{};
  std::mt19937 rng(3);
  for (int c : codes) {
    const int high = static_cast<int>(rng() & 0xFFF0);
    ASSERT_EQ(DecodeG721Sample(c, kG721OutputLinear, &plain), DecodeG721Sample(c | high, kG721OutputLinear, &noisy));
  }
  G721State a{};
  G721State b{};
  EXPECT_EQ(DecodeG721Sample(0x35, kG721OutputLinear, &a), DecodeG721Sample(5, kG721OutputLinear, &b));
}

TEST(G721, StatesStartedAlikeStayAlikeAndAreNeverReset) {
  const auto first = RandomCodes(4096, 11);
  const auto second = RandomCodes(4096, 12);
  G721State a{};
  G721State b{};
  EXPECT_EQ(DecodeAll(first, a), DecodeAll(first, b));
  // Feeding another stream's codes goes on from the adapted state, not from a fresh one.
  G721State fresh{};
  const auto continued = DecodeAll(second, a);
  EXPECT_EQ(continued, DecodeAll(second, b));
  EXPECT_NE(continued, DecodeAll(second, fresh));
}

TEST(G721, LoudInputSaturatesInsteadOfWrapping) {
  // A run of the largest positive (7) or negative (8) code drives the reconstruction past what 16 bits
  // hold once scaled: the samples climb to the limit and stay there, never flipping sign.
  for (const auto& [code, limit] : {std::pair{7, 32767}, std::pair{8, -32768}}) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    G721State state{};
    int previous = 0;
    int atLimit = 0;
    for (int i = 0; i < 16; ++i) {
      const int s = DecodeG721Sample(code, kG721OutputLinear, &state);
      if (limit > 0) {
        ASSERT_GE(s, previous) << "sample " << i;
      } else {
        ASSERT_LE(s, previous) << "sample " << i;
      }
      atLimit += s == limit;
      previous = s;
    }
    EXPECT_GE(atLimit, 3);
  }
}

TEST(G721, UnknownOutputFormAdaptsAndReturnsMinusOne) {
  const auto codes = RandomCodes(500, 5);
  G721State linear{};
  G721State other{};
  for (int c : codes) {
    DecodeG721Sample(c, kG721OutputLinear, &linear);
    ASSERT_EQ(DecodeG721Sample(c, 9, &other), -1);
  }
  EXPECT_EQ(DecodeG721Sample(3, kG721OutputLinear, &linear), DecodeG721Sample(3, kG721OutputLinear, &other));
}

TEST(G721, G711FormsFollowTheLinearSignal) {
  const auto codes = RandomCodes(3000, 21);
  G721State linear{};
  G721State alaw{};
  G721State mulaw{};
  for (int c : codes) {
    const int s = DecodeG721Sample(c, kG721OutputLinear, &linear);
    const int a = DecodeG721Sample(c, kG721OutputALaw, &alaw);
    const int u = DecodeG721Sample(c, kG721OutputMuLaw, &mulaw);
    ASSERT_GE(a, 0);
    ASSERT_LE(a, 255);
    ASSERT_GE(u, 0);
    ASSERT_LE(u, 255);
    // A G.711 step is at most 1/16 of its segment plus one adjustment step.
    const int tolerance = std::abs(s) / 8 + 64;
    ASSERT_NEAR(g721::ALawToLinear(a), s, tolerance);
    ASSERT_NEAR(g721::MuLawToLinear(u), s, tolerance);
  }
}

TEST(G721, G711CodecsRoundTrip) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(g721::LinearToALaw(g721::ALawToLinear(code)), code);
    EXPECT_EQ(g721::LinearToMuLaw(g721::MuLawToLinear(code)), code == 0x7F ? 0xFF : code);
  }
}

}  // namespace
}  // namespace dvr
