// Clips cut while a recording plays: where they start and end, what dvrtool info reads back (head,
// first entry {128,028, 0}, rebased times, duration), that they play again, and their failures.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/temp_dir.h"
#include "player/dvr_player.h"
#include "player/tests/player_test_support.h"
#include "recording/dvr_file_reader.h"
#include "recording/dvr_file_writer.h"
#include "recording/recording_names.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;
using player_test::CollectingSink;
using player_test::Play;

struct ClipInfo {
  std::string head;
  std::vector<std::string> index;    // "offset,time"
  std::vector<std::string> records;  // "type,key,time"
};

// dvrtool info of a file, cut down to what the tests compare.
ClipInfo Info(const fs::path& p) {
  std::string out;
  EXPECT_EQ(player_test::RunDvrtool("info '" + p.string() + "'", &out), 0) << p;
  ClipInfo info;
  std::istringstream lines(out);
  std::string line;
  auto field = [](const std::string& l, const std::string& name) {
    const auto at = l.find("\"" + name + "\":");
    if (at == std::string::npos) return std::string();
    const auto from = at + name.size() + 3;
    return l.substr(from, l.find_first_of(",}", from) - from);
  };
  while (std::getline(lines, line)) {
    if (line.find("\"width\"") != std::string::npos) {
      info.head = line;
    } else if (line.find("\"index_offset\"") != std::string::npos) {
      info.index.push_back(field(line, "index_offset") + "," + field(line, "index_time"));
    } else if (line.find("\"offset\"") != std::string::npos) {
      info.records.push_back(field(line, "type") + "," + field(line, "key") + "," + field(line, "time"));
    }
  }
  return info;
}

class ClipTest : public ::testing::Test {
 protected:
  fs::path Make(const std::string& kind, int frames) {
    const fs::path p = dir_ / (kind + ".dvr");
    EXPECT_EQ(player_test::MakeKind(kind, p, frames), "");
    return p;
  }
  PlayerSetup Setup(const fs::path& p, CollectingSink& sink, fs::path folder = {}) {
    return {p, &sink, nullptr, &clock_, folder.empty() ? clips_ : folder};
  }
  fs::path OnlyClip() {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(clips_)) found.push_back(e.path());
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? fs::path() : found[0];
  }

  platform::TempDir dir_{"player-clip"};
  fs::path clips_ = [this] {
    fs::create_directory(dir_ / "clips");
    return dir_ / "clips";
  }();
  SettableClock clock_;
};

// Records of the recording: v0..v5 40 ms apart, six audio blocks at 200, v6 (key) .. v11, six
// audio blocks at 440, ...
TEST_F(ClipTest, ACutWhilePlayingReadsBackAndPlaysAgain) {
  const fs::path source = Make("v2-mpeg4-320x240", 24);
  CollectingSink sink;
  sink.SetGate(2);
  {
    DvrPlayer player(Setup(source, sink));
    ASSERT_TRUE(Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitAtGate());  // v1, not a key record, is on screen
    player.SetRecordRequested(true);
    sink.ReleaseGate(8);
    ASSERT_TRUE(sink.WaitAtGate());  // v7
    player.SetRecordRequested(false);
    sink.ReleaseGate();
    ASSERT_TRUE(sink.WaitEnded());
  }
  const auto events = sink.clipEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, ClipEventKind::Started);
  EXPECT_EQ(events[1].kind, ClipEventKind::Finished);
  const fs::path clip = OnlyClip();
  EXPECT_EQ(events[0].path, clip.string());
  EXPECT_EQ(clip.filename(), "vcr-24-05-17-10-30-00.dvr");

  // From the first key record after the press (the audio at 200) to just before the first key
  // record after the release (the audio at 440).
  const ClipInfo info = Info(clip);
  EXPECT_EQ(info.head, "{\"width\":320,\"height\":240,\"tag\":1234,\"duration\":40,\"stream_id\":1,\"finalised\":1}");
  const std::vector<std::string> index = {"128028,0", "128556,0", "129084,0", "129612,0",
                                          "130140,0", "130668,0", "131196,40"};
  EXPECT_EQ(info.index, index);
  std::vector<std::string> records(6, "1,true,0");
  records.push_back("0,true,40");
  for (int t = 80; t <= 240; t += 40) records.push_back("0,false," + std::to_string(t));
  EXPECT_EQ(info.records, records);

  // The clip plays, and shows the recording's pictures from v6 on.
  CollectingSink again;
  {
    DvrPlayer player(Setup(clip, again));
    ASSERT_TRUE(Play(player, again).ok);
    ASSERT_TRUE(again.WaitEnded());
  }
  const auto clipFrames = again.frames();
  ASSERT_EQ(clipFrames.size(), 6u);
  EXPECT_TRUE(clipFrames == player_test::DvrtoolFrames(clip, dir_.path(), 320, 240));
  const auto all = sink.frames();
  ASSERT_GE(all.size(), 12u);
  EXPECT_TRUE(std::equal(clipFrames.begin(), clipFrames.end(), all.begin() + 6));
}

