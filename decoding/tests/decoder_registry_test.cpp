/*
 * Tests the decoder slot registry with fake decoders put in through SetFactory, one per codec,
 * that record their construction, destruction, decodes and type in a shared global. Each fixture
 * test starts from fresh counters and a fresh registry, then checks slot numbering (lowest free
 * first, 128 in all), which factory each type picks, the argument checks done before any decoder
 * is made, cleanup when opening fails and the closed state after DestroyAll. The last test uses
 * the process-wide registry with real decoders: XviD, the codec library, and the compact decoder
 * on a hand-built bitstream.
 */
#include "decoding/decoder_registry.h"
#include "decoding/mp4codec/codec_library.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace dvr {
namespace {

// Fake decoders that count what the registry does with them.
struct Counters {
  int constructed = 0;
  int destroyed = 0;
  int decoded = 0;
  // The Type template argument of the last fake built, which shows which factory Create called: 0
  // XviD, 1 codec library, 2 compact.
  int lastType = -1;
  // What each fake's Open returns, so a test can make opening fail.
  bool openResult = true;
};
// Global because the factories are plain function pointers that carry no state; SetUp resets it
// for each test.
Counters counters;

class FakeDecoder : public VideoDecoder {
 public:
  explicit FakeDecoder(int type) { ++counters.constructed, counters.lastType = type; }
  ~FakeDecoder() override { ++counters.destroyed; }
  bool Open() override { return counters.openResult; }
  DecodeResult Decode(std::span<const std::uint8_t> record, std::uint8_t* out) override {
    ++counters.decoded;
    // The record length lands in the first output byte (truncated to a byte), so a test can see
    // that the decoder got the call and its length.
    out[0] = static_cast<std::uint8_t>(record.size());
    return {true, 352, 288};
  }
};

// The size arguments are ignored; the fake exists only to show which factory ran.
template <int Type>
std::unique_ptr<VideoDecoder> MakeFake(int, int) {
  return std::make_unique<FakeDecoder>(Type);
}

class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    counters = Counters{};
    registry.SetFactory(VideoCodec::kXvid, &MakeFake<0>);
    registry.SetFactory(VideoCodec::kCodecLib, &MakeFake<1>);
    registry.SetFactory(VideoCodec::kCompact, &MakeFake<2>);
  }
  DecoderRegistry registry;
};

TEST_F(RegistryTest, FullRegistryRefusesWithoutConstructing) {
  // Slots are handed out in order 0, 1, 2, … up to kSlotCount, each with its own constructed
  // decoder.
  for (int i = 0; i < DecoderRegistry::kSlotCount; ++i) ASSERT_EQ(registry.Create(0, 352, 288), i);
  EXPECT_EQ(counters.constructed, 128);
  // A full registry answers -1 before it calls a factory, so the construction count stays at 128.
  EXPECT_EQ(registry.Create(0, 352, 288), -1);
  EXPECT_EQ(counters.constructed, 128);
  EXPECT_EQ(registry.Count(), 128);
}

TEST_F(RegistryTest, TypesOtherThanOneAndTwoAreXvid) {
  // Types 0, 1 and 2 pick their own factory; 7, negative and very large types all fall back to the
  // XviD factory (0).
  const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 0}, {-3, 0}, {1 << 30, 0}};
  for (auto [type, made] : cases) {
    ASSERT_GE(registry.Create(type, 352, 288), 0);
    EXPECT_EQ(counters.lastType, made) << "type " << type;
  }
}

TEST_F(RegistryTest, FreedSlotIsReusedLowestFirst) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(registry.Create(0, 704, 576), i);
  // Destroy deletes the slot's decoder and frees the slot; the next Create takes 5, the lowest
  // free one, then 10.
  registry.Destroy(5);
  EXPECT_EQ(counters.destroyed, 1);
  EXPECT_EQ(registry.Count(), 9);
  EXPECT_EQ(registry.Create(0, 704, 576), 5);
  EXPECT_EQ(registry.Create(0, 704, 576), 10);
}

TEST_F(RegistryTest, EmptyOrForeignSlotsAreIgnored) {
  ASSERT_EQ(registry.Create(0, 352, 288), 0);
  std::uint8_t out[4] = {};
  const std::uint8_t data[3] = {1, 2, 3};
  // Negative, out-of-range (128, 100000) and empty (1, 127) slots are all ignored without touching
  // slot 0's decoder.
  for (int slot : {-1, 1, 127, 128, 100000}) {
    registry.Destroy(slot);
    registry.Decode(slot, 3, data, out);
  }
  EXPECT_EQ(registry.Count(), 1);
  EXPECT_EQ(counters.destroyed, 0);
  EXPECT_EQ(counters.decoded, 0);
  registry.Decode(0, 3, data, out);
  EXPECT_EQ(out[0], 3);  // the decoder got the record's length
  // A negative length and a null output frame are refused before the decoder is called, so the
  // decode count stays 1.
  registry.Decode(0, -5, data, out);
  registry.Decode(0, 3, data, nullptr);
  EXPECT_EQ(counters.decoded, 1);
}

TEST_F(RegistryTest, DecoderThatWillNotOpenLeavesNoTrace) {
  // The registry deletes a decoder whose Open fails and keeps its slot free, so the next Create
  // gets slot 0 again.
  counters.openResult = false;
  EXPECT_EQ(registry.Create(0, 352, 288), -1);
  EXPECT_EQ(counters.constructed, 1);
  EXPECT_EQ(counters.destroyed, 1);
  EXPECT_EQ(registry.Count(), 0);
  counters.openResult = true;
  EXPECT_EQ(registry.Create(0, 352, 288), 0);
}

