/*
 * Tests ControlConnection and ConnectionTable, first against the recorder simulator on loopback
 * and then against a FakeRecorder that writes raw reply bytes. RecordingEvents copies each
 * callback from the receive thread into vectors under a mutex and notifies a condition variable,
 * so a test can block in WaitFor until the counts it expects arrive. AgainstSimulator starts one
 * simulator per test and polls its per-type message counters. Most tests connect, log in, wait for
 * the accepted login, and only then send the request under test. The reply-table test checks, byte
 * case by byte case, whether framing continues or the connection ends.
 */
#include "viewer/protocol/control_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/little_endian.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "tools/recorder-sim/tests/sample_recordings.h"
#include "viewer/protocol/connection_table.h"
#include "viewer/protocol/control_header.h"

using namespace std::chrono_literals;

namespace dvr {
namespace {

// Collects what a connection reports, for tests to wait on.
class RecordingEvents : public ControlEvents {
 public:
  // The three arguments of one login callback, copied so that tests can inspect them after the
  // callback has returned.
  struct Login {
    ConnectionKey key;
    LoginContext context;
    LoginReply reply;
  };
  void OnLoginAccepted(const ConnectionKey& k, const LoginContext& c, const LoginReply& r) override {
    // The reference-capturing lambda is safe to use because Add runs it synchronously, before this
    // callback returns.
    Add([&] { accepted.push_back({k, c, r}); });
  }
  void OnLoginRefused(const ConnectionKey& k, const LoginContext& c, const LoginReply& r) override {
    Add([&] { refused.push_back({k, c, r}); });
  }
  void OnPresetNames(const ConnectionKey&, const PresetNamesReply& r) override { Add([&] { presets.push_back(r); }); }
  void OnRecordingIndex(const ConnectionKey&, const RecordingIndexReply& r) override { Add([&] { indexes.push_back(r); }); }
  void OnDayMasks(const ConnectionKey&, const DayMaskReply& r) override { Add([&] { dayMasks.push_back(r); }); }
  void OnDeviceInfo(const ConnectionKey&, const DeviceInfoReply& r) override { Add([&] { deviceInfo.push_back(r); }); }
  // Only the message type is kept, and tests compare only the count of these.
  void OnMalformedReply(const ConnectionKey&, uint8_t type, const std::string&) override {
    Add([&] { malformed.push_back(type); });
  }
  void OnConnectionLost(const ConnectionKey& k, const std::string&) override { Add([&] { lost.push_back(k); }); }

