// A live channel on real recorder streams: pictures encoded at run time, decoded by the viewer's
// decoders, switched between sub and main stream, recorded and read back by dvrtool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decoding/decoder_registry.h"
#include "decoding/tests/reference_decode.h"
#include "tools/fixtures/recording_fixtures.h"
#include "viewer/live/live_channel.h"
#include "viewer/live/tests/live_test_support.h"

namespace dvr {
namespace {

using namespace dvr::testing_live;
namespace fs = std::filesystem;

// Records on the live stream: six audio records of a file are one live record.
size_t LiveRecords(const fixtures::FixtureRecording& rec) {
  size_t audio = 0;
  for (const auto& r : rec.records) audio += r.header.isAudio();
  return rec.records.size() - audio + audio / 6;
}

std::vector<std::string> RunLines(const std::string& command) {
  std::vector<std::string> lines;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return lines;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, pipe.get())) lines.emplace_back(buf);
  return lines;
}

// A channel on a scripted stream, with the viewer's decoders and a sink that keeps what it shows.
struct ScriptedChannel {
  SettableClock clock;
  CapturingSink sink;
  LiveDisplayState display;
  ScriptedStream stream;
  LiveChannelSetup Setup() {
    LiveChannelSetup setup;
    setup.sink = &sink;
    setup.display = &display;
    setup.clock = &clock;
    setup.connect = stream.Connector();
    return setup;
  }
};

class LiveStreamTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { InitVideoDecoding(); }
  ScratchFolders scratch_;
};

TEST_P(LiveStreamTest, SwitchesStreamsAtKeyFramesAndRecordsOnlyTheSubStream) {
  const fixtures::FixtureKind* kind = fixtures::FindFixtureKind(GetParam());
  ASSERT_NE(kind, nullptr);
  fixtures::FixtureRecording rec = fixtures::BuildRecording(kind->plan);
  ASSERT_TRUE(rec.ok()) << rec.error;
  const std::vector<uint8_t> bytes = fixtures::StreamBytes(rec, true);

  ScriptedChannel bench;
  bench.clock.SetLocal({2024, 5, 17, 10, 30, 0});
  auto& sink = bench.sink;
  auto& stream = bench.stream;
  LiveChannelSetup setup = bench.Setup();
  setup.host = "127.0.0.1";
  setup.channel = 2;
  setup.record = true;
  std::vector<std::string> reports;
  setup.report = [&](int, const ChannelNotice& n) { reports.push_back(n.text); };
  LiveChannel channel(setup);

  stream.Push({bytes.begin(), bytes.begin() + kDvrFileHeaderSize});
  ASSERT_TRUE(channel.Open() && channel.WaitOpen());
  EXPECT_TRUE(reports.empty()) << reports.front();
  // Ask for the main stream before the first records arrive: the first sub picture still shows,
  // the main stream takes over at its first key frame.
  channel.SwitchStream(true);
  stream.Push({bytes.begin() + kDvrFileHeaderSize, bytes.end()});
  stream.Push({RECORD_SUB_VIDEO});
  ASSERT_TRUE(Eventually([&] { return channel.RecordsConsumed() == LiveRecords(rec); }, 20000))
      << channel.RecordsConsumed();
  // At most the first sub picture (an H.264 decoder gives its first picture one record late),
  // then main-stream pictures only.
  const int sub_w = int(rec.head.width), main_w = kind->plan.mainWidth;
  auto pictures = sink.Pictures();
  size_t subs = 0;
  while (subs < pictures.size() && !pictures[subs].main_stream) {
    EXPECT_EQ(pictures[subs].width, sub_w);
    ++subs;
  }
  EXPECT_LE(subs, 1u);
  EXPECT_GE(pictures.size() - subs, size_t(kind->plan.mainFrames - 1));
  for (size_t i = subs; i < pictures.size(); ++i) {
    EXPECT_EQ(pictures[i].width, main_w);
    EXPECT_EQ(pictures[i].height, kind->plan.mainHeight);
    EXPECT_TRUE(pictures[i].main_stream);
  }
  channel.Stop();

  // The recording: sub-stream video stored as type 0 and audio in 512-byte blocks only.
  auto files = channel.Recorder()->Files();
  ASSERT_EQ(files.size(), 1u);
  auto lines = RunLines(std::string(DVRTOOL_PATH) + " info '" + files[0].string() + "'");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("\"finalised\":1"), std::string::npos) << lines[0];
  int video = 0, audio = 0;
  long last_video_time = -1;
  const auto time_of = [](const std::string& l) { return std::stol(l.substr(l.find("\"time\":") + 7)); };
  for (const auto& l : lines) {
    if (l.find("\"offset\"") == std::string::npos) continue;
    if (l.find("\"type\":0") != std::string::npos) {
      ++video;
      last_video_time = time_of(l);
    }
    if (l.find("\"type\":1") != std::string::npos) {
      ++audio;
      EXPECT_NE(l.find("\"length\":512"), std::string::npos) << l;
      // Sound in step with the pictures it came between (same unit, same base).
      EXPECT_GE(time_of(l), last_video_time) << l;
      EXPECT_LE(time_of(l), last_video_time + kind->plan.frameIntervalMs) << l;
    }
    EXPECT_EQ(l.find("\"type\":2"), std::string::npos) << l;
  }
  EXPECT_EQ(video, kind->plan.frames);
  EXPECT_EQ(audio, kind->plan.frames / kind->plan.audioEvery * 6);
  // Its sound decodes whole: 1,024 samples of 16 bits per 512-byte block.
  const fs::path pcm = files[0].parent_path() / "sound.pcm";
  EXPECT_EQ(std::system((std::string(DVRTOOL_PATH) + " audio '" + files[0].string() + "' '" + pcm.string() + "'").c_str()),
            0);
  EXPECT_EQ(fs::file_size(pcm), uintmax_t(audio) * 1024 * 2);
}

