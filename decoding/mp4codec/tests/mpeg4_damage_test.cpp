// Damaged streams: bit flips, truncation and the fuzz corpus, replayed so that the sanitizer build
// checks every read and write of the decoder. A damaged payload may give a concealed picture or a
// code, never a read outside its own buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "decoding/mp4codec/mpeg4_decoder.h"
#include "decoding/mp4codec/tests/mpeg4_test_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace dvr {
namespace {

using mp4test::Bytes;

const mp4test::Stream& SourceStream() {
  static const mp4test::Stream s = [] {
    mp4test::EncodeOptions o;
    o.count = 8;
    o.keyInterval = 4;
    o.speed = 3;
    o.fourVectors = true;
    return mp4test::EncodeMpeg4(o);
  }();
  return s;
}

// Decodes every payload, each copied into a buffer of exactly its size.
void DecodeAll(const std::vector<Bytes>& payloads) {
  mp4test::LibraryDecoder decoder;
  ASSERT_TRUE(decoder.opened());
  for (const Bytes& p : payloads) {
    const auto exact = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(1, p.size()));
    std::copy(p.begin(), p.end(), exact.get());
    mp4test::Planar picture;
    const int r = decoder.Decode(exact.get(), static_cast<int>(p.size()), &picture);
    EXPECT_LE(r, 0xFFFF);
    EXPECT_GE(r, kMpeg4OddSize);  // the last of the decoder's codes
  }
}

TEST(Mpeg4Damage, BitFlipsDecodeWithinTheirBuffers) {
  const mp4test::Stream& s = SourceStream();
  ASSERT_TRUE(s.error.empty()) << s.error;
  std::mt19937 random(1234);
  for (int round = 0; round < 60; ++round) {
    std::vector<Bytes> payloads = s.packets;
    for (Bytes& p : payloads) {
      const int flips = 1 + static_cast<int>(random() % 8);
      for (int f = 0; f < flips; ++f) p[random() % p.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    }
    DecodeAll(payloads);
  }
}

TEST(Mpeg4Damage, TruncatedPayloadsDecodeWithinTheirBuffers) {
  const mp4test::Stream& s = SourceStream();
  std::mt19937 random(99);
  for (int round = 0; round < 40; ++round) {
    std::vector<Bytes> payloads = s.packets;
    for (Bytes& p : payloads) p.resize(random() % (p.size() + 1));
    DecodeAll(payloads);
  }
  // Every cut of the first payload (headers and an intra picture).
  const Bytes& first = s.packets[0];
  for (std::size_t cut = 0; cut < first.size(); cut += 7) DecodeAll({Bytes(first.begin(), first.begin() + cut)});
}

// A P-VOP that ends early shows the reference where its data is missing.
TEST(Mpeg4Damage, TruncatedPredictedPictureKeepsTheReferenceBelowTheCut) {
  const mp4test::Stream& s = SourceStream();
  mp4test::LibraryDecoder decoder;
  mp4test::Planar first, cut;
  ASSERT_EQ(decoder.Decode(s.packets[0], &first), 0);
  const Bytes half(s.packets[1].begin(), s.packets[1].begin() + 12);
  ASSERT_EQ(decoder.Decode(half, &cut), 0);
  const auto* state = static_cast<const Mpeg4DecoderState*>(decoder.context().privData);
  EXPECT_TRUE(state->damaged);
  // The last macroblock row comes from the reference.
  const std::size_t lastRow = static_cast<std::size_t>(first.height - 16) * first.width;
  EXPECT_TRUE(std::equal(first.y.begin() + static_cast<std::ptrdiff_t>(lastRow), first.y.end(),
                         cut.y.begin() + static_cast<std::ptrdiff_t>(lastRow)));
}

// A video packet whose macroblock number goes back to macroblocks already decoded cannot be placed:
// the rest of the VOP is concealed (an I-VOP with nothing before it: grey), never decoded over the
// macroblocks before it.
TEST(Mpeg4Damage, VideoPacketNumberedBackwardsConcealsTheRestOfTheVop) {
  mp4test::EncodeOptions o;
  o.count = 1;
  o.extraOptions = "ps=400";
  const mp4test::Stream s = mp4test::EncodeMpeg4(o);
  ASSERT_TRUE(s.error.empty()) << s.error;
  // Resync markers of an I-VOP: 16 zero bits and a one at a byte boundary (not a start code).
  std::vector<std::size_t> markers;
  const Bytes& picture = s.packets[0];
  std::size_t vop = 0;
  for (std::size_t i = 0; i + 3 < picture.size(); ++i)
    if (picture[i] == 0 && picture[i + 1] == 0 && picture[i + 2] == 1 && picture[i + 3] == 0xB6) vop = i + 4;
  for (std::size_t i = vop; i + 4 < picture.size(); ++i)
    if (picture[i] == 0 && picture[i + 1] == 0 && (picture[i + 2] & 0x80)) markers.push_back(i);
  ASSERT_GE(markers.size(), 3u);
  // The macroblock number (9 bits for 396 macroblocks) after the second marker's 17 bits: 0.
  Bytes backwards = picture;
  const std::size_t at = markers[1];
  backwards[at + 2] &= 0x80;
  backwards[at + 3] &= 0x3F;
  for (const bool patched : {false, true}) {
    mp4test::LibraryDecoder decoder;
    mp4test::Planar out;
    ASSERT_EQ(decoder.Decode(patched ? backwards : picture, &out), 0);
    const auto* state = static_cast<const Mpeg4DecoderState*>(decoder.context().privData);
    EXPECT_EQ(state->damaged, patched);
    const std::size_t lastRow = static_cast<std::size_t>(out.height - 16) * out.width;
    EXPECT_EQ(std::all_of(out.y.begin() + static_cast<std::ptrdiff_t>(lastRow), out.y.end(),
                          [](std::uint8_t v) { return v == 128; }),
              patched);
  }
}

TEST(Mpeg4Damage, FuzzCorpusReplays) {
  const std::filesystem::path corpus =
      std::filesystem::path(DVR_SOURCE_DIR) / "decoding/mp4codec/fuzz/corpus/mpeg4_decoder";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty()) << entry.path();
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    // And damaged: every 13th byte flipped.
    Bytes flipped = bytes;
    for (std::size_t i = 5; i < flipped.size(); i += 13) flipped[i] ^= 0x24;
    EXPECT_EQ(LLVMFuzzerTestOneInput(flipped.data(), flipped.size()), 0);
    ++files;
  }
  EXPECT_GE(files, 3);
}

}  // namespace
}  // namespace dvr
