/*
 * Starts a RecorderSimulator in-process on free ports and talks to its control, stream and file
 * ports as a client, comparing what comes back with the sample recordings. Each test gets its own
 * temporary folder, named from the process id and test name, for its live recordings and store.
 * The fixture reads framed control messages, records and 28-byte heads straight off sockets, so
 * the tests can look at raw bytes as well as parsed replies. The tests cover logins, outputs and
 * PTZ commands, indexes and day masks from a store, live stream layouts, loops and pacing,
 * file-port starts and path mapping, each fault kind, and the command-line parser.
 */
#include "tools/recorder-sim/recorder_simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/little_endian.h"
#include "recording/dvr_format.h"
#include "tools/recorder-sim/tests/sample_recordings.h"
#include "viewer/protocol/control_header.h"
#include "viewer/protocol/replies.h"

using namespace std::chrono_literals;

namespace dvr::sim {
namespace {

namespace fs = std::filesystem;
using testing::SampleRecords;
using testing::WriteRecording;

struct Received {
  DvrRecordHeader header;
  std::vector<uint8_t> payload;
};

class SimulatorTest : public ::testing::Test {
 protected:
  // The process id and test name keep separate runs and tests apart; remove_all first clears
  // anything an earlier run left behind.
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("recorder-sim-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The simulator is destroyed first, while the folder it reads from still exists.
    sim_.reset();
    fs::remove_all(dir_);
  }

  // A second call destroys the simulator an earlier call returned, so a reference from that
  // earlier call must not be used afterwards.
  RecorderSimulator& Start(SimulatorOptions o) {
    sim_ = std::make_unique<RecorderSimulator>(std::move(o));
    EXPECT_EQ(sim_->Start(), SocketStatus::Ok);
    return *sim_;
  }

  // The 5-second receive timeout makes a silent simulator fail the read instead of hanging the
  // test.
  TcpSocket Connect(uint16_t port) {
    auto s = TcpSocket::Connect("127.0.0.1", port, 2000ms);
    EXPECT_TRUE(s.has_value());
    s->SetReceiveTimeout(5000ms);
    return std::move(*s);
  }

  // Sends a control message and reads one framed reply.
  static std::optional<Bytes> Exchange(TcpSocket& s, const Bytes& request, bool expectReply = true) {
    EXPECT_EQ(s.SendAll(request), SocketStatus::Ok);
    if (!expectReply) return std::nullopt;
    return ReadMessage(s);
  }
  // The length at offset 4 counts the whole message, head included: a length of 8 means no body is
  // read. A length outside 8..kMaxControlMessage gives nullopt without reading further, which is
  // how the absurd-length fault shows up here.
  static std::optional<Bytes> ReadMessage(TcpSocket& s) {
    Bytes head(8);
    if (s.ReceiveExact(head) != SocketStatus::Ok) return std::nullopt;
    uint32_t length = LoadU32Le(head.data() + 4);
    if (length < 8 || length > kMaxControlMessage) return std::nullopt;
    head.resize(length);
    if (length > 8 && s.ReceiveExact(std::span(head.data() + 8, length - 8)) != SocketStatus::Ok) return std::nullopt;
    return head;
  }

  // A v2 record header is 16 bytes and any other is 12. When the length is above 1 MiB, the header
  // is returned without its payload so the caller can inspect it; the socket is then no longer at
  // a record boundary.
  static std::optional<Received> ReadRecord(TcpSocket& s, bool v2) {
    uint8_t raw[16];
    const size_t hs = v2 ? 16 : 12;
    if (s.ReceiveExact(std::span(raw, hs)) != SocketStatus::Ok) return std::nullopt;
    Received r{DvrRecordHeader::Decode(raw, v2), {}};
    if (r.header.length > (1u << 20)) return r;  // absurd: the caller looks at it
    r.payload.resize(r.header.length);
    if (!r.payload.empty() && s.ReceiveExact(r.payload) != SocketStatus::Ok) return std::nullopt;
    return r;
  }

  // If the receive fails, the zero-filled buffer is decoded, so the caller gets a head with zero
  // fields.
  static DvrFileHeader ReadHead(TcpSocket& s) {
    uint8_t raw[28] = {};
    EXPECT_EQ(s.ReceiveExact(raw), SocketStatus::Ok);
    return DvrFileHeader::Decode(raw);
  }

