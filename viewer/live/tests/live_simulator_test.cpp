// A live channel against the recorder simulator on loopback: the simulator's stream faults
// (bytes one at a time, coalesced writes, a close in the middle of a record, an absurd length,
// refused connections, a restarted stream time) and its stream switch on the control port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "decoding/compact_video_decoder.h"
#include "decoding/decoder_registry.h"
#include "decoding/tests/reference_decode.h"
#include "recording/dvr_file_reader.h"
#include "recording/dvr_file_writer.h"
#include "tools/fixtures/recording_fixtures.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "viewer/live/live_channel.h"
#include "viewer/live/tests/live_test_support.h"
#include "viewer/protocol/control_connection.h"

namespace dvr {
namespace {

using namespace dvr::testing_live;
namespace fs = std::filesystem;

constexpr int kPictures = 24;

// The recording every simulated camera streams: picture i (1..24) is 100 + i bytes of value i,
// a key frame every 6; after every 6th picture six audio blocks of value 200 + block.
void WriteLiveSource(const fs::path& path, uint32_t tag) {
  const bool v2 = tag == FORMAT_TAG_V2;
  DvrFileWriter w;
  DvrFileHeader head;
  head.width = 352;
  head.height = 288;
  head.tag = tag;
  ASSERT_EQ(w.Create(path, head, DvrFileWriter::CreateMode::Replace), DvrError::None);
  for (int i = 1; i <= kPictures; ++i) {
    DvrRecordHeader h;
    h.v2 = v2;
    const bool key = (i - 1) % 6 == 0;
    h.flags = v2 ? uint8_t(key ? RECORD_VIDEO : RECORD_VIDEO | RECORD_NOT_KEY) : uint8_t(key ? 0 : 0x10);
    h.time = uint32_t(i * 40);
    std::vector<uint8_t> payload(size_t(100 + i), uint8_t(i));
    ASSERT_EQ(w.AppendRecord(h, payload), DvrError::None);
    if (i % 6 == 0) {
      for (int b = 0; b < 6; ++b) {
        DvrRecordHeader a;
        a.v2 = v2;
        a.flags = v2 ? uint8_t(RECORD_AUDIO) : uint8_t(1);
        a.time = h.time;
        ASSERT_EQ(w.AppendRecord(a, std::vector<uint8_t>(512, uint8_t(200 + b))), DvrError::None);
      }
    }
  }
  ASSERT_EQ(w.Finalise(), DvrError::None);
}

class LiveSimulatorTest : public ::testing::Test {
 protected:
  std::unique_ptr<sim::RecorderSimulator> StartSimulator(uint32_t tag, std::optional<sim::FaultPlan> fault = {},
                                                         sim::Pacing pacing = sim::Pacing::Fast) {
    const fs::path live = scratch_ / "live.dvr";
    WriteLiveSource(live, tag);
    sim::SimulatorOptions options;
    options.live = live;
    options.pacing = pacing;
    if (fault) options.faults[sim::SimPort::Stream] = *fault;
    auto s = std::make_unique<sim::RecorderSimulator>(options);
    EXPECT_EQ(s->Start(), SocketStatus::Ok);
    return s;
  }

  LiveChannelSetup Setup(uint16_t port) {
    LiveChannelSetup setup;
    setup.host = "127.0.0.1";
    setup.stream_port = port;
    setup.channel = 1;
    setup.sink = &sink_;
    setup.display = &display_;
    setup.decoders = MarkerDecoders();
    return setup;
  }

  // Plays a single-stream recording through the simulator in a live pane (defined below).
  void PlaySingleStream(const fs::path& live, int width);

