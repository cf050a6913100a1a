// dvrtool decode and audio on generated recordings: the frames against libavcodec's decode of the
// same records, the samples against the tone that was encoded, and the promised exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "decoding/compact_video_decoder.h"
#include "decoding/decoder_registry.h"
#include "decoding/tests/reference_decode.h"
#include "decoding/volheader/synthetic_vol_header.h"
#include "platform/temp_dir.h"
#include "recording/dvr_file_reader.h"
#include "tools/fixtures/recording_fixtures.h"
#include "tools/fixtures/synthetic_media.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;
using testing_support::Picture;

int RunTool(const std::string& args) {
  const std::string cmd = std::string(DVRTOOL_PATH) + " " + args + " >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Payloads {
  std::vector<std::vector<std::uint8_t>> video;
  std::size_t audioBytes = 0;
};

Payloads ReadPayloads(const fs::path& p) {
  Payloads out;
  DvrFileReader reader;
  EXPECT_EQ(reader.Open(p), DvrError::None);
  DvrRecordRead rec;
  std::vector<std::uint8_t> payload;
  while (reader.ReadRecord(rec, payload) == DvrError::None) {
    if (rec.header.isAudio()) {
      out.audioBytes += payload.size();
    } else {
      out.video.push_back(payload);
    }
  }
  return out;
}

class DvrtoolDecodeTest : public ::testing::Test {
 protected:
  fs::path Make(const std::string& kind) {
    const fs::path path = tmp_ / (kind + ".dvr");
    const auto* k = fixtures::FindFixtureKind(kind);
    EXPECT_NE(k, nullptr) << kind;
    if (k) {
      EXPECT_EQ(fixtures::MakeFixture(*k, path), "");
    }
    return path;
  }
  std::vector<Picture> Frames(const fs::path& yuv, int width, int height) {
    const auto bytes = ReadAll(yuv);
    const std::size_t size = 2 * static_cast<std::size_t>(width) * height;
    EXPECT_EQ(bytes.size() % size, 0u);
    std::vector<Picture> frames;
    for (std::size_t at = 0; at + size <= bytes.size(); at += size) frames.emplace_back(&bytes[at], &bytes[at] + size);
    return frames;
  }
  platform::TempDir tmp_;
};

// Every picture, in display order, also of a stream with B-pictures (libx264 main profile), whose
// decoder holds pictures back until the end of the file.
TEST_F(DvrtoolDecodeTest, H264FramesEqualLibavcodecByteForByte) {
  struct Case {
    const char* kind;
    int width, height;
  };
  for (const Case& c : {Case{"v2-h264-352x192", 352, 192}, Case{"v2-h264-bframes", 352, 288}}) {
    SCOPED_TRACE(c.kind);
    const fs::path file = Make(c.kind);  // tag 1234, height 192 or H.264 pictures: the H.264 wrapper
    ASSERT_EQ(RunTool("decode '" + file.string() + "' '" + (tmp_ / "out.yuv").string() + "'"), 0);
    const auto frames = Frames(tmp_ / "out.yuv", c.width, c.height);
    const auto payloads = ReadPayloads(file).video;
    const auto reference = testing_support::ReferenceDecode(AV_CODEC_ID_H264, payloads);
    ASSERT_EQ(reference.size(), payloads.size());
    ASSERT_EQ(frames.size(), reference.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], reference[i]) << "frame " << i;
  }

  const fs::path file = Make("v2-h264-352x192");

  ASSERT_EQ(RunTool("decode '" + file.string() + "' '" + (tmp_ / "three.yuv").string() + "' --frames 3"), 0);
  EXPECT_EQ(ReadAll(tmp_ / "three.yuv").size(), 3u * 2 * 352 * 192);
}

// What the viewer records from an H.264 two-stream channel: tag 1234, H.264 at 352 x 288, a size
// the size rule alone gives to XviD. The pictures say H.264, and they are decoded so.
TEST_F(DvrtoolDecodeTest, H264AtASubStreamSizeDecodesWithH264) {
  const fs::path file = Make("v2-h264");
  ASSERT_EQ(RunTool("decode '" + file.string() + "' '" + (tmp_ / "out.yuv").string() + "'"), 0);
  const auto frames = Frames(tmp_ / "out.yuv", 352, 288);
  const auto reference = testing_support::ReferenceDecode(AV_CODEC_ID_H264, ReadPayloads(file).video);
  ASSERT_FALSE(reference.empty());
  ASSERT_EQ(frames.size(), reference.size());
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], reference[i]) << "frame " << i;
}