TEST_F(ClipTest, StopAndTheEndOfTheRecordingFinishTheClip) {
  const fs::path source = Make("v2-h264", 12);
  {  // stopped while the third picture shows; H.264 pictures come out one record late, so the
     // reader stands at v3: v0..v3
    CollectingSink sink;
    sink.SetGate(3);
    DvrPlayer player(Setup(source, sink));
    player.SetRecordRequested(true);
    ASSERT_TRUE(Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitAtGate());
    player.RequestStop();
    sink.ReleaseGate();
  }  // the player's end joins the reader, which has finished the clip
  {
    const fs::path clip = OnlyClip();
    const ClipInfo info = Info(clip);
    EXPECT_EQ(info.index, std::vector<std::string>{"128028,0"});
    EXPECT_EQ(info.records, (std::vector<std::string>{"0,true,0", "0,false,40", "0,false,80", "0,false,120"}));
    fs::remove(clip);
  }
  {  // to the end: every record, every key record indexed, duration the last indexed time
    CollectingSink sink;
    DvrPlayer player(Setup(source, sink));
    player.SetRecordRequested(true);
    ASSERT_TRUE(Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitEnded());
    ASSERT_EQ(sink.clipEvents().size(), 2u);
    EXPECT_EQ(sink.clipEvents()[1].kind, ClipEventKind::Finished);
  }
  const ClipInfo clip = Info(OnlyClip());
  const ClipInfo whole = Info(source);
  EXPECT_EQ(clip.records, whole.records);
  ASSERT_FALSE(clip.index.empty());
  EXPECT_EQ(clip.index.front(), "128028,0");
  std::size_t keys = 0;
  for (const auto& r : whole.records) keys += r.find(",true,") != std::string::npos;
  EXPECT_EQ(clip.index.size(), keys) << "audio key records are indexed too";
  EXPECT_NE(clip.head.find("\"duration\":440"), std::string::npos) << clip.head;
}

TEST_F(ClipTest, FailuresAreReportedAndPlaybackGoesOn) {
  const fs::path source = Make("v2-mpeg4-320x240", 12);
  {  // a folder that does not exist: one failure, not one per key record
    CollectingSink sink;
    DvrPlayer player(Setup(source, sink, dir_ / "no-such-folder"));
    player.SetRecordRequested(true);
    ASSERT_TRUE(Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitEnded());
    const auto events = sink.clipEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, ClipEventKind::Failed);
    EXPECT_FALSE(events[0].reason.empty());
    EXPECT_EQ(sink.pictureCount(), 12u);
  }
  {  // a name that is taken: the clip gets a name of its own, the old file stays
    const fs::path taken = clips_ / "vcr-24-05-17-10-30-00.dvr";
    std::ofstream(taken) << "keep";
    CollectingSink sink;
    DvrPlayer player(Setup(source, sink));
    player.SetRecordRequested(true);
    ASSERT_TRUE(Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitEnded());
    ASSERT_EQ(sink.clipEvents().size(), 2u);
    EXPECT_EQ(fs::path(sink.clipEvents()[1].path).filename(), "vcr-24-05-17-10-30-00-2.dvr");
    EXPECT_EQ(fs::file_size(taken), 4u);
    EXPECT_EQ(Info(sink.clipEvents()[1].path).records.size(), Info(source).records.size());
  }
}

// More key records than the clip's index holds: all are written, the first 16,000 indexed.
TEST_F(ClipTest, AnIndexOf16000EntriesEndsIndexingNotTheClip) {
  const fs::path source = dir_ / "audio.dvr";
  constexpr int kRecords = 16010;
  {
    DvrFileHeader head;
    head.width = 352;
    head.height = 288;
    head.tag = FORMAT_TAG_V2;
    DvrFileWriter w;
    ASSERT_EQ(w.Create(source, head), DvrError::None);
    const std::vector<std::uint8_t> block(512, 0x11);
    for (int i = 0; i < kRecords; ++i) {
      DvrRecordHeader h;
      h.v2 = true;
      h.flags = RECORD_AUDIO;
      h.time = std::uint32_t(i) * 128;
      ASSERT_EQ(w.AppendRecord(h, block), DvrError::None);
    }
    ASSERT_EQ(w.Finalise(), DvrError::None);
  }
  CollectingSink sink;
  {
    DvrPlayer player(Setup(source, sink));
    player.SetSoundOn(false);
    player.SetRecordRequested(true);
    ASSERT_TRUE(Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitEnded());
  }
  ASSERT_EQ(sink.clipEvents().size(), 2u);
  EXPECT_EQ(sink.clipEvents()[1].kind, ClipEventKind::Finished);
  DvrFileReader reader;
  ASSERT_EQ(reader.Open(OnlyClip()), DvrError::None);
  EXPECT_EQ(reader.index().UsedCount(), 16000u);
  EXPECT_EQ(reader.index().entries.back().time, 15999u * 128);
  int records = 0;
  DvrRecordRead rec;
  std::vector<std::uint8_t> payload;
  while (reader.ReadRecord(rec, payload) == DvrError::None) ++records;
  EXPECT_EQ(records, kRecords);
  EXPECT_EQ(reader.header().duration, std::uint32_t(kRecords - 1) * 128);
}

}  // namespace
}  // namespace dvr

namespace dvr {
namespace {

// A folder given as a relative path is fixed when the player is made: a later change of the
// current folder does not move the clips.
TEST(ClipWriterTest, ARelativeFolderIsTakenFromTheCurrentFolderAtTheStart) {
  platform::TempDir dir("player-clip-folder");
  fs::create_directories(dir / "first" / "clips");
  fs::create_directories(dir / "second" / "clips");
  const fs::path was = fs::current_path();
  fs::current_path(dir / "first");
  ClipWriter writer("clips", nullptr);
  fs::current_path(dir / "second");
  DvrFileHeader head;
  head.width = 352;
  head.height = 288;
  head.tag = FORMAT_TAG_V2;
  DvrRecordHeader key;
  key.v2 = true;
  key.time = 1000;
  const std::vector<std::uint8_t> payload(100, 1);
  writer.OnRecord(head, key, payload, true);
  writer.Finish();
  fs::current_path(was);
  EXPECT_TRUE(fs::exists(dir / "first" / "clips" / ClipFileName(0)));
  EXPECT_TRUE(fs::is_empty(dir / "second" / "clips"));
}

}  // namespace
}  // namespace dvr
