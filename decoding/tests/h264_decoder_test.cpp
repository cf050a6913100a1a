// Our H.264 pictures against libavcodec's own decode of the same stream, byte for byte, however the
// stream is cut into records.
#include "decoding/h264_decoder.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "decoding/tests/reference_decode.h"
#include "decoding/tests/resident_memory.h"
#include "recording/dvr_format.h"
#include "tools/fixtures/media_encoder.h"

namespace dvr {
namespace {

using testing_support::ResidentBytes;

using testing_support::Picture;
using Record = std::vector<std::uint8_t>;

struct Stream {
  int width = 0;
  int height = 0;
  int slices = 1;
  bool camera = false;  // a camera scene in main profile (CABAC) instead of the baseline test pattern
  int bFrames = 0;      // B-pictures between reference pictures (main profile, coding order)
  std::vector<Record> pictures;  // as the encoder gave them
  std::vector<bool> key;
  std::vector<Picture> reference;
};

const Stream& EncodedStream(int width, int height, int count, int slices = 1, bool camera = false, int bFrames = 0) {
  static std::vector<std::unique_ptr<Stream>> cache;
  for (const auto& s : cache) {
    if (s->width == width && s->height == height && s->slices == slices && s->camera == camera &&
        s->bFrames == bFrames && static_cast<int>(s->pictures.size()) == count) {
      return *s;
    }
  }
  auto s = std::make_unique<Stream>();
  s->width = width;
  s->height = height;
  s->slices = slices;
  s->camera = camera;
  s->bFrames = bFrames;
  const auto encoded =
      camera ? fixtures::EncodeCameraVideo(width, height, count, 25, 768000, 6)
             : fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::H264, width, height, count, bFrames ? 12 : 6, 0,
                                              slices, bFrames);
  EXPECT_TRUE(encoded.ok()) << encoded.error;
  for (const auto& p : encoded.pictures) {
    s->pictures.push_back(p.data);
    s->key.push_back(p.key);
  }
  s->reference = testing_support::ReferenceDecode(AV_CODEC_ID_H264, s->pictures);
  EXPECT_EQ(s->reference.size(), s->pictures.size());
  cache.push_back(std::move(s));
  return *cache.back();
}

// Hands out what the decoder still holds at the end of a stream; the number of pictures it gave.
int DrainAll(H264Decoder& decoder, Picture& out) {
  int n = 0;
  while (decoder.Drain(out.data()).picture) ++n;
  return n;
}

// Feeds `records` one by one and checks what every call leaves in the caller's frame: nothing before
// the first picture, then always one of the reference pictures, never going back, and at the end
// of the stream every picture still held back, the last one last. Returns the reference index seen
// after each record and each drained picture (-1: none yet).
std::vector<int> FeedAndCheck(const Stream& s, const std::vector<Record>& records) {
  H264Decoder decoder(s.width, s.height);
  EXPECT_TRUE(decoder.Open());
  const std::size_t frameBytes = 2 * static_cast<std::size_t>(s.width) * s.height;
  const Picture untouched(frameBytes + 64, 0x5A);
  Picture out = untouched;  // 64 guard bytes after the frame
  std::vector<int> seen;
  int k = 0;
  auto check = [&](const char* when, std::size_t i) {
    EXPECT_TRUE(std::equal(out.begin() + frameBytes, out.end(), untouched.begin())) << "wrote past the frame";
    if (decoder.PicturesDecoded() == 0) {
      EXPECT_EQ(out, untouched) << "wrote before the first picture, " << when << " " << i;
      seen.push_back(-1);
      return;
    }
    while (k < static_cast<int>(s.reference.size()) &&
           !std::equal(s.reference[k].begin(), s.reference[k].end(), out.begin())) {
      ++k;
    }
    EXPECT_LT(k, static_cast<int>(s.reference.size())) << "no reference picture matches, " << when << " " << i;
    seen.push_back(k);
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    // A picture is reported exactly when one has come out and was written.
    const bool picture = decoder.Decode(records[i], out.data()).picture;
    EXPECT_EQ(picture, decoder.PicturesDecoded() > 0);
    check("record", i);
    if (testing::Test::HasFailure()) return seen;
  }
  for (std::size_t d = 0; decoder.Drain(out.data()).picture; ++d) check("drained picture", d);
  EXPECT_FALSE(decoder.Drain(out.data()).picture) << "a drained decoder gives nothing more";
  EXPECT_EQ(seen.back(), static_cast<int>(s.reference.size()) - 1);
  EXPECT_EQ(decoder.PicturesDecoded(), static_cast<long>(s.reference.size()));
  return seen;
}

Record Concatenate(const std::vector<Record>& parts) {
  Record all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The stream's bytes cut into records of random lengths, at most a `parts`-th of the stream each.
std::vector<Record> CutAnywhere(const std::vector<Record>& pictures, unsigned seed, std::size_t parts) {
  const Record all = Concatenate(pictures);
  std::mt19937 rng(seed);
  std::vector<Record> records;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t n = std::min<std::size_t>(all.size() - at, 1 + rng() % (all.size() / parts));
    records.emplace_back(all.begin() + at, all.begin() + at + n);
    at += n;
  }
  return records;
}

struct StreamShape {
  int width, height, slices;
  bool camera = false;
};

class H264Sizes : public testing::TestWithParam<StreamShape> {};

TEST_P(H264Sizes, OnePicturePerRecordEqualsLibavcodec) {
  const auto [w, h, slices, camera] = GetParam();
  const Stream& s = EncodedStream(w, h, w > 1000 ? 8 : 24, slices, camera);
  ASSERT_FALSE(s.reference.empty());
  const auto seen = FeedAndCheck(s, s.pictures);
  // Every picture comes out, at most one record late (the frame cutter needs the next frame's start).
  for (std::size_t i = 1; i < seen.size() && i < s.pictures.size(); ++i) EXPECT_GE(seen[i], int(i) - 1);
}

TEST_P(H264Sizes, RecordsCutMidFrameEqualLibavcodec) {
  const auto [w, h, slices, camera] = GetParam();
  const Stream& s = EncodedStream(w, h, w > 1000 ? 8 : 24, slices, camera);
  FeedAndCheck(s, CutAnywhere(s.pictures, 5, 5));
}

TEST_P(H264Sizes, TwoPicturesPerRecordEqualLibavcodec) {
  const auto [w, h, slices, camera] = GetParam();
  const Stream& s = EncodedStream(w, h, w > 1000 ? 8 : 24, slices, camera);
  std::vector<Record> records;
  for (std::size_t i = 0; i < s.pictures.size(); i += 2) {
    records.push_back(i + 1 < s.pictures.size() ? Concatenate({s.pictures[i], s.pictures[i + 1]}) : s.pictures[i]);
  }
  const auto seen = FeedAndCheck(s, records);
  // Both pictures of a record are decoded: the record after next shows the second one at the latest.
  for (std::size_t r = 1; r + 1 < seen.size(); ++r) EXPECT_GE(seen[r], int(2 * r) - 1);
}

// The four-slice 1080p stream runs the decoder with slice threads (on a machine with several cores);
// the camera scene is coded as recorders code theirs (main profile, CABAC, rate control). Widths
// that are not a multiple of 8 are written to their last column.
INSTANTIATE_TEST_SUITE_P(Sizes, H264Sizes,
                         testing::Values(StreamShape{352, 288, 1}, StreamShape{1920, 1080, 1},
                                         StreamShape{1920, 1080, 4}, StreamShape{352, 288, 1, true},
                                         StreamShape{350, 286, 1}, StreamShape{1366, 768, 1}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_" +
                                  std::to_string(info.param.slices) + "slices" + (info.param.camera ? "_camera" : "");
                         });

// Streams with B-pictures (libx264 main profile, B-pyramid) come in coding order, and libavcodec
// holds pictures back to give them in display order. One record per picture gives one new picture
// per record once the first is out, and the end of the stream every picture still held back:
// together every picture of the stream, in order, each byte for byte libavcodec's. Records cut
// anywhere give the same pictures in the same order.
TEST(H264Decoder, BPictureStreamsGiveEveryPictureInDisplayOrder) {
  for (int bFrames : {1, 3}) {
    SCOPED_TRACE(testing::Message() << bFrames << " B-pictures");
    const Stream& s = EncodedStream(352, 288, 40, 1, false, bFrames);
    ASSERT_EQ(s.reference.size(), 40u);
    H264Decoder decoder(352, 288);
    ASSERT_TRUE(decoder.Open());
    Picture out(2 * 352 * 288);
    std::vector<Picture> shown;
    long before = 0;
    for (const Record& r : s.pictures) {
      decoder.Decode(r, out.data());
      const long now = decoder.PicturesDecoded();
      EXPECT_LE(now - before, 1) << "two pictures out of one record: one of them is never shown";
      if (now > before) shown.push_back(out);
      before = now;
    }
    EXPECT_GE(s.pictures.size() - shown.size(), 2u) << "the stream holds pictures back to reorder them";
    while (decoder.Drain(out.data()).picture) shown.push_back(out);
    ASSERT_EQ(shown.size(), s.reference.size());
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_TRUE(shown[i] == s.reference[i]) << "picture " << i;
    FeedAndCheck(s, CutAnywhere(s.pictures, 7, 10));
  }
}

// A decoder drained at the end of one stream takes the next (a reconnect, the next recording):
// every picture of the new stream comes out from its first key picture on, and none of the old
// one, also when the drain stopped half-way.
TEST(H264Decoder, ANewStreamAfterADrainGivesAllItsPicturesAndNoneOfTheOld) {
  const Stream& old = EncodedStream(352, 288, 40, 1, false, 3);
  const Stream& next = EncodedStream(352, 288, 24);
  for (bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "drained whole" : "drain stopped after one picture");
    H264Decoder decoder(352, 288);
    ASSERT_TRUE(decoder.Open());
    Picture out(2 * 352 * 288);
    for (const Record& r : old.pictures) decoder.Decode(r, out.data());
    ASSERT_TRUE(decoder.Drain(out.data()).picture);
    if (whole) DrainAll(decoder, out);
    ASSERT_EQ(decoder.PicturesDecoded(), 40);
    std::vector<Picture> shown;
    for (const Record& r : next.pictures) {
      const long before = decoder.PicturesDecoded();
      decoder.Decode(r, out.data());
      if (decoder.PicturesDecoded() > before) shown.push_back(out);
    }
    while (decoder.Drain(out.data()).picture) shown.push_back(out);
    ASSERT_EQ(shown.size(), next.reference.size());
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_TRUE(shown[i] == next.reference[i]) << "picture " << i;
  }
}