TEST_F(DvrtoolDecodeTest, Mpeg4FramesMatchLibavcodecWithTheSyntheticHeader) {
  const fs::path file = Make("v2-mpeg4-320x240");  // tag 1234, 320 x 240: XviD
  ASSERT_EQ(RunTool("decode '" + file.string() + "' '" + (tmp_ / "out.yuv").string() + "'"), 0);
  const auto frames = Frames(tmp_ / "out.yuv", 320, 240);
  const auto header = MakeSyntheticVolHeader(320, 240);
  ASSERT_TRUE(header);
  const auto payloads = ReadPayloads(file).video;
  const auto reference = testing_support::ReferenceDecode(AV_CODEC_ID_MPEG4, payloads, {header->begin(), header->end()});
  ASSERT_EQ(frames.size(), payloads.size());
  ASSERT_EQ(reference.size(), payloads.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_GE(testing_support::PsnrDb(frames[i], reference[i]), 40.0) << "frame " << i;
  }
}

// An MPEG-4 stream with B-pictures (its own layer header before its key pictures) through XviD: every
// picture in display order, the one xvidcore holds back to the end included.
TEST_F(DvrtoolDecodeTest, Mpeg4BPictureFramesMatchLibavcodecToTheLast) {
  const fs::path file = Make("v2-mpeg4-bframes");
  ASSERT_EQ(RunTool("decode '" + file.string() + "' '" + (tmp_ / "out.yuv").string() + "'"), 0);
  const auto frames = Frames(tmp_ / "out.yuv", 320, 240);
  const auto payloads = ReadPayloads(file).video;
  const auto reference = testing_support::ReferenceDecode(AV_CODEC_ID_MPEG4, payloads);
  ASSERT_EQ(reference.size(), payloads.size());
  ASSERT_EQ(frames.size(), reference.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_GE(testing_support::PsnrDb(frames[i], reference[i]), 40.0) << "frame " << i;
  }
}

// Single-stream recordings (tags other than 1234 and 4321) go through the codec library's decoder.
TEST_F(DvrtoolDecodeTest, SingleStreamMpeg4FramesMatchLibavcodec) {
  struct Case {
    const char* kind;
    int width, height;
  };
  for (const Case& c : {Case{"v1-mpeg4", 352, 288}, Case{"v1-mpeg4-704x576", 704, 576}}) {
    const fs::path file = Make(c.kind);
    const fs::path out = tmp_ / (std::string(c.kind) + ".yuv");
    ASSERT_EQ(RunTool("decode '" + file.string() + "' '" + out.string() + "'"), 0) << c.kind;
    const auto frames = Frames(out, c.width, c.height);
    const auto payloads = ReadPayloads(file).video;
    const auto reference = testing_support::ReferenceDecode(AV_CODEC_ID_MPEG4, payloads);
    ASSERT_EQ(frames.size(), payloads.size()) << c.kind;
    ASSERT_EQ(reference.size(), payloads.size()) << c.kind;
    for (std::size_t i = 0; i < frames.size(); ++i)
      EXPECT_GE(testing_support::PsnrDb(frames[i], reference[i]), 40.0) << c.kind << " frame " << i;
  }
}

// Compact recordings (tag 4321) go through the compact decoder: every video record gives a frame,
// the frames are what the decoder makes of the records in order, and the predicted pictures pan.
TEST_F(DvrtoolDecodeTest, CompactRecordingDecodesThroughTheCompactDecoder) {
  const fs::path file = Make("compact");
  const fs::path out = tmp_ / "compact.yuv";
  ASSERT_EQ(RunTool("decode '" + file.string() + "' '" + out.string() + "'"), 0);
  const auto frames = Frames(out, 352, 288);
  const auto payloads = ReadPayloads(file).video;
  ASSERT_EQ(frames.size(), payloads.size());
  InitVideoDecoding();  // the routines dvrtool decodes with (the inverse transforms differ in rounding)
  CompactDecoder decoder(352, 288);
  ASSERT_TRUE(decoder.Open());
  Picture expected(2 * 352 * 288);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(decoder.Decode(payloads[i], expected.data()).status, 0);
    EXPECT_EQ(frames[i], expected) << "frame " << i;
  }
  // Picture 1 is picture 0 moved one sample to the right, but for a few touched-up blocks.
  int moved = 0, total = 0;
  for (int y = 0; y < 288; ++y)
    for (int x = 1; x < 352; ++x, ++total) moved += frames[1][2 * (y * 352 + x)] == frames[0][2 * (y * 352 + x - 1)];
  EXPECT_GT(moved, total * 9 / 10);
  EXPECT_LT(std::count(frames[0].begin(), frames[0].end(), frames[0][0]), static_cast<long>(frames[0].size() / 2));
}

