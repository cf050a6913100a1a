// The decoder choice for recording files: by the first picture's kind, else by tag and size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "decoding/probe/file_decoder_choice.h"
#include "decoding/probe/file_streams.h"
#include "decoding/probe/h264_parameter_sets.h"
#include "platform/temp_dir.h"
#include "tools/fixtures/recording_fixtures.h"

namespace dvr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Only bytes that can be nothing but H.264 count as H.264: any MPEG-4 VOP start code (0xB6), and a
// lone 0x21 header byte, leave the answer false.
TEST(StreamProbe, PicturesByTheirOwnBytes) {
  struct Case {
    const char* what;
    Bytes picture;
    bool h264;
  };
  const Case cases[] = {
      {"H.264 key picture", {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0xAB, 0, 0, 0, 1, 0x68, 0xCE, 0x38, 0, 0, 1, 0x65, 0x88}, true},
      {"H.264 reference P slice", {0, 0, 0, 1, 0x41, 0x9A, 0x02, 0x03}, true},
      {"H.264 IDR slice only", {0, 0, 1, 0x65, 0x88, 0x84}, true},
      {"MPEG-4 picture", {0, 0, 1, 0xB6, 0x10, 0x60, 0x51, 0x82}, false},
      {"MPEG-4 headers and picture", {0, 0, 1, 0x00, 0, 0, 1, 0x20, 0x08, 0xC8, 0, 0, 1, 0xB6, 0x10}, false},
      // A slice whose header byte is also an MPEG-4 object layer start code proves nothing.
      {"ambiguous 0x21 only", {0, 0, 1, 0x21, 0x9A, 0x02}, false},
      {"H.264 bytes with a VOP start code", {0, 0, 1, 0x41, 0x9A, 0, 0, 1, 0xB6, 0x10}, false},
      {"no start code", {1, 2, 3, 4, 5, 6, 7}, false},
      {"empty", {}, false},
      {"start code at the very end", {9, 9, 0, 0, 1}, false},
  };
  // The choice is made from the payload bytes alone, with no head, so the expected value follows
  // only from each case's bytes.
  for (const Case& c : cases) EXPECT_EQ(LooksLikeH264Picture(c.picture), c.h264) << c.what;
}

// Real fixture files go through the reader, so the first picture's kind is tested against the
// head's tag and size together.
TEST(StreamProbe, RecordingFilesChooseTheirDecoder) {
  platform::TempDir tmp;
  struct Case {
    const char* kind;
    VideoCodec expected;
  };
  const Case cases[] = {
      {"v2-h264", VideoCodec::kH264},  // 352 x 288: the size rule alone says XviD
      {"v2-h264-1920x1080", VideoCodec::kH264},
      {"v2-h264-352x192", VideoCodec::kH264},
      {"v2-h264-dual", VideoCodec::kH264},
      {"v2-mpeg4-320x240", VideoCodec::kXvid},
      {"v2-mpeg4-320x240-dual", VideoCodec::kXvid},
      {"v1-mpeg4", VideoCodec::kCodecLib},
      {"compact-tag", VideoCodec::kCompact},
  };
  for (const Case& c : cases) {
    // An unknown kind name gives null, and the assertion ends the test before it is dereferenced.
    const auto* kind = fixtures::FindFixtureKind(c.kind);
    ASSERT_NE(kind, nullptr) << c.kind;
    const auto path = tmp.path() / (std::string(c.kind) + ".dvr");
    // MakeFixture reports success with an empty string and a failure with its error text, which
    // the assertion prints.
    ASSERT_EQ(fixtures::MakeFixture(*kind, path), "") << c.kind;
    DvrFileReader reader;
    ASSERT_EQ(reader.Open(path), DvrError::None) << c.kind;
    // The choice reads pictures ahead, so the position is taken here to check that it is put back
    // afterwards.
    const std::uint64_t before = reader.position();
    EXPECT_EQ(ChooseFileDecoder(reader), c.expected) << c.kind;
    EXPECT_EQ(reader.position(), before) << c.kind << ": the choice leaves the reader where it was";
  }
}