  // Default options have no users, so admin:admin logs in. Their 4 cameras give exactly 4
  // PresetNamesReply messages to drain.
  TcpSocket LoggedIn(uint16_t port) {
    TcpSocket s = Connect(port);
    auto reply = Exchange(s, LoginRequest{"admin", "admin"}.Encode());
    EXPECT_TRUE(reply && LoginReply::Parse(*reply)->Accepted());
    // Drain the preset names that follow an accepted login.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ReadMessage(s));
    return s;
  }

  fs::path dir_;
  std::unique_ptr<RecorderSimulator> sim_;
};

TEST_F(SimulatorTest, ChoosesThreeConsecutivePorts) {
  auto& sim = Start({});
  EXPECT_NE(sim.ControlPort(), 0);
  EXPECT_EQ(sim.StreamPort(), sim.ControlPort() + 1);
  EXPECT_EQ(sim.FilePort(), sim.ControlPort() + 2);
  for (uint16_t port : {sim.ControlPort(), sim.StreamPort(), sim.FilePort()})
    EXPECT_TRUE(TcpSocket::Connect("127.0.0.1", port, 1000ms).has_value()) << port;
}

// Five cameras need a 3 x 3 grid (the smallest n with n x n >= 5), and the mask sets bits 0..4,
// which is 0x1F. "operator1" is 9 bytes: the request carries "operator", the configured name is
// compared by the same 8 bytes, and so the login is accepted.
TEST_F(SimulatorTest, LoginAcceptedWithCamerasMaskAndPresets) {
  SimulatorOptions o;
  o.cameras = 5;
  o.cameraNames[2] = "大门";
  o.users = {{"operator1", "pw"}};
  auto& sim = Start(o);
  TcpSocket s = Connect(sim.ControlPort());
  auto reply = Exchange(s, LoginRequest{"operator1", "pw"}.Encode());  // the name goes out cut to 8 bytes
  ASSERT_TRUE(reply);
  auto login = LoginReply::Parse(*reply);
  ASSERT_TRUE(login);
  EXPECT_TRUE(login->Accepted());
  EXPECT_EQ(login->rows, 3);
  EXPECT_EQ(login->cols, 3);
  EXPECT_EQ(login->cameraNames[0], "Camera 01");
  EXPECT_EQ(login->cameraNames[1], "大门");
  EXPECT_EQ(login->channelMask, 0x1Fu);
  EXPECT_FALSE(login->CameraExists(6));
  // One reply per camera, whose channel is the camera number minus 1.
  for (int channel = 0; channel < 5; ++channel) {
    auto presets = ReadMessage(s);
    ASSERT_TRUE(presets);
    auto p = PresetNamesReply::Parse(*presets);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->channel, channel);
    EXPECT_EQ(p->names[15], "Preset 16");
  }
  EXPECT_EQ(sim.LoginsAccepted(), 1);
}

// The third LoginRequest field is the client identification value, so case one differs only in
// password and case two only in the value: 78 against the expected 77.
TEST_F(SimulatorTest, LoginRefusedForWrongPasswordOrClientId) {
  SimulatorOptions o;
  o.clientId = 77;
  auto& sim = Start(o);
  struct Case {
    const char* name;
    LoginRequest request;
  } cases[] = {{"wrong password", {"admin", "nope", 77}}, {"wrong client id", {"admin", "admin", 78}}};
  for (const auto& c : cases) {
    TcpSocket s = Connect(sim.ControlPort());
    auto reply = Exchange(s, c.request.Encode());
    ASSERT_TRUE(reply) << c.name;
    auto login = LoginReply::Parse(*reply);
    ASSERT_TRUE(login) << c.name;
    EXPECT_FALSE(login->Accepted()) << c.name;
    // Nothing but a login is served before one is accepted.
    EXPECT_EQ(s.SendAll(DeviceInfoRequest{}.Encode()), SocketStatus::Ok);
  }
  EXPECT_EQ(sim.LoginsRefused(), 2);
}

// {5, 1} sets output 1 to 5. {2, 9} names output 9, which is at or above the 3 outputs, so it is
// ignored and the other states stay 0. Only the PTZ command is recorded.
TEST_F(SimulatorTest, DeviceInfoOutputTogglesAndPtz) {
  SimulatorOptions o;
  o.outputs = 3;
  auto& sim = Start(o);
  TcpSocket s = LoggedIn(sim.ControlPort());
  Exchange(s, OutputToggleRequest{5, 1}.Encode(), false);
  Exchange(s, OutputToggleRequest{2, 9}.Encode(), false);  // no such output
  Exchange(s, PtzCommand{PTZ_ZOOM_TELE, 2, 3}.Encode(), false);
  auto reply = Exchange(s, DeviceInfoRequest{}.Encode());
  ASSERT_TRUE(reply);
  auto info = DeviceInfoReply::Parse(*reply);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->outputCount, 3u);
  EXPECT_EQ(info->outputNames[2], "Output 3");
  EXPECT_EQ(info->outputStates[1], 5u);
  EXPECT_EQ(info->outputStates[0], 0u);
  ASSERT_EQ(sim.PtzCommands().size(), 1u);
  EXPECT_EQ(sim.PtzCommands()[0].channel, 2);
  EXPECT_EQ(sim.PtzCommands()[0].speed, 3);
}