  // Waits until the condition holds (checked under the lock).
  bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5000ms) {
    std::unique_lock lock(mutex);
    // The predicate is evaluated with the mutex held, so it may read the vectors directly.
    // wait_for returns the predicate's final value, so false means the timeout passed.
    return changed.wait_for(lock, timeout, condition);
  }
  template <class T>
  size_t Count(const std::vector<T>& v) {
    // Takes the lock, since the receive thread may be appending while the test thread reads the
    // size.
    std::lock_guard lock(mutex);
    return v.size();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Login> accepted, refused;
  std::vector<PresetNamesReply> presets;
  std::vector<RecordingIndexReply> indexes;
  std::vector<DayMaskReply> dayMasks;
  std::vector<DeviceInfoReply> deviceInfo;
  std::vector<uint8_t> malformed;
  std::vector<ConnectionKey> lost;

 private:
  // The change is made under the lock, and notify_all comes after the lock is released, so a woken
  // waiter can take the lock at once.
  void Add(const std::function<void()>& change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }
};

LoginContext Login(const std::string& user, const std::string& password, uint16_t port,
                   LoginMode mode = LoginMode::Tree) {
  // Builds a context with fixed values, the site name "Lobby" and tree item 42, which
  // LoginAcceptedAndRefused expects the accepted login to hand back unchanged.
  LoginContext c;
  c.site.name = "Lobby";
  c.site.ip = "127.0.0.1";
  c.site.user = user;
  c.site.password = password;
  c.site.port1 = port;
  c.treeItem = 42;
  c.mode = mode;
  return c;
}

class AgainstSimulator : public ::testing::Test {
 protected:
  void StartSimulator(sim::SimulatorOptions o = {}) {
    // Without configured users, the simulator accepts admin/admin, which the tests log in with.
    if (o.users.empty()) o.users = {{"admin", "admin"}};
    sim_ = std::make_unique<sim::RecorderSimulator>(std::move(o));
    ASSERT_EQ(sim_->Start(), SocketStatus::Ok);
    // The stream port is port_ + 1 and the file port is port_ + 2.
    port_ = sim_->ControlPort();
  }
  // The simulator counts a message once its thread has read it.
  bool SimulatorSaw(uint8_t type, int count) {
    // Polls for up to 500 × 2 ms, about 1 s. An exact match is required, so a count that has
    // already gone past the target returns false.
    for (int i = 0; i < 500; ++i) {
      if (sim_->ControlMessages(type) == count) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  RecordingEvents events_;
  std::unique_ptr<sim::RecorderSimulator> sim_;
  uint16_t port_ = 0;
};

TEST_F(AgainstSimulator, LoginAcceptedAndRefused) {
  StartSimulator();
  ControlConnection good(events_);
  ASSERT_EQ(good.Connect("127.0.0.1", port_), SocketStatus::Ok);
  ASSERT_TRUE(good.SendLogin(Login("admin", "admin", port_)));
  // Waits for the preset-name replies as well, one per camera of the four the login reply reports,
  // so no reply is still in flight when the test checks.
  ASSERT_TRUE(events_.WaitFor([&] { return events_.accepted.size() == 1 && events_.presets.size() == 4; }));
  const auto& login = events_.accepted[0];
  EXPECT_EQ(login.key.host, "127.0.0.1");
  EXPECT_EQ(login.key.port, port_);
  EXPECT_EQ(login.key.address, 0x7F000001u);
  EXPECT_EQ(login.context.site.name, "Lobby");
  EXPECT_EQ(login.context.treeItem, 42u);
  EXPECT_EQ(login.context.mode, LoginMode::Tree);
  EXPECT_EQ(login.reply.CameraCount(), 4);
  EXPECT_EQ(login.reply.cameraNames[3], "Camera 04");

  ControlConnection bad(events_);
  ASSERT_EQ(bad.Connect("localhost", port_), SocketStatus::Ok);  // a name, resolved
  ASSERT_TRUE(bad.SendLogin(Login("admin", "wrong", port_)));
  ASSERT_TRUE(events_.WaitFor([&] { return events_.refused.size() == 1; }));
  // The key keeps the host as the caller wrote it, not the resolved address.
  EXPECT_EQ(events_.refused[0].key.host, "localhost");
  EXPECT_EQ(events_.Count(events_.accepted), 1u);
}

TEST_F(AgainstSimulator, LoginCarriesTheConfiguredClientId) {
  sim::SimulatorOptions o;
  o.clientId = 0x1234;
  StartSimulator(o);
  ControlConnection withDefault(events_);
  ASSERT_EQ(withDefault.Connect("127.0.0.1", port_), SocketStatus::Ok);
  // The connection keeps the default client id, which differs from the simulator's 0x1234, so this
  // login is refused.
  withDefault.SendLogin(Login("admin", "admin", port_));
  ASSERT_TRUE(events_.WaitFor([&] { return events_.refused.size() == 1; }));
  ControlOptions options;
  options.clientId = 0x1234;
  ControlConnection configured(events_, options);
  ASSERT_EQ(configured.Connect("127.0.0.1", port_), SocketStatus::Ok);
  configured.SendLogin(Login("admin", "admin", port_));
  EXPECT_TRUE(events_.WaitFor([&] { return events_.accepted.size() == 1; }));
}

TEST_F(AgainstSimulator, SecondEnsureReusesWithOneProbeAndNoLogin) {
  StartSimulator();
  ConnectionTable table(events_);
  auto first = table.Ensure("127.0.0.1", port_);
  ASSERT_EQ(first.index, 0);
  EXPECT_FALSE(first.reused);
  ASSERT_TRUE(table.At(0)->SendLogin(Login("admin", "admin", port_)));
  ASSERT_TRUE(events_.WaitFor([&] { return events_.accepted.size() == 1; }));

  // A live entry is reused. Checking it costs one probe, with no new connection and no second
  // login. The 20 ms sleep below gives any extra probe time to show up in the counters.
  auto second = table.Ensure("127.0.0.1", port_);
  EXPECT_EQ(second.index, 0);
  EXPECT_TRUE(second.reused);
  EXPECT_TRUE(SimulatorSaw(MSG_PROBE, 1));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(sim_->ControlMessages(MSG_PROBE), 1);
  EXPECT_EQ(sim_->ControlMessages(MSG_LOGIN), 1);
  EXPECT_EQ(sim_->Connections(sim::SimPort::Control), 1);
  EXPECT_EQ(table.Count(), 1);

  // Another port of the same host is another recorder.
  sim::RecorderSimulator other({});
  ASSERT_EQ(other.Start(), SocketStatus::Ok);
  EXPECT_EQ(table.Ensure("127.0.0.1", other.ControlPort()).index, 1);
  EXPECT_EQ(table.AllWithHost("127.0.0.1").size(), 2u);
}

TEST_F(AgainstSimulator, ProbeOnADeadConnectionRecreatesIt) {
  StartSimulator();
  ConnectionTable table(events_, {}, 0ms);
  ASSERT_EQ(table.Ensure("127.0.0.1", port_).index, 0);
  auto old = table.At(0);
  old->SendLogin(Login("admin", "admin", port_));
  ASSERT_TRUE(events_.WaitFor([&] { return events_.accepted.size() == 1; }));

  sim_->DropControlConnections();  // the recorder restarts
  ASSERT_TRUE(events_.WaitFor([&] { return events_.lost.size() == 1; }));
  EXPECT_FALSE(old->IsAlive());

  int relogins = 0;
  // Ensure calls this callback once, when it re-creates the dead entry. Logging in here with
  // RecordingSearch mode is how the second accepted login comes to carry that mode.
  auto again = table.Ensure("127.0.0.1", port_, [&](ControlConnection& c) {
    ++relogins;
    c.SendLogin(Login("admin", "admin", port_, LoginMode::RecordingSearch));
  });
  EXPECT_EQ(again.index, 0);
  EXPECT_TRUE(again.recreated);
  EXPECT_EQ(relogins, 1);
  EXPECT_NE(table.At(0), old);
  ASSERT_TRUE(events_.WaitFor([&] { return events_.accepted.size() == 2; }));
  EXPECT_EQ(events_.accepted[1].context.mode, LoginMode::RecordingSearch);
  EXPECT_EQ(sim_->Connections(sim::SimPort::Control), 2);
  // Only the drop by the simulator counts as lost; the table closing the old connection adds
  // nothing.
  EXPECT_EQ(events_.Count(events_.lost), 1u);  // closing the old one on purpose is no loss
}

// Holds the receive thread in its first login reply until released (or 10 s, so that a caller
// that waits for the thread fails its test instead of hanging): a receive thread that is slow to
// end, whatever keeps it.
class HeldEvents : public ControlEvents {
 public:
  // Holds the receive thread inside the callback for up to 10 s. wait_for releases the mutex while
  // it waits, so Release can set released_.
  void OnLoginAccepted(const ConnectionKey&, const LoginContext&, const LoginReply&) override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, 10s, [&] { return released_; });
    returned_ = true;
  }
  // These are atomic because the receive thread writes them and the test thread reads them after
  // the table is gone.
  void OnPresetNames(const ConnectionKey&, const PresetNamesReply&) override { ++presets_; }
  void OnConnectionLost(const ConnectionKey&, const std::string&) override { lost_ = true; }
  bool WaitEntered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return entered_; });
  }
  bool Returned() {
    std::lock_guard lock(mutex_);
    return returned_;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::atomic<int> presets_{0};
  std::atomic<bool> lost_{false};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, released_ = false, returned_ = false;
};