int ThreadsOfThisProcess() {
  int threads = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
  return threads;
}

// The cores the calling thread may run on; with `pin`, the thread is held to the first of them until
// the object goes.
class Cores {
 public:
  explicit Cores(bool pin) {
    CPU_ZERO(&mask_);
    sched_getaffinity(0, sizeof mask_, &mask_);
    count_ = CPU_COUNT(&mask_);
    if (!pin) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &mask_)) {
        CPU_SET(c, &one);
        break;
      }
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    if (pinned_) count_ = 1;
  }
  ~Cores() {
    if (pinned_) sched_setaffinity(0, sizeof mask_, &mask_);
  }
  int count() const { return count_; }

 private:
  cpu_set_t mask_;
  int count_ = 1;
  bool pinned_ = false;
};

// Decoders of sub-stream sizes and of one-slice streams start no threads, however many are open
// (a grid of channels has no idle pool per channel); a large picture of several slices gets one
// slice thread per slice, up to the cores the decoding thread may use: none on one core (a
// player pinned to a core, a machine's cpuset), where threads would only take turns.
TEST(H264Decoder, ThreadsOnlyForLargePicturesOfSeveralSlices) {
  const struct {
    int width, height, slices;
    bool oneCore;
    int expectedOverCores;  // the slice threads over the cores, or 1
  } cases[] = {
      {352, 288, 1, false, 1},
      {352, 288, 4, false, 1},
      {1920, 1080, 1, false, 1},
      {1920, 1080, 4, false, 4},
      {1920, 1080, 4, true, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << c.slices << " slices"
                                    << (c.oneCore ? ", on one core" : ""));
    const Stream& s = EncodedStream(c.width, c.height, 3, c.slices);
    ASSERT_EQ(s.pictures.size(), 3u);
    const Cores cores(c.oneCore);
    if (c.oneCore) {
      ASSERT_EQ(cores.count(), 1) << "the test thread could not be pinned";
    }
    const int expected = c.expectedOverCores == 1 ? 1 : std::min(c.expectedOverCores, std::max(1, cores.count()));
    const int before = ThreadsOfThisProcess();
    std::vector<std::unique_ptr<H264Decoder>> decoders;
    std::vector<std::uint8_t> out(2 * static_cast<std::size_t>(c.width) * c.height);
    for (int i = 0; i < 4; ++i) {
      decoders.push_back(std::make_unique<H264Decoder>(c.width, c.height));
      ASSERT_TRUE(decoders.back()->Open());
      EXPECT_EQ(decoders.back()->DecodingThreads(), 1) << "before the first frame";
      for (const Record& r : s.pictures) decoders.back()->Decode(r, out.data());
      while (decoders.back()->Drain(out.data()).picture) {
      }
      EXPECT_EQ(decoders.back()->PicturesDecoded(), 3);
      EXPECT_EQ(decoders.back()->DecodingThreads(), expected);
    }
    if (expected == 1) {
      EXPECT_EQ(ThreadsOfThisProcess(), before) << "threads started for nothing";
    }
  }
}