// Camera 3 has files on drive C at 12:30:00 and on drive D at 08:00:05, so start-time order puts D
// first. Each file's duration is its last record time, 9 x 40 + 1 = 361 ms, which gives a length
// of 0 s.
TEST_F(SimulatorTest, IndexesAndDayMasksFromTheStore) {
  auto records = SampleRecords(true, 10, 5);
  WriteRecording(dir_ / "C/dvr_media/video/10-05-07/camera 03/10-05-07-12-30-00-03.dvr", FORMAT_TAG_V2, records);
  WriteRecording(dir_ / "D/dvr_media/video/10-05-07/camera 03/10-05-07-08-00-05-03.dvr", FORMAT_TAG_V2, records);
  WriteRecording(dir_ / "C/dvr_media/video/10-04-30/camera 01/10-04-30-00-00-00-01.dvr", FORMAT_TAG_V2, records);
  WriteRecording(dir_ / "E/dvr_media/video/10-06-02/camera 02/10-06-02-00-00-00-02.dvr", FORMAT_TAG_V2, records);
  SimulatorOptions o;
  o.store = dir_;
  auto& sim = Start(o);
  TcpSocket s = LoggedIn(sim.ControlPort());

  auto reply = Exchange(s, RecordingIndexRequest{3, "10-05-07-00"}.Encode());
  ASSERT_TRUE(reply);
  auto index = RecordingIndexReply::Parse(*reply);
  ASSERT_TRUE(index);
  ASSERT_EQ(index->blocks.size(), 1u);
  EXPECT_EQ(index->blocks[0].camera, 3);
  ASSERT_EQ(index->blocks[0].entries.size(), 2u);
  EXPECT_EQ(index->blocks[0].entries[0], (RecordingIndexEntry{8, 0, 5, 0, 0, 'D'}));
  EXPECT_EQ(index->blocks[0].entries[1], (RecordingIndexEntry{12, 30, 0, 0, 0, 'C'}));

  // Camera 4 has no files that day, so its block has a header and no entries.
  reply = Exchange(s, RecordingIndexRequest{4, "10-05-07-00"}.Encode());
  ASSERT_TRUE(reply);
  EXPECT_TRUE(RecordingIndexReply::Parse(*reply)->blocks[0].entries.empty());

  // The date 10-05-20 selects April, May and June. Day d sets bit d - 1: April 30 gives bit 29,
  // May 7 gives bit 6, June 2 gives bit 1.
  reply = Exchange(s, DayMaskRequest{"10-05-20"}.Encode());
  ASSERT_TRUE(reply);
  auto masks = DayMaskReply::Parse(*reply);
  ASSERT_TRUE(masks);
  EXPECT_EQ(masks->masks[0], 1u << 29);
  EXPECT_EQ(masks->masks[1], 1u << 6);
  EXPECT_EQ(masks->masks[2], 1u << 1);
}