// Without a recognisable picture the head decides: tag V2 gives H.264 at 1920 x 1080 and 352 x
// 192, XviD at 352 x 288; tag 0 gives H.264 at 1920 x 1080 and the codec library otherwise.
TEST(StreamProbe, SizeRuleWhenThePicturesSayNothing) {
  struct Case {
    std::uint32_t tag, width, height;
    VideoCodec expected;
  };
  const Case cases[] = {
      {FORMAT_TAG_V2, 1920, 1080, VideoCodec::kH264}, {FORMAT_TAG_V2, 352, 192, VideoCodec::kH264},
      {FORMAT_TAG_V2, 352, 288, VideoCodec::kXvid},   {FORMAT_TAG_COMPACT, 352, 288, VideoCodec::kCompact},
      {0, 1920, 1080, VideoCodec::kH264},             {0, 352, 288, VideoCodec::kCodecLib},
  };
  // Three bytes with no start code, which the byte test above classes as not H.264, so only the
  // head can decide.
  const Bytes silent = {1, 2, 3};
  for (const Case& c : cases) {
    DvrFileHeader head;
    head.tag = c.tag;
    head.width = c.width;
    head.height = c.height;
    EXPECT_EQ(ChooseFileDecoder(head, silent), c.expected) << c.tag << " " << c.width << "x" << c.height;
  }
  // A compact file is compact whatever its payloads look like.
  DvrFileHeader compact;
  compact.tag = FORMAT_TAG_COMPACT;
  // The same bytes as the "H.264 IDR slice only" case, which alone are taken for H.264.
  const Bytes h264 = {0, 0, 1, 0x65, 0x88, 0x84};
  EXPECT_EQ(ChooseFileDecoder(compact, h264), VideoCodec::kCompact);
}

// The streams a file holds, the main stream of a two-stream file first, each with the decoder
// and the size it is opened for.
TEST(StreamProbe, TwoStreamFilesOfferTheirMainStreamFirst) {
  platform::TempDir tmp;
  using S = FileVideoStream;
  struct Case {
    const char* kind;
    std::vector<S> streams;
  };
  // Each expected list puts the RECORD_VIDEO main stream first; a single-stream file lists only
  // that one.
  const Case cases[] = {
      {"v2-h264", {S{RECORD_VIDEO, VideoCodec::kH264, 352, 288}}},
      {"v2-h264-dual", {S{RECORD_VIDEO, VideoCodec::kH264, 1920, 1080}, S{RECORD_SUB_VIDEO, VideoCodec::kH264, 352, 288}}},
      {"v2-mpeg4-320x240-dual",
       {S{RECORD_VIDEO, VideoCodec::kXvid, 960, 720}, S{RECORD_SUB_VIDEO, VideoCodec::kXvid, 320, 240}}},
      {"v2-mpeg4-432x240-dual",
       {S{RECORD_VIDEO, VideoCodec::kXvid, 1280, 720}, S{RECORD_SUB_VIDEO, VideoCodec::kXvid, 432, 240}}},
      {"v1-mpeg4", {S{RECORD_VIDEO, VideoCodec::kCodecLib, 352, 288}}},
      {"compact-tag", {S{RECORD_VIDEO, VideoCodec::kCompact, 352, 288}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto path = tmp.path() / (std::string(c.kind) + ".dvr");
    ASSERT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind(c.kind), path), "");
    DvrFileReader reader;
    ASSERT_EQ(reader.Open(path), DvrError::None);
    const std::uint64_t before = reader.position();
    EXPECT_EQ(FileVideoStreams(reader), c.streams);
    EXPECT_EQ(reader.position(), before);
    // The trial gets the stream's own first pictures; the main stream is shown when they decode.
    for (bool mainDecodes : {true, false}) {
      std::vector<DvrRecordType> tried;
      // The callback stands in for a trial decode: it records which stream was tried and answers
      // with mainDecodes.
      const FileVideoStream shown = ChooseShownStream(reader, [&](const FileVideoStream& s, auto pictures) {
        tried.push_back(s.type);
        EXPECT_LE(pictures.size(), std::size_t(kStreamTrialPictures));
        EXPECT_FALSE(pictures.empty());
        // The trial's first picture must be the same one FirstPictures gives for that stream type,
        // so it gets the stream's own pictures.
        EXPECT_EQ(pictures[0], FirstPictures(reader, s.type, 1)[0]);
        return mainDecodes;
      });
      // For a single-stream file front and back are the same stream, so either answer shows it.
      EXPECT_EQ(shown, mainDecodes ? c.streams.front() : c.streams.back());
      // For a two-stream file only the main stream is tried: when it fails, the sub stream is
      // taken without a trial of its own.
      EXPECT_EQ(tried.size(), c.streams.size() - 1) << "a file's only stream is taken without a trial";
      EXPECT_EQ(reader.position(), before);
    }
  }
  // The main stream's pictures of an MPEG-4 two-stream file carry no size: it comes from the head.
  DvrFileHeader head;
  head.tag = FORMAT_TAG_V2;
  head.height = 240;
  // Each tuple gives the sub stream width, head byte 3 and the expected main width, 0 meaning no
  // size; 432 with byte 3 set gives none, as does 352.
  for (const auto& [width, byte3, main] : {std::tuple{320u, 0, 960}, std::tuple{432u, 0, 1280},
                                          std::tuple{432u, 1, 0}, std::tuple{352u, 0, 0}}) {
    head.width = width;
    head.mainStream1080 = std::uint8_t(byte3);
    const auto size = Mpeg4MainStreamSize(head);
    // An empty result is turned into width 0 so it can be compared with the tuple's 0.
    EXPECT_EQ(size ? size->width : 0, main) << width << " " << byte3;
  }
}

}  // namespace
}  // namespace dvr
