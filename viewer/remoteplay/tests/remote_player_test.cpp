// A remote file player against the recorder simulator on loopback: the request it sends, the
// pictures and the single end of each stream, CIF requests and their pacing, a stop while the
// recorder stalls, and copies of the playback read back by dvrtool.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "decoding/decoder_registry.h"
#include "decoding/tests/reference_decode.h"
#include "recording/recording_names.h"
#include "tools/fixtures/recording_fixtures.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "viewer/live/tests/live_test_support.h"
#include "decoding/audio/sound_output.h"
#include "viewer/remoteplay/remote_file_player.h"

namespace dvr {
namespace {

using namespace dvr::testing_live;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 30;  // 1.2 s of pictures at 40 ms
const CalendarTime kStart{2024, 5, 17, 10, 30, 0};
constexpr uint32_t kStartSecond = 10 * 3600 + 30 * 60;

std::vector<std::string> RunLines(const std::string& command) {
  std::vector<std::string> lines;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return lines;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, pipe.get())) {
    std::string line(buf);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Ends told by a player, with their generations.
class EndLog {
 public:
  void Add(uint64_t generation) {
    std::lock_guard lock(mutex_);
    ends_.push_back(generation);
    cv_.notify_all();
  }
  bool WaitFor(size_t n, int ms = 10000) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ends_.size() >= n; });
  }
  std::vector<uint64_t> Ends() {
    std::lock_guard lock(mutex_);
    return ends_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<uint64_t> ends_;
};

class RemotePlayerTest : public ::testing::Test {
 protected:
  // The recording of `camera` at 10:30:00 on 24-05-17, in the simulator's store.
  std::string StoreRecording(const fixtures::RecordingPlan& plan, int camera = 1) {
    const std::string path = RecorderFilePath('C', kStart, camera);
    char folder[16], name[32];
    std::snprintf(folder, sizeof folder, "camera %02d", camera);
    std::snprintf(name, sizeof name, "24-05-17-10-30-00-%02d.dvr", camera);
    const fs::path local = scratch_ / "store" / "C" / "dvr_media" / "video" / "24-05-17" / folder / name;
    fs::create_directories(local.parent_path());
    const auto rec = fixtures::BuildRecording(plan);
    EXPECT_TRUE(rec.ok()) << rec.error;
    EXPECT_EQ(fixtures::WriteRecordingFile(local, rec), DvrError::None);
    return path;
  }
  static fixtures::RecordingPlan Plan(int frames = kFrames) {
    fixtures::RecordingPlan plan;
    plan.tag = FORMAT_TAG_V2;
    plan.codec = fixtures::VideoCodec::H264;
    plan.width = 352;
    plan.height = 192;
    plan.frames = frames;
    plan.keyInterval = 6;
    plan.audioEvery = 6;
    plan.start = PackedDateTime{24, 5, 17, 10, 30, 0};
    return plan;
  }

  void StartSimulator(std::optional<sim::FaultPlan> fault = {}) {
    sim::SimulatorOptions options;
    options.store = scratch_ / "store";
    if (fault) options.faults[sim::SimPort::File] = *fault;
    sim_ = std::make_unique<sim::RecorderSimulator>(options);
    ASSERT_EQ(sim_->Start(), SocketStatus::Ok);
  }

  std::unique_ptr<RemoteFilePlayer> MakePlayer(uint16_t port = 0, StreamConnector connect = {}) {
    RemotePlayerSetup setup;
    setup.pane = 3;
    setup.camera = 0;
    setup.host = "127.0.0.1";
    setup.file_port = port ? port : sim_ ? sim_->FilePort() : 9002;
    setup.connect = std::move(connect);
    setup.caption = "Remote File : Gate";
    setup.record_disk = 'E';
    setup.sink = &sink_;
    setup.display = &display_;
    setup.sound = sound_;
    setup.decoders = [this](const LiveDecoderPlan& plan) -> std::unique_ptr<VideoDecoder> {
      {
        std::lock_guard lock(plans_mutex_);
        plans_.push_back(plan);
      }
      if (viewer_decoders_) return ViewerLiveDecoders()(plan);
      return std::make_unique<MarkerDecoder>(plan);
    };
    setup.ended = [this](int pane, int camera, uint64_t generation) {
      EXPECT_EQ(pane, 3);
      EXPECT_EQ(camera, 0);
      ends_.Add(generation);
    };
    setup.report = [this](int, const std::string& message) {
      std::lock_guard lock(plans_mutex_);
      reports_.push_back(message);
    };
    return std::make_unique<RemoteFilePlayer>(setup);
  }

