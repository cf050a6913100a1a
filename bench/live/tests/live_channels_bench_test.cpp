// The live channels benchmark as it is run: refused above the channels the decoder registry has
// room for, and labelled with the channels and picture size it really played.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct BenchRun {
  int exitCode = -1;   // as the shell gives it: 128 + the signal after a crash
  std::string output;  // standard output and error
};

BenchRun RunBench(const std::string& arguments) {
  BenchRun run;
  FILE* pipe = ::popen(("'" LIVE_CHANNELS_BENCH "' " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(LiveChannelsBench, MoreChannelsThanTheRegistryHoldsDecodersForAreRefusedWithTheLimit) {
  // Each channel takes three of the 128 slots: 43 would leave an anchor decoder without one.
  const BenchRun run = RunBench("1 43 0.1");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_EQ(run.output,
            "live_channels_bench: 43 channels need 129 decoders (3 per channel: its own and two for the anchors), "
            "the decoder registry holds 128: at most 42 channels\n");
}

TEST(LiveChannelsBench, RatiosNameTheChannelsAndSizeOfTheRun) {
  const BenchRun run = RunBench("1 2 0.2");
  // 2: a target not met, which a loaded machine may give; the labels are what is checked here.
  ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 2) << run.output;
  for (const char* line : {"ratio  live engine CPU, 2 channels of 352x288       vs libavcodec decoding the same streams",
                           "ratio  live engine CPU, 2 channels of 352x288       vs the viewer's decoders alone, 40 ms grid",
                           "ratio  live engine CPU, 2 channels of 352x288       vs the viewer's decoders, thread each",
                           "ratio  resident MB per 352x288 channel              vs 1.2 MB",
                           "ratio  threads per channel                          vs 2 "})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  EXPECT_EQ(run.output.find("CIF"), std::string::npos) << run.output;  // no size the run did not play
}

}  // namespace
