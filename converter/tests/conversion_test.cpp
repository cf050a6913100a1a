// Recordings written with the recording library, converted, and the Matroska files checked with
// mkvmerge, mkvinfo and ffprobe. The payloads are synthetic here: these tests look at the container,
// the decoding tests use real pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "converter/backup_notice.h"
#include "converter/converter_main.h"
#include "converter/mkv_converter.h"
#include "converter/tests/test_support.h"
#include "recording/dvr_format.h"

namespace dvr::converter {
namespace {

using namespace std::chrono_literals;
using testing::CountInMkvinfo;
using testing::CountOccurrences;
using testing::MakeRecords;
using testing::ProbePackets;
using testing::Quote;
using testing::RunCommand;
using testing::ScratchFolder;
using testing::TestRecord;
using testing::WriteRecording;

// Runs the program flow in-process with the backup window at `socket`.
int Convert(const std::filesystem::path& recording, std::string* messages = nullptr,
            const std::filesystem::path& socket = "/nonexistent/DVR_Backup") {
  const std::string argument = recording.string();
  const char* argv[] = {"Remuxor", argument.c_str(), nullptr};
  std::ostringstream out;
  ConverterOptions options;
  options.backup_socket = socket.string();
  options.notice_timeout = 30s;  // the listener may run ffprobe before it answers, on a busy machine
  const int code = ConverterMain(2, argv, out, options);
  if (messages) *messages = out.str();
  return code;
}

struct VideoLayoutCase {
  std::uint32_t tag;
  std::uint32_t width, height;
  const char* vol_size_bytes;  // bytes 12..15 of the layer header
};

// One case per layout and size, so that they convert and are checked side by side.
class VideoLayoutConversion : public ::testing::TestWithParam<VideoLayoutCase> {};

TEST_P(VideoLayoutConversion, EveryVideoRecordBecomesAClusterAndEveryKeyRecordACue) {
  const VideoLayoutCase& c = GetParam();
  ScratchFolder folder;
  std::vector<TestRecord> records = MakeRecords(30, 10, 4);
  // Pictures that start like a standard MPEG-4 stream's go into the track as they are, in a
  // tag-4321 recording too (compact-coded ones are coded again: compact_conversion_test.cpp).
  for (TestRecord& r : records)
    if (!r.audio) r.payload[0] = 0, r.payload[1] = 0, r.payload[2] = 1;
  WriteRecording(folder / "rec.dvr", c.tag, c.width, c.height, 1160, records);
  std::string messages;
  ASSERT_EQ(Convert(folder / "rec.dvr", &messages), 0) << messages;
  EXPECT_EQ(messages, "not find window\n");
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"rec.dvr", "rec.mkv"}));

  const auto json = RunCommand(std::string(MKVMERGE_PROGRAM) + " -J " + Quote((folder / "rec.mkv").string()));
  EXPECT_NE(json.output.find("\"codec_id\": \"V_MPEG4/ISO/ASP\""), std::string::npos) << json.output;
  EXPECT_NE(json.output.find("\"pixel_dimensions\": \"" + std::to_string(c.width) + "x" +
                             std::to_string(c.height) + "\""),
            std::string::npos);
  EXPECT_NE(json.output.find("\"codec_private_data\": \"000001010000012000844007" +
                             std::string(c.vol_size_bytes) + "a2"),
            std::string::npos)
      << json.output;
  EXPECT_EQ(json.output.find("\"type\": \"audio\""), std::string::npos);
  EXPECT_NE(json.output.find("\"errors\": []"), std::string::npos);
  EXPECT_NE(json.output.find("\"warnings\": []"), std::string::npos);

  // Audio records are skipped: 30 pictures, keys at 0, 10, 20.
  const auto info = RunCommand(std::string(MKVINFO_PROGRAM) + " -v -v " + Quote((folder / "rec.mkv").string()));
  EXPECT_EQ(CountOccurrences(info.output, "|+ Cluster"), 30);
  EXPECT_EQ(CountOccurrences(info.output, "+ Cue point"), 3);

  const auto packets = ProbePackets(folder / "rec.mkv");
  std::vector<TestRecord> pictures;
  for (const TestRecord& r : records)
    if (!r.audio) pictures.push_back(r);
  ASSERT_EQ(packets.size(), pictures.size());
  for (std::size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].time_ms, pictures[i].time) << i;
    EXPECT_EQ(packets[i].key, pictures[i].key) << i;
    EXPECT_EQ(packets[i].size, std::int64_t(pictures[i].payload.size())) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, VideoLayoutConversion,
                         ::testing::Values(VideoLayoutCase{FORMAT_TAG_V2, 352, 288, "a8582120"},
                                           VideoLayoutCase{0, 352, 288, "a8582120"},
                                           VideoLayoutCase{0, 704, 576, "a8b02240"},
                                           VideoLayoutCase{FORMAT_TAG_V2, 320, 240, "a85020f0"},
                                           VideoLayoutCase{FORMAT_TAG_COMPACT, 1920, 1080, "a9e02438"}),
                         [](const ::testing::TestParamInfo<VideoLayoutCase>& info) {
                           return "tag" + std::to_string(info.param.tag) + "_" + std::to_string(info.param.width) +
                                  "x" + std::to_string(info.param.height);
                         });