// Disconnecting a recorder whose connection is busy returns at once; the connection ends off the
// caller's thread, unheard, and the recorder can be connected again meanwhile.
TEST_F(AgainstSimulator, RemoveDoesNotWaitForABusyConnection) {
  StartSimulator();
  HeldEvents events;
  {
    ConnectionTable table(events);
    const auto first = table.Ensure("127.0.0.1", port_);
    ASSERT_GE(first.index, 0);
    const ConnectionKey oldKey = table.At(first.index)->Key();
    ASSERT_TRUE(table.At(first.index)->SendLogin(Login("admin", "admin", port_)));
    // From here on the old connection's receive thread is parked inside OnLoginAccepted.
    ASSERT_TRUE(events.WaitEntered());

    // Remove returns while that thread is still held, and Returned() below confirms the callback
    // has not finished.
    table.Remove(first.index);
    EXPECT_FALSE(events.Returned());  // the caller did not wait for the receive thread
    EXPECT_EQ(table.At(first.index), nullptr);
    EXPECT_FALSE(table.Holds(oldKey));

    const auto again = table.Ensure("127.0.0.1", port_);
    ASSERT_GE(again.index, 0);
    EXPECT_FALSE(again.reused);
    const ConnectionKey newKey = table.At(again.index)->Key();
    // The new connection has a different key.connection, which is what lets the table tell the old
    // connection's events from the new one's.
    EXPECT_NE(newKey.connection, oldKey.connection);
    EXPECT_TRUE(table.Holds(newKey));
    // Released inside the scope: the table's end waits for the old connection, which would
    // otherwise stay held for the full 10 s.
    events.Release();
  }  // the table's retirer has ended the old connection
  EXPECT_TRUE(events.Returned());
  // What the old connection received after its login reply (the cameras' preset names) and its
  // end are not passed on.
  EXPECT_EQ(events.presets_.load(), 0);
  // The old connection's preset-name replies and its end arrive after Remove, so neither reaches
  // the handler.
  EXPECT_FALSE(events.lost_.load());
}