TEST_F(RegistryTest, SizesFromOutsideAreCheckedFirst) {
  // Zero, negative, odd (351) and oversized sizes, 1920 x 1088 among them, are refused before any
  // decoder is constructed, while 1920 x 1080 and 352 x 192 are accepted.
  const std::pair<int, int> refused[] = {{0, 288}, {352, 0}, {-352, 288}, {351, 288}, {4096, 2160}, {1920, 1088}};
  for (auto [w, h] : refused) EXPECT_EQ(registry.Create(0, w, h), -1) << w << "x" << h;
  EXPECT_EQ(counters.constructed, 0);
  EXPECT_GE(registry.Create(0, 1920, 1080), 0);
  EXPECT_GE(registry.Create(0, 352, 192), 0);
}

TEST_F(RegistryTest, NothingIsCreatedAfterDestroyAll) {
  ASSERT_EQ(registry.Create(0, 352, 288), 0);
  ASSERT_EQ(registry.Create(2, 352, 288), 1);
  // After DestroyAll the registry refuses every later Create; it does not become usable again.
  registry.DestroyAll();
  EXPECT_EQ(counters.destroyed, 2);
  EXPECT_EQ(registry.Count(), 0);
  EXPECT_EQ(registry.Create(0, 352, 288), -1);
}

TEST(ProcessRegistry, XvidAndCompactOpen) {
  InitVideoDecoding();
  const int xvid = CreateDecoder(0, 352, 288);
  ASSERT_GE(xvid, 0);
  // A codec-library decoder opens exactly when the library lists a record with kMpeg4DecoderId
  // that has a decode function.
  EXPECT_GE(CreateDecoder(7, 704, 576), 0);  // any other type is XviD too
  // The codec-library decoder (1) opens once the library lists a decoder with id 2.
  bool libraryDecodes = false;
  for (const CodecRecord* record : BuiltInCodecRecords()) {
    libraryDecodes |= record->codecId == kMpeg4DecoderId && record->decode != nullptr;
  }
  const int codecLib = CreateDecoder(1, 352, 288);
  EXPECT_EQ(codecLib >= 0, libraryDecodes);
  if (codecLib >= 0) DestroyDecoder(codecLib);
  // The compact decoder (2) takes any even size; it decodes the whole macroblocks of it.
  const int compact = CreateDecoder(2, 352, 288);
  ASSERT_GE(compact, 0);
  // 360 is even but not a multiple of 16; it is still accepted, while the odd width 361 is
  // refused.
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{360, 288}}) {
    const int other = CreateDecoder(2, w, h);
    EXPECT_GE(other, 0) << w << "x" << h;
    if (other >= 0) DestroyDecoder(other);
  }
  EXPECT_EQ(CreateDecoder(2, 361, 288), -1);
  {
    // An intra picture of DC-only blocks predicted from nothing: every sample 128.
    std::vector<std::uint8_t> out(2 * 352 * 288, 0);
    std::vector<std::uint8_t> picture;
    std::uint32_t bits = 0;
    int count = 0;
    // Appends the n low bits of v, most significant first, and pushes each completed byte.
    auto put = [&](std::uint32_t v, int n) {
      for (int i = n - 1; i >= 0; --i) {
        bits = (bits << 1) | ((v >> i) & 1);
        if (++count == 8) picture.push_back(static_cast<std::uint8_t>(bits)), bits = 0, count = 0;
      }
    };
    put(0b000, 3);
    // 22 x 18 = 396 macroblocks, for 352 / 16 by 288 / 16.
    for (int mb = 0; mb < 22 * 18; ++mb) {
      put(0b0000011, 7);  // cbpc 0, no AC prediction, CBPY 0
      // 011 and 11 are MPEG-4's size-0 DC codes for luma and chroma, so each of the six DC
      // differentials is zero.
      for (int b = 0; b < 4; ++b) put(0b011, 3);
      put(0b1111, 4);
    }
    // 3 + 396 x 23 = 9111 bits leaves 7 bits in the last byte, so one zero bit completes it.
    put(0, 8 - count);
    DecodeWithDecoder(compact, static_cast<int>(picture.size()), picture.data(), out.data());
    EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 128));
  }
  DestroyDecoder(compact);
  // Garbage through a real decoder: no crash, the frame keeps its contents.
  std::vector<std::uint8_t> out(2 * 352 * 288, 0x77);
  const std::vector<std::uint8_t> junk(1000, 0xFF);
  // Random-looking 0xFF bytes, then a zero-length record, go through the real XviD decoder; the
  // 0x77 fill must survive both.
  DecodeWithDecoder(xvid, static_cast<int>(junk.size()), junk.data(), out.data());
  DecodeWithDecoder(xvid, 0, junk.data(), out.data());
  EXPECT_EQ(out.front(), 0x77);
  DestroyDecoder(xvid);
  DestroyAllDecoders();
  // After DestroyAllDecoders the process registry refuses new decoders, as the fixture registry
  // does after DestroyAll.
  EXPECT_EQ(CreateDecoder(0, 352, 288), -1);
}

}  // namespace
}  // namespace dvr