// Pictures 40 ms apart go out as 4 in 10-ms units, with a key picture every 4. The head's stream
// id differs from the 7 written in the file.
TEST_F(SimulatorTest, LiveStreamTwoStreamLayout) {
  WriteRecording(dir_ / "live.dvr", FORMAT_TAG_V2, SampleRecords(true, 12, 4));
  SimulatorOptions o;
  o.live = dir_ / "live.dvr";
  o.pacing = Pacing::Fast;
  auto& sim = Start(o);
  TcpSocket control = LoggedIn(sim.ControlPort());
  TcpSocket s = Connect(sim.StreamPort());
  ASSERT_EQ(s.SendAll(StreamRequest{2}.Encode()), SocketStatus::Ok);
  DvrFileHeader head = ReadHead(s);
  EXPECT_EQ(head.tag, uint32_t(FORMAT_TAG_V2));
  EXPECT_EQ(head.width, 352u);
  EXPECT_NE(head.streamId, 7u);  // a stream id of its own

  // First pass: sub-stream pictures (type 2) in 10-ms units and audio in six-block records.
  int pictures = 0, audio = 0;
  uint32_t lastTime = 0;
  while (pictures < 12) {
    auto r = ReadRecord(s, true);
    ASSERT_TRUE(r);
    if (r->header.type() == RECORD_AUDIO) {  // timed by its first block
      EXPECT_EQ(r->payload.size(), 6 * kDvrAudioBlockSize);
      ++audio;
      continue;
    }
    EXPECT_GE(r->header.time, lastTime);
    lastTime = r->header.time;
    EXPECT_EQ(r->header.type(), RECORD_SUB_VIDEO);
    EXPECT_EQ(r->header.time, uint32_t(pictures * 4));
    EXPECT_EQ(r->header.isKey(), pictures % 4 == 0);
    ++pictures;
  }
  // Six blocks make one audio record, sent after block 5, which follows picture 5. Block 11
  // follows picture 11, so the second audio record has not been read yet.
  EXPECT_EQ(audio, 1);  // blocks 0..5 after pictures 0..5

  // The main stream joins at a key picture; the sub stream keeps going. Records already in the
  // socket buffers come first, so read on until the switch shows.
  ASSERT_EQ(control.SendAll(StreamSwitchRequest{head.streamId, true}.Encode()), SocketStatus::Ok);
  // Each read waits at most 5 seconds, so the loop ends on a failed read well before its count
  // runs out.
  bool sawMain = false;
  for (int i = 0; i < 1000000 && !sawMain; ++i) {
    auto r = ReadRecord(s, true);
    ASSERT_TRUE(r);
    if (r->header.type() == RECORD_VIDEO) {
      EXPECT_TRUE(r->header.isKey());
      sawMain = true;
    }
  }
  EXPECT_TRUE(sawMain);
}

// The payload byte is the record's own type, so each record read back shows which stored stream it
// came from.
TEST_F(SimulatorTest, LiveShapedRecordingKeepsItsTwoStreamsApart) {
  // Every picture twice: the sub stream (type 2, payload byte 2) and the main stream (type 0,
  // payload byte 0), as a two-stream recording holds them.
  std::vector<testing::SampleRecord> records;
  for (int i = 0; i < 8; ++i) {
    for (uint8_t type : {uint8_t(RECORD_SUB_VIDEO), uint8_t(RECORD_VIDEO)}) {
      testing::SampleRecord r;
      r.header.v2 = true;
      r.header.flags = type;
      if (i % 4 != 0) r.header.flags |= RECORD_NOT_KEY;
      r.header.time = uint32_t(i * 40);
      r.payload.assign(100, type);
      r.header.length = uint32_t(r.payload.size());
      records.push_back(r);
    }
  }
  WriteRecording(dir_ / "pair.dvr", FORMAT_TAG_V2, records);
  SimulatorOptions o;
  o.live = dir_ / "pair.dvr";
  o.pacing = Pacing::Fast;
  auto& sim = Start(o);
  TcpSocket control = LoggedIn(sim.ControlPort());
  TcpSocket s = Connect(sim.StreamPort());
  ASSERT_EQ(s.SendAll(StreamRequest{1}.Encode()), SocketStatus::Ok);
  DvrFileHeader head = ReadHead(s);

  // Before a switch only the sub-stream records go out, one per picture.
  for (int i = 0; i < 16; ++i) {
    auto r = ReadRecord(s, true);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->header.type(), RECORD_SUB_VIDEO) << i;
    EXPECT_EQ(r->payload[0], uint8_t(RECORD_SUB_VIDEO)) << i;
  }
  // After a switch the main stream's own records join at its next key picture.
  ASSERT_EQ(control.SendAll(StreamSwitchRequest{head.streamId, true}.Encode()), SocketStatus::Ok);
  bool sawMain = false;
  for (int i = 0; i < 1000000 && !sawMain; ++i) {
    auto r = ReadRecord(s, true);
    ASSERT_TRUE(r);
    if (r->header.type() == RECORD_VIDEO) {
      EXPECT_TRUE(r->header.isKey());
      EXPECT_EQ(r->payload[0], uint8_t(RECORD_VIDEO));
      sawMain = true;
    } else if (r->header.type() == RECORD_SUB_VIDEO) {
      EXPECT_EQ(r->payload[0], uint8_t(RECORD_SUB_VIDEO));
    }
  }
  EXPECT_TRUE(sawMain);
}