TEST_P(LiveStreamTest, SwitchBackBeforeTheMainStreamShowsKeepsTheSubStream) {
  const fixtures::FixtureKind* kind = fixtures::FindFixtureKind(GetParam());
  fixtures::RecordingPlan plan = kind->plan;
  plan.frames = 14;
  plan.mainFrames = 2;
  fixtures::FixtureRecording rec = fixtures::BuildRecording(plan);
  ASSERT_TRUE(rec.ok()) << rec.error;
  const std::vector<uint8_t> bytes = fixtures::StreamBytes(rec, true);
  ScriptedChannel bench;
  auto& sink = bench.sink;
  auto& stream = bench.stream;
  LiveChannel channel(bench.Setup());
  stream.Push({bytes.begin(), bytes.begin() + kDvrFileHeaderSize});
  ASSERT_TRUE(channel.Open() && channel.WaitOpen());
  channel.SwitchStream(true);
  channel.SwitchStream(false);  // back before the main stream ever showed
  stream.Push({bytes.begin() + kDvrFileHeaderSize, bytes.end()});
  stream.Push({RECORD_SUB_VIDEO});
  ASSERT_TRUE(Eventually([&] { return channel.RecordsConsumed() == LiveRecords(rec); }, 20000));
  EXPECT_GE(sink.Count(), size_t(plan.frames - 1));
  for (const auto& p : sink.Pictures()) EXPECT_FALSE(p.main_stream);
  channel.Stop();
}