TEST_F(AgainstSimulator, EnsureFailsWhenTheRecorderIsGone) {
  StartSimulator();
  ConnectionTable table(events_, {}, 0ms);
  ASSERT_EQ(table.Ensure("127.0.0.1", port_).index, 0);
  // Destroying the simulator closes its side of the connection. The next Ensure finds the entry
  // dead and cannot reconnect, so it returns -1 and clears the entry.
  sim_.reset();
  ASSERT_TRUE(events_.WaitFor([&] { return events_.lost.size() == 1; }));
  auto result = table.Ensure("127.0.0.1", port_);
  EXPECT_EQ(result.index, -1);
  EXPECT_EQ(table.At(0), nullptr);  // the entry is cleared
  // A name under the reserved .invalid domain never resolves, so Ensure reports ResolveFailed.
  EXPECT_EQ(table.Ensure("no-such-host.invalid", 9000).status, SocketStatus::ResolveFailed);
}

TEST_F(AgainstSimulator, DeviceInfoAndOutputTogglesRoundTrip) {
  StartSimulator();
  ConnectionTable table(events_);
  ASSERT_EQ(table.Ensure("127.0.0.1", port_).index, 0);
  auto c = table.At(0);
  c->SendLogin(Login("admin", "admin", port_));
  ASSERT_TRUE(events_.WaitFor([&] { return events_.accepted.size() == 1; }));

  // Returns how many connections matched both host and port: 1 here, then 0 for another host and 0
  // for another port.
  EXPECT_EQ(table.SendOutputToggle("127.0.0.1", port_, 3, 1), 1);
  EXPECT_EQ(table.SendOutputToggle("10.0.0.9", port_, 3, 1), 0);
  EXPECT_EQ(table.SendOutputToggle("127.0.0.1", static_cast<uint16_t>(port_ + 7), 3, 1), 0);  // another recorder
  c->RequestDeviceInfo();
  ASSERT_TRUE(events_.WaitFor([&] { return events_.deviceInfo.size() == 1; }));
  EXPECT_EQ(events_.deviceInfo[0].outputCount, 4u);
  EXPECT_EQ(events_.deviceInfo[0].outputStates[1], 3u);

  table.SendOutputToggle("127.0.0.1", port_, 3, 1);
  c->RequestDeviceInfo();
  ASSERT_TRUE(events_.WaitFor([&] { return events_.deviceInfo.size() == 2; }));
  // A second toggle of the same output changes the state reported for output index 1 to 0.
  EXPECT_EQ(events_.deviceInfo[1].outputStates[1], 0u);

  // Preset 7 travels in the speed position of param, which is why the simulator reports it as
  // speed.
  ASSERT_TRUE(c->SendPtzCommand(PTZ_GOTO_PRESET, 2, 7));
  ASSERT_TRUE(SimulatorSaw(MSG_PTZ, 1));
  EXPECT_EQ(sim_->PtzCommands()[0].code, PTZ_GOTO_PRESET);
  EXPECT_EQ(sim_->PtzCommands()[0].speed, 7);
}