// The last file record is audio at 81 ms, so the second pass is offset by 81 + 40 = 121.
TEST_F(SimulatorTest, LiveStreamOtherLayoutLoopsInMilliseconds) {
  WriteRecording(dir_ / "live.dvr", 0, SampleRecords(false, 3, 2));
  SimulatorOptions o;
  o.live = dir_ / "live.dvr";
  o.pacing = Pacing::Fast;
  auto& sim = Start(o);
  TcpSocket s = Connect(sim.StreamPort());
  ASSERT_EQ(s.SendAll(StreamRequest{1}.Encode()), SocketStatus::Ok);
  EXPECT_EQ(ReadHead(s).tag, 0u);
  std::vector<uint32_t> times;
  while (times.size() < 6) {
    auto r = ReadRecord(s, false);
    ASSERT_TRUE(r);
    if (!r->header.isAudio()) times.push_back(r->header.time);
  }
  // 0, 40, 80, then the next pass after the last file time (81) and a 40-ms gap.
  EXPECT_EQ(times, (std::vector<uint32_t>{0, 40, 80, 121, 161, 201}));
}

// With a key picture every 3, picture 5 is due 200 ms after picture 0; the 150-ms bound leaves
// room for timer slack.
TEST_F(SimulatorTest, LiveStreamPacedInRealTime) {
  WriteRecording(dir_ / "live.dvr", FORMAT_TAG_V2, SampleRecords(true, 6, 3));
  SimulatorOptions o;
  o.live = dir_ / "live.dvr";
  auto& sim = Start(o);
  TcpSocket s = Connect(sim.StreamPort());
  ASSERT_EQ(s.SendAll(StreamRequest{1}.Encode()), SocketStatus::Ok);
  ReadHead(s);
  auto begin = std::chrono::steady_clock::now();
  int pictures = 0;
  while (pictures < 6) {
    auto r = ReadRecord(s, true);
    ASSERT_TRUE(r);
    if (!r->header.isAudio()) ++pictures;
  }
  // Picture 5 is due 200 ms after picture 0.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 150ms);
}

// With 2 cameras, channel 3 is refused, and ReceiveSome returning 0 means the peer closed without
// sending anything.
TEST_F(SimulatorTest, StreamPortClosesOnUnknownChannel) {
  WriteRecording(dir_ / "live.dvr", FORMAT_TAG_V2, SampleRecords(true, 2, 1));
  SimulatorOptions o;
  o.live = dir_ / "live.dvr";
  o.cameras = 2;
  auto& sim = Start(o);
  TcpSocket s = Connect(sim.StreamPort());
  ASSERT_EQ(s.SendAll(StreamRequest{3}.Encode()), SocketStatus::Ok);
  uint8_t byte;
  EXPECT_EQ(s.ReceiveSome(std::span(&byte, 1)), 0);
}

// A key picture every 25 pictures, 40 ms apart, puts keys at 0, 1000, 2000 and 3000 ms. Unlike the
// stream port, the file port keeps the file's stream id and duration.
TEST_F(SimulatorTest, FilePortFromTheRequestedStart) {
  auto records = SampleRecords(true, 100, 25);  // key pictures at 0, 1000, 2000, 3000 ms
  const std::string recorderPath = "D:\\dvr_media\\video\\10-05-07\\camera 03\\10-05-07-12-30-00-03.dvr";
  WriteRecording(dir_ / "D/dvr_media/video/10-05-07/camera 03/10-05-07-12-30-00-03.dvr", FORMAT_TAG_V2, records);
  SimulatorOptions o;
  o.store = dir_;
  auto& sim = Start(o);

  TcpSocket s = Connect(sim.FilePort());
  ASSERT_EQ(s.SendAll(*RemoteFileRequest{0, 2, recorderPath}.Encode()), SocketStatus::Ok);
  DvrFileHeader head = ReadHead(s);
  EXPECT_EQ(head.streamId, 7u);
  EXPECT_EQ(head.duration, records.back().header.time);
  // The last key picture at or before 2 s is record 100 (picture 50); records follow to the end.
  size_t expected = 100;
  for (; expected < records.size(); ++expected) {
    auto r = ReadRecord(s, true);
    ASSERT_TRUE(r) << expected;
    EXPECT_EQ(r->header, records[expected].header);
    EXPECT_EQ(r->payload, records[expected].payload);
  }
  uint8_t byte;
  EXPECT_EQ(s.ReceiveSome(std::span(&byte, 1)), 0);
}