TEST_F(DvrtoolDecodeTest, DamagedAndForeignFiles) {
  const fs::path truncated = Make("damaged-truncated");
  EXPECT_EQ(RunTool("decode '" + truncated.string() + "' '" + (tmp_ / "t.yuv").string() + "'"), 2);
  EXPECT_EQ(RunTool("audio '" + truncated.string() + "' '" + (tmp_ / "t.pcm").string() + "'"), 2);
  EXPECT_GT(fs::file_size(tmp_ / "t.pcm"), 0u);  // the samples before the damage stay
  const fs::path shortHead = Make("damaged-short-head");
  EXPECT_EQ(RunTool("decode '" + shortHead.string() + "' '" + (tmp_ / "s.yuv").string() + "'"), 1);
  EXPECT_EQ(RunTool("audio '" + shortHead.string() + "' '" + (tmp_ / "s.pcm").string() + "'"), 1);
  EXPECT_EQ(RunTool("decode '" + (tmp_ / "missing.dvr").string() + "' '" + (tmp_ / "m.yuv").string() + "'"), 1);
  EXPECT_EQ(RunTool("decode onlyone"), 2);
  EXPECT_EQ(RunTool("decode a b --frames x"), 2);
}

// A copy of `from` with, when given, every video payload overwritten by `fill` and another picture
// size in its head.
fs::path Rewritten(const fs::path& from, const fs::path& to, std::optional<std::uint8_t> fill,
                   std::uint32_t width = 0, std::uint32_t height = 0) {
  auto bytes = ReadAll(from);
  DvrFileReader reader;
  EXPECT_EQ(reader.Open(from), DvrError::None);
  DvrRecordRead rec;
  while (reader.ReadRecordHeader(rec) == DvrError::None) {
    const std::uint64_t at = reader.position();
    EXPECT_EQ(reader.SkipPayload(rec.header), DvrError::None);
    if (fill && !rec.header.isAudio()) std::fill(bytes.begin() + at, bytes.begin() + reader.position(), *fill);
  }
  if (width) {
    DvrFileHeader head = DvrFileHeader::Decode(bytes.data());
    head.width = width;
    head.height = height;
    head.Encode(bytes.data());
  }
  std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return to;
}

TEST_F(DvrtoolDecodeTest, NoPictureDecodedFailsAndLeavesNoOutput) {
  const fs::path blank = Rewritten(Make("v2-mpeg4-320x240"), tmp_ / "blank.dvr", 0);
  const fs::path out = tmp_ / "blank.yuv";
  EXPECT_EQ(RunTool("decode '" + blank.string() + "' '" + out.string() + "'"), 4);
  EXPECT_FALSE(fs::exists(out));
  // Asking for no frame at all is no failure.
  EXPECT_EQ(RunTool("decode '" + blank.string() + "' '" + out.string() + "' --frames 0"), 0);
}

// H.264 of layouts no frame holds (High 4:2:2, High 10, High 4:4:4): refused as any stream that
// gives no picture (exit 4, no output), never a file of blank frames with exit 0.
TEST_F(DvrtoolDecodeTest, H264LayoutsThatDoNotConvertAreRefused) {
  for (const auto layout : fixtures::kUnshownH264Layouts) {
    const fixtures::FixtureRecording rec = fixtures::BuildRecording(fixtures::H264LayoutPlan(layout, 176, 144));
    ASSERT_TRUE(rec.ok()) << rec.error;
    const fs::path file = tmp_ / "layout.dvr";
    ASSERT_EQ(fixtures::WriteRecordingFile(file, rec), DvrError::None);
    const fs::path out = tmp_ / "layout.yuv";
    const fs::path err = tmp_ / "layout.err";
    const int status = std::system((std::string(DVRTOOL_PATH) + " decode '" + file.string() + "' '" + out.string() +
                                    "' >/dev/null 2>'" + err.string() + "'")
                                       .c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 4) << int(layout);
    EXPECT_FALSE(fs::exists(out));
    const auto said = ReadAll(err);
    EXPECT_NE(std::string(said.begin(), said.end()).find("refused for a 10-bit or 4:2:2 H.264 profile"),
              std::string::npos)
        << std::string(said.begin(), said.end());
  }
}