  std::vector<LiveDecoderPlan> Plans() {
    std::lock_guard lock(plans_mutex_);
    return plans_;
  }
  std::vector<std::string> Reports() {
    std::lock_guard lock(plans_mutex_);
    return reports_;
  }

  ScratchFolders scratch_;
  bool viewer_decoders_ = false;  // the viewer's own decoders instead of marker painters
  SoundOutput* sound_ = nullptr;
  CapturingSink sink_;
  LiveDisplayState display_;
  EndLog ends_;
  std::mutex plans_mutex_;
  std::vector<LiveDecoderPlan> plans_;
  std::vector<std::string> reports_;
  std::unique_ptr<sim::RecorderSimulator> sim_;
};

// The right path and offset go out, every picture is shown in the pane with the caption's
// player, H.264 at sub-stream size decodes with H.264, and the end is told once, after the last
// picture, with the playback's generation. Bytes one at a time or coalesced change nothing.
TEST_F(RemotePlayerTest, PlaysARecordingToItsEndAndTellsTheEndOnce) {
  const std::string path = StoreRecording(Plan());
  for (sim::Fault fault : {sim::Fault::None, sim::Fault::SplitBytes, sim::Fault::Coalesce}) {
    SCOPED_TRACE(sim::FaultName(fault));
    StartSimulator(sim::FaultPlan{fault, 0});
    const size_t shownBefore = sink_.Count();
    const size_t endsBefore = ends_.Ends().size();
    auto player = MakePlayer();
    const uint64_t generation = player->Restart(path, 0, kStartSecond, false);
    ASSERT_NE(generation, 0u);
    EXPECT_EQ(player->State(), RemoteFilePlayer::kPlaying);
    ASSERT_TRUE(ends_.WaitFor(endsBefore + 1));
    EXPECT_EQ(sink_.Count() - shownBefore, size_t(kFrames));
    EXPECT_EQ(player->PicturesShown(), uint64_t(kFrames));
    // The last picture is at 1,160 ms: second 1 of the recording.
    EXPECT_EQ(player->ShownSecond(), kStartSecond + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ends_.Ends().size(), endsBefore + 1);
    EXPECT_EQ(ends_.Ends().back(), generation);
    EXPECT_EQ(player->State(), RemoteFilePlayer::kPlaying);  // ended, not stopped

    const auto requests = sim_->FileRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, path);
    EXPECT_EQ(requests[0].offsetSeconds, 0u);
    EXPECT_EQ(requests[0].kind, RemoteFileRequest::kKindNormal);
    ASSERT_FALSE(Plans().empty());
    EXPECT_EQ(Plans().back(), (LiveDecoderPlan{VideoCodec::kH264, 352, 192}));
    player.reset();
    EXPECT_EQ(sink_.Stopped().back(), 3);
    sim_.reset();
  }
}

// A recording with B-pictures through the viewer's own decoders: the pictures the decoder holds
// back show after the last record, paced like the rest, and before the end is told; the decoder,
// kept for the next playback of the recording, shows that one whole from its first picture on and
// nothing of the old one.
TEST_F(RemotePlayerTest, HeldBackPicturesShowBeforeTheEndAndNoneInTheNextPlayback) {
  InitVideoDecoding();
  viewer_decoders_ = true;
  sink_.KeepWhole();
  fixtures::RecordingPlan plan = fixtures::FindFixtureKind("v2-h264-bframes")->plan;
  plan.frames = 8;
  const std::string path = StoreRecording(plan);
  std::vector<std::vector<uint8_t>> payloads;
  for (const auto& r : fixtures::BuildRecording(plan).records)
    if (r.header.type() == RECORD_VIDEO) payloads.push_back(r.payload);
  const auto reference = testing_support::ReferenceDecode(AV_CODEC_ID_H264, payloads);
  ASSERT_EQ(reference.size(), size_t(plan.frames));
  StartSimulator();
  auto player = MakePlayer();
  for (size_t playback = 1; playback <= 2; ++playback) {
    SCOPED_TRACE(playback);
    ASSERT_NE(player->Restart(path, 0, kStartSecond, false), 0u);
    ASSERT_TRUE(ends_.WaitFor(playback));
    EXPECT_EQ(player->PicturesShown(), playback * reference.size());
    // Every record waits 40 ms; the pictures held back wait too.
    EXPECT_GT(player->PacedMs(), int64_t(playback * 40 * reference.size()));
  }
  ASSERT_EQ(Plans().size(), 1u) << "the decoder is kept for the second playback";
  const auto shown = sink_.WholePictures();
  ASSERT_EQ(shown.size(), 2 * reference.size());
  const auto middle = shown.begin() + std::ptrdiff_t(reference.size());
  EXPECT_EQ(testing_support::MismatchInOrder({shown.begin(), middle}, reference), "");
  EXPECT_EQ(testing_support::MismatchInOrder({middle, shown.end()}, reference), "") << "the second playback";
}