// A path that climbs out with "..", a camera whose file does not exist, a path of another shape
// and one with forward slashes each close the connection without a byte. The secret folder exists,
// so the ".." path would reach a real folder if it were mapped.
TEST_F(SimulatorTest, FilePortServesOnlyRecorderPaths) {
  WriteRecording(dir_ / "C/dvr_media/video/10-05-07/camera 01/10-05-07-00-00-00-01.dvr", FORMAT_TAG_V2,
                 SampleRecords(true, 2, 1));
  fs::create_directories(dir_ / "secret");
  SimulatorOptions o;
  o.store = dir_;
  auto& sim = Start(o);
  for (const std::string path : {"C:\\dvr_media\\video\\10-05-07\\camera 01\\..\\..\\..\\secret",
                                 "C:\\dvr_media\\video\\10-05-07\\camera 02\\10-05-07-00-00-00-02.dvr",
                                 "/etc/passwd", "C:/dvr_media/video/10-05-07/camera 01/10-05-07-00-00-00-01.dvr"}) {
    TcpSocket s = Connect(sim.FilePort());
    ASSERT_EQ(s.SendAll(*RemoteFileRequest{0, 0, path}.Encode()), SocketStatus::Ok);
    uint8_t byte;
    EXPECT_EQ(s.ReceiveSome(std::span(&byte, 1)), 0) << path;
  }
}

// Reads the whole file-port answer as bytes until the peer closes.
Bytes ReadAll(TcpSocket& s) {
  Bytes all;
  uint8_t chunk[65536];
  for (;;) {
    long n = s.ReceiveSome(chunk);
    if (n <= 0) return all;
    all.insert(all.end(), chunk, chunk + n);
  }
}

// The head is 28 bytes and each v2 record has a 16-byte header. Split and coalesce change only how
// the bytes are written, so the bytes received must equal the clean fetch.
TEST_F(SimulatorTest, FaultsOnTheFilePort) {
  auto records = SampleRecords(true, 20, 5);
  const std::string recorderPath = "C:\\dvr_media\\video\\10-05-07\\camera 01\\10-05-07-00-00-00-01.dvr";
  WriteRecording(dir_ / "C/dvr_media/video/10-05-07/camera 01/10-05-07-00-00-00-01.dvr", FORMAT_TAG_V2, records);
  SimulatorOptions o;
  o.store = dir_;
  auto& sim = Start(o);
  auto fetch = [&](FaultPlan plan) {
    sim.SetFault(SimPort::File, plan);
    TcpSocket s = Connect(sim.FilePort());
    EXPECT_EQ(s.SendAll(*RemoteFileRequest{0, 0, recorderPath}.Encode()), SocketStatus::Ok);
    return ReadAll(s);
  };
  const Bytes clean = fetch({});
  size_t total = 28;
  for (const auto& r : records) total += 16 + r.payload.size();
  EXPECT_EQ(clean.size(), total);
  EXPECT_EQ(fetch({Fault::SplitBytes, 0}), clean);
  EXPECT_EQ(fetch({Fault::Coalesce, 0}), clean);

  // Three whole records, then half of the fourth record's header and payload, rounded down.
  const Bytes cut = fetch({Fault::CloseMidRecord, 3});
  size_t threeRecords = 28;
  for (int i = 0; i < 3; ++i) threeRecords += 16 + records[i].payload.size();
  EXPECT_EQ(cut.size(), threeRecords + (16 + records[3].payload.size()) / 2);

  // Only the length field of record 2 changes, so the size stays the same; at is the offset of
  // that record's header, and the length sits 4 bytes into it.
  const Bytes absurd = fetch({Fault::AbsurdLength, 2});
  ASSERT_EQ(absurd.size(), clean.size());
  size_t at = 28 + 16 + records[0].payload.size() + 16 + records[1].payload.size();
  EXPECT_EQ(LoadU32Le(absurd.data() + at + 4), 0x7FFFFFF0u);

  // A reset can reach the client before its connect completes: either way nothing is served.
  sim.SetFault(SimPort::File, {Fault::Refuse, 0});
  uint8_t byte;
  if (auto refused = TcpSocket::Connect("127.0.0.1", sim.FilePort(), 2000ms)) {
    refused->SetReceiveTimeout(2000ms);
    EXPECT_LE(refused->ReceiveSome(std::span(&byte, 1)), 0);
  }

  // AFTER 1 lets the head and one record through. ReceiveSome returning -1 after 300 ms is a
  // timeout, not a close.
  sim.SetFault(SimPort::File, {Fault::Stall, 1});
  TcpSocket stalled = Connect(sim.FilePort());
  ASSERT_EQ(stalled.SendAll(*RemoteFileRequest{0, 0, recorderPath}.Encode()), SocketStatus::Ok);
  stalled.SetReceiveTimeout(300ms);
  Bytes got(28 + 16 + records[0].payload.size());
  EXPECT_EQ(stalled.ReceiveExact(got), SocketStatus::Ok);
  EXPECT_EQ(stalled.ReceiveSome(std::span(&byte, 1)), -1);  // nothing more, still open
}

