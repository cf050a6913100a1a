// A recording damaged in the middle: Remuxor keeps the pictures before the damaged record as a
// complete Matroska file, says where the damage is and exits with its own code.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "converter/converter_main.h"
#include "converter/tests/test_support.h"
#include "platform/little_endian.h"
#include "recording/dvr_file_reader.h"
#include "tools/fixtures/recording_fixtures.h"

namespace dvr::converter {
namespace {

using testing::CountInMkvinfo;
using testing::ProbePackets;
using testing::Quote;
using testing::RunCommand;
using testing::ScratchFolder;

struct VideoRecord {
  std::uint64_t offset = 0;
  bool key = false;
};

std::vector<VideoRecord> VideoRecords(const std::filesystem::path& recording) {
  DvrFileReader reader;
  EXPECT_EQ(reader.Open(recording), DvrError::None);
  std::vector<VideoRecord> videos;
  DvrRecordRead record;
  std::vector<std::uint8_t> payload;
  while (reader.ReadRecord(record, payload) == DvrError::None)
    if (!record.header.isAudio()) videos.push_back({record.offset, record.header.isKey()});
  return videos;
}

// Overwrites the payload length of the V2 record at `offset`.
void SetLength(const std::filesystem::path& recording, std::uint64_t offset, std::uint32_t length) {
  std::fstream file(recording, std::ios::in | std::ios::out | std::ios::binary);
  std::uint8_t bytes[4];
  StoreU32Le(bytes, length);
  file.seekp(std::streamoff(offset + 4));
  file.write(reinterpret_cast<const char*>(bytes), 4);
}

// Frames FFmpeg decodes from the file, and every line it printed that is not a frame.
struct Decoded {
  int frames = 0;
  std::string complaints;
};
Decoded DecodeWithFfmpeg(const std::filesystem::path& mkv) {
  const auto run = RunCommand(std::string(FFMPEG_PROGRAM) + " -nostdin -v error -i " + Quote(mkv.string()) +
                              " -map 0:v -f framemd5 -");
  Decoded d;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("0,", 0) == 0)
      ++d.frames;
    else if (!line.empty() && line[0] != '#')
      d.complaints += line + "\n";
  }
  if (run.exit_code != 0) d.complaints += "exit " + std::to_string(run.exit_code);
  return d;
}

// Where the Segment ends by its size field, from mkvinfo's "+ Segment: size N at P" (a 4-byte ID and
// the 5-byte size field before its data); 0 when the size is not given.
std::uint64_t SegmentEnd(const std::filesystem::path& mkv) {
  const auto info = RunCommand(std::string(MKVINFO_PROGRAM) + " -v -v " + Quote(mkv.string()));
  const std::string key = "+ Segment: size ";
  const auto at = info.output.find(key);
  if (at == std::string::npos) return 0;
  unsigned long long size = 0, position = 0;
  if (std::sscanf(info.output.c_str() + at + key.size(), "%llu at %llu", &size, &position) != 2) return 0;
  return position + 4 + 5 + size;
}

