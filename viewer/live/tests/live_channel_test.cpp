#include "viewer/live/live_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <filesystem>
#include <fstream>
#include <future>

#include "decoding/audio/sound_output.h"
#include "platform/socket.h"
#include "viewer/live/pane_frame_slots.h"
#include "viewer/live/tests/live_test_support.h"

namespace dvr {
namespace {

using namespace dvr::testing_live;

struct Harness {
  SettableClock clock;
  CapturingSink sink;
  LiveDisplayState display;
  ScriptedStream stream;
  std::vector<std::pair<uint32_t, bool>> switches;
  std::vector<ChannelNotice> reports;
  std::mutex reports_mutex;

  LiveChannelSetup Setup(int pane = 0) {
    LiveChannelSetup s;
    s.pane = pane;
    s.host = "127.0.0.1";
    s.stream_port = 9001;
    s.channel = 3;
    s.display_name = "camera 3";
    s.sink = &sink;
    s.display = &display;
    s.clock = &clock;
    s.connect = stream.Connector();
    s.decoders = MarkerDecoders();
    s.send_stream_switch = [this](uint32_t id, bool to_main) {
      switches.emplace_back(id, to_main);
      return true;
    };
    s.report = [this](int, const ChannelNotice& n) {
      std::lock_guard lock(reports_mutex);
      reports.push_back(n);
    };
    return s;
  }
};

TEST(LiveChannel, SendsTheStreamRequestAndSplitsRecordsHoweverTheyArrive) {
  Harness h;
  h.stream.Push(Head(FORMAT_TAG_V2, 352, 288, 4242, 1));
  LiveChannel channel(h.Setup());
  ASSERT_TRUE(channel.Open() && channel.WaitOpen());
  EXPECT_TRUE(channel.IsTwoStream());
  EXPECT_EQ(channel.StreamId(), 4242u);
  // The 12-byte StreamRequest {0, channel, channel, 0}.
  EXPECT_EQ(h.stream.Sent(), (std::vector<uint8_t>{0, 0, 3, 0, 3, 0, 0, 0, 0, 0, 0, 0}));

  // Three records in one receive.
  std::vector<uint8_t> three;
  for (uint8_t m : {1, 2, 3}) Append(three, Record(true, RECORD_SUB_VIDEO, 100, m));
  h.stream.Push(three);
  // A record across two receives.
  auto across = Record(true, RECORD_SUB_VIDEO, 5000, 4);
  h.stream.Push({across.begin(), across.begin() + 2000});
  h.stream.Push({across.begin() + 2000, across.end()});
  // One byte at a time.
  for (uint8_t b : Record(true, RECORD_SUB_VIDEO | RECORD_NOT_KEY, 30, 5)) h.stream.Push({b});
  // A zero-length record (no picture), then a record that follows it.
  h.stream.Push(Record(true, RECORD_SUB_VIDEO, 0, 0));
  h.stream.Push(Record(true, RECORD_SUB_VIDEO, 10, 6));
  h.stream.Push({RECORD_SUB_VIDEO});  // one byte of a next header lets the last record go

  ASSERT_TRUE(h.sink.WaitFor(6));
  EXPECT_EQ(h.sink.Markers(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  for (const auto& p : h.sink.Pictures()) {
    EXPECT_EQ(p.width, 352);
    EXPECT_EQ(p.height, 288);
    EXPECT_FALSE(p.main_stream);
  }
  channel.Stop();
  EXPECT_EQ(h.sink.Stopped(), std::vector<int>{0});
}

TEST(LiveChannel, TwelveQueuedRecordsStopTheReading) {
  Harness h;
  h.stream.Push(Head(0, 352, 288));
  for (int i = 0; i < 30; ++i) h.stream.Push(Record(false, 0, 1000, uint8_t(i + 1), uint32_t(40 * i)));
  h.sink.Hold(true);  // the pump thread stops inside its first picture
  LiveChannel channel(h.Setup());
  ASSERT_TRUE(channel.Open() && channel.WaitOpen());
  ASSERT_TRUE(Eventually([&] { return channel.Queued() == 12; }));
  int receives = h.stream.Receives();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(h.stream.Receives(), receives);
  EXPECT_EQ(channel.Queued(), 12);
  h.sink.Hold(false);
  h.stream.Push({0});
  ASSERT_TRUE(h.sink.WaitFor(30));
  auto markers = h.sink.Markers();
  for (int i = 0; i < 30; ++i) EXPECT_EQ(markers[size_t(i)], i + 1);
  channel.Stop();
}

// A socket that a short receive emptied is not asked again before the next tick: every record
// still arrives, one receive each.
TEST(LiveChannel, ASocketEmptiedByAShortReceiveWaitsForTheNextTick) {
  Harness h;
  h.stream.ShortReceivesTakeAll();
  h.stream.Push(Head(0, 352, 288));
  for (int i = 0; i < 5; ++i) h.stream.Push(Record(false, 0, 1000, uint8_t(i + 1), uint32_t(40 * i)));
  LiveChannel channel(h.Setup());
  ASSERT_TRUE(channel.Open() && channel.WaitOpen());
  ASSERT_TRUE(h.sink.WaitFor(5));
  EXPECT_EQ(h.sink.Markers(), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(h.stream.ReceivesAfterAShortOneInItsTick(), 0);
  channel.Stop();
}

// Playing streams share a few pump threads (as many 352 x 288 streams as kThreadLoad on one); a
// channel keeps only its own connecting thread, and the pumps end with the last stream.
TEST(LiveChannel, PlayingChannelsShareAFewPumpThreads) {
  constexpr int kChannels = LivePump::kThreadLoad + 1;
  std::vector<std::unique_ptr<Harness>> harnesses;
  std::vector<std::unique_ptr<LiveChannel>> channels;
  for (int i = 0; i < kChannels; ++i) {
    harnesses.push_back(std::make_unique<Harness>());
    Harness& h = *harnesses.back();
    h.stream.Push(Head(FORMAT_TAG_V2, 352, 288));
    channels.push_back(std::make_unique<LiveChannel>(h.Setup(i)));
    ASSERT_TRUE(channels.back()->Open() && channels.back()->WaitOpen());
    h.stream.Push(Record(true, RECORD_SUB_VIDEO, 10, uint8_t(i + 1)));
    h.stream.Push({RECORD_SUB_VIDEO});
  }
  for (int i = 0; i < kChannels; ++i) {
    ASSERT_TRUE(harnesses[size_t(i)]->sink.WaitFor(1));
    EXPECT_EQ(harnesses[size_t(i)]->sink.Markers()[0], i + 1);
  }
  EXPECT_EQ(ThreadsNamed("live-pump"), 2);
  EXPECT_EQ(ThreadsNamed("live-connect"), kChannels);
  for (auto& c : channels) c->Stop();
  EXPECT_EQ(ThreadsNamed("live-pump"), 0);
  EXPECT_EQ(ThreadsNamed("live-connect"), 0);
}

// A pump thread takes streams by their picture size, so that larger pictures share a thread with
// fewer others.
TEST(LivePump, StreamsWeighTheirPictureSizeInCifPictures) {
  struct Case {
    int width, height, weight;
  } cases[] = {{176, 144, 1}, {352, 288, 1}, {432, 240, 2}, {704, 576, 4}, {720, 576, 5},
               {1280, 720, 10}, {1920, 1080, LivePump::kThreadLoad}, {0, 0, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(LivePump::Weight(c.width, c.height), c.weight) << c.width << " x " << c.height;
}

TEST(LiveChannel, BrokenStreamsReconnectAndRejectedHeadsFailTheOpen) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bad;  // what follows the first head before the stream breaks
  } cases[] = {
      {"recorder closes", {}},
      {"absurd length", Record(true, RECORD_SUB_VIDEO, 0, 0)},
      {"unknown kind", Record(true, 7, 4, 9)},
  };
  std::memset(&cases[1].bad[4], 0xFF, 4);
  // A stream end is no event for the standard output.
  ::testing::internal::CaptureStdout();
  for (auto& c : cases) {
    Harness h;
    h.stream.Push(Head(FORMAT_TAG_V2, 352, 288));
    auto first = Record(true, RECORD_SUB_VIDEO, 10, 1);
    if (!c.bad.empty()) {
      Append(first, c.bad);
      first.push_back(0);
    }
    h.stream.Push(first);
    if (c.bad.empty()) h.stream.Close();
    // The second connection works.
    h.stream.Push(Head(FORMAT_TAG_V2, 352, 288));
    std::vector<uint8_t> good = Record(true, RECORD_SUB_VIDEO, 10, 2);
    good.push_back(2);
    h.stream.Push(good);
    LiveChannel channel(h.Setup());
    ASSERT_TRUE(channel.Open() && channel.WaitOpen()) << c.name;
    // Records still queued when the stream broke may be dropped with the old stream.
    ASSERT_TRUE(Eventually([&] {
      auto m = h.sink.Markers();
      return !m.empty() && m.back() == 2;
    })) << c.name;
    EXPECT_EQ(channel.ConnectAttempts().size(), 2u) << c.name;
    channel.Stop();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Heads whose picture size no decoder may be built on.
  for (auto [w, ht] : {std::pair{353u, 288u}, std::pair{0u, 288u}, std::pair{1922u, 1080u}, std::pair{1920u, 1082u}}) {
    Harness h;
    h.stream.Push(Head(0, w, ht));
    LiveChannel channel(h.Setup());
    EXPECT_FALSE(channel.Open() && channel.WaitOpen()) << w << "x" << ht;
  }
  // A head cut short by the recorder.
  Harness h;
  auto head = Head(0, 352, 288);
  h.stream.Push({head.begin(), head.begin() + 20});
  h.stream.Close();
  LiveChannel channel(h.Setup());
  EXPECT_FALSE(channel.Open() && channel.WaitOpen());
}

TEST(LiveChannel, OpensOnItsOwnThreadAndTellsWhenTheFirstConnectionFails) {
  std::atomic<int> failed{0};
  // Open returns while the recorder has not sent its head yet; the head comes later.
  {
    Harness h;
    auto setup = h.Setup();
    setup.open_failed = [&](int) { ++failed; };
    LiveChannel channel(setup);
    ASSERT_TRUE(channel.Open());
    EXPECT_FALSE(channel.WaitOpen(50));
    EXPECT_FALSE(channel.IsConnected());
    EXPECT_FALSE(channel.Open());  // once only
    h.stream.Push(Head(FORMAT_TAG_V2, 352, 288, 77));
    ASSERT_TRUE(channel.WaitOpen());
    EXPECT_EQ(channel.StreamId(), 77u);
    channel.Stop();
  }
  EXPECT_EQ(failed.load(), 0);
  // Stopped while it waits for the head: it ends without calling itself failed.
  {
    Harness h;
    auto setup = h.Setup();
    setup.open_failed = [&](int) { ++failed; };
    LiveChannel channel(setup);
    ASSERT_TRUE(channel.Open());
    channel.Stop();
    EXPECT_FALSE(channel.WaitOpen(0));
  }
  EXPECT_EQ(failed.load(), 0);
  // A head cut short: the channel ends and says so once, with its pane.
  Harness h;
  auto head = Head(0, 352, 288);
  h.stream.Push({head.begin(), head.begin() + 20});
  h.stream.Close();
  auto setup = h.Setup(5);
  std::atomic<int> failedPane{-1};
  setup.open_failed = [&](int pane) {
    failedPane = pane;
    ++failed;
  };
  LiveChannel channel(setup);
  ASSERT_TRUE(channel.Open());
  EXPECT_FALSE(channel.WaitOpen());
  ASSERT_TRUE(Eventually([&] { return failed.load() == 1; }));
  EXPECT_EQ(failedPane.load(), 5);
}

TEST(LiveChannel, SwitchesToTheMainStreamAtItsNextKeyFrameAndBack) {
  Harness h;
  h.stream.Push(Head(FORMAT_TAG_V2, 352, 288, 31));
  LiveChannel channel(h.Setup());
  ASSERT_TRUE(channel.Open() && channel.WaitOpen());
  auto push = [&](uint8_t flags, uint8_t marker) {
    auto r = Record(true, flags, 8, marker);
    h.stream.Push(r);
  };
  push(RECORD_SUB_VIDEO, 1);
  push(RECORD_VIDEO, 100);  // main stream while sub is shown: skipped
  push(RECORD_SUB_VIDEO, 2);
  ASSERT_TRUE(Eventually([&] { return channel.RecordsConsumed() == 3; }));
  channel.SwitchStream(true);
  ASSERT_EQ(h.switches.size(), 1u);
  EXPECT_EQ(h.switches[0], std::make_pair(31u, true));
  push(RECORD_VIDEO | RECORD_NOT_KEY, 101);  // not a key frame: skipped
  push(RECORD_SUB_VIDEO | RECORD_NOT_KEY, 3);  // sub still shown until the switch completes
  push(RECORD_VIDEO, 102);                    // key: the switch happens here
  push(RECORD_SUB_VIDEO, 4);                  // sub no longer shown
  push(RECORD_VIDEO | RECORD_NOT_KEY, 103);
  ASSERT_TRUE(Eventually([&] { return channel.RecordsConsumed() == 8; }));
  channel.SwitchStream(false);
  EXPECT_EQ(h.switches.back(), std::make_pair(31u, false));
  push(RECORD_SUB_VIDEO | RECORD_NOT_KEY, 5);  // waits for a sub key frame
  push(RECORD_VIDEO | RECORD_NOT_KEY, 104);    // main still shown meanwhile
  push(RECORD_SUB_VIDEO, 6);
  push(RECORD_VIDEO, 105);  // main no longer shown
  push(RECORD_SUB_VIDEO | RECORD_NOT_KEY, 7);
  h.stream.Push({RECORD_SUB_VIDEO});
  ASSERT_TRUE(h.sink.WaitFor(8));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(h.sink.Markers(), (std::vector<uint8_t>{1, 2, 3, 102, 103, 104, 6, 7}));
  for (const auto& p : h.sink.Pictures()) {
    EXPECT_EQ(p.main_stream, p.marker >= 100);
    EXPECT_EQ(p.width, p.main_stream ? 1920 : 352);
  }
  channel.Stop();
}

// A pane enlarged as soon as the channel knows its stream has two, while its decoders are still
// being made, gets the main stream all the same.
TEST(LiveChannel, ASwitchAskedForWhileTheHeadIsReadIsKept) {
  Harness h;
  h.stream.Push(Head(FORMAT_TAG_V2, 352, 288, 31));
  std::promise<void> made;
  std::shared_future<void> may_make = made.get_future().share();
  auto setup = h.Setup();
  setup.decoders = [may_make](const LiveDecoderPlan& plan) -> std::unique_ptr<VideoDecoder> {
    may_make.wait();
    return std::make_unique<MarkerDecoder>(plan);
  };
  LiveChannel channel(setup);
  ASSERT_TRUE(channel.Open());
  const bool two_stream = Eventually([&] { return channel.IsTwoStream(); });
  if (two_stream) channel.SwitchStream(true);
  made.set_value();
  ASSERT_TRUE(two_stream);
  ASSERT_TRUE(channel.WaitOpen());
  EXPECT_EQ(h.switches, (std::vector<std::pair<uint32_t, bool>>{{31u, true}}));
  h.stream.Push(Record(true, RECORD_SUB_VIDEO, 8, 1));
  h.stream.Push(Record(true, RECORD_VIDEO, 8, 101));
  h.stream.Push({RECORD_SUB_VIDEO});
  ASSERT_TRUE(h.sink.WaitFor(2));
  EXPECT_TRUE(channel.MainShown());
  EXPECT_EQ(h.sink.Markers(), (std::vector<uint8_t>{1, 101}));
  channel.Stop();
}

TEST(LiveChannel, SingleStreamChannelsIgnoreSwitchesAndEnlargedPanesHideOthers) {
  Harness h;
  h.stream.Push(Head(0, 352, 288));
  LiveChannel channel(h.Setup(5));
  ASSERT_TRUE(channel.Open() && channel.WaitOpen());
  channel.SwitchStream(true);
  EXPECT_TRUE(h.switches.empty());
  h.display.enlarged = true;
  h.display.selected_pane = 2;
  h.stream.Push(Record(false, 0, 8, 1, 0));
  h.stream.Push(Record(false, 0, 8, 2, 40));
  auto third = Record(false, 0, 8, 3, 80);
  h.stream.Push({third[0]});  // the first byte of the next record lets the second go
  ASSERT_TRUE(Eventually([&] { return channel.RecordsConsumed() == 2; }));
  EXPECT_EQ(h.sink.Count(), 0u);
  h.display.selected_pane = 5;
  h.stream.Push({third.begin() + 1, third.end()});
  h.stream.Push({0});
  ASSERT_TRUE(h.sink.WaitFor(1));
  EXPECT_EQ(h.sink.Markers(), std::vector<uint8_t>{3});
  channel.Stop();
}

TEST(LiveChannel, OnlyTheAudioPanesSoundReachesTheRing) {
  std::atomic<int> played{0};
  AudioOutRing ring;
  ASSERT_TRUE(ring.Open(std::make_unique<CountingOutput>(played)));
  SoundOutput sound(ring);
  Harness a, b;
  a.display.audio_pane = 1;
  a.stream.Push(Head(FORMAT_TAG_V2, 352, 288));
  b.stream.Push(Head(0, 352, 288));
  auto sa = a.Setup(0), sb = b.Setup(1);
  sa.sound = &sound;
  sb.sound = &sound;
  sb.display = &a.display;
  LiveChannel ca(sa), cb(sb);
  ASSERT_TRUE(ca.Open() && ca.WaitOpen());
  ASSERT_TRUE(cb.Open() && cb.WaitOpen());
  a.stream.Push(Record(true, RECORD_AUDIO, 3072, 0x11));
  a.stream.Push({0});
  b.stream.Push(Record(false, 1, 3072, 0x22));
  b.stream.Push(Record(false, 1, 1100, 0x22));  // two whole blocks and a rest
  b.stream.Push({0});
  ASSERT_TRUE(Eventually([&] { return ca.AudioSeen() && cb.AudioSeen() && ca.Queued() == 0 && cb.Queued() == 0; }));
  ASSERT_TRUE(Eventually([&] { return played.load() == 8; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(played.load(), 8);
  ca.Stop();
  cb.Stop();
}

TEST(LiveChannel, ReconnectsEveryEightyMillisecondsUntilStopped) {
  // A real recorder-side socket on loopback that takes one stream and then goes away.
  auto listener = TcpListener::Listen("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  const uint16_t port = listener->Port();
  std::thread peer([&] {
    auto s = listener->Accept(std::chrono::milliseconds(5000));
    if (!s) return;
    uint8_t request[12];
    s->ReceiveExact(request);
    auto head = Head(0, 352, 288);
    s->SendAll(head);
    auto r = Record(false, 0, 50, 9, 0);
    r.push_back(0);
    s->SendAll(r);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s->Close();
    listener->Close();  // later connects are refused
  });
  CapturingSink sink;
  LiveDisplayState display;
  LiveChannelSetup setup;
  setup.host = "127.0.0.1";
  setup.stream_port = port;
  setup.sink = &sink;
  setup.display = &display;
  setup.decoders = MarkerDecoders();
  // The gaps are measured on the channel's own clock: its sleeps between attempts are all that
  // moves it then, so a loaded machine does not stretch them.
  SettableClock clock;
  setup.clock = &clock;
  LiveChannel channel(setup);
  ASSERT_TRUE(channel.Open() && channel.WaitOpen());
  ASSERT_TRUE(sink.WaitFor(1));
  peer.join();
  ASSERT_TRUE(Eventually([&] { return channel.ConnectAttempts().size() >= 6; }));
  channel.Stop();
  auto attempts = channel.ConnectAttempts();
  const size_t after_stop = attempts.size();
  for (size_t i = 2; i < attempts.size(); ++i) EXPECT_EQ(attempts[i] - attempts[i - 1], 80) << i;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(channel.ConnectAttempts().size(), after_stop);
}

}  // namespace
}  // namespace dvr

namespace dvr {
namespace {

using namespace dvr::testing_live;

TEST(LiveChannel, DecodersAreKeptForAHeadOfTheSameKindAndSize) {
  struct Case {
    const char* name;
    std::vector<uint8_t> first, second;
    int made;  // decoders made over both connections (a pane not enlarged: no main stream's)
  } cases[] = {
      {"xvid, same size", Head(FORMAT_TAG_V2, 432, 240), Head(FORMAT_TAG_V2, 432, 240, 78), 1},
      {"xvid, new size", Head(FORMAT_TAG_V2, 432, 240), Head(FORMAT_TAG_V2, 320, 240), 2},
      {"h264, same size", Head(FORMAT_TAG_V2, 352, 288), Head(FORMAT_TAG_V2, 352, 288), 1},
      {"h264 to xvid", Head(FORMAT_TAG_V2, 352, 288), Head(FORMAT_TAG_V2, 432, 240), 2},
      {"single stream, same size", Head(0, 352, 288), Head(0, 352, 288), 1},
  };
  for (const auto& c : cases) {
    Harness h;
    std::vector<LiveDecoderPlan> made;
    std::mutex made_mutex;
    auto setup = h.Setup();
    setup.decoders = [&](const LiveDecoderPlan& plan) -> std::unique_ptr<VideoDecoder> {
      std::lock_guard lock(made_mutex);
      made.push_back(plan);
      return std::make_unique<MarkerDecoder>(plan);
    };
    const bool v2 = c.first.size() == kDvrFileHeaderSize && DvrFileHeader::Decode(c.first.data()).isV2();
    const uint8_t video = v2 ? RECORD_SUB_VIDEO : 0;
    h.stream.Push(c.first);
    h.stream.Push(Record(v2, video, 8, 1));
    h.stream.Close();
    h.stream.Push(c.second);
    auto last = Record(v2, video, 8, 2);
    last.push_back(video);
    h.stream.Push(last);
    LiveChannel channel(setup);
    ASSERT_TRUE(channel.Open() && channel.WaitOpen()) << c.name;
    ASSERT_TRUE(Eventually([&] {
      auto m = h.sink.Markers();
      return !m.empty() && m.back() == 2;
    })) << c.name;
    channel.Stop();
    EXPECT_EQ(int(made.size()), c.made) << c.name;
  }
}

// A two-stream pane not enlarged holds no main-stream decoder and no main-sized buffer: enlarging
// opens the decoder (on the channel's thread; the switch's key record waits for it), shrinking
// back closes it and the buffers that went round with the window shrink to the sub stream's.
TEST(LiveChannel, TheMainStreamsDecoderAndBuffersExistOnlyWhileThePaneIsEnlarged) {
  Harness h;
  PaneFrameSlots slots([] {});
  std::atomic<int> alive{0}, made_main{0};
  struct Counted final : VideoDecoder {
    Counted(LiveDecoderPlan plan, std::atomic<int>& alive) : inner(plan), alive(alive) { ++alive; }
    ~Counted() override { --alive; }
    DecodeResult Decode(std::span<const uint8_t> p, uint8_t* out) override { return inner.Decode(p, out); }
    MarkerDecoder inner;
    std::atomic<int>& alive;
  };
  auto setup = h.Setup(4);
  setup.sink = &slots;
  setup.decoders = [&](const LiveDecoderPlan& plan) -> std::unique_ptr<VideoDecoder> {
    if (plan.width == 1280) ++made_main;
    return std::make_unique<Counted>(plan, alive);
  };
  h.stream.Push(Head(FORMAT_TAG_V2, 432, 240));
  LiveChannel channel(setup);
  ASSERT_TRUE(channel.Open() && channel.WaitOpen());
  PaneFrame window;
  auto show = [&](uint8_t flags, uint8_t marker, int width) {
    // Main-stream records as large as a key picture of that size is: the slots grow for them.
    h.stream.Push(Record(true, flags, width == 1280 ? 300000 : 8, marker));
    return Eventually([&] { return slots.Take(4, window) && window.width == width && window.yuy2[0] == marker; });
  };
  const size_t main_picture = 1280 * 720 * 2;
  size_t sub_bytes = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (uint8_t m = 1; m <= 4; ++m) ASSERT_TRUE(show(RECORD_SUB_VIDEO, m, 432));
    EXPECT_EQ(channel.MainDecoders(), 0);
    EXPECT_EQ(alive.load(), 1);
    if (round == 0) sub_bytes = channel.BufferBytes();
    EXPECT_LT(sub_bytes, main_picture);
    EXPECT_EQ(channel.BufferBytes(), sub_bytes);
    EXPECT_LT(window.yuy2.capacity(), main_picture);

    channel.SwitchStream(true);
    ASSERT_TRUE(show(RECORD_VIDEO, 100, 1280));
    ASSERT_TRUE(show(RECORD_VIDEO | RECORD_NOT_KEY, 101, 1280));
    EXPECT_TRUE(window.main_stream);
    EXPECT_EQ(channel.MainDecoders(), 1);
    EXPECT_EQ(alive.load(), 2);
    EXPECT_GT(channel.BufferBytes(), sub_bytes + main_picture);

    channel.SwitchStream(false);
    // Pictures go round the channel, the slot and the window, records round the twelve slots:
    // each buffer comes back small.
    for (uint8_t m = 5; m <= 5 + RecordRing::kSlotCount; ++m) ASSERT_TRUE(show(RECORD_SUB_VIDEO, m, 432));
    EXPECT_TRUE(Eventually([&] { return channel.MainDecoders() == 0 && alive.load() == 1; }));
    EXPECT_TRUE(Eventually([&] { return channel.BufferBytes() == sub_bytes; })) << channel.BufferBytes();
    EXPECT_LT(window.yuy2.capacity(), main_picture);
  }
  EXPECT_EQ(made_main.load(), 2);
  channel.Stop();
}

TEST(LiveChannel, PicturesReachTheWindowWholeWhileBuffersGoRoundAndSizesChange) {
  Harness h;
  PaneFrameSlots slots([] {});
  auto setup = h.Setup(2);
  setup.sink = &slots;
  h.stream.Push(Head(FORMAT_TAG_V2, 352, 288));
  LiveChannel channel(setup);
  ASSERT_TRUE(channel.Open() && channel.WaitOpen());
  PaneFrame window;
  auto show = [&](uint8_t flags, uint8_t marker) {
    h.stream.Push(Record(true, flags, 8, marker));
    EXPECT_TRUE(Eventually([&] { return slots.Take(2, window); })) << int(marker);
  };
  auto whole = [&](int w, int ht, uint8_t marker) {
    // Every chroma byte and every luma byte outside the overlay rows carries the marker.
    if (window.width != w || window.height != ht || window.yuy2.size() != size_t(w) * ht * 2) return false;
    for (size_t i = 0; i < size_t(w) * (ht - 10) * 2; ++i)
      if (window.yuy2[i] != marker) return false;
    return true;
  };
  show(RECORD_SUB_VIDEO, 1);
  EXPECT_TRUE(whole(352, 288, 1));
  show(RECORD_SUB_VIDEO, 2);
  EXPECT_TRUE(whole(352, 288, 2));
  channel.SwitchStream(true, false);
  show(RECORD_VIDEO, 100);
  EXPECT_TRUE(whole(1920, 1080, 100));
  EXPECT_TRUE(window.main_stream);
  channel.SwitchStream(false, false);
  show(RECORD_SUB_VIDEO, 3);
  EXPECT_TRUE(whole(352, 288, 3));
  show(RECORD_SUB_VIDEO, 4);
  EXPECT_TRUE(whole(352, 288, 4));
  channel.Stop();
}

// Channels that share a pump thread show their pictures in the same tick: the window is asked
// once, after the last of them, and takes them all, instead of waking for every picture.
TEST(LiveChannel, PicturesOfOnePumpTickAskTheWindowOnce) {
  Harness a, b;
  std::atomic<int> most_in_one{0};
  std::vector<PaneFrame> window(PaneFrameSlots::kPaneCount);
  PaneFrameSlots slots([&] {
    // Answered at once, on the pump thread: how many panes one request brought.
    const int n = std::popcount(slots.TakeFresh(window));
    int m = most_in_one.load();
    while (n > m && !most_in_one.compare_exchange_weak(m, n)) {
    }
  });
  auto sa = a.Setup(0), sb = b.Setup(1);
  sa.sink = sb.sink = &slots;
  a.stream.Push(Head(FORMAT_TAG_V2, 352, 288));
  b.stream.Push(Head(FORMAT_TAG_V2, 352, 288));
  LiveChannel ca(sa), cb(sb);
  ASSERT_TRUE(ca.Open() && ca.WaitOpen() && cb.Open() && cb.WaitOpen());
  // Both streams' pictures arrive together; a tick may fall between the two, so a few rounds.
  for (uint8_t marker = 1; marker <= 30 && most_in_one.load() < 2; ++marker) {
    a.stream.Push(Record(true, RECORD_SUB_VIDEO, 8, marker));
    b.stream.Push(Record(true, RECORD_SUB_VIDEO, 8, marker));
    ASSERT_TRUE(Eventually([&] { return ca.PicturesShown() == marker && cb.PicturesShown() == marker; }));
  }
  EXPECT_EQ(most_in_one.load(), 2);
  ca.Stop();
  cb.Stop();
}

// A recorder that stays away is tried 12.5 times a second for as long as it stays away: what the
// channel keeps of its attempts does not grow with them.
TEST(LiveChannel, AnAbsentRecorderIsTriedAgainAndAgainWithBoundedBookkeeping) {
  Harness h;  // its clock: sleeps return at once, so thousands of attempts take no time
  ScriptedStream first;
  first.Push(Head(0, 352, 288));
  auto r = Record(false, 0, 10, 1);
  r.push_back(0);
  first.Push(r);
  first.Close();
  std::atomic<int> connects{0};
  auto setup = h.Setup();
  setup.connect = ScriptedStream::PerConnection<2>({&first, nullptr}, connects);
  LiveChannel channel(setup);
  ASSERT_TRUE(channel.Open() && channel.WaitOpen());
  ASSERT_TRUE(Eventually([&] { return channel.ConnectAttemptCount() > 3000; }, 30000));
  channel.Stop();
  const auto kept = channel.ConnectAttempts();
  ASSERT_EQ(kept.size(), LiveChannel::kAttemptsKept);
  // The latest ones, oldest first, 80 ms apart.
  for (size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(kept[i] - kept[i - 1], 80) << i;
  EXPECT_EQ(size_t(connects.load()), channel.ConnectAttemptCount());
}

// Connected, but no picture comes: nothing at all, a record's bytes too slowly to ever make one,
// or whole records that give no picture (empty records here; misframed bytes cut into records are
// the same to the channel). Each way the pane shows the blank picture with its caption after the
// silence time, the condition is reported once and the channel reconnects; the next connection's
// pictures follow.
TEST(LiveChannel, AStreamThatBringsNoPictureShowsTheBlankPictureAndReconnects) {
  enum class Quiet { kSilent, kTrickle, kEmptyRecords };
  for (const Quiet mode : {Quiet::kSilent, Quiet::kTrickle, Quiet::kEmptyRecords}) {
    SCOPED_TRACE(mode == Quiet::kSilent ? "silent" : mode == Quiet::kTrickle ? "a byte at a time" : "empty records");
    Harness h;
    ScriptedStream quiet, next;
    quiet.Push(Head(0, 352, 288));
    auto r = Record(false, 0, 10, 1, 0);
    if (mode != Quiet::kEmptyRecords) {
      // The head of a record of 1,000 bytes follows; it lets the first one go.
      const auto big = Record(false, 0, 1000, 5, 40);
      r.insert(r.end(), big.begin(), big.begin() + kDvrRecordHeaderV1Size);
    }
    quiet.Push(r);
    next.Push(Head(0, 352, 288));
    auto r2 = Record(false, 0, 10, 2, 40);
    r2.push_back(0);
    next.Push(r2);
    std::atomic<int> connects{0};
    auto setup = h.Setup();
    setup.connect = ScriptedStream::PerConnection<2>({&quiet, &next}, connects);
    setup.silence_timeout_ms = 300;
    LiveChannel channel(setup);
    ASSERT_TRUE(channel.Open() && channel.WaitOpen());
    ASSERT_TRUE(h.sink.WaitFor(1));
    std::atomic<bool> done{false};
    std::thread feeder([&] {
      // 40 ms apart, for as long as the stream is read: a byte of the record that never ends, or a
      // whole record of no picture.
      for (int i = 0; mode != Quiet::kSilent && !done && i < 999; ++i) {
        if (mode == Quiet::kTrickle) quiet.Push({5});
        else quiet.Push(Record(false, 0, 0, 0, 80 + 40 * i));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
    });
    const bool shown = Eventually([&] { return h.sink.Count() >= 2; }, 10000);
    done = true;
    feeder.join();
    ASSERT_TRUE(shown);
    EXPECT_EQ(h.sink.Markers(), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(h.sink.Downs(), std::vector<std::string>{"camera 3"});
    EXPECT_EQ(channel.ConnectAttemptCount(), 2u);
    {
      std::lock_guard lock(h.reports_mutex);
      ASSERT_EQ(h.reports.size(), 1u);
      EXPECT_EQ(h.reports[0].condition, ChannelCondition::kStreamDown);
      EXPECT_FALSE(h.reports[0].cleared);
    }
    channel.Stop();
  }
}

// A recorder that keeps refusing: every report names its condition (a closed stream, then heads
// of 0 x 0 at each reconnect), and once a stream has run steadily the conditions are reported
// over, once each.
TEST(LiveChannel, TroubleIsReportedByConditionAndClearedOnceTheStreamRunsSteadily) {
  Harness h;
  ScriptedStream good, bad, again;
  good.Push(Head(0, 352, 288));
  auto r = Record(false, 0, 10, 1, 0);
  r.push_back(0);
  good.Push(r);
  good.Close();
  bad.Push(Head(0, 0, 0));
  bad.Push(Head(0, 0, 0));
  bad.Push(Head(0, 0, 0));
  again.Push(Head(0, 352, 288));
  std::atomic<int> connects{0};
  auto setup = h.Setup();
  // Connections 2 to 4 read the three bad heads one after another.
  setup.connect = ScriptedStream::PerConnection<5>({&good, &bad, &bad, &bad, &again}, connects);
  LiveChannel channel(setup);
  ASSERT_TRUE(channel.Open() && channel.WaitOpen());
  ASSERT_TRUE(Eventually([&] { return channel.ConnectAttemptCount() == 5 && channel.IsConnected(); }));
  auto kinds = [&] {
    std::lock_guard lock(h.reports_mutex);
    std::vector<std::pair<ChannelCondition, bool>> k;
    for (const auto& n : h.reports) k.emplace_back(n.condition, n.cleared);
    return k;
  };
  using C = ChannelCondition;
  const std::vector<std::pair<C, bool>> raised = {
      {C::kStreamDown, false}, {C::kBadHead, false}, {C::kBadHead, false}, {C::kBadHead, false}};
  EXPECT_EQ(kinds(), raised);
  // Records flow on the fifth connection; after a steady while the trouble is over.
  for (uint32_t i = 0; i < 4; ++i) again.Push(Record(false, 0, 10, uint8_t(10 + i), i * 40));
  ASSERT_TRUE(h.sink.WaitFor(4));
  h.clock.AdvanceMs(LiveChannel::kSteadyMs);
  again.Push(Record(false, 0, 10, 20, 200));
  auto cleared = raised;
  cleared.emplace_back(C::kStreamDown, true);
  cleared.emplace_back(C::kBadHead, true);
  ASSERT_TRUE(Eventually([&] { return kinds().size() == cleared.size(); }));
  EXPECT_EQ(kinds(), cleared);
  again.Push(Record(false, 0, 10, 21, 240));
  ASSERT_TRUE(h.sink.WaitFor(5));
  EXPECT_EQ(kinds().size(), cleared.size());  // over once
  channel.Stop();
}

}  // namespace
}  // namespace dvr