// The fault counts every record sent. Pictures 0 to 3 are records 0 to 3; picture 4, at 160 ms, is
// record 4 and becomes the new zero. The audio record after picture 5 is record 6, so pictures 4,
// 5 and 6 go out as 0, 4 and 8.
TEST_F(SimulatorTest, StreamTimeRestartsAtZero) {
  WriteRecording(dir_ / "live.dvr", FORMAT_TAG_V2, SampleRecords(true, 10, 2));
  SimulatorOptions o;
  o.live = dir_ / "live.dvr";
  o.pacing = Pacing::Fast;
  o.faults[SimPort::Stream] = {Fault::TimeRestart, 4};
  auto& sim = Start(o);
  TcpSocket s = Connect(sim.StreamPort());
  ASSERT_EQ(s.SendAll(StreamRequest{1}.Encode()), SocketStatus::Ok);
  ReadHead(s);
  std::vector<uint32_t> times;
  while (times.size() < 7) {
    auto r = ReadRecord(s, true);
    ASSERT_TRUE(r);
    if (!r->header.isAudio()) times.push_back(r->header.time);
  }
  EXPECT_EQ(times, (std::vector<uint32_t>{0, 4, 8, 12, 0, 4, 8}));
}

// The stream faults of a recorder in trouble: a stream that breaks after a while, reconnects
// answered with an unusable head, a head sent a byte at a time.
TEST_F(SimulatorTest, StreamBreaksRefusedReconnectsAndSlowHeads) {
  WriteRecording(dir_ / "live.dvr", FORMAT_TAG_V2, SampleRecords(true, 10, 2));
  // Each call replaces the fixture's simulator, so every block below uses only the simulator it
  // started itself.
  auto start = [&](Fault fault, int after) -> RecorderSimulator& {
    SimulatorOptions o;
    o.live = dir_ / "live.dvr";
    o.pacing = Pacing::RealTime;
    o.faults[SimPort::Stream] = {fault, after};
    return Start(o);
  };
  auto open = [&](RecorderSimulator& sim) {
    TcpSocket s = Connect(sim.StreamPort());
    EXPECT_EQ(s.SendAll(StreamRequest{1}.Encode()), SocketStatus::Ok);
    s.SetReceiveTimeout(10000ms);
    return s;
  };
  auto recordsToClose = [&](TcpSocket& s) {
    int records = 0;
    while (ReadRecord(s, true)) ++records;
    return records;
  };

  // Real-time records 40 ms apart; the connection breaks 300 ms in, half-way through a record.
  {
    TcpSocket broken = open(start(Fault::BreakEvery, 300));
    EXPECT_EQ(ReadHead(broken).width, 352u);
    const int records = recordsToClose(broken);
    EXPECT_GE(records, 3);
    EXPECT_LT(records, 100);
  }
  // The first connection closes after 2 records; each later one gets a head of 0 x 0 and no more.
  {
    RecorderSimulator& sim = start(Fault::BadHead, 2);
    TcpSocket first = open(sim);
    EXPECT_EQ(ReadHead(first).width, 352u);
    EXPECT_EQ(recordsToClose(first), 2);
    for (int i = 0; i < 2; ++i) {
      TcpSocket again = open(sim);
      const DvrFileHeader head = ReadHead(again);
      EXPECT_EQ(head.width, 0u);
      EXPECT_EQ(head.height, 0u);
      EXPECT_EQ(recordsToClose(again), 0);
    }
  }
  // The head one byte every 10 ms comes whole, and the records after it.
  {
    TcpSocket slow = open(start(Fault::SlowHead, 10));
    const DvrFileHeader head = ReadHead(slow);
    EXPECT_EQ(head.width, 352u);
    EXPECT_EQ(head.tag, uint32_t(FORMAT_TAG_V2));
    EXPECT_TRUE(ReadRecord(slow, true));
  }
}

