/*
 * Checks the viewer's wire messages byte for byte. Each request is encoded and compared with a
 * hand-built buffer, then parsed back. Replies are built by helpers or encoded, then parsed,
 * including cut, oversized and contradictory inputs that must be refused or clamped. Also covered:
 * the day-text and client-id parsers, the control header's length bounds, the local-date helper
 * under two time zones, and reading the client id from an INI file. Most buffers follow one header
 * shape: a type byte at 0, a 16-bit little-endian field at 2 and the 32-bit total length at 4.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "viewer/protocol/client_id.h"
#include "viewer/protocol/control_header.h"
#include "viewer/protocol/replies.h"
#include "viewer/protocol/requests.h"

namespace dvr {
namespace {

// Builds a byte buffer from small integers; each value is truncated to its low 8 bits.
Bytes Hex(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Takes the first buffer by value so it can append to it and return it without changing the
// caller's copy.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct RequestCase {
  const char* name;
  Bytes encoded;
  Bytes expected;
};

TEST(Requests, EveryRequestToTheByte) {
  const CalendarDate may7{2010, 5, 7};
  // Four three-byte characters, so an 8-byte field cuts this name after two and two-thirds
  // characters.
  const Bytes chinese = Text("监控员甲");  // 12 bytes of UTF-8
  // Lengths are little-endian totals, header included. Login is 8 + 8 + 8 = 24. The recording
  // index is 8 + 11 = 19. Day masks are 8 + 8 = 16. Each stream switch is 8 + 4 = 12, with
  // 0x01020304 sent as 4, 3, 2, 1. The login's client id 0x1234 goes out as 0x34, 0x12.
  const RequestCase cases[] = {
      {"login", LoginRequest{"admin", "secret", 0x1234}.Encode(),
       Concat(Hex({0, 11, 0x34, 0x12, 24, 0, 0, 0, 'a', 'd', 'm', 'i', 'n', 0, 0, 0}),
              Hex({'s', 'e', 'c', 'r', 'e', 't', 0, 0}))},
      {"login cuts at 8 bytes without a terminator", LoginRequest{"operator9", "12345678x", 7}.Encode(),
       Concat(Hex({0, 11, 7, 0, 24, 0, 0, 0}), Text("operator12345678"))},
      {"login cuts UTF-8 bytes", LoginRequest{"监控员甲", "", 7}.Encode(),
       Concat(Concat(Hex({0, 11, 7, 0, 24, 0, 0, 0}), Bytes(chinese.begin(), chinese.begin() + 8)), Bytes(8, 0))},
      {"ptz pan right channel 4 speed 3", PtzCommand{PTZ_RIGHT, 4, 3}.Encode(), Hex({1, 3, 0x30, 0x01, 8, 0, 0, 0})},
      {"ptz preset 5 on channel 2", PtzCommand{PTZ_GOTO_PRESET, 2, 5}.Encode(), Hex({1, 21, 0xF6, 0x01, 8, 0, 0, 0})},
      {"recording index camera 3 on 7 May 2010", RecordingIndexRequest{3, RecordingDayText(may7)}.Encode(),
       Concat(Hex({5, 11, 3, 0, 19, 0, 0, 0}), Text("10-05-07-00"))},
      {"probe", ConnectionProbe{}.Encode(), Hex({6, 0, 0, 0, 8, 0, 0, 0})},
      {"day masks", DayMaskRequest{DayText(may7)}.Encode(), Concat(Hex({7, 0, 0, 0, 16, 0, 0, 0}), Text("10-05-07"))},
      {"switch to main", StreamSwitchRequest{0x01020304, true}.Encode(),
       Hex({60, 0, 0, 0, 12, 0, 0, 0, 4, 3, 2, 1})},
      {"switch to sub", StreamSwitchRequest{77, false}.Encode(), Hex({61, 0, 0, 0, 12, 0, 0, 0, 77, 0, 0, 0})},
      {"output toggle", OutputToggleRequest{5, 2}.Encode(), Hex({62, 0, 5, 0, 10, 0, 0, 0, 2, 0})},
      {"device info", DeviceInfoRequest{}.Encode(), Hex({63, 0, 0, 0, 8, 0, 0, 0})},
      {"stream request channel 3", StreamRequest{3}.Encode(), Hex({0, 0, 3, 0, 3, 0, 0, 0, 0, 0, 0, 0})},
  };
  // The case name is streamed into the failure message so a mismatch names its request.
  for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.name;
}

// The file request is a 12-byte head plus a 64-byte zero-padded path field, 76 bytes in all.
// Offset 600 is 0x0258, stored little-endian at bytes 8 to 11.
TEST(Requests, RemoteFileRequestLayoutAndPathBound) {
  const std::string path = "D:\\dvr_media\\video\\10-05-07\\camera 03\\10-05-07-12-30-00-03.dvr";
  auto bytes = RemoteFileRequest{RemoteFileRequest::kKindCif, 600, path}.Encode();
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 76u);
  EXPECT_EQ(Bytes(bytes->begin(), bytes->begin() + 12), Hex({2, 0, 0, 0, 0, 0, 0, 0, 0x58, 0x02, 0, 0}));
  // Reading the path as a C string works only because the field is zero-terminated after the path.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data() + 12)), path);
  for (size_t i = 12 + path.size(); i < 76; ++i) EXPECT_EQ((*bytes)[i], 0) << i;
  auto back = RemoteFileRequest::Parse(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->path, path);
  EXPECT_EQ(back->offsetSeconds, 600u);
  EXPECT_EQ(back->kind, 2);

  // 63 characters plus the terminating zero fill the 64-byte field exactly.
  EXPECT_TRUE((RemoteFileRequest{0, 0, std::string(63, 'x')}.Encode()));
  EXPECT_FALSE((RemoteFileRequest{0, 0, std::string(64, 'x')}.Encode()));  // no room for the zero
  Bytes unterminated(76, 'x');
  EXPECT_FALSE(RemoteFileRequest::Parse(unterminated));
  // One byte short of the fixed 76-byte size is refused even though every byte is zero.
  EXPECT_FALSE(RemoteFileRequest::Parse(Bytes(75, 0)));
}

TEST(Requests, ParseBackWhatWasBuilt) {
  auto login = LoginRequest::Parse(LoginRequest{"operator9", "pw", 42}.Encode());
  ASSERT_TRUE(login);
  // The 9-character user was cut to its first 8 bytes when encoded, so parsing gives back only
  // those.
  EXPECT_EQ(login->user, "operator");
  EXPECT_EQ(login->password, "pw");
  EXPECT_EQ(login->clientId, 42);
  auto ptz = PtzCommand::Parse(PtzCommand{PTZ_ZOOM_TELE, 7, 2}.Encode());
  ASSERT_TRUE(ptz);
  EXPECT_EQ(ptz->code, PTZ_ZOOM_TELE);
  EXPECT_EQ(ptz->channel, 7);
  EXPECT_EQ(ptz->speed, 2);
  auto index = RecordingIndexRequest::Parse(RecordingIndexRequest{12, "26-12-14-00"}.Encode());
  ASSERT_TRUE(index);
  EXPECT_EQ(index->camera, 12);
  EXPECT_EQ(index->dayText, "26-12-14-00");
  auto sw = StreamSwitchRequest::Parse(StreamSwitchRequest{9, false}.Encode());
  ASSERT_TRUE(sw);
  EXPECT_FALSE(sw->toMain);
  EXPECT_EQ(sw->streamId, 9u);
  // Parse is dereferenced without a check, so a failed parse here would crash the test rather than
  // fail it.
  EXPECT_EQ(StreamRequest::Parse(StreamRequest{17}.Encode())->channel, 17);
  // A length that disagrees with the bytes is not a request.
  Bytes bad = ConnectionProbe{}.Encode();
  // The probe is 8 bytes long but now claims 9. It is also type 6 passed to the PTZ parser.
  bad[4] = 9;
  EXPECT_FALSE(PtzCommand::Parse(bad));
}

// Day texts use a two-digit year. The recording form adds a "-00" suffix, and no other suffix
// parses.
TEST(Requests, DayTexts) {
  EXPECT_EQ(DayText({2010, 5, 7}), "10-05-07");
  EXPECT_EQ(RecordingDayText({2099, 12, 31}), "99-12-31-00");
  EXPECT_EQ(ParseDayText("10-05-07"), (CalendarDate{2010, 5, 7}));
  EXPECT_EQ(ParseDayText("10-05-07-00"), (CalendarDate{2010, 5, 7}));
  // Refused, in order: empty, a one-digit month, month 13, day 0, a non-digit, a suffix other than
  // "-00", and slashes for dashes.
  for (const char* bad : {"", "10-5-07", "10-13-07", "10-05-00", "1a-05-07", "10-05-07-01", "10/05/07"})
    EXPECT_FALSE(ParseDayText(bad)) << bad;
}

// POSIX TZ names use inverted signs, so "EAST-14" is 14 hours ahead of UTC and "WEST+12" is 12
// hours behind.
TEST(LocalDate, IsTheDayOfTheTimeZoneNotOfUtc) {
  // Fourteen hours east and twelve hours west of UTC: at any moment at least one of the two is on
  // another day than UTC, so a UTC date cannot pass for both.
  const char* saved = std::getenv("TZ");
  // Copied at once, because setenv may invalidate the pointer getenv returned.
  const std::string before = saved ? saved : "";
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // The UTC day is taken once, before the zones change, for the comparison at the end.
  gmtime_r(&now, &utc);
  int differing = 0;
  for (const char* zone : {"EAST-14", "WEST+12"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    const CalendarDate today = LocalDateToday();
    std::tm local{};
    // The time is read again just after LocalDateToday, so both see the same date unless midnight
    // falls between the two calls.
    const std::time_t again = std::time(nullptr);
    localtime_r(&again, &local);
    EXPECT_EQ(today, (CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday})) << zone;
    differing += local.tm_mday != utc.tm_mday;
  }
  // A helper that returned the UTC date would match localtime in both zones only if both zones
  // were on UTC's day, which the comment above rules out.
  EXPECT_GE(differing, 1);
  // The caller's TZ is put back, or removed if it was unset, so later tests keep their time zone.
  if (saved) {
    ::setenv("TZ", before.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// 22084 is 0x5644, so the decimal form and the hex form give the same id, which is the default.
TEST(ClientId, ParsesTheSettingForms) {
  EXPECT_EQ(ParseClientId("22084"), 22084);
  EXPECT_EQ(ParseClientId("0x5644"), kDefaultClientId);
  EXPECT_EQ(ParseClientId("010"), 10);  // decimal, not octal
  EXPECT_EQ(ParseClientId("0XFFFF"), 0xFFFF);
  // Refused: signs, leading whitespace, values above 0xFFFF, a bare or malformed hex prefix, other
  // prefixes, exponents and trailing junk.
  for (const char* bad : {"", "-1", "65536", "12x", "+3", " 12", "\t7", "0x", "0x-1", "0x 1", "0x10000", "0b1", "1e3"})
    EXPECT_FALSE(ParseClientId(bad)) << bad;
}

// Builds a login reply. It has an 8-byte head of type 0, then rows, cols and result at bytes 8 to
// 10, then one 36-byte zero-padded "CamN" name per camera, then the optional tail. The total size
// goes into bytes 4 and 5 afterwards.
Bytes LoginReplyBytes(uint8_t rows, uint8_t cols, uint8_t result, size_t names, Bytes tail = {}) {
  Bytes out = Hex({0, 0, 0, 0, 0, 0, 0, 0, rows, cols, result});
  for (size_t i = 0; i < names; ++i) {
    Bytes name(36, 0);
    std::string text = "Cam" + std::to_string(i + 1);
    std::copy(text.begin(), text.end(), name.begin());
    out.insert(out.end(), name.begin(), name.end());
  }
  out.insert(out.end(), tail.begin(), tail.end());
  // Only the low 16 bits of the length are written; the higher bytes stay 0, which covers every
  // buffer these tests build.
  out[4] = static_cast<uint8_t>(out.size());
  out[5] = static_cast<uint8_t>(out.size() >> 8);
  return out;
}

TEST(Replies, LoginReplyMaskSelectsCameras) {
  // The tail starts with the mask marker 2 followed by mask 5 (bits 0 and 2), so of four cameras
  // only 1 and 3 exist.
  auto reply = LoginReply::Parse(LoginReplyBytes(2, 2, 1, 4, Hex({2, 5, 0, 0, 0})));
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->Accepted());
  ASSERT_EQ(reply->CameraCount(), 4);
  EXPECT_EQ(reply->cameraNames[2], "Cam3");
  std::vector<int> present;
  for (int n = 1; n <= 4; ++n)
    if (reply->CameraExists(n)) present.push_back(n);
  EXPECT_EQ(present, (std::vector<int>{1, 3}));

  // With a first tail byte other than the marker, no mask is kept and every announced camera
  // counts as present.
  auto all = LoginReply::Parse(LoginReplyBytes(3, 3, 1, 9, Hex({7, 0, 0, 0, 0})));  // not the marker
  ASSERT_TRUE(all);
  EXPECT_FALSE(all->channelMask);
  for (int n = 1; n <= 9; ++n) EXPECT_TRUE(all->CameraExists(n));
}

TEST(Replies, MalformedAndHostileReplies) {
  // Name without a terminating zero: 36 bytes, no more.
  Bytes full = LoginReplyBytes(1, 1, 1, 0);
  Bytes name(36, 'N');
  full.insert(full.end(), name.begin(), name.end());
  // With no zero in it, the name ends at its 36-byte field, so this 'Z' is not read as part of it.
  full.push_back('Z');  // a stray byte after the name is not part of it
  // 11 + 36 + 1 = 48 fits in the low length byte.
  full[4] = static_cast<uint8_t>(full.size());
  auto unterminated = LoginReply::Parse(full);
  ASSERT_TRUE(unterminated);
  EXPECT_EQ(unterminated->cameraNames[0], std::string(36, 'N'));

  // 7 x 7 cameras announced: 36 kept, and the reply must carry them.
  EXPECT_FALSE(LoginReply::Parse(LoginReplyBytes(7, 7, 1, 10)));
  auto capped = LoginReply::Parse(LoginReplyBytes(7, 7, 1, 36));
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->CameraCount(), 36);
  EXPECT_TRUE(capped->CameraExists(36));
  EXPECT_FALSE(capped->CameraExists(37));

  // A mask cannot describe cameras past its 32 bits.
  auto wide = LoginReply::Parse(LoginReplyBytes(6, 6, 1, 36, Hex({2, 0, 0, 0, 0})));
  ASSERT_TRUE(wide);
  EXPECT_FALSE(wide->CameraExists(32));
  EXPECT_TRUE(wide->CameraExists(33));

  // A refusal needs only its 11 bytes.
  auto refused = LoginReply::Parse(LoginReplyBytes(0, 0, 0, 0));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->Accepted());

  // Each bad buffer is sent to the parser chosen by its first byte, the message type. Preset names
  // are 456 bytes, so the 455-byte one is cut, and channel 36 is refused. Device info is 2188
  // bytes, so 2187 is cut.
  struct Case {
    const char* name;
    Bytes bytes;
  } bad[] = {
      {"login shorter than its fields", Hex({0, 0, 0, 0, 10, 0, 0, 0, 1, 1})},
      {"header length disagrees", Hex({0, 0, 0, 0, 99, 0, 0, 0, 1, 1, 1})},
      {"preset names cut", Concat(Hex({1, 0, 2, 0, 0xC7, 1, 0, 0}), Bytes(447, 0))},
      {"preset channel 36", Concat(Hex({1, 0, 36, 0, 0xC8, 1, 0, 0}), Bytes(448, 0))},
      {"day masks cut", Hex({7, 0, 0, 0, 16, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8})},
      {"device info cut", Concat(Hex({63, 0, 0, 0, 0x8B, 0x08, 0, 0}), Bytes(2187 - 8, 0))},
      {"index block length below 8", Hex({5, 0, 1, 0, 4, 0, 0, 0})},
      {"index block past the buffer", Hex({5, 0, 1, 0, 32, 0, 0, 0, 1, 2, 3, 0, 4, 0, 0, 0})},
  };
  for (const auto& c : bad) {
    const uint8_t type = c.bytes[0];
    bool parsed = false;
    if (type == 0) parsed = LoginReply::Parse(c.bytes).has_value();
    if (type == 1) parsed = PresetNamesReply::Parse(c.bytes).has_value();
    if (type == 5) parsed = RecordingIndexReply::Parse(c.bytes).has_value();
    if (type == 7) parsed = DayMaskReply::Parse(c.bytes).has_value();
    if (type == 63) parsed = DeviceInfoReply::Parse(c.bytes).has_value();
    EXPECT_FALSE(parsed) << c.name;
  }
}

// Two blocks are encoded back to back: camera 3 with three entries, and camera 4 with none.
TEST(Replies, RecordingIndexBlocksAndDriveLetters) {
  RecordingIndexBlock first{3, {{1, 2, 3, 0, 600, 'C'}, {4, 5, 6, 1, 4000, 'D'}, {7, 8, 9, 0, 60, 'D'}}};
  RecordingIndexBlock second{4, {}};
  Bytes buffer = Concat(RecordingIndexReply::EncodeBlock(first), RecordingIndexReply::EncodeBlock(second));
  EXPECT_EQ(buffer.size(), 8u + 8 + 1 + 8 + 8 + 8u);
  auto reply = RecordingIndexReply::Parse(buffer);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->blocks.size(), 2u);
  EXPECT_EQ(reply->blocks[0].camera, 3);
  EXPECT_EQ(reply->blocks[0].entries, first.entries);
  EXPECT_TRUE(reply->blocks[1].entries.empty());
  // A trailing block that runs past the buffer ends the walk; the earlier ones stay.
  buffer.insert(buffer.end(), {5, 0, 9, 0, 200, 0, 0, 0, 1});
  reply = RecordingIndexReply::Parse(buffer);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->blocks.size(), 2u);
  // A partial entry at the end of a block is dropped.
  Bytes partial = Hex({5, 0, 1, 0, 13, 0, 0, 0, 1, 2, 3, 0, 5});
  reply = RecordingIndexReply::Parse(partial);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->blocks[0].entries.empty());
}

TEST(Replies, RoundTripsOfTheRecorderSide) {
  PresetNamesReply presets;
  presets.channel = 35;
  presets.names[0] = "门口";
  // A 28-byte name survives the round trip whole.
  presets.names[15] = std::string(28, 'p');
  auto p = PresetNamesReply::Parse(presets.Encode());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->names, presets.names);

  DayMaskReply masks{{0x1, 0x80000000u, 0x5}};
  EXPECT_EQ(DayMaskReply::Parse(masks.Encode())->masks, masks.masks);

  DeviceInfoReply info;
  info.outputCount = 2;
  info.outputNames = {"Alarm out 1", "警铃"};
  info.outputStates[1] = 4;
  Bytes bytes = info.Encode();
  // The encoded device info has a fixed size, whatever its output count.
  EXPECT_EQ(bytes.size(), 2188u);
  auto back = DeviceInfoReply::Parse(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->outputNames, info.outputNames);
  EXPECT_EQ(back->outputStates, info.outputStates);
  // An absurd output count is cut to 16.
  bytes[8] = 0xFF;
  bytes[9] = 0xFF;
  EXPECT_EQ(DeviceInfoReply::Parse(bytes)->outputCount, 16u);
  EXPECT_EQ(DeviceInfoReply::Parse(bytes)->outputNames.size(), 16u);

  LoginReply login;
  login.rows = 2;
  login.cols = 3;
  login.result = 1;
  login.cameraNames = {"a", "b", "c", "d", "e", "f"};
  // Mask 0x1F is bits 0 to 4, so five of the six cameras are marked. The test checks only that the
  // mask comes back unchanged.
  login.channelMask = 0x1F;
  auto l = LoginReply::Parse(login.Encode());
  ASSERT_TRUE(l);
  EXPECT_EQ(l->cameraNames, login.cameraNames);
  EXPECT_EQ(l->channelMask, login.channelMask);
}

// The total length must lie between the 8-byte header and 262144 (256 KiB), inclusive at both
// ends.
TEST(ControlHeader, SaneLengths) {
  EXPECT_FALSE((ControlMessageHeader{0, 0, 0, 7}.HasSaneLength()));
  EXPECT_TRUE((ControlMessageHeader{0, 0, 0, 8}.HasSaneLength()));
  EXPECT_TRUE((ControlMessageHeader{0, 0, 0, 262144}.HasSaneLength()));
  EXPECT_FALSE((ControlMessageHeader{0, 0, 0, 262145}.HasSaneLength()));
  // Three bytes are shorter than a header, so Load gives nothing.
  EXPECT_FALSE(ControlMessageHeader::Load(Hex({1, 2, 3})));
}

}  // namespace
}  // namespace dvr

namespace dvr {
namespace {

TEST(ClientId, ReadFromTheViewerSettings) {
  // The process id in the file name keeps parallel runs from sharing one settings file.
  auto path = std::filesystem::path(::testing::TempDir()) / ("clientid-" + std::to_string(::getpid()) + ".ini");
  // Removing the file first makes the first read the "no file" case.
  std::filesystem::remove(path);
  platform::IniFile settings(path);
  EXPECT_EQ(ClientIdSetting(settings), kDefaultClientId);  // no file
  ASSERT_TRUE(settings.SetString("NETWORK", "clientid", "0x1234"));
  EXPECT_EQ(ClientIdSetting(settings), 0x1234);
  ASSERT_TRUE(settings.SetString("NETWORK", "clientid", "garbage"));
  EXPECT_EQ(ClientIdSetting(settings), kDefaultClientId);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace dvr
