/*
 * Exercises the codec library's registry, context lifecycle and aligned allocation. A fake codec,
 * whose init, close and decode functions count their calls in the shared g_calls, is registered
 * next to the built-in records. The fixture resets g_calls and re-registers the built-ins before
 * and after each test, so the fake records, which live on each test's stack, never stay listed
 * after the test that made them. Contexts come from DecoderCodecContext and go through OpenCodec,
 * DecodeVideo and CloseCodec in that order.
 */
#include "decoding/mp4codec/codec_library.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace dvr {
namespace {

// A stand-in codec that records what the library does with it.
struct Calls {
  // Call counts, and the result FakeInit returns, which a test sets before calling OpenCodec.
  int init = 0, close = 0, decode = 0;
  int initResult = 0;
  bool stateWasZero = false;
};
Calls g_calls;

int FakeInit(CodecContext* c) {
  ++g_calls.init;
  auto* state = static_cast<unsigned char*>(c->privData);
  const int size = c->codec->privDataSize;
  // Only the first and last bytes are checked; a null state or a zero privDataSize counts as not
  // zeroed.
  g_calls.stateWasZero = state && size > 0 && state[0] == 0 && state[size - 1] == 0;
  return g_calls.initResult;
}
int FakeClose(CodecContext*) { return ++g_calls.close, 0; }
int FakeDecode(CodecContext* c, CodecPicture*, int* used, const std::uint8_t*, int size) {
  ++g_calls.decode;
  // Advancing frameNumber lets a test tell that DecodeVideo reached this record.
  ++c->frameNumber;
  *used = size;
  return 0;
}

// The record starts zeroed, so with decodes false it has neither a decode nor an encode function.
CodecRecord MakeRecord(std::int32_t id, std::int32_t privSize, bool decodes) {
  CodecRecord r{};
  r.name = "fake";
  r.codecId = id;
  r.privDataSize = privSize;
  r.init = FakeInit;
  r.close = FakeClose;
  r.decode = decodes ? FakeDecode : nullptr;
  return r;
}

int ListLength() {
  int n = 0;
  // Follows the next links from the head, so built-in and test records are counted alike.
  for (const CodecRecord* r = FirstRegisteredCodec(); r; r = r->next) ++n;
  return n;
}

class CodecLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls = {};
    RegisterAllCodecs();
  }
  // Re-registering the built-ins also drops the records a test added (see the last lines of
  // RegisteringAgainMovesARecordToTheEnd).
  void TearDown() override { RegisterAllCodecs(); }
};

TEST_F(CodecLibrary, RegisteringTwiceListsTheEncoderThenTheDecoderOnce) {
  EXPECT_EQ(RegisterAllCodecs(), 0);
  // A second call must not list the built-ins twice: there are still two records, with the encoder
  // first.
  EXPECT_EQ(RegisterAllCodecs(), 0);
  EXPECT_EQ(ListLength(), 2);
  ASSERT_NE(FirstRegisteredCodec(), nullptr);
  EXPECT_EQ(FirstRegisteredCodec()->codecId, kMpeg4EncoderId);
  EXPECT_NE(FirstRegisteredCodec()->encode, nullptr);
  EXPECT_EQ(FirstRegisteredCodec()->decode, nullptr);
  EXPECT_EQ(FirstRegisteredCodec()->capabilities, 8);
  CodecContext context = DecoderCodecContext();
  ASSERT_EQ(OpenCodec(&context), kCodecOk);
  ASSERT_NE(context.codec, nullptr);
  EXPECT_STREQ(context.codec->name, "mpeg4");
  EXPECT_EQ(context.codec->codecId, kMpeg4DecoderId);
  EXPECT_NE(context.privData, nullptr);
  EXPECT_EQ(context.frameNumber, 0);
  EXPECT_EQ(CloseCodec(&context), 0);
  EXPECT_EQ(context.codec, nullptr);
}

TEST_F(CodecLibrary, DecoderContextDefaults) {
  const CodecContext c = DecoderCodecContext();
  EXPECT_EQ(c.bitRate, 0x200);
  EXPECT_EQ(c.frameRate, 25);
  EXPECT_EQ(c.codecId, 2);
  EXPECT_EQ(c.contrast, 128);
  EXPECT_EQ(c.saturation, 64);
  // OR-ing the fields checks in one expression that all five are zero.
  EXPECT_EQ(c.brightness | c.hue | c.width | c.height | c.mediaType, 0);
}

TEST_F(CodecLibrary, UnknownIdLeavesContextUntouched) {
  CodecRecord record = MakeRecord(7, 128, true);
  RegisterCodec(&record);
  CodecContext context = DecoderCodecContext();
  // No record is listed with id 3, so the lookup fails.
  context.codecId = 3;
  context.frameNumber = 41;
  CodecContext before = context;
  EXPECT_EQ(OpenCodec(&context), kCodecNotFound);
  // A raw byte comparison shows that a failed open writes nothing, not even frameNumber.
  EXPECT_EQ(std::memcmp(&before, &context, sizeof context), 0);
  // Closing a context that was never opened returns 0 and calls no close function.
  EXPECT_EQ(CloseCodec(&context), 0);
  EXPECT_EQ(g_calls.close, 0);
}