TEST(MkvConversion, HeadValuesAndLayout) {
  ScratchFolder folder;
  // Three records at 0, 40 and 80 ms; the head's duration is 60,000 ms, but the pictures end at 120 ms.
  std::vector<TestRecord> records = MakeRecords(3, 3, 0);
  WriteRecording(folder / "rec.dvr", FORMAT_TAG_V2, 352, 288, 60000, records);
  ASSERT_EQ(Convert(folder / "rec.dvr"), 0);
  const auto info = RunCommand(std::string(MKVINFO_PROGRAM) + " -v -v -z " + Quote((folder / "rec.mkv").string()));
  const std::string& text = info.output;
  EXPECT_NE(text.find("Document type: matroska"), std::string::npos) << text;
  EXPECT_NE(text.find("Document type version: 1"), std::string::npos);
  EXPECT_NE(text.find("Document type read version: 1"), std::string::npos);
  EXPECT_NE(text.find("Duration: 00:00:00.120000000 at"), std::string::npos) << text;
  EXPECT_NE(text.find("data size 4\n", text.find("Duration: 00:00:00.12")), std::string::npos);  // a 4-byte float
  EXPECT_NE(text.find("Multiplexing application: libmatroska 0.5.0"), std::string::npos);
  EXPECT_NE(text.find("Writing application: Quilla DVR at"), std::string::npos);
  EXPECT_NE(text.find("Default duration: 00:00:00.040000000"), std::string::npos);
  EXPECT_NE(text.find("Track UID: 1"), std::string::npos);
  EXPECT_NE(text.find("\"Lacing\" flag: 0"), std::string::npos);
  // The seek head sits in the room kept for it, followed by what is left of that room.
  const auto seek = text.find("+ Seek head at 49");
  const auto void_left = text.find("+ EBML void");
  ASSERT_NE(seek, std::string::npos) << text;
  ASSERT_NE(void_left, std::string::npos);
  EXPECT_LT(seek, void_left);
  EXPECT_NE(text.find("(KaxInfo)"), std::string::npos);
  EXPECT_NE(text.find("(KaxTracks)"), std::string::npos);
  EXPECT_NE(text.find("(KaxCues)"), std::string::npos);
  // Each cluster's previous size is the size of the one before it (from its start to the next).
  std::vector<long long> cluster_starts, previous_sizes;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    long long value = 0;
    if (std::sscanf(line.c_str(), "|+ Cluster at %lld", &value) == 1) cluster_starts.push_back(value);
    if (std::sscanf(line.c_str(), "| + Cluster previous size: %lld", &value) == 1) previous_sizes.push_back(value);
  }
  ASSERT_EQ(cluster_starts.size(), 3u);
  ASSERT_EQ(previous_sizes.size(), 3u);
  EXPECT_EQ(previous_sizes[0], 0);
  EXPECT_EQ(previous_sizes[1], cluster_starts[1] - cluster_starts[0]);
  EXPECT_EQ(previous_sizes[2], cluster_starts[2] - cluster_starts[1]);
  const auto packets = ProbePackets(folder / "rec.mkv");
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[1].time_ms, 40);
  EXPECT_EQ(packets[2].time_ms, 80);
}