// H.264 recordings of layouts no pane shows (High 4:2:2, High 10, High 4:4:4) through the viewer's
// own decoders: no picture is shown, and the player says once what was refused.
TEST_F(RemotePlayerTest, H264LayoutsThatDoNotConvertAreRefusedOnce) {
  InitVideoDecoding();
  viewer_decoders_ = true;
  StartSimulator();
  for (const auto layout : fixtures::kUnshownH264Layouts) {
    SCOPED_TRACE(int(layout));
    fixtures::RecordingPlan plan = fixtures::H264LayoutPlan(layout, 352, 288);
    plan.start = Plan().start;
    const std::string path = StoreRecording(plan);
    {
      std::lock_guard lock(plans_mutex_);
      reports_.clear();
    }
    auto player = MakePlayer();
    const size_t ended = ends_.Ends().size();
    ASSERT_NE(player->Restart(path, 0, kStartSecond, false), 0u);
    ASSERT_TRUE(ends_.WaitFor(ended + 1));
    EXPECT_EQ(player->PicturesShown(), 0u);
    const auto reports = Reports();
    EXPECT_EQ(reports, std::vector<std::string>{"pictures refused for a 10-bit or 4:2:2 H.264 profile"});
  }
}

// A restart asks for the new offset; only the latest playback's end is told, once per stream end.
TEST_F(RemotePlayerTest, EachStreamEndIsToldOnceForTheLatestPlayback) {
  const std::string path = StoreRecording(Plan());
  StartSimulator();
  auto player = MakePlayer();
  const uint64_t first = player->Restart(path, 0, kStartSecond, false);
  const uint64_t second = player->Restart(path, 1, kStartSecond, false);
  ASSERT_TRUE(ends_.WaitFor(1));
  EXPECT_EQ(player->ShownSecond(), kStartSecond + 1);
  const uint64_t third = player->Restart(path, 0, kStartSecond, false);
  // The new playback stands where it was asked to begin until its first picture.
  EXPECT_FALSE(player->ShownSecond().has_value());
  EXPECT_EQ(player->RequestedSecond(), kStartSecond);
  ASSERT_TRUE(ends_.WaitFor(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ends_.Ends(), (std::vector<uint64_t>{second, third}));
  EXPECT_LT(first, second);
  // Each request comes on a connection of its own, which the simulator reads on a thread of its
  // own: the first playback's may be logged after the second's. The third is asked only after the
  // second ended.
  const auto requests = sim_->FileRequests();
  const auto askedOne = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.offsetSeconds == 1u; });
  ASSERT_NE(askedOne, requests.end());
  EXPECT_TRUE(std::any_of(askedOne + 1, requests.end(), [](const auto& r) { return r.offsetSeconds == 0u; }));
  EXPECT_EQ(requests.back().offsetSeconds, 0u);
  // The decoder chosen for the first playback served the restarts of the same size and tag.
  EXPECT_EQ(Plans(), (std::vector<LiveDecoderPlan>{{VideoCodec::kH264, 352, 192}}));

  // Another size and tag: a decoder of its own, chosen by its pictures (MPEG-4 under tag 0).
  fixtures::RecordingPlan other = Plan(6);
  other.tag = 0;
  other.codec = fixtures::VideoCodec::Mpeg4Part2;
  other.width = 176;
  other.height = 144;
  const std::string otherPath = StoreRecording(other, 2);
  const uint64_t fourth = player->Restart(otherPath, 0, kStartSecond, false);
  ASSERT_TRUE(ends_.WaitFor(3));
  EXPECT_EQ(ends_.Ends().back(), fourth);
  EXPECT_EQ(Plans(), (std::vector<LiveDecoderPlan>{{VideoCodec::kH264, 352, 192}, {VideoCodec::kCodecLib, 176, 144}}));
}

