/*
 * Checks AdpcmDecoder against sample-by-sample G.721 decoding with its own reference state, and
 * checks SoundOutput's block counting on a closed ring and on an open one.
 */
#include "decoding/audio/adpcm_decoder.h"

#include <gtest/gtest.h>

#include <array>

#include "decoding/audio/sound_output.h"

namespace dvr {
namespace {

TEST(AdpcmDecoder, DecodesLowNibbleThenHighNibbleWithOneCarriedState) {
  std::array<uint8_t, 512> block{};
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 37 + 11);
  AdpcmDecoder decoder;
  G721State reference{};
  for (int round = 0; round < 2; ++round) {  // the state carries into the next block
    EXPECT_EQ(decoder.Decode(block), 2048);
    for (size_t i = 0; i < 512; ++i) {
      // Even samples come from low nibbles and odd ones from high nibbles. The reference state
      // runs on through both rounds, so the second round matches only if the decoder kept its
      // state.
      ASSERT_EQ(decoder.Output()[2 * i], int16_t(DecodeG721Sample(block[i] & 0x0F, kG721OutputLinear, &reference)));
      ASSERT_EQ(decoder.Output()[2 * i + 1], int16_t(DecodeG721Sample(block[i] >> 4, kG721OutputLinear, &reference)));
    }
  }
}

TEST(AdpcmDecoder, ZeroBlockGivesAThousandAndTwentyFourSamples) {
  std::array<uint8_t, 512> zero{};
  AdpcmDecoder decoder;
  EXPECT_EQ(decoder.Decode(zero), 2048);
  EXPECT_EQ(decoder.Output().size(), 1024u);
}

// Returns at once, so the ring's thread frees buffers as fast as it can play them.
class NullOutput final : public PcmOutput {
 public:
  bool Play(const int16_t*, size_t) override { return true; }
  void SetPaused(bool) override {}
  void Drop() override {}
};

TEST(SoundOutput, PlaysOnlyWholeBlocksUpToTheLimit) {
  AudioOutRing ring;
  SoundOutput sound(ring);
  std::vector<uint8_t> payload(3072 + 100, 0x5A);
  EXPECT_EQ(sound.PlayBlocks(payload, 6), 0);  // closed ring: nothing queued
  ASSERT_TRUE(ring.Open(std::make_unique<NullOutput>()));
  // At most 9 blocks are written in this test, under the 12 buffers, so the counts do not depend
  // on how fast the thread plays.
  EXPECT_EQ(sound.PlayBlocks(payload, 6), 6);
  // 1,100 bytes hold two whole blocks (1,024 bytes) and 76 bytes that are ignored.
  EXPECT_EQ(sound.PlayBlocks(std::span(payload).first(1100), 6), 2);
  EXPECT_EQ(sound.PlayBlocks(payload, 1), 1);
  // Less than one block: nothing is decoded.
  EXPECT_EQ(sound.PlayBlocks(std::span(payload).first(511), 6), 0);
}

}  // namespace
}  // namespace dvr