INSTANTIATE_TEST_SUITE_P(Streams, LiveStreamTest, ::testing::Values("v2-h264-dual", "v2-mpeg4-432x240-dual"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace dvr

namespace dvr {
namespace {

// The texts of the conditions a channel reports (not their clearing), from any thread.
class ReportedTexts {
 public:
  std::function<void(int, const ChannelNotice&)> Collector() {
    return [this](int, const ChannelNotice& n) {
      std::lock_guard lock(mutex_);
      if (!n.cleared) texts_.push_back(n.text);
    };
  }
  std::vector<std::string> Texts() {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

// The registry's decoders write nothing for a payload that holds no picture: the channel must
// not take the frame as a picture then (it would show a blank frame with a time).
TEST(LiveDecoders, ARegistryDecoderTellsAPictureOnlyWhenOneWasDecoded) {
  InitVideoDecoding();
  const fixtures::FixtureKind* kind = fixtures::FindFixtureKind("v2-mpeg4-432x240-dual");
  ASSERT_NE(kind, nullptr);
  fixtures::FixtureRecording rec = fixtures::BuildRecording(kind->plan);
  ASSERT_TRUE(rec.ok()) << rec.error;
  const LiveDecoderChoice choice = ChooseLiveDecoders(rec.head);
  ASSERT_FALSE(choice.h264_mode);
  auto decoder = ViewerLiveDecoders()(choice.sub);
  ASSERT_TRUE(decoder);
  std::vector<uint8_t> frame(size_t(choice.sub.width) * choice.sub.height * 2, 0);
  const std::vector<uint8_t> noise(64, 0);
  EXPECT_FALSE(decoder->Decode(noise, frame.data()).picture);
  EXPECT_FALSE(decoder->Decode({}, frame.data()).picture);
  const fixtures::FixtureRecord* key = nullptr;
  for (const auto& r : rec.records)
    if (r.header.type() == RECORD_SUB_VIDEO && r.header.isKey()) {
      key = &r;
      break;
    }
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(decoder->Decode(key->payload, frame.data()).picture);
}

// H.264 streams of layouts no pane shows (High 4:2:2, High 10, High 4:4:4): no picture reaches the
// pane (never a blank frame with a time), and the channel says once what was refused.
TEST(LiveDecoders, H264LayoutsThatDoNotConvertAreRefusedOnce) {
  InitVideoDecoding();
  for (const auto layout : fixtures::kUnshownH264Layouts) {
    // The channel shows the sub stream; a small main stream beside it is not decoded.
    fixtures::RecordingPlan plan = fixtures::H264LayoutPlan(layout, 352, 288);
    plan.mainStream = true;
    plan.mainWidth = 176;
    plan.mainHeight = 144;
    plan.mainFrames = 1;
    const fixtures::FixtureRecording rec = fixtures::BuildRecording(plan);
    ASSERT_TRUE(rec.ok()) << rec.error;
    const std::vector<uint8_t> bytes = fixtures::StreamBytes(rec, true);
    ScriptedChannel bench;
    LiveChannelSetup setup = bench.Setup();
    setup.host = "127.0.0.1";
    ReportedTexts reports;
    setup.report = reports.Collector();
    LiveChannel channel(setup);
    bench.stream.Push(bytes);
    ASSERT_TRUE(channel.Open() && channel.WaitOpen());
    ASSERT_TRUE(Eventually([&] { return channel.RecordsConsumed() == LiveRecords(rec); }, 20000))
        << channel.RecordsConsumed();
    channel.Stop();
    EXPECT_TRUE(bench.sink.Pictures().empty()) << int(layout);
    EXPECT_EQ(reports.Texts(), std::vector<std::string>{"pictures refused for a 10-bit or 4:2:2 H.264 profile"})
        << int(layout);
  }
}

// Single-stream channels whose MPEG-4 the codec library refuses: the channel names what was
// refused, once per stream head; no refused picture reaches the pane. B-pictures are refused while
// the stream's other pictures show.
TEST(LiveDecoders, RefusedMpeg4StreamsAreNamedOnce) {
  InitVideoDecoding();
  const struct {
    const char* kind;
    const char* named;
    bool pictures;
  } cases[] = {
      {"v1-mpeg4-qpel", "pictures refused for quarter-pel motion", false},
      {"v1-mpeg4-interlaced", "pictures refused for interlace", false},
      {"v1-mpeg4-mpeg-quant", "pictures refused for MPEG quantisation", false},
      {"v1-mpeg4-partitioned", "pictures refused for data partitioning", false},
      {"v1-mpeg4-no-layer-header", "pictures refused for no stream header before the first picture", false},
      {"v1-mpeg4-bframes", "pictures refused for B-pictures", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const fixtures::FixtureRecording rec = fixtures::BuildRecording(fixtures::FindFixtureKind(c.kind)->plan);
    ASSERT_TRUE(rec.ok()) << rec.error;
    ScriptedChannel bench;
    LiveChannelSetup setup = bench.Setup();
    ReportedTexts reports;
    setup.report = reports.Collector();
    LiveChannel channel(setup);
    bench.stream.Push(fixtures::StreamBytes(rec, true));
    ASSERT_TRUE(channel.Open() && channel.WaitOpen());
    ASSERT_TRUE(Eventually([&] { return channel.RecordsConsumed() == LiveRecords(rec); }, 20000))
        << channel.RecordsConsumed();
    channel.Stop();
    EXPECT_EQ(bench.sink.Pictures().empty(), !c.pictures);
    EXPECT_EQ(reports.Texts(), std::vector<std::string>{c.named});
  }
}

// A two-stream channel whose sub stream holds B-pictures (H.264 main profile; MPEG-4 behind its own
// layer header, through XviD). When the recorder stops sending, the pictures the decoder still
// holds back show after the queued ones and before the pane turns blank; the decoder, kept for
// the reconnect, then shows the next connection's stream whole, from its first picture on, and
// nothing of the old one.
TEST(LiveBPictureStreams, HeldBackPicturesShowBeforeTheBlankPictureAndNotAfterTheReconnect) {
  InitVideoDecoding();
  const struct {
    const char* kind;
    AVCodecID codec;
  } cases[] = {{"v2-h264-bframes", AV_CODEC_ID_H264}, {"v2-mpeg4-bframes", AV_CODEC_ID_MPEG4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    fixtures::RecordingPlan plan = fixtures::FindFixtureKind(c.kind)->plan;
    plan.mainStream = true;  // the live shape: the pictures above are the sub stream (type 2)
    plan.mainFrames = 1;
    plan.mainWidth = 352;
    plan.mainHeight = 288;
    const fixtures::FixtureRecording rec = fixtures::BuildRecording(plan);
    ASSERT_TRUE(rec.ok()) << rec.error;
    std::vector<std::vector<uint8_t>> payloads;
    for (const auto& r : rec.records)
      if (r.header.type() == RECORD_SUB_VIDEO) payloads.push_back(r.payload);
    const auto reference = testing_support::ReferenceDecode(c.codec, payloads);
    ASSERT_EQ(reference.size(), size_t(plan.frames));
    const std::vector<uint8_t> bytes = fixtures::StreamBytes(rec, true);
    ScriptedChannel bench;
    auto& sink = bench.sink;
    auto& stream = bench.stream;
    sink.KeepWhole();
    LiveChannel channel(bench.Setup());
    for (int connection = 0; connection < 2; ++connection) {
      stream.Push(bytes);
      stream.Push({RECORD_SUB_VIDEO});  // lets the last record go
      stream.Close();
    }
    ASSERT_TRUE(channel.Open());
    ASSERT_TRUE(Eventually([&] { return sink.DownsAt().size() == 2; }, 20000));
    channel.Stop();
    EXPECT_EQ(sink.DownsAt(), (std::vector<size_t>{reference.size(), 2 * reference.size()}));
    // Each connection's pictures are the stream's, in order (the time burnt in aside).
    const auto shown = sink.WholePictures();
    ASSERT_EQ(shown.size(), 2 * reference.size());
    const auto middle = shown.begin() + std::ptrdiff_t(reference.size());
    EXPECT_EQ(testing_support::MismatchInOrder({shown.begin(), middle}, reference), "");
    EXPECT_EQ(testing_support::MismatchInOrder({middle, shown.end()}, reference), "") << "after the reconnect";
  }
}

}  // namespace
}  // namespace dvr