// Players seek through the cues: each must lead to the cluster of its key picture.
TEST(MkvConversion, CuesPointAtTheKeyPicturesClusters) {
  ScratchFolder folder;
  // Key records out of time order too: the cues come out sorted by time.
  std::vector<TestRecord> records = MakeRecords(40, 7, 5);
  records.push_back(TestRecord{false, true, 100, std::vector<std::uint8_t>(333, 9)});
  WriteRecording(folder / "rec.dvr", FORMAT_TAG_V2, 352, 288, 1560, records);
  ASSERT_EQ(Convert(folder / "rec.dvr"), 0);
  const auto info = RunCommand(std::string(MKVINFO_PROGRAM) + " -v -v " + Quote((folder / "rec.mkv").string()));
  std::istringstream lines(info.output);
  std::string line;
  long long segment_data = -1;
  std::map<long long, std::int64_t> cluster_times;  // cluster position in the Segment -> its time
  std::vector<std::pair<std::int64_t, long long>> cues;  // time, cluster position
  long long pending_cluster = -1;
  std::int64_t pending_cue_time = -1;
  while (std::getline(lines, line)) {
    long long a = 0, b = 0, c = 0;
    if (std::sscanf(line.c_str(), "+ Segment: size %lld at %lld", &a, &b) == 2) segment_data = b + 4 + 5;
    if (std::sscanf(line.c_str(), "|+ Cluster at %lld", &a) == 1) pending_cluster = a - segment_data;
    if (std::sscanf(line.c_str(), "| + Cluster timestamp: %lld:%lld:%lld", &a, &b, &c) == 3 && pending_cluster >= 0) {
      const double seconds = std::atof(line.substr(line.rfind(':') + 1).c_str());
      cluster_times[pending_cluster] = std::llround((a * 3600 + b * 60) * 1000 + seconds * 1000);
      pending_cluster = -1;
    }
    if (std::sscanf(line.c_str(), "|  + Cue time: %lld:%lld:%lld", &a, &b, &c) == 3) {
      const double seconds = std::atof(line.substr(line.rfind(':') + 1).c_str());
      pending_cue_time = std::llround((a * 3600 + b * 60) * 1000 + seconds * 1000);
    }
    if (std::sscanf(line.c_str(), "|   + Cue cluster position: %lld", &a) == 1) cues.emplace_back(pending_cue_time, a);
  }
  ASSERT_EQ(cues.size(), 7u) << info.output;  // pictures 0, 7, ..., 35 and the late key picture
  for (std::size_t i = 0; i < cues.size(); ++i) {
    ASSERT_TRUE(cluster_times.count(cues[i].second)) << cues[i].second;
    EXPECT_EQ(cluster_times[cues[i].second], cues[i].first);
    if (i > 0) {
      EXPECT_LE(cues[i - 1].first, cues[i].first);
    }
  }
}

// A file without a picture is none a player opens: no pictures is a failed conversion.
TEST(MkvConversion, RecordingWithoutPicturesIsNotConverted) {
  const struct {
    const char* what;
    std::vector<TestRecord> records;
    const char* reason;
  } cases[] = {
      {"head and index only", {}, "no pictures to convert: the recording holds no picture"},
      {"sound only", {TestRecord{true, true, 0, std::vector<std::uint8_t>(512, 1)}},
       "no pictures to convert: the recording holds only sound"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    WriteRecording(folder / "rec.dvr", 0, 352, 288, 0, c.records);
    std::string messages;
    EXPECT_EQ(Convert(folder / "rec.dvr", &messages), kExitFailed);
    EXPECT_EQ(messages.rfind("Warining: Convert MKV Fail!\nRemuxor: ", 0), 0u) << messages;
    EXPECT_NE(messages.find(c.reason), std::string::npos) << messages;
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"rec.dvr"});
  }
}