TEST_F(AgainstSimulator, ConnectionsKnownDeadAreMadeAgainWhenNextUsed) {
  StartSimulator();
  ConnectionTable table(events_);
  const int index = table.OpenAny("127.0.0.1", port_);
  ASSERT_GE(index, 0);
  ASSERT_TRUE(table.At(index)->SendLogin(Login("admin", "admin", port_)));
  ASSERT_TRUE(events_.WaitFor([&] { return events_.accepted.size() == 1; }));

  // The recorder restarts: the Connect dialog gets a new connection in the same entry.
  auto old = table.At(index);
  sim_->DropControlConnections();
  ASSERT_TRUE(events_.WaitFor([&] { return events_.lost.size() == 1; }));
  // OpenAny replaces a dead connection in the same index; called again while the connection is
  // alive, it keeps the connection as it is.
  EXPECT_EQ(table.OpenAny("127.0.0.1", port_), index);
  EXPECT_NE(table.At(index), old);
  EXPECT_TRUE(table.At(index)->IsAlive());
  EXPECT_EQ(table.OpenAny("127.0.0.1", port_), index);  // alive: reused as it is

  // Again; this time a command finds it dead: re-created, logged in with its last login, then
  // the command goes out and the recorder takes it.
  ASSERT_TRUE(table.At(index)->SendLogin(Login("admin", "admin", port_)));
  ASSERT_TRUE(events_.WaitFor([&] { return events_.accepted.size() == 2; }));
  sim_->DropControlConnections();
  ASSERT_TRUE(events_.WaitFor([&] { return events_.lost.size() == 2; }));
  // ForUse re-creates the dead entry and replays its last login before returning it, so the PTZ
  // command that follows is taken.
  const auto used = table.ForUse("127.0.0.1", port_);
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0], table.At(index));
  ASSERT_TRUE(used[0]->SendPtzCommand(PTZ_LEFT, 2, 0));
  ASSERT_TRUE(SimulatorSaw(MSG_PTZ, 1));
  // SimulatorSaw counts messages once they are read, but the recorded PTZ command list may lag
  // behind, so it is polled separately.
  for (int i = 0; i < 500 && sim_->PtzCommands().empty(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(sim_->PtzCommands().size(), 1u);  // taken: the login went first
  // Three accepted logins: the two explicit logins and the one replayed by ForUse.
  EXPECT_EQ(sim_->LoginsAccepted(), 3);
  // No entry exists for port_ + 7, so nothing is returned for use.
  EXPECT_TRUE(table.ForUse("127.0.0.1", static_cast<uint16_t>(port_ + 7)).empty());
}

TEST_F(AgainstSimulator, RecordingSearchRepliesAndTheLocalDate) {
  namespace fs = std::filesystem;
  // The directory name includes the process id so that parallel runs do not share it, and
  // remove_all clears leftovers from an earlier run.
  fs::path store = fs::path(::testing::TempDir()) / ("proto-store-" + std::to_string(::getpid()));
  fs::remove_all(store);
  const CalendarDate today = LocalDateToday();
  const std::string day = DayText(today);
  // A recording of camera 02 for today, timed 07-08-09 in its file name, under a folder named E.
  sim::testing::WriteRecording(store / "E/dvr_media/video" / day / "camera 02" / (day + "-07-08-09-02.dvr"), FORMAT_TAG_V2,
                               sim::testing::SampleRecords(true, 3, 1));
  sim::SimulatorOptions o;
  o.store = store;
  StartSimulator(o);
  ControlConnection c(events_);
  ASSERT_EQ(c.Connect("127.0.0.1", port_), SocketStatus::Ok);
  c.SendLogin(Login("admin", "admin", port_, LoginMode::RecordingSearch));
  ASSERT_TRUE(events_.WaitFor([&] { return events_.accepted.size() == 1; }));

  c.RequestDayMasks();
  c.RequestRecordingIndex(RecordingDayText(today), 2);
  ASSERT_TRUE(events_.WaitFor([&] { return events_.dayMasks.size() == 1 && events_.indexes.size() == 1; }));
  // masks[1] is camera 2's mask, with bit day - 1 set: on the 5th of the month that is 1 << 4 =
  // 16.
  EXPECT_EQ(events_.dayMasks[0].masks[1], 1u << (today.day - 1));
  const auto& block = events_.indexes[0].blocks.at(0);
  EXPECT_EQ(block.camera, 2);
  ASSERT_EQ(block.entries.size(), 1u);
  // 7, 8 and 9 come from the time in the file name, and 'E' comes from the store folder the
  // recording sits under.
  EXPECT_EQ(block.entries[0], (RecordingIndexEntry{7, 8, 9, 0, 0, 'E'}));
  fs::remove_all(store);
}

TEST_F(AgainstSimulator, StreamSwitchReachesTheLiveStream) {
  namespace fs = std::filesystem;
  fs::path live = fs::path(::testing::TempDir()) / ("proto-live-" + std::to_string(::getpid()) + ".dvr");
  sim::testing::WriteRecording(live, FORMAT_TAG_V2, sim::testing::SampleRecords(true, 8, 4));
  sim::SimulatorOptions o;
  o.live = live;
  o.pacing = sim::Pacing::RealTime;  // few records in flight, so the switch shows soon
  StartSimulator(o);
  ControlConnection c(events_);
  ASSERT_EQ(c.Connect("127.0.0.1", port_), SocketStatus::Ok);
  c.SendLogin(Login("admin", "admin", port_));
  ASSERT_TRUE(events_.WaitFor([&] { return events_.accepted.size() == 1; }));

  // The stream port is the control port + 1, and a StreamRequest for channel 1 opens the live
  // stream there.
  auto stream = TcpSocket::Connect("127.0.0.1", static_cast<uint16_t>(port_ + 1), 2000ms);
  ASSERT_TRUE(stream);
  stream->SetReceiveTimeout(5000ms);
  ASSERT_EQ(stream->SendAll(StreamRequest{1}.Encode()), SocketStatus::Ok);
  uint8_t head[28];
  ASSERT_EQ(stream->ReceiveExact(head), SocketStatus::Ok);
  // Bytes 16..19 of the 28-byte head that opens the stream are the stream id that the switch
  // request names.
  ASSERT_TRUE(c.SendStreamSwitch(LoadU32Le(head + 16), true));
  bool main = false;
  // Each record is a 16-byte header followed by a payload whose length is at offset 4. Up to 200
  // records are read, until one has RECORD_VIDEO in the low nibble of its first byte.
  for (int i = 0; i < 200 && !main; ++i) {
    uint8_t h[16];
    ASSERT_EQ(stream->ReceiveExact(h), SocketStatus::Ok);
    std::vector<uint8_t> payload(LoadU32Le(h + 4));
    ASSERT_EQ(stream->ReceiveExact(payload), SocketStatus::Ok);
    main = (h[0] & 0x0F) == RECORD_VIDEO;
  }
  EXPECT_TRUE(main);
  fs::remove(live);
}

// A recorder played by the test: it accepts one connection and writes what each case says.
class FakeRecorder {
 public:
  // Listens on port 0, so the system picks a free port, which Port() then reports.
  FakeRecorder() : listener_(*TcpListener::Listen("127.0.0.1", 0)) {}
  uint16_t Port() const { return listener_.Port(); }
  // Waits up to 5 s for the connection under test to arrive.
  TcpSocket Accept() { return std::move(*listener_.Accept(5000ms)); }

 private:
  TcpListener listener_;
};

// The length counts the 8 header bytes: Header(type, p, 100) followed by 92 bytes of body is one
// complete 100-byte message.
Bytes Header(uint8_t type, uint16_t param, uint32_t length) {
  Bytes b(8);
  ControlMessageHeader{type, 0, param, length}.Store(b.data());
  return b;
}
Bytes With(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ControlConnectionReplies, MalformedShortOversizedAndFragmented) {
  LoginReply accepted;
  // A minimal accepted login with a single camera, encoded to serve as a well-formed reply.
  accepted.rows = accepted.cols = 1;
  accepted.result = 1;
  accepted.cameraNames = {"front"};
  const Bytes login = accepted.Encode();
  // Sent after every case the connection survives, to show that framing still lines up.
  const Bytes masks = DayMaskReply{{1, 2, 3}}.Encode();

  // The cases work as follows. Length 7 is shorter than the header itself. A 456-byte preset-name
  // reply is complete, while 100 bytes is too short. Channel 35 is passed on and channel 36 is
  // not. The about-2 GB length and the length of kMaxControlMessage + 1 both end the connection.
  struct Case {
    const char* name;
    Bytes bytes;
    bool splitIntoBytes;
    bool dropped;           // the connection must end
    size_t logins;          // accepted logins reported
    size_t malformed;       // malformed replies reported
    size_t presets;         // preset name replies reported
  } cases[] = {
      {"fragmented into single bytes", login, true, false, 1, 0, 0},
      {"two replies in one write", With(login, login), false, false, 2, 0, 0},
      {"length below the header", Header(MSG_DAY_MASK, 0, 7), false, true, 0, 0, 0},
      {"length of about 2 GB", With(Header(MSG_LOGIN, 0, 0x7FFFFFF0u), Bytes(64, 1)), false, true, 0, 0, 0},
      {"length one above the receive buffer", Header(MSG_LOGIN, 0, kMaxControlMessage + 1), false, true, 0, 0, 0},
      {"login shorter than its fields", With(Header(MSG_LOGIN, 0, 10), {1, 1}), false, false, 0, 1, 0},
      {"accepted login missing names", With(Header(MSG_LOGIN, 0, 11 + 36), With({2, 2, 1}, Bytes(36, 'a'))), false,
       false, 0, 1, 0},
      {"preset names cut short", With(Header(MSG_PRESET_NAMES, 1, 100), Bytes(92, 0)), false, false, 0, 1, 0},
      {"preset names for channel 35 delivered", With(Header(MSG_PRESET_NAMES, 35, 456), Bytes(448, 0)), false, false,
       0, 0, 1},
      {"preset names for channel 36 ignored", With(Header(MSG_PRESET_NAMES, 36, 456), Bytes(448, 0)), false, false, 0,
       0, 0},
      {"device info cut short", With(Header(MSG_DEVICE_INFO, 0, 1000), Bytes(992, 0)), false, false, 0, 1, 0},
      {"unknown and high types ignored", With(With(Header(64, 0, 12), Bytes(4, 9)), Header(99, 0, 8)), false, false,
       0, 0, 0},
      {"closed in the middle of a reply", Bytes(login.begin(), login.begin() + 20), false, true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingEvents events;
    FakeRecorder recorder;
    ControlConnection connection(events);
    ASSERT_EQ(connection.Connect("127.0.0.1", recorder.Port()), SocketStatus::Ok);
    TcpSocket peer = recorder.Accept();
    // The replies answer requests sent (a reply that answers none is dropped).
    for (size_t i = 0; i < std::max<size_t>(c.logins, 1); ++i) ASSERT_TRUE(connection.SendLogin(LoginContext{}));
    ASSERT_TRUE(connection.RequestDayMasks());
    if (c.splitIntoBytes) {
      // One byte per write makes the connection reassemble the reply across many reads.
      for (uint8_t b : c.bytes) ASSERT_EQ(peer.SendAll(&b, 1), SocketStatus::Ok);
    } else {
      ASSERT_EQ(peer.SendAll(c.bytes), SocketStatus::Ok);
    }
    if (c.dropped) {
      // Only the "closed" case needs the peer to close; in the other dropping cases the connection
      // ends by itself on the bad length.
      if (std::string(c.name).find("closed") != std::string::npos) peer.Close();
      EXPECT_TRUE(events.WaitFor([&] { return events.lost.size() == 1; }));
      EXPECT_FALSE(connection.IsAlive());
    } else {
      // Framing goes on: a good reply after the case still arrives.
      ASSERT_EQ(peer.SendAll(masks), SocketStatus::Ok);
      EXPECT_TRUE(events.WaitFor([&] { return events.dayMasks.size() == 1; }));
      EXPECT_TRUE(connection.IsAlive());
    }
    EXPECT_EQ(events.Count(events.accepted), c.logins);
    EXPECT_EQ(events.Count(events.malformed), c.malformed);
    EXPECT_EQ(events.Count(events.presets), c.presets);
  }
}

TEST(ControlConnectionReplies, SendOnABrokenConnectionMarksItDead) {
  RecordingEvents events;
  FakeRecorder recorder;
  ControlConnection connection(events);
  ASSERT_EQ(connection.Connect("127.0.0.1", recorder.Port()), SocketStatus::Ok);
  // The accepted socket is reset at once, so the connection's sends start failing at some point.
  recorder.Accept().Reset();
  // Whatever the order of the reset and the sends, the process lives and the connection dies.
  for (int i = 0; i < 100 && connection.SendProbe(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(connection.SendProbe());
  EXPECT_FALSE(connection.IsAlive());
  connection.Close();
  connection.Close();  // closing twice is harmless
  EXPECT_FALSE(connection.SendPtzCommand(PTZ_STOP, 1, 0));
}

TEST(ControlConnectionReplies, CloseWakesAQuietConnection) {
  RecordingEvents events;
  FakeRecorder recorder;
  // Declared outside the block, so the recorder's socket outlives the connection and stays open
  // and silent.
  TcpSocket peer;  // stays open: the recorder says nothing and does not close
  auto begin = std::chrono::steady_clock::now();
  {
    ControlConnection connection(events);
    ASSERT_EQ(connection.Connect("127.0.0.1", recorder.Port()), SocketStatus::Ok);
    peer = recorder.Accept();
  }  // the destructor wakes the receive thread, which is blocked on a silent recorder
  // Finishing in under 2 s shows that the destructor woke the blocked receive thread rather than
  // waiting for the recorder. No loss is reported for a close made on purpose.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2000ms);
  EXPECT_EQ(events.Count(events.lost), 0u);
}

}  // namespace
}  // namespace dvr