TEST(H264Decoder, EmptyRecordsRewriteTheLatestPicture) {
  const Stream& s = EncodedStream(352, 288, 24);
  std::vector<Record> records;
  records.emplace_back();  // before anything: writes nothing
  for (const auto& p : s.pictures) {
    records.push_back(p);
    records.emplace_back();
  }
  const auto seen = FeedAndCheck(s, records);
  EXPECT_EQ(seen[0], -1);
  for (std::size_t i = 1; i + 2 < seen.size(); i += 2) EXPECT_EQ(seen[i + 1], seen[i]) << "record " << i + 1;
}

TEST(H264Decoder, GarbageRecordsNeverEndDecoding) {
  const Stream& s = EncodedStream(352, 288, 24);
  std::mt19937 rng(9);
  auto garbage = [&](std::size_t n) {
    Record r(n);
    for (auto& b : r) b = static_cast<std::uint8_t>(rng());
    return r;
  };
  H264Decoder decoder(352, 288);
  ASSERT_TRUE(decoder.Open());
  Picture out(2 * 352 * 288, 0);
  // Garbage first, and start codes followed by junk.
  decoder.Decode(garbage(5000), out.data());
  Record fakeNal = {0, 0, 0, 1, 0x67, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0x65, 0x88, 0x80, 0, 0, 1, 0x68};
  decoder.Decode(fakeNal, out.data());
  // Then the stream, with a garbage record before every key picture but the first. The cutter hangs
  // the garbage on the picture before the key picture, which is lost; every other picture from the
  // second key picture on equals the reference (one record late: the cutter waits for the next).
  int compared = 0;
  for (std::size_t i = 0; i < s.pictures.size(); ++i) {
    if (s.key[i] && i > 0) {
      const Record g = garbage(1 + rng() % 3000);
      decoder.Decode(g, out.data());
    }
    decoder.Decode(s.pictures[i], out.data());
    const std::size_t shown = i - 1;
    if (i >= 7 && !(shown + 1 < s.key.size() && s.key[shown + 1])) {
      EXPECT_EQ(out, s.reference[shown]) << "picture " << shown;
      ++compared;
    }
  }
  EXPECT_GT(compared, 10);
}