TEST(DamagedRecording, PicturesBeforeTheDamagedRecordBecomeACompleteFile) {
  const struct {
    const char* kind;
    std::uint32_t length;  // what the damaged record's header claims
  } cases[] = {
      {"v2-mpeg4-320x240", 0xFFFFFFF0u},     // beyond any record
      {"v2-h264", 352 * 288 * 2 + 1},        // beyond what a picture of the recording can take
  };
  constexpr int kPictures = 30;
  constexpr std::size_t kDamaged = 19;  // the 20th picture
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ScratchFolder folder;
    const std::filesystem::path recording = folder / "cam.dvr";
    ASSERT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind(c.kind), recording, kPictures), "");
    const std::vector<VideoRecord> videos = VideoRecords(recording);
    ASSERT_EQ(videos.size(), std::size_t(kPictures));
    SetLength(recording, videos[kDamaged].offset, c.length);
    int keys_before = 0;
    for (std::size_t i = 0; i < kDamaged; ++i) keys_before += videos[i].key;

    testing::BackupWindowListener window(folder / "DVR_Backup");
    const auto result = RunCommand("DVR_BACKUP_SOCKET=" + Quote((folder / "DVR_Backup").string()) + " " +
                                   Quote(REMUXOR_PROGRAM) + " " + Quote(recording.string()));
    EXPECT_EQ(result.exit_code, kExitDamagedRecording) << result.output;
    EXPECT_NE(result.output.find("record at offset " + std::to_string(videos[kDamaged].offset)), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find(std::to_string(kDamaged) + " pictures before it were converted"), std::string::npos)
        << result.output;
    // Not wholly backed up: the engine is not told, and no temporary file is left.
    EXPECT_TRUE(window.Received().empty());
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"DVR_Backup", "cam.dvr", "cam.mkv"}));

    const std::filesystem::path mkv = folder / "cam.mkv";
    const auto merge = RunCommand(std::string(MKVMERGE_PROGRAM) + " -J " + Quote(mkv.string()));
    EXPECT_NE(merge.output.find("\"recognized\": true"), std::string::npos) << merge.output;
    EXPECT_NE(merge.output.find("\"errors\": []"), std::string::npos) << merge.output;
    EXPECT_NE(merge.output.find("\"warnings\": []"), std::string::npos) << merge.output;
    // Finalised: the Segment's size reaches the end of the file, a seek head points at Info,
    // Tracks and Cues, a cue point for every key picture.
    EXPECT_EQ(SegmentEnd(mkv), std::filesystem::file_size(mkv));
    EXPECT_EQ(CountInMkvinfo(mkv, "+ Seek entry"), 3);
    EXPECT_EQ(CountInMkvinfo(mkv, "(KaxCues)"), 1);
    EXPECT_EQ(CountInMkvinfo(mkv, "|+ Cluster"), int(kDamaged));
    EXPECT_EQ(CountInMkvinfo(mkv, "+ Cue point"), keys_before);
    EXPECT_EQ(ProbePackets(mkv).size(), kDamaged);
    // Its length is that of the pictures it holds (one every 40 ms), not the head's.
    const auto probe = RunCommand(std::string(FFPROBE_PROGRAM) + " -v quiet -show_entries format=duration -of csv=p=0 " +
                                  Quote(mkv.string()));
    EXPECT_EQ(probe.output, std::to_string(kDamaged * 40 / 1000) + "." + std::to_string(kDamaged * 40 % 1000) + "000\n");
    const Decoded decoded = DecodeWithFfmpeg(mkv);
    EXPECT_EQ(decoded.frames, int(kDamaged));
    EXPECT_EQ(decoded.complaints, "");
  }
}

TEST(DamagedRecording, DamageBeforeTheFirstPictureLeavesNothing) {
  ScratchFolder folder;
  const std::filesystem::path recording = folder / "cam.dvr";
  ASSERT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind("v2-mpeg4-320x240"), recording, 6), "");
  SetLength(recording, VideoRecords(recording).at(0).offset, 0xFFFFFFF0u);
  std::ofstream(folder / "cam.mkv") << "an older conversion";
  const auto result = RunCommand(Quote(REMUXOR_PROGRAM) + " " + Quote(recording.string()));
  EXPECT_EQ(result.exit_code, kExitFailed) << result.output;
  EXPECT_EQ(result.output.rfind("Warining: Convert MKV Fail!\nRemuxor: ", 0), 0u) << result.output;
  EXPECT_NE(result.output.find("no picture before it"), std::string::npos) << result.output;
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"cam.dvr", "cam.mkv"}));
  std::ifstream kept(folder / "cam.mkv");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "an older conversion");
}

TEST(DamagedRecording, UsageNamesEveryExitCode) {
  const auto result = RunCommand(Quote(REMUXOR_PROGRAM));
  EXPECT_EQ(result.exit_code, kExitFailed);
  for (const std::string code : {"0 converted", "1 not converted", "2 the recording is damaged"})
    EXPECT_NE(result.output.find(code), std::string::npos) << result.output;
}

}  // namespace
}  // namespace dvr::converter