// SetFault applies to the next connections. With AbsurdLength at 0, the very first message, the
// login reply, carries 0x7FFFFFF0. With SplitBytes, the reply arrives one byte at a time but still
// whole.
TEST_F(SimulatorTest, ControlFaults) {
  auto& sim = Start({});
  sim.SetFault(SimPort::Control, {Fault::AbsurdLength, 0});
  TcpSocket s = Connect(sim.ControlPort());
  ASSERT_EQ(s.SendAll(LoginRequest{"admin", "admin"}.Encode()), SocketStatus::Ok);
  Bytes head(8);
  ASSERT_EQ(s.ReceiveExact(head), SocketStatus::Ok);
  EXPECT_EQ(LoadU32Le(head.data() + 4), 0x7FFFFFF0u);

  sim.SetFault(SimPort::Control, {Fault::SplitBytes, 0});
  TcpSocket split = Connect(sim.ControlPort());
  auto reply = Exchange(split, LoginRequest{"admin", "admin"}.Encode());
  ASSERT_TRUE(reply);
  EXPECT_TRUE(LoginReply::Parse(*reply)->Accepted());

  sim.SetFault(SimPort::Control, {Fault::Refuse, 0});
  if (auto refused = TcpSocket::Connect("127.0.0.1", sim.ControlPort(), 2000ms)) {
    refused->SetReceiveTimeout(2000ms);
    refused->SendAll(LoginRequest{"admin", "admin"}.Encode());
    EXPECT_FALSE(ReadMessage(*refused));
  }
}

// "c:" gives an empty password, "0x10" is read as hexadecimal 16, and "all:stall:7" replaces the
// earlier stream split. An empty argument list falls back to port 9000; {"--port"} fails because
// the value is missing.
TEST(SimulatorOptions, CommandLine) {
  auto parsed = ParseCommandLine({"--port", "9100", "--user", "a:b", "--user", "c:", "--cameras", "9", "--camera-name",
                                  "3:门", "--live", "x.dvr", "--store", "/tmp/s", "--client-id", "0x10", "--pace", "fast",
                                  "--fault", "stream:split", "--fault", "all:stall:7", "--outputs", "2"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const SimulatorOptions& o = *parsed.options;
  EXPECT_EQ(o.port, 9100);
  ASSERT_EQ(o.users.size(), 2u);
  EXPECT_EQ(o.users[1].password, "");
  EXPECT_EQ(o.cameras, 9);
  EXPECT_EQ(o.cameraNames.at(3), "门");
  EXPECT_EQ(o.clientId, 16);
  EXPECT_EQ(o.pacing, Pacing::Fast);
  EXPECT_EQ(o.faults.at(SimPort::Stream).kind, Fault::Stall);
  EXPECT_EQ(o.faults.at(SimPort::File).after, 7);
  EXPECT_EQ(o.outputs, 2);
  EXPECT_EQ(ParseCommandLine({}).options->port, 9000);
  EXPECT_EQ(ParseCommandLine({}).options->clientId, kDefaultClientId);
  EXPECT_TRUE(ParseCommandLine({"--help"}).help);
  for (auto bad : std::vector<std::vector<std::string>>{
           {"--cameras", "37"}, {"--user", "nocolon"}, {"--fault", "stream:melt"}, {"--port"}, {"--frobnicate", "1"}})
    EXPECT_FALSE(ParseCommandLine(bad).options) << bad[0];
  // The help names every option.
  for (const char* option : {"--port", "--bind", "--user", "--cameras", "--camera-name", "--outputs", "--live", "--store",
                             "--client-id", "--pace", "--fault", "--help"})
    EXPECT_NE(HelpText().find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace dvr::sim