// CIF mode asks for kind 2, and every picture waits 80 ms whatever the record times say.
TEST_F(RemotePlayerTest, CifModeAsksForKind2AndPacesAt80Ms) {
  const std::string path = StoreRecording(Plan(12));
  StartSimulator();
  auto player = MakePlayer();
  const auto began = Clock::now();
  player->Restart(path, 0, kStartSecond, true);
  ASSERT_TRUE(ends_.WaitFor(1));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
  EXPECT_EQ(player->PacedMs(), 12 * 80);
  EXPECT_GE(took, 12 * 80 - 40);
  const auto requests = sim_->FileRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, RemoteFileRequest::kKindCif);
}

// The recorder stops sending in the middle of the recording: a stop wakes the player at once,
// the pane shows the blank picture and no end is told.
TEST_F(RemotePlayerTest, AStopWhileTheRecorderStallsEndsPromptly) {
  const std::string path = StoreRecording(Plan());
  StartSimulator(sim::FaultPlan{sim::Fault::Stall, 5});
  auto player = MakePlayer();
  player->Restart(path, 0, kStartSecond, false);
  ASSERT_TRUE(sink_.WaitFor(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the player waits on the recorder now
  // The stalled recorder never ends the wait, and the player has no time-out of its own there: the
  // stop alone ends it. The bound leaves a loaded machine room and still fails a stop that is only
  // seen at the next reply or a time-out.
  constexpr int kStopBoundMs = 2500;
  player->Stop();
  EXPECT_EQ(player->State(), RemoteFilePlayer::kStopped);
  ASSERT_TRUE(player->WaitIdle(kStopBoundMs));
  EXPECT_EQ(sink_.Stopped().back(), 3);
  EXPECT_TRUE(ends_.Ends().empty());
  const auto destroying = Clock::now();
  player.reset();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - destroying).count(), kStopBoundMs);
}

// A two-stream recording shows its type-0 pictures only (a type-2 record is not its stream); the
// request is the 76 bytes of the file port.
TEST_F(RemotePlayerTest, ATwoStreamRecordingShowsOnlyItsType0Pictures) {
  ScriptedStream stream;
  auto player = MakePlayer(0, stream.Connector());
  ASSERT_NE(player->Restart(RecorderFilePath('C', kStart, 1), 0, kStartSecond, false), 0u);
  stream.Push(Head(FORMAT_TAG_V2, 352, 192));
  stream.Push(Record(true, RECORD_SUB_VIDEO, 50, 9, 0));
  stream.Push(Record(true, RECORD_VIDEO, 50, 5, 40));
  stream.Push(Record(true, RECORD_AUDIO, 512, 7, 40));
  stream.Push(Record(true, RECORD_SUB_VIDEO | RECORD_NOT_KEY, 50, 9, 80));
  stream.Push(Record(true, RECORD_VIDEO | RECORD_NOT_KEY, 50, 6, 80));
  stream.Close();
  ASSERT_TRUE(ends_.WaitFor(1));
  EXPECT_EQ(sink_.Markers(), (std::vector<uint8_t>{5, 6}));
  // The request: kind 0, offset 0, the path, 76 bytes.
  const auto sent = stream.Sent();
  ASSERT_EQ(sent.size(), RemoteFileRequest::kSize);
  const auto request = RemoteFileRequest::Parse(sent);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->path, RecorderFilePath('C', kStart, 1));
}

// An audio record of a file is one block: a record that carries more plays its first block only,
// and only while the pane has the sound.
TEST_F(RemotePlayerTest, AnAudioRecordOfTheAudioPanePlaysOneBlock) {
  std::atomic<int> played{0};
  AudioOutRing ring;
  ASSERT_TRUE(ring.Open(std::make_unique<CountingOutput>(played)));
  SoundOutput sound(ring);
  sound_ = &sound;
  for (int audioPane : {3, 5}) {
    SCOPED_TRACE(audioPane);
    played = 0;
    display_.audio_pane = audioPane;
    ScriptedStream stream;
    auto player = MakePlayer(0, stream.Connector());
    player->Restart(RecorderFilePath('C', kStart, 1), 0, kStartSecond, false);
    stream.Push(Head(0, 352, 288));
    stream.Push(Record(false, 1, 3072, 0x11));
    stream.Push(Record(false, 0, 40, 1, 40));
    stream.Close();
    ASSERT_TRUE(ends_.WaitFor(audioPane == 3 ? 1 : 2));
    // The block was queued before the playback ended; the ring's thread plays it in its own time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ring.Queued() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ring.Queued(), 0);
    EXPECT_EQ(played.load(), audioPane == 3 ? 1 : 0);
  }
  sound_ = nullptr;
}