// Streams of tools a decoder refuses: the tool is named once, in the exit-4 line when no picture
// came out; a stream whose other pictures decode (B-pictures through the codec library) is written
// whole and names what was refused on a line of its own.
TEST_F(DvrtoolDecodeTest, RefusedStreamsNameWhatWasRefusedOnce) {
  fixtures::RecordingPlan xvidPartitioned;
  xvidPartitioned.codec = fixtures::VideoCodec::Mpeg4Part2;
  xvidPartitioned.width = 176;
  xvidPartitioned.height = 144;
  xvidPartitioned.frames = 4;
  xvidPartitioned.audioEvery = 0;
  xvidPartitioned.mpeg4Options = "data_partitioning=1";
  const struct {
    std::string kind;  // a fixture kind, else the plan above (XviD, tag 1234)
    int exit;
    const char* named;
  } cases[] = {
      {"v1-mpeg4-qpel", 4, "refused for quarter-pel motion"},
      {"v1-mpeg4-interlaced", 4, "refused for interlace"},
      {"v1-mpeg4-mpeg-quant", 4, "refused for MPEG quantisation"},
      {"v1-mpeg4-partitioned", 4, "refused for data partitioning"},
      {"v1-mpeg4-no-layer-header", 4, "refused for no stream header before the first picture"},
      {"", 4, "refused for data partitioning"},
      {"v1-mpeg4-bframes", 0, "pictures refused for B-pictures"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::path file = tmp_ / "xvid-partitioned.dvr";
    if (c.kind.empty()) {
      ASSERT_EQ(fixtures::WriteRecordingFile(file, fixtures::BuildRecording(xvidPartitioned)), DvrError::None);
    } else {
      file = Make(c.kind);
    }
    const fs::path out = tmp_ / "refused.yuv";
    const fs::path err = tmp_ / "refused.err";
    const int status = std::system((std::string(DVRTOOL_PATH) + " decode '" + file.string() + "' '" + out.string() +
                                    "' >/dev/null 2>'" + err.string() + "'")
                                       .c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.exit);
    EXPECT_EQ(fs::exists(out), c.exit == 0);
    const auto bytes = ReadAll(err);
    const std::string said(bytes.begin(), bytes.end());
    EXPECT_NE(said.find(c.named), std::string::npos) << said;
    EXPECT_EQ(said.find("refused"), said.rfind("refused")) << said;  // once
    if (c.exit == 0) {
      EXPECT_EQ(fs::file_size(out), ReadPayloads(file).video.size() * 2 * 352 * 288);
    }
  }
}

// A head naming a picture 2 pixels wide over pictures of another size: XviD reads them as 2 x 932
// pictures, and nothing is written outside the frame.
TEST_F(DvrtoolDecodeTest, HeadOfANarrowSizeOverOtherPicturesIsNoCrash) {
  const fs::path source = Make("v2-mpeg4-320x240");
  const fs::path narrow = Rewritten(source, tmp_ / "narrow.dvr", std::nullopt, 2, 932);
  const fs::path out = tmp_ / "narrow.yuv";
  ASSERT_EQ(RunTool("decode '" + narrow.string() + "' '" + out.string() + "'"), 0);
  EXPECT_EQ(fs::file_size(out), ReadPayloads(source).video.size() * 2 * 2 * 932);
}

TEST_F(DvrtoolDecodeTest, AudioIsTheEncodedTone) {
  const fs::path file = Make("v2-mpeg4-320x240");
  ASSERT_EQ(RunTool("audio '" + file.string() + "' '" + (tmp_ / "out.pcm").string() + "'"), 0);
  const auto bytes = ReadAll(tmp_ / "out.pcm");
  const std::size_t audioBytes = ReadPayloads(file).audioBytes;
  ASSERT_GT(audioBytes, 0u);
  ASSERT_EQ(bytes.size(), audioBytes * 4);  // two codes a byte, two bytes a sample
  const std::size_t count = bytes.size() / 2;
  const auto tone = fixtures::SyntheticTone(count);
  double signal = 0;
  double noise = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto sample = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    signal += double(tone[i]) * tone[i];
    noise += double(sample - tone[i]) * (sample - tone[i]);
  }
  EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 20.0);
}

}  // namespace
}  // namespace dvr
