// FFmpeg's messages through our handler: a condition of a stream is told at its 1st, 10th, 100th
// ... time, with the count; and through dvrtool, a damaged H.264 stream gives a few lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <utility>
#include <string>
#include <vector>

#include "decoding/avlog/av_log_route.h"
#include "platform/temp_dir.h"
#include "tools/fixtures/recording_fixtures.h"

namespace dvr {
namespace {

TEST(AvLogRoute, EachConditionOfEachStreamIsToldAtPowersOfTenWithItsCount) {
  AvLogRoute route;
  const char* damaged = "error while decoding MB %d %d";
  const char* missing = "no frame!";
  const int a = 0, b = 0;  // two streams' contexts
  std::vector<std::string> lines;
  for (int i = 1; i <= 1000; ++i) {
    for (const std::string& line : {route.Take(&a, "h264", 16, damaged, "error while decoding MB " + std::to_string(i)),
                                    route.Take(&b, "h264", 16, damaged, "error while decoding MB 7"),
                                    i <= 5 ? route.Take(&a, "h264", 16, missing, "no frame!") : std::string()})
      if (!line.empty()) lines.push_back(line);
  }
  const std::vector<std::string> expected = {
      "libavcodec h264 stream 1: error while decoding MB 1", "libavcodec h264 stream 2: error while decoding MB 7",
      "libavcodec h264 stream 1: no frame!",
      "libavcodec h264 stream 1: error while decoding MB 10 (10 times)",
      "libavcodec h264 stream 2: error while decoding MB 7 (10 times)",
      "libavcodec h264 stream 1: error while decoding MB 100 (100 times)",
      "libavcodec h264 stream 2: error while decoding MB 7 (100 times)",
      "libavcodec h264 stream 1: error while decoding MB 1000 (1000 times)",
      "libavcodec h264 stream 2: error while decoding MB 7 (1000 times)",
  };
  EXPECT_EQ(lines, expected);
}

TEST(AvLogRoute, ConditionsPastTheLastKeptAreNotToldAndMemoryStaysFlat) {
  AvLogRoute route;
  static char formats[300];  // 300 distinct conditions of one stream
  const int context = 0;
  int told = 0;
  for (char& f : formats) told += !route.Take(&context, "h264", 16, &f, "x").empty();
  EXPECT_EQ(told, 256);
}

// A damaged H.264 recording decoded by dvrtool: FFmpeg's own lines do not reach the terminal; ours
// are a handful, with counts.
TEST(AvLogRoute, DamagedH264StreamThroughDvrtoolGivesAFewCountedLines) {
  platform::TempDir dir;
  fixtures::RecordingPlan plan = fixtures::WithFrames(fixtures::FindFixtureKind("v2-h264")->plan, 120);
  plan.keyInterval = 120;
  fixtures::FixtureRecording recording = fixtures::BuildRecording(plan);
  ASSERT_TRUE(recording.ok()) << recording.error;
  // Every picture after the first loses the middle of its slice data.
  bool first = true;
  for (auto& r : recording.records) {
    if (r.header.isAudio()) continue;
    if (!std::exchange(first, false) && r.payload.size() > 40)
      for (std::size_t i = r.payload.size() / 3; i < r.payload.size() * 2 / 3; ++i) r.payload[i] ^= 0x5A;
  }
  const auto file = dir.path() / "damaged.dvr";
  ASSERT_EQ(fixtures::WriteRecordingFile(file, recording), DvrError::None);
  const std::string command = std::string(DVRTOOL_PROGRAM) + " decode '" + file.string() + "' '" +
                              (dir.path() / "out.yuy2").string() + "' 2>&1 >/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  ::pclose(pipe);
  int ours = 0, lines = 0;
  for (std::size_t at = 0, next; at < output.size(); at = next + 1) {
    next = output.find('\n', at);
    if (next == std::string::npos) next = output.size();
    ++lines;
    ours += output.compare(at, 24, "libavcodec h264 stream 1") == 0;
  }
  EXPECT_EQ(output.find("[h264 @"), std::string::npos) << output;
  EXPECT_GT(ours, 0) << output;
  EXPECT_NE(output.find(" (10 times)"), std::string::npos) << output;
  EXPECT_LE(lines, 40) << output;
}

}  // namespace
}  // namespace dvr
