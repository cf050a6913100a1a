// Recordings of real MPEG-4 Part 2 pictures from the fixture generator: the Matroska file must be
// what the recording holds, and FFmpeg must decode every picture of it without a complaint.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "converter/converter_main.h"
#include "converter/tests/test_support.h"
#include "decoding/volheader/synthetic_vol_header.h"
#include "tools/fixtures/recording_fixtures.h"

namespace dvr::converter {
namespace {

using namespace std::chrono_literals;
using testing::FrameChecksums;
using testing::Quote;
using testing::RunCommand;
using testing::ScratchFolder;

int Convert(const std::filesystem::path& recording, std::string* messages) {
  const std::string argument = recording.string();
  const char* argv[] = {"Remuxor", argument.c_str(), nullptr};
  std::ostringstream out;
  ConverterOptions options;
  options.backup_socket = "/nonexistent/DVR_Backup";
  const int code = ConverterMain(2, argv, out, options);
  *messages = out.str();
  return code;
}

std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// One case per kind of recording, so that the kinds convert and decode side by side.
class RecordingKindConversion : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordingKindConversion, DecodesWholeWithFfmpeg) {
  const char* name = GetParam();
  const bool h264 = std::string(name).find("h264") != std::string::npos;
  const fixtures::FixtureKind* kind = fixtures::FindFixtureKind(name);
  ASSERT_NE(kind, nullptr);
  fixtures::RecordingPlan plan = kind->plan;
  plan.frames = plan.width == 1920 ? 6 : 30;
  plan.keyInterval = plan.width == 1920 ? 3 : 10;
  plan.audioEvery = 4;
  const fixtures::FixtureRecording recording = fixtures::BuildRecording(plan);
  ASSERT_TRUE(recording.ok()) << recording.error;
  ScratchFolder folder;
  ASSERT_EQ(fixtures::WriteRecordingFile(folder / "rec.dvr", recording), DvrError::None);

  std::string messages;
  ASSERT_EQ(Convert(folder / "rec.dvr", &messages), 0) << messages;
  const auto mkv = folder / "rec.mkv";

  std::vector<const fixtures::FixtureRecord*> pictures;
  int audio = 0;
  for (const auto& r : recording.records) {
    if (r.header.isAudio()) {
      ++audio;
      continue;
    }
    pictures.push_back(&r);
  }
  ASSERT_GT(audio, 0);

  const auto json = RunCommand(std::string(MKVMERGE_PROGRAM) + " -J " + Quote(mkv.string()));
  if (h264) {
    // The codec data is the parameter sets of the pictures, as an AVC configuration record.
    EXPECT_NE(json.output.find("\"codec_id\": \"V_MPEG4/ISO/AVC\""), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("\"codec_private_data\": \"01"), std::string::npos);
  } else {
    const auto vol = MakeSyntheticVolHeader(plan.width, plan.height);
    ASSERT_TRUE(vol);
    EXPECT_NE(json.output.find("\"codec_private_data\": \"" + Hex(vol->data(), vol->size())), std::string::npos)
        << json.output;
    EXPECT_NE(json.output.find("\"codec\": \"MPEG-4p2\""), std::string::npos);
  }
  EXPECT_NE(json.output.find("\"pixel_dimensions\": \"" + std::to_string(plan.width) + "x" +
                             std::to_string(plan.height) + "\""),
            std::string::npos);

  std::vector<testing::TrackPicture> expected;
  for (const auto* r : pictures) expected.push_back({r->header.time, r->header.isKey()});
  // Every picture decodes, and FFmpeg has nothing to complain about.
  const auto checksums = testing::ExpectTrackOf(mkv, expected);

  if (!h264) {
    // The track's pictures are the ones the encoder's own layer header gives: the same payloads as
    // an elementary stream behind that header decode to the same checksums.
    const auto encoded = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::Mpeg4Part2, plan.width, plan.height,
                                                        plan.frames, plan.keyInterval);
    ASSERT_TRUE(encoded.ok()) << encoded.error;
    ASSERT_EQ(encoded.pictures.size(), pictures.size());
    std::ofstream stream(folder / "reference.m4v", std::ios::binary);
    stream.write(reinterpret_cast<const char*>(encoded.extradata.data()), std::streamsize(encoded.extradata.size()));
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      // Single-stream key pictures may carry the stream headers in front of the encoder's picture.
      const auto& picture = encoded.pictures[i].data;
      const auto& payload = pictures[i]->payload;
      ASSERT_TRUE(payload.size() >= picture.size() && std::equal(picture.rbegin(), picture.rend(), payload.rbegin()))
          << "picture " << i;
      stream.write(reinterpret_cast<const char*>(payload.data()), std::streamsize(payload.size()));
    }
    stream.close();
    const auto reference = RunCommand(std::string(FFMPEG_PROGRAM) + " -nostdin -v error -f m4v -i " +
                                      Quote((folder / "reference.m4v").string()) + " -f framecrc -");
    EXPECT_EQ(reference.exit_code, 0) << reference.output;
    EXPECT_EQ(checksums, FrameChecksums(reference.output));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordingKindConversion,
                         ::testing::Values("v1-mpeg4", "v1-mpeg4-704x576", "v2-mpeg4-320x240", "v2-mpeg4-432x240",
                                           "v2-mpeg4-704x576", "compact-tag", "v2-h264", "v2-h264-352x192",
                                           "v2-h264-1920x1080"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(FixtureConversion, DamagedRecordings) {
  const struct {
    const char* kind;
    int exit_code;
    const char* message;  // how the messages start
    const char* said = "";  // and what they say further on
  } cases[] = {
      // The first picture is kept; the damage is reported with its own exit code.
      {"damaged-absurd-length", 2, "Remuxor: "},
      {"damaged-short-head", 1, "Warining: Fail to open file!\nRemuxor: "},
      {"damaged-short-index", 1, "Warining: Fail to open file!\nRemuxor: "},
      // A recording cut off while it was written keeps every whole record.
      {"damaged-truncated", 0, "Remuxor: ", ": the file ends inside a record (the record at offset "},
      // The converter does not use the index.
      {"damaged-zero-index", 0, "not find window\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ScratchFolder folder;
    const fixtures::FixtureKind* kind = fixtures::FindFixtureKind(c.kind);
    ASSERT_NE(kind, nullptr);
    ASSERT_EQ(fixtures::MakeFixture(*kind, folder / "rec.dvr"), "");
    std::string messages;
    EXPECT_EQ(Convert(folder / "rec.dvr", &messages), c.exit_code);
    EXPECT_EQ(messages.rfind(c.message, 0), 0u) << messages;
    EXPECT_NE(messages.find(c.said), std::string::npos) << messages;
    EXPECT_EQ(std::filesystem::exists(folder / "rec.mkv"), c.exit_code != 1);
    EXPECT_EQ(folder.Files().size(), c.exit_code != 1 ? 2u : 1u);
  }
}

}  // namespace
}  // namespace dvr::converter
