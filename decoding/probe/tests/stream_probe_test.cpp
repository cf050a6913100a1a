// The decoder choice for recording files: by the first picture's kind, else by tag and size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decoding/probe/file_decoder_choice.h"
#include "decoding/probe/h264_parameter_sets.h"
#include "platform/temp_dir.h"
#include "tools/fixtures/recording_fixtures.h"

namespace dvr {
namespace {

using Bytes = std::vector<std::uint8_t>;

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
  for (const Case& c : cases) EXPECT_EQ(LooksLikeH264Picture(c.picture), c.h264) << c.what;
}

TEST(StreamProbe, RecordingFilesChooseTheirDecoder) {
  platform::TempDir tmp;
  struct Case {
    const char* kind;
    FileDecoder expected;
  };
  const Case cases[] = {
      {"v2-h264", FileDecoder::H264},  // 352 x 288: the size rule alone says XviD
      {"v2-h264-1920x1080", FileDecoder::H264},
      {"v2-h264-352x192", FileDecoder::H264},
      {"v2-h264-dual", FileDecoder::H264},
      {"v2-mpeg4-320x240", FileDecoder::Xvid},
      {"v2-mpeg4-320x240-dual", FileDecoder::Xvid},
      {"v1-mpeg4", FileDecoder::CodecLib},
      {"compact-tag", FileDecoder::Compact},
  };
  for (const Case& c : cases) {
    const auto* kind = fixtures::FindFixtureKind(c.kind);
    ASSERT_NE(kind, nullptr) << c.kind;
    const auto path = tmp.path() / (std::string(c.kind) + ".dvr");
    ASSERT_EQ(fixtures::MakeFixture(*kind, path), "") << c.kind;
    DvrFileReader reader;
    ASSERT_EQ(reader.Open(path), DvrError::None) << c.kind;
    const std::uint64_t before = reader.position();
    EXPECT_EQ(ChooseFileDecoder(reader), c.expected) << c.kind;
    EXPECT_EQ(reader.position(), before) << c.kind << ": the choice leaves the reader where it was";
  }
}

TEST(StreamProbe, SizeRuleWhenThePicturesSayNothing) {
  struct Case {
    std::uint32_t tag, width, height;
    FileDecoder expected;
  };
  const Case cases[] = {
      {FORMAT_TAG_V2, 1920, 1080, FileDecoder::H264}, {FORMAT_TAG_V2, 352, 192, FileDecoder::H264},
      {FORMAT_TAG_V2, 352, 288, FileDecoder::Xvid},   {FORMAT_TAG_COMPACT, 352, 288, FileDecoder::Compact},
      {0, 1920, 1080, FileDecoder::H264},             {0, 352, 288, FileDecoder::CodecLib},
  };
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
  const Bytes h264 = {0, 0, 1, 0x65, 0x88, 0x84};
  EXPECT_EQ(ChooseFileDecoder(compact, h264), FileDecoder::Compact);
}

}  // namespace
}  // namespace dvr