TEST(MkvConversion, RecordCutShortByTheEndIsDroppedAndTheRestKept) {
  ScratchFolder folder;
  // 1,500 pictures (60 s); the file ends inside the record of the picture at 28.36 s.
  std::vector<TestRecord> records = MakeRecords(1500, 25, 0);
  WriteRecording(folder / "rec.dvr", FORMAT_TAG_V2, 352, 288, 59960, records);
  std::uint64_t size = 128028;
  for (int i = 0; i < 709; ++i) size += 16 + records[std::size_t(i)].payload.size();
  std::filesystem::resize_file(folder / "rec.dvr", size + 16 + 50);
  std::string messages;
  ASSERT_EQ(Convert(folder / "rec.dvr", &messages), 0) << messages;
  EXPECT_NE(messages.find("rec.dvr: pictures after 00:28 are missing (the recording runs to 00:59): the file ends "
                          "inside a record (the record at offset " + std::to_string(size) + ")"),
            std::string::npos)
      << messages;
  EXPECT_EQ(ProbePackets(folder / "rec.mkv").size(), 709u);
  // What the file says of its length is where its pictures end, not what the head promised.
  const auto probe = RunCommand(std::string(FFPROBE_PROGRAM) + " -v error -show_entries format=duration -of csv=p=0 " +
                                Quote((folder / "rec.mkv").string()));
  // (The synthetic pictures make FFmpeg complain on other lines.)
  EXPECT_NE(("\n" + probe.output).find("\n28.360000\n"), std::string::npos) << probe.output;
  EXPECT_EQ(CountInMkvinfo(folder / "rec.mkv", "+ Cue point"), 29);  // keys at 0, 1 s, ..., 28 s
}

// Files that are not usable recordings: exit 1, no output, no temporary file, no notice.
TEST(MkvConversion, DamagedShortAndMissingInputsFail) {
  ScratchFolder folder;
  testing::BackupWindowListener window(folder / "DVR_Backup");
  const auto write_bytes = [&](const std::string& name, std::size_t size) {
    std::ofstream(folder / name, std::ios::binary) << std::string(size, '\0');
  };
  WriteRecording(folder / "odd-size.dvr", 0, 351, 288, 0, MakeRecords(2, 1, 0));
  WriteRecording(folder / "zero-size.dvr", FORMAT_TAG_V2, 0, 0, 0, MakeRecords(2, 1, 0));
  WriteRecording(folder / "huge-size.dvr", 0, 4096, 2160, 0, MakeRecords(2, 1, 0));
  write_bytes("short.dvr", 8027);
  write_bytes("empty.dvr", 0);
  {
    // A first record claiming more bytes than a 352 x 288 picture can take, but present in the
    // file: damage before any picture leaves nothing.
    std::vector<TestRecord> records = MakeRecords(3, 1, 0);
    records[0].payload.assign(352 * 288 * 2 + 1, 0);
    WriteRecording(folder / "long-record.dvr", FORMAT_TAG_V2, 352, 288, 80, records);
  }
  std::filesystem::create_directory(folder / "folder.dvr");

  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"missing.dvr", "Warining: Fail to open file!"},    {"empty.dvr", "Warining: Fail to open file!"},
      {"short.dvr", "Warining: Fail to open file!"},      {"odd-size.dvr", "Warining: Fail to open file!"},
      {"zero-size.dvr", "Warining: Fail to open file!"},  {"huge-size.dvr", "Warining: Fail to open file!"},
      {"folder.dvr", "Warining: Fail to open file!"},     {"long-record.dvr", "Warining: Convert MKV Fail!"},
  };
  for (const auto& c : cases) {
    std::string messages;
    EXPECT_EQ(Convert(folder / c.name, &messages, folder / "DVR_Backup"), 1) << c.name;
    EXPECT_EQ(messages.rfind(c.message, 0), 0u) << c.name << ": " << messages;
    EXPECT_NE(messages.find("\nRemuxor: "), std::string::npos) << messages;  // says why
  }
  for (const std::string& name : folder.Files()) EXPECT_EQ(name.find(".mkv"), std::string::npos) << name;
  EXPECT_TRUE(window.Received().empty());
}