TEST_F(CodecLibrary, OpenDecodeClose) {
  CodecRecord record = MakeRecord(7, 100, true);
  RegisterCodec(&record);
  CodecContext context = DecoderCodecContext();
  context.codecId = 7;
  // A nonzero frameNumber shows that a successful open resets it.
  context.frameNumber = 9;
  ASSERT_EQ(OpenCodec(&context), 0);
  EXPECT_EQ(context.codec, &record);
  EXPECT_EQ(context.frameNumber, 0);
  ASSERT_NE(context.privData, nullptr);
  // The state is 64-byte aligned and is already zero when init sees it.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(context.privData) % 64, 0u);
  EXPECT_TRUE(g_calls.stateWasZero);

  const std::uint8_t data[10] = {};
  int used = -1;
  CodecPicture picture{};
  EXPECT_EQ(DecodeVideo(&context, &picture, &used, data, 10), 0);
  EXPECT_EQ(used, 10);
  EXPECT_EQ(context.frameNumber, 1);

  EXPECT_EQ(CloseCodec(&context), 0);
  EXPECT_EQ(g_calls.close, 1);
  EXPECT_EQ(context.codec, nullptr);
  EXPECT_EQ(context.privData, nullptr);
  // A second close does nothing, and a decode after it is refused because the context no longer
  // names a codec.
  EXPECT_EQ(CloseCodec(&context), 0);
  EXPECT_EQ(g_calls.close, 1);
  EXPECT_EQ(DecodeVideo(&context, &picture, &used, data, 10), kCodecCannotDecode);
}

TEST_F(CodecLibrary, FailuresLeaveNoCodec) {
  // The first listed record with the id wins; one that neither encodes nor decodes is skipped.
  CodecRecord inert = MakeRecord(8, 0, false);
  CodecRecord failing = MakeRecord(8, 64, true);
  RegisterCodec(&inert);
  RegisterCodec(&failing);
  // The two test records come after the built-in ones.
  EXPECT_EQ(ListLength(), 2 + static_cast<int>(BuiltInCodecRecords().size()));

  g_calls.initResult = -3;
  CodecContext context = DecoderCodecContext();
  context.codecId = 8;
  // The init error is returned unchanged, and the context is left with no codec and no state.
  EXPECT_EQ(OpenCodec(&context), -3);
  // Init ran once: the inert record, although listed first with the same id, was never
  // initialised.
  EXPECT_EQ(g_calls.init, 1);
  EXPECT_EQ(context.codec, nullptr);
  EXPECT_EQ(context.privData, nullptr);

  // An encoder-less, decoder-less record cannot decode even if a context points at it.
  CodecContext inertContext = DecoderCodecContext();
  inertContext.codec = &inert;
  int used = 0;
  EXPECT_EQ(DecodeVideo(&inertContext, nullptr, &used, nullptr, 0), kCodecCannotDecode);
}

TEST_F(CodecLibrary, RegisteringAgainMovesARecordToTheEnd) {
  CodecRecord a = MakeRecord(10, 0, true), b = MakeRecord(11, 0, true);
  RegisterCodec(&a);
  RegisterCodec(&b);
  // Registering a listed record again unlinks it and appends it, so the list holds no duplicates:
  // b, then a at the end.
  RegisterCodec(&a);
  EXPECT_EQ(ListLength(), 2 + static_cast<int>(BuiltInCodecRecords().size()));
  EXPECT_EQ(b.next, &a);
  EXPECT_EQ(a.next, nullptr);
  RegisterAllCodecs();
  EXPECT_EQ(ListLength(), static_cast<int>(BuiltInCodecRecords().size()));
}

TEST(AlignedAlloc, AlignmentAndOffsets) {
  struct Case {
    std::int32_t align;
    std::uintptr_t modulus;
    int minOffset, maxOffset;
  } cases[] = {{64, 64, 1, 64}, {16, 16, 1, 16}, {256, 1, 1, 1}, {0, 1, 1, 1}, {0x140, 64, 1, 64}};
  for (const Case& c : cases) {
    std::vector<void*> blocks;
    for (int i = 0; i < 20; ++i) {
      auto* p = static_cast<std::uint8_t*>(AlignedAlloc(100 + i, c.align));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.modulus, 0u) << c.align;
      EXPECT_GE(p[-1], c.minOffset);
      EXPECT_LE(p[-1], c.maxOffset);
      // Filling each block writes its whole requested size.
      std::memset(p, 0xAB, 100 + i);
      blocks.push_back(p);
    }
    for (void* p : blocks) AlignedFree(p);
  }
  AlignedFree(nullptr);
  // Sizes that overflow once the padding is added give null, not a short block.
  EXPECT_EQ(AlignedAlloc(SIZE_MAX - 10, 64), nullptr);
  EXPECT_EQ(AlignedAlloc(SIZE_MAX, 0), nullptr);
  AlignedPtr<std::uint8_t> owned(static_cast<std::uint8_t*>(AlignedAlloc(64, 64)));
  EXPECT_NE(owned, nullptr);
}

}  // namespace
}  // namespace dvr