TEST(H264Decoder, RefusedSizesGiveAnUnopenedDecoderThatWritesNothing) {
  // A stream that decodes, offered to decoders whose size was refused: the buffer stays as it was.
  const Stream& stream = EncodedStream(352, 288, 8);
  for (auto [w, h] : {std::pair{0, 0}, std::pair{-2, 288}, std::pair{3840, 2160}, std::pair{351, 288}}) {
    H264Decoder decoder(w, h);
    EXPECT_FALSE(decoder.Open());
    EXPECT_FALSE(decoder.IsOpen());
    Picture out(2 * 352 * 288 + 4096, 0x5A);
    for (const auto& p : stream.pictures) {
      EXPECT_FALSE(decoder.Decode(p, out.data()).picture);
    }
    EXPECT_FALSE(decoder.Drain(out.data()).picture);
    EXPECT_EQ(decoder.PicturesDecoded(), 0) << w << "x" << h;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0x5A; })) << w << "x" << h;
  }
}

// A sequence parameter set declares its own picture size and libavcodec allocates for it: a stream
// larger than any recorder's (1920 x 1080, coded as 1920 x 1088) gives no picture and does not make
// the process grow, and the same decoder then decodes a 1080p stream. (No drain between the streams:
// that is the end of a stream.)
TEST(H264Decoder, StreamsLargerThanARecordersAreRefusedBeforeLibavcodecAllocates) {
  H264Decoder decoder(1920, 1080);
  ASSERT_TRUE(decoder.Open());
  const std::size_t frameBytes = 2 * 1920 * 1080;
  Picture out(frameBytes, 0x5A);
  for (auto [w, h] : {std::pair{1936, 1088}, std::pair{3840, 2160}}) {
    const auto big = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::H264, w, h, 3, 6);
    ASSERT_TRUE(big.ok()) << big.error;
    const long before = ResidentBytes();
    for (const auto& p : big.pictures) decoder.Decode(p.data, out.data());
    EXPECT_EQ(decoder.PicturesDecoded(), 0) << w << "x" << h;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0x5A; })) << w << "x" << h;
    EXPECT_LT(ResidentBytes() - before, 100L << 20) << w << "x" << h;
  }
  const Stream& fullHd = EncodedStream(1920, 1080, 8);
  for (const auto& p : fullHd.pictures) decoder.Decode(p, out.data());
  DrainAll(decoder, out);
  EXPECT_EQ(decoder.PicturesDecoded(), static_cast<long>(fullHd.pictures.size()));
  EXPECT_EQ(out, fullHd.reference.back());
}