TEST(MkvConversion, FailureLeavesAnEarlierMatroskaFileUntouched) {
  ScratchFolder folder;
  std::vector<TestRecord> records = MakeRecords(3, 1, 0);
  records[0].payload.assign(352 * 288 * 2 + 2, 0);
  WriteRecording(folder / "rec.dvr", FORMAT_TAG_V2, 352, 288, 80, records);
  std::ofstream(folder / "rec.mkv") << "an older conversion";
  EXPECT_EQ(Convert(folder / "rec.dvr"), 1);
  std::ifstream kept(folder / "rec.mkv");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "an older conversion");
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"rec.dvr", "rec.mkv"}));
}

TEST(MkvConversion, RecordingNamedLikeItsOutputIsRefused) {
  ScratchFolder folder;
  WriteRecording(folder / "rec.mkv", 0, 352, 288, 80, MakeRecords(3, 1, 0));
  const auto before = std::filesystem::file_size(folder / "rec.mkv");
  std::string messages;
  EXPECT_EQ(Convert(folder / "rec.mkv", &messages), 1);
  EXPECT_NE(messages.find("would replace the recording itself"), std::string::npos) << messages;
  EXPECT_EQ(std::filesystem::file_size(folder / "rec.mkv"), before);
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"rec.mkv"}));
}

TEST(MkvConversion, NoticeGoesOutOnlyOnceTheFileIsInPlace) {
  ScratchFolder folder;
  WriteRecording(folder / "rec.dvr", 0, 352, 288, 1160, MakeRecords(30, 10, 3));
  std::vector<std::string> files_at_notice;
  std::size_t packets_at_notice = 0;
  testing::BackupWindowListener window(folder / "DVR_Backup", testing::BackupWindowListener::Mode::Acknowledge,
                                       [&](const std::vector<std::uint8_t>&) {
                                         files_at_notice = folder.Files();
                                         packets_at_notice = ProbePackets(folder / "rec.mkv").size();
                                       });
  std::string messages;
  ASSERT_EQ(Convert(folder / "rec.dvr", &messages, folder / "DVR_Backup"), 0);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(files_at_notice, (std::vector<std::string>{"DVR_Backup", "rec.dvr", "rec.mkv"}));
  EXPECT_EQ(packets_at_notice, 30u);
  const auto received = window.Received();
  ASSERT_EQ(received.size(), 1u);
  const std::string path = (folder / "rec.dvr").string();
  EXPECT_EQ(received[0], EncodeConversionDoneNotice(path));
}

TEST(MkvConversion, ObjectInterface) {
  ScratchFolder folder;
  WriteRecording(folder / "rec.dvr", FORMAT_TAG_V2, 352, 288, 5000, MakeRecords(12, 4, 5));
  MkvConverter converter((folder / "rec.dvr").string(), (folder / "out.mkv").string());
  EXPECT_FALSE(converter.Convert());  // nothing open yet
  ASSERT_TRUE(converter.OpenInputRecording());
  ASSERT_TRUE(converter.OpenInputRecording());  // a second call starts over
  EXPECT_EQ(converter.frame_buffer_size(), 202752u);
  EXPECT_EQ(converter.duration(), 5000u);
  EXPECT_TRUE(converter.v2_layout());
  ASSERT_TRUE(converter.Convert()) << converter.failure();
  EXPECT_EQ(converter.summary().clusters, 12u);
  EXPECT_EQ(converter.summary().cue_points, 3u);
  EXPECT_EQ(converter.summary().skipped_audio, 2u);
  converter.CloseInputRecording();
  EXPECT_FALSE(converter.v2_layout());
  EXPECT_TRUE(std::filesystem::exists(folder / "out.mkv"));
}

}  // namespace
}  // namespace dvr::converter