// What a hostile or broken recorder sends ends the playback with a message, never a crash, and is
// not taken for the end of the recording.
TEST_F(RemotePlayerTest, AnUnusableHeadOrRecordEndsThePlaybackWithAMessage) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> chunks;
    bool stops;  // the playback never began
  };
  std::vector<uint8_t> absurd = Record(true, RECORD_VIDEO, 10, 1, 0);
  absurd[4] = 0xF0, absurd[5] = 0xFF, absurd[6] = 0xFF, absurd[7] = 0x7F;  // about 2 GB
  const std::vector<Case> cases = {
      {"picture larger than 1920 x 1080", {Head(FORMAT_TAG_V2, 4096, 2160)}, true},
      {"odd picture size", {Head(0, 353, 288)}, true},
      {"record longer than a slot", {Head(FORMAT_TAG_V2, 352, 192), absurd}, false},
      {"unknown record kind", {Head(FORMAT_TAG_V2, 352, 192), Record(true, 7, 10, 1, 0)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(plans_mutex_);
      reports_.clear();
    }
    ScriptedStream stream;
    auto player = MakePlayer(0, stream.Connector());
    player->Restart(RecorderFilePath('C', kStart, 1), 0, kStartSecond, false);
    for (const auto& chunk : c.chunks) stream.Push(chunk);
    ASSERT_TRUE(player->WaitIdle(3000));
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_EQ(player->State() == RemoteFilePlayer::kStopped, c.stops);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(ends_.Ends().empty());
  }
}

TEST_F(RemotePlayerTest, AFilePortThatRefusesStopsThePlayerWithConnectFailed) {
  StartSimulator();
  const uint16_t port = sim_->FilePort();
  sim_.reset();
  auto player = MakePlayer(port);
  player->Restart(RecorderFilePath('C', kStart, 1), 0, kStartSecond, false);
  ASSERT_TRUE(player->WaitIdle(5000));
  EXPECT_EQ(player->State(), RemoteFilePlayer::kStopped);
  EXPECT_EQ(Reports(), std::vector<std::string>{"connect failed"});
  EXPECT_TRUE(ends_.Ends().empty());
  // A path the request cannot hold is refused before anything is sent.
  EXPECT_EQ(player->Restart(std::string(70, 'x'), 0, 0, false), 0u);
}

// Start, stop and start again while the recording plays: two clean files that dvrtool reads,
// each beginning with a key picture at time 0 right after its index.
TEST_F(RemotePlayerTest, StartStopStartCopiesGiveTwoCleanFiles) {
  const std::string path = StoreRecording(Plan(60));
  StartSimulator();
  auto player = MakePlayer();
  EXPECT_NE(player->StartRecording(), "");  // nothing plays yet
  player->Restart(path, 0, kStartSecond, false);
  ASSERT_TRUE(sink_.WaitFor(3));
  ASSERT_EQ(player->StartRecording(), "");
  EXPECT_TRUE(player->Recording());
  ASSERT_TRUE(sink_.WaitFor(25));
  const fs::path first = player->RecordingPath();
  player->StopRecording();
  EXPECT_FALSE(player->Recording());
  ASSERT_EQ(player->StartRecording(), "");
  const fs::path second = player->RecordingPath();
  ASSERT_TRUE(ends_.WaitFor(1));
  // The copy ends with its playback.
  player->Stop();
  ASSERT_TRUE(player->WaitIdle(2000));
  EXPECT_FALSE(player->Recording());
  ASSERT_NE(first, second);

  for (const fs::path& file : {first, second}) {
    SCOPED_TRACE(file.string());
    EXPECT_NE(file.string().find("/DVR/ksv_video/127.0.0.1/24-05-17/camera 01/24-05-17-10-30-"), std::string::npos);
    const auto lines = RunLines(std::string(DVRTOOL_PATH) + " info '" + file.string() + "'");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[0].find("\"finalised\":1"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "{\"index_offset\":128028,\"index_time\":0}");
    int records = 0;
    for (const auto& l : lines) {
      EXPECT_EQ(l.find("error"), std::string::npos) << l;
      if (l.find("\"offset\"") == std::string::npos) continue;
      if (records++ == 0) {
        EXPECT_NE(l.find("\"offset\":128028,\"type\":0,\"key\":true"), std::string::npos) << l;
        EXPECT_NE(l.find("\"time\":0,"), std::string::npos) << l;
      }
    }
    EXPECT_GT(records, 5);
  }
}

}  // namespace
}  // namespace dvr