// A stream that turns oversized part-way: its parameter set is dropped, and the frames after it,
// which libavcodec can only read against the parameter sets of the earlier stream, show nothing,
// until a parameter set of an accepted size comes.
TEST(H264Decoder, FramesAfterARefusedParameterSetShowNothingUntilOneThatFits) {
  const Stream& fullHd = EncodedStream(1920, 1080, 8);
  const auto big = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::H264, 3840, 2160, 4, 12);
  ASSERT_TRUE(big.ok()) << big.error;
  H264Decoder decoder(1920, 1080);
  ASSERT_TRUE(decoder.Open());
  Picture out(2 * 1920 * 1080, 0x5A);
  for (int i = 0; i < 4; ++i)
    decoder.Decode(fullHd.pictures[i], out.data());
  // Pictures come out a record late: the first big record lets the fourth 1080p picture out.
  decoder.Decode(big.pictures[0].data, out.data());
  ASSERT_EQ(decoder.PicturesDecoded(), 4);
  const Picture shown = out;
  for (std::size_t i = 1; i < big.pictures.size(); ++i)
    decoder.Decode(big.pictures[i].data, out.data());
  EXPECT_EQ(decoder.PicturesDecoded(), 4) << "a frame of the refused stream was decoded";
  EXPECT_EQ(out, shown);
  for (const auto& p : fullHd.pictures) decoder.Decode(p, out.data());
  DrainAll(decoder, out);
  EXPECT_EQ(out, fullHd.reference.back()) << "the stream of an accepted size decodes again";
}

TEST(H264Decoder, LargerStreamThanTheFrameIsCutToTheFrame) {
  // A head that says 352 x 288 over a stream of 1920 x 1080 pictures: the frame gets the top-left
  // corner, nothing is written past it.
  const Stream& big = EncodedStream(1920, 1080, 8);
  H264Decoder decoder(352, 288);
  ASSERT_TRUE(decoder.Open());
  const std::size_t frameBytes = 2 * 352 * 288;
  Picture out(frameBytes + 4096, 0x5A);
  for (const auto& p : big.pictures) decoder.Decode(p, out.data());
  DrainAll(decoder, out);
  for (std::size_t i = frameBytes; i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A);
  const Picture& last = big.reference.back();
  for (int r = 0; r < 288; ++r) {
    ASSERT_TRUE(std::equal(last.begin() + r * 1920 * 2, last.begin() + r * 1920 * 2 + 352 * 2, out.begin() + r * 704))
        << "row " << r;
  }
  // And the other way round: a small stream in a large frame fills its corner only.
  const Stream& small = EncodedStream(352, 288, 24);
  H264Decoder wide(704, 576);
  ASSERT_TRUE(wide.Open());
  Picture frame(2 * 704 * 576, 0x5A);
  for (const auto& p : small.pictures) wide.Decode(p, frame.data());
  DrainAll(wide, frame);
  EXPECT_TRUE(std::equal(small.reference.back().begin(), small.reference.back().begin() + 704, frame.begin()));
  EXPECT_EQ(frame[2 * 704 * 300], 0x5A);
  EXPECT_EQ(frame[704 + 10], 0x5A);
}