  ScratchFolders scratch_;
  CapturingSink sink_;
  LiveDisplayState display_;
};

TEST_F(LiveSimulatorTest, RecordsArriveWholeAndInOrderHoweverTheSimulatorWrites) {
  for (auto fault : {sim::Fault::None, sim::Fault::SplitBytes, sim::Fault::Coalesce, sim::Fault::TimeRestart}) {
    SCOPED_TRACE(sim::FaultName(fault));
    for (uint32_t tag : {0u, uint32_t(FORMAT_TAG_V2)}) {
      SCOPED_TRACE(tag);
      auto simulator = StartSimulator(tag, sim::FaultPlan{fault, 10});
      CapturingSink sink;
      auto setup = Setup(simulator->StreamPort());
      setup.sink = &sink;
      setup.record = true;
      SettableClock clock;  // no pacing waits, no hour change
      clock.SetLocal({2024, 5, 17, 10, 30, 0});
      setup.clock = &clock;
      LiveChannel channel(setup);
      ASSERT_TRUE(channel.Open() && channel.WaitOpen());
      ASSERT_TRUE(sink.WaitFor(60, 20000));
      channel.Stop();
      simulator->Stop();

      // Every picture shown in order: 1..24, again and again.
      auto markers = sink.Markers();
      for (size_t i = 0; i < 60; ++i) ASSERT_EQ(markers[i], i % kPictures + 1) << i;

      // The recording holds the same records, byte for byte, and times that never go back.
      auto files = channel.Recorder()->Files();
      ASSERT_EQ(files.size(), 1u);
      DvrFileReader reader;
      ASSERT_EQ(reader.Open(files[0]), DvrError::None);
      reader.SetPosition(reader.firstRecordOffset());
      int video = 0, audio = 0;
      uint32_t last_time = 0;
      DvrRecordRead r;
      std::vector<uint8_t> payload;
      while (reader.ReadRecord(r, payload) == DvrError::None) {
        if (r.header.isAudio()) {
          ASSERT_EQ(payload, std::vector<uint8_t>(512, uint8_t(200 + audio % 6)));
          ++audio;
          continue;
        }
        const int want = video % kPictures + 1;
        EXPECT_EQ(r.header.type(), RECORD_VIDEO);
        ASSERT_EQ(payload, std::vector<uint8_t>(size_t(100 + want), uint8_t(want))) << video;
        if (video > 0) {
          EXPECT_GT(r.header.time, last_time) << video;
        }
        last_time = r.header.time;
        ++video;
      }
      EXPECT_GE(video, 60);
      EXPECT_EQ(audio % 6, 0);
    }
  }
}

TEST_F(LiveSimulatorTest, PausedConsumerStopsTheReadingAtTwelveRecords) {
  auto simulator = StartSimulator(FORMAT_TAG_V2);
  sink_.Hold(true);
  LiveChannel channel(Setup(simulator->StreamPort()));
  ASSERT_TRUE(channel.Open() && channel.WaitOpen());
  // Not ASSERT: a failure must still let the held picture go, or stopping the channel waits on it.
  EXPECT_TRUE(Eventually([&] { return channel.Queued() == 12; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(channel.Queued(), 12);
  EXPECT_EQ(sink_.Count(), 1u);
  sink_.Hold(false);
  ASSERT_TRUE(sink_.WaitFor(40));
  channel.Stop();
}

TEST_F(LiveSimulatorTest, BrokenStreamsReconnectEveryEightyMillisecondsUntilStopped) {
  for (auto fault : {sim::Fault::CloseMidRecord, sim::Fault::AbsurdLength}) {
    SCOPED_TRACE(sim::FaultName(fault));
    auto simulator = StartSimulator(FORMAT_TAG_V2, sim::FaultPlan{fault, 5});
    CapturingSink sink;
    auto setup = Setup(simulator->StreamPort());
    setup.sink = &sink;
    LiveChannel channel(setup);
    ASSERT_TRUE(channel.Open() && channel.WaitOpen());
    ASSERT_TRUE(Eventually([&] { return channel.ConnectAttempts().size() >= 4; }));
    // The recorder goes away: every connection is refused and the channel keeps trying.
    simulator->Stop();
    const size_t before = channel.ConnectAttempts().size();
    ASSERT_TRUE(Eventually([&] { return channel.ConnectAttempts().size() >= before + 4; })) << [&] {
      std::string all;
      for (auto t : channel.ConnectAttempts()) all += std::to_string(t) + " ";
      return all;
    }();
    channel.Stop();
    auto attempts = channel.ConnectAttempts();
    for (size_t i = 1; i < attempts.size(); ++i) {
      EXPECT_GE(attempts[i] - attempts[i - 1], 78) << i;
      EXPECT_LT(attempts[i] - attempts[i - 1], 1000) << i;
    }
    EXPECT_GE(sink.Count(), 1u);  // pictures came between the breaks
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(channel.ConnectAttempts().size(), attempts.size());
  }
}

// The 28-byte head must arrive within one deadline however the recorder spreads its bytes: a head
// sent a byte at a time too slowly is refused (before, every byte restarted the wait), one sent a
// byte at a time in good time is read whole.
TEST_F(LiveSimulatorTest, TheWholeHeadMustArriveWithinOneDeadline) {
  struct Case {
    int byte_ms;  // between two bytes of the head
    bool opens;
  } cases[] = {{100, false}, {2, true}};
  for (const Case c : cases) {
    SCOPED_TRACE(c.byte_ms);
    auto simulator = StartSimulator(FORMAT_TAG_V2, sim::FaultPlan{sim::Fault::SlowHead, c.byte_ms});
    CapturingSink sink;
    auto setup = Setup(simulator->StreamPort());
    setup.sink = &sink;
    setup.head_timeout_ms = 1000;  // 28 bytes 100 ms apart take 2.8 s
    std::atomic<int> failed{0};
    setup.open_failed = [&](int) { ++failed; };
    LiveChannel channel(setup);
    ASSERT_TRUE(channel.Open());
    EXPECT_EQ(channel.WaitOpen(20000), c.opens);
    if (c.opens) {
      EXPECT_TRUE(sink.WaitFor(5));
    } else {
      EXPECT_TRUE(Eventually([&] { return failed.load() == 1; }));
    }
    channel.Stop();
  }
}

// A recorder that stays connected but stops sending: the pane shows the blank picture with its
// caption and the channel connects again, and again, while the recorder keeps doing it. Records
// that keep coming, for far longer than that time, keep the stream.
TEST_F(LiveSimulatorTest, ASilentStreamIsTakenDownAndConnectedAgain) {
  {
    auto simulator = StartSimulator(FORMAT_TAG_V2, std::nullopt, sim::Pacing::RealTime);  // 40 ms apart
    CapturingSink sink;
    auto setup = Setup(simulator->StreamPort());
    setup.sink = &sink;
    setup.silence_timeout_ms = 600;
    LiveChannel channel(setup);
    ASSERT_TRUE(channel.Open() && channel.WaitOpen());
    ASSERT_TRUE(sink.WaitFor(40, 20000));
    channel.Stop();
    EXPECT_EQ(channel.ConnectAttemptCount(), 1u);
    EXPECT_TRUE(sink.Downs().empty());
  }
  auto simulator = StartSimulator(FORMAT_TAG_V2, sim::FaultPlan{sim::Fault::Stall, 8});
  CapturingSink sink;
  auto setup = Setup(simulator->StreamPort());
  setup.sink = &sink;
  setup.display_name = "Gate";
  setup.silence_timeout_ms = 300;
  LiveChannel channel(setup);
  ASSERT_TRUE(channel.Open() && channel.WaitOpen());
  ASSERT_TRUE(Eventually([&] { return channel.ConnectAttemptCount() >= 3; }, 20000));
  channel.Stop();
  const auto downs = sink.Downs();
  ASSERT_GE(downs.size(), 2u);
  EXPECT_EQ(downs[0], "Gate");
  EXPECT_GE(sink.Count(), 2u);  // pictures came between the silences
}

TEST_F(LiveSimulatorTest, StreamSwitchGoesThroughTheControlConnection) {
  // In real time, so that the switch is not queued behind seconds of stream in the socket buffers.
  auto simulator = StartSimulator(FORMAT_TAG_V2, std::nullopt, sim::Pacing::RealTime);
  struct : ControlEvents {
    std::atomic<bool> accepted{false};
    void OnLoginAccepted(const ConnectionKey&, const LoginContext&, const LoginReply&) override { accepted = true; }
  } events;
  ControlConnection control(events);
  ASSERT_EQ(control.Connect("127.0.0.1", simulator->ControlPort()), SocketStatus::Ok);
  LoginContext login;
  login.site.user = "admin";
  login.site.password = "admin";
  ASSERT_TRUE(control.SendLogin(login));
  ASSERT_TRUE(Eventually([&] { return events.accepted.load(); }));
  auto setup = Setup(simulator->StreamPort());
  setup.send_stream_switch = [&](uint32_t id, bool to_main) { return control.SendStreamSwitch(id, to_main); };
  LiveChannel channel(setup);
  ASSERT_TRUE(channel.Open() && channel.WaitOpen());
  ASSERT_TRUE(sink_.WaitFor(5));
  channel.SwitchStream(true);
  ASSERT_TRUE(Eventually([&] { return channel.MainShown(); })) << [&] {
    std::string all;
    for (auto& l : simulator->LogLines()) all += l + "\n";
    all += "consumed " + std::to_string(channel.RecordsConsumed()) + " shown " + std::to_string(sink_.Count()) +
           " queued " + std::to_string(channel.Queued()) + "\n";
    return all;
  }();
  const size_t at_main = sink_.Count();
  ASSERT_TRUE(sink_.WaitFor(at_main + 10));
  channel.SwitchStream(false);
  ASSERT_TRUE(Eventually([&] { return !channel.MainShown(); }));
  const size_t at_sub = sink_.Count();
  ASSERT_TRUE(sink_.WaitFor(at_sub + 10));
  channel.Stop();
  auto pictures = sink_.Pictures();
  // Main pictures start at a key frame (pictures 1, 7, 13, 19 are key) and are 1920 x 1080.
  size_t first_main = 0;
  while (!pictures[first_main].main_stream) ++first_main;
  EXPECT_EQ((pictures[first_main].marker - 1) % 6, 0);
  EXPECT_EQ(pictures[first_main].width, 1920);
  size_t back = first_main;
  while (pictures[back].main_stream) ++back;
  EXPECT_EQ((pictures[back].marker - 1) % 6, 0);
  EXPECT_EQ(pictures[back].width, 352);
  EXPECT_GT(simulator->ControlMessages(60), 0);
  EXPECT_GT(simulator->ControlMessages(61), 0);
}

// Keeps every picture whole.
class PictureSink final : public PaneSink {
 public:
  void Present(int, const PanePicture& p) override {
    std::lock_guard lock(mutex_);
    pictures_.emplace_back(p.yuy2, p.yuy2 + 2 * static_cast<size_t>(p.width) * p.height);
    widths_.push_back(p.width);
  }
  void ChannelStopped(int) override {}
  std::vector<std::vector<uint8_t>> Pictures() {
    std::lock_guard lock(mutex_);
    return pictures_;
  }
  std::vector<int> Widths() {
    std::lock_guard lock(mutex_);
    return widths_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> pictures_;
  std::vector<int> widths_;
};

// A single-stream recorder (MPEG-4 Part 2 with its stream headers in band) plays in a live pane
// through the viewer's own decoders: the codec library's decoder. The recordings: libavcodec's
// pictures (tag 0) and the codec library's own encoder's (`dvrtool encode`, tag 7).
void LiveSimulatorTest::PlaySingleStream(const fs::path& live, int width) {
  InitVideoDecoding();
  sim::SimulatorOptions options;
  options.live = live;
  options.pacing = sim::Pacing::Fast;
  sim::RecorderSimulator simulator(options);
  ASSERT_EQ(simulator.Start(), SocketStatus::Ok);

  // What libavcodec makes of the recording's pictures.
  std::vector<std::vector<uint8_t>> payloads;
  DvrFileReader reader;
  ASSERT_EQ(reader.Open(live), DvrError::None);
  DvrRecordRead rec;
  std::vector<uint8_t> payload;
  while (reader.ReadRecord(rec, payload) == DvrError::None)
    if (!rec.header.isAudio()) payloads.push_back(payload);
  const auto reference = testing_support::ReferenceDecode(AV_CODEC_ID_MPEG4, payloads);
  ASSERT_EQ(reference.size(), payloads.size());

  PictureSink sink;
  auto setup = Setup(simulator.StreamPort());
  setup.sink = &sink;
  setup.decoders = {};  // the viewer's
  std::vector<std::string> reports;
  std::mutex reportMutex;
  setup.report = [&](int, const ChannelNotice& n) {
    std::lock_guard lock(reportMutex);
    reports.push_back(n.text);
  };
  LiveChannel channel(setup);
  SCOPED_TRACE(live.filename().string());
  ASSERT_TRUE(channel.Open());
  ASSERT_TRUE(Eventually([&] { return sink.Pictures().size() >= 30; }, 20000)) << sink.Pictures().size();
  channel.Stop();
  {
    std::lock_guard lock(reportMutex);
    EXPECT_TRUE(reports.empty()) << reports.front();
  }
  // Every picture shown is one of the recording's pictures (the time overlay aside).
  const auto shown = sink.Pictures();
  for (int w : sink.Widths()) EXPECT_EQ(w, width);
  for (size_t i = 0; i < shown.size(); ++i) {
    double best = 0;
    for (const auto& r : reference) best = std::max(best, testing_support::PsnrDb(shown[i], r));
    EXPECT_GE(best, 30.0) << "picture " << i;
  }
}

// A compact recorder (tag 4321) plays in a live pane through the compact decoder (registry type 2).
TEST_F(LiveSimulatorTest, CompactChannelPlaysThroughTheCompactDecoder) {
  InitVideoDecoding();
  const fs::path live = scratch_ / "compact.dvr";
  ASSERT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind("compact"), live, 24), "");
  sim::SimulatorOptions options;
  options.live = live;
  options.pacing = sim::Pacing::Fast;
  sim::RecorderSimulator simulator(options);
  ASSERT_EQ(simulator.Start(), SocketStatus::Ok);

  // The recording's pictures as the compact decoder makes them, in order.
  std::vector<std::vector<uint8_t>> reference;
  {
    CompactDecoder decoder(352, 288);
    ASSERT_TRUE(decoder.Open());
    DvrFileReader reader;
    ASSERT_EQ(reader.Open(live), DvrError::None);
    DvrRecordRead rec;
    std::vector<uint8_t> payload;
    while (reader.ReadRecord(rec, payload) == DvrError::None) {
      if (rec.header.isAudio()) continue;
      reference.emplace_back(2 * 352 * 288);
      ASSERT_EQ(decoder.Decode(payload, reference.back().data()).status, 0);
    }
  }
  ASSERT_FALSE(reference.empty());

  PictureSink sink;
  auto setup = Setup(simulator.StreamPort());
  setup.sink = &sink;
  setup.decoders = {};  // the viewer's
  std::vector<std::string> reports;
  std::mutex reportMutex;
  setup.report = [&](int, const ChannelNotice& n) {
    std::lock_guard lock(reportMutex);
    reports.push_back(n.text);
  };
  LiveChannel channel(setup);
  ASSERT_TRUE(channel.Open());
  ASSERT_TRUE(Eventually([&] { return sink.Pictures().size() >= 30; }, 20000)) << sink.Pictures().size();
  channel.Stop();
  {
    std::lock_guard lock(reportMutex);
    EXPECT_TRUE(reports.empty()) << reports.front();
  }
  // Every picture shown is one of the recording's pictures (the time overlay aside).
  const auto shown = sink.Pictures();
  for (int w : sink.Widths()) EXPECT_EQ(w, 352);
  for (size_t i = 0; i < shown.size(); ++i) {
    double best = 0;
    for (const auto& r : reference) best = std::max(best, testing_support::PsnrDb(shown[i], r));
    EXPECT_GE(best, 30.0) << "picture " << i;
  }
}

TEST_F(LiveSimulatorTest, SingleStreamChannelPlaysThroughTheCodecLibrary) {
  const fs::path live = scratch_ / "single.dvr";
  ASSERT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind("v1-mpeg4"), live, 24), "");
  PlaySingleStream(live, 352);
}

TEST_F(LiveSimulatorTest, RecordingOfTheLibrarysOwnEncoderPlaysInTheLivePane) {
  const fs::path live = scratch_ / "encoded.dvr";
  const std::string command = std::string(DVRTOOL_PATH) + " encode '" + live.string() +
                              "' --size 320x240 --frames 24 --q 3 --tag 7 >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  PlaySingleStream(live, 320);
}

}  // namespace
}  // namespace dvr