// A caller that shows pictures at their own size: the size comes from the pictures, not from the
// size the decoder was opened with, and the whole picture is written.
TEST(H264Decoder, PicturesAreWrittenWholeAtTheirOwnSize) {
  const Stream& big = EncodedStream(1920, 1080, 8);
  H264Decoder decoder(352, 288, /*ownSize=*/true);
  ASSERT_TRUE(decoder.Open());
  Picture out(2 * 1920 * 1080 + 4096, 0x5A);
  EXPECT_EQ(decoder.PictureWidth(), 0);
  EXPECT_FALSE(decoder.WritePicture(out.data()).picture) << "nothing before the first picture";
  for (const auto& p : big.pictures) decoder.Decode(p, nullptr);
  ASSERT_TRUE(decoder.Drain(nullptr).picture) << "the last picture comes out where the stream ends";
  ASSERT_EQ(decoder.PictureWidth(), 1920);
  ASSERT_EQ(decoder.PictureHeight(), 1080);
  ASSERT_TRUE(decoder.WritePicture(out.data()).picture);
  EXPECT_TRUE(std::equal(big.reference.back().begin(), big.reference.back().end(), out.begin()));
  EXPECT_EQ(out[2 * 1920 * 1080], 0x5A) << "nothing past the picture";
}

// Streams whose pictures no frame of ours holds (10-bit, 4:2:2, 4:4:4) come out of libavcodec
// but are never reported as pictures, written or drained: each decode names the refusal instead.
TEST(H264Decoder, LayoutsThatDoNotConvertAreRefusedNotShownBlank) {
  for (const auto layout : fixtures::kUnshownH264Layouts) {
    const auto video = fixtures::EncodeH264Layout(layout, 176, 144, 6);
    ASSERT_TRUE(video.ok()) << video.error;
    for (const bool ownSize : {false, true}) {
      H264Decoder decoder(176, 144, ownSize);
      ASSERT_TRUE(decoder.Open());
      Picture out(2 * 176 * 144, 0x5A);
      int refused = 0;
      for (const auto& p : video.pictures) {
        const DecodeResult r = decoder.Decode(p.data, out.data());
        EXPECT_FALSE(r.picture);
        refused += r.refused == Refusal::kH264Format;
      }
      for (DecodeResult r; (r = decoder.Drain(out.data())).refused == Refusal::kH264Format;) EXPECT_FALSE(r.picture);
      EXPECT_GT(decoder.PicturesDecoded(), 0) << "libavcodec decoded the stream";
      EXPECT_GT(refused, 0);
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0x5A; }));
      EXPECT_FALSE(decoder.WritePicture(out.data()).picture);
    }
  }
}

// A stream said to be H.264 whose records hold no frame end (MPEG-4 pictures, filler bytes): the
// frame cutter holds no more than a record's worth, the run is one damage, and an H.264 stream
// after it decodes again.
TEST(H264Decoder, TheFrameCutterHoldsAtMostARecordOfBytesWithoutAFrameEnd) {
  const Stream& s = EncodedStream(352, 288, 24);
  H264Decoder decoder(352, 288);
  ASSERT_TRUE(decoder.Open());
  Picture out(2 * 352 * 288, 0);
  const Record filler(1 << 20, 0xFF);
  const long before = testing_support::AllocatedBytes();
  long most = 0;
  for (int i = 0; i < 40; ++i) {  // five times the record cap
    decoder.Decode(filler, out.data());
    most = std::max(most, decoder.CutterBytes());
  }
  EXPECT_LE(most, static_cast<long>(kMaxRecordPayload) + static_cast<long>(filler.size()));
  EXPECT_LT(testing_support::AllocatedBytes() - before, 24L << 20) << "what the cutter holds grew with the input";
  EXPECT_EQ(decoder.CutterDamage(), 1) << "one run of bytes without a frame end is one damage";
  for (const auto& p : s.pictures) decoder.Decode(p, out.data());
  DrainAll(decoder, out);
  EXPECT_EQ(out, s.reference.back()) << "the H.264 stream after the run decodes";
}

}  // namespace
}  // namespace dvr
