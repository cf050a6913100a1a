// Damaged and hostile files: a clear error and a stopped player, or playback up to the damage and
// the end of the file posted; never a crash (this program also runs under the sanitizers).
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "platform/clock.h"
#include "platform/temp_dir.h"
#include "player/dvr_player.h"
#include "player/tests/player_test_support.h"
#include "recording/dvr_file_reader.h"
#include "recording/dvr_file_writer.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;
using player_test::CollectingSink;
using player_test::Play;

// Make builds a recording of a named kind in the temporary folder, failing the test on a non-empty
// error. Setup plays it into the sink on the settable clock, with the temporary folder as the clip
// folder.
class DamagedFileTest : public ::testing::Test {
 protected:
  fs::path Make(const std::string& kind, const std::string& name) {
    const fs::path p = dir_ / name;
    EXPECT_EQ(player_test::MakeKind(kind, p), "");
    return p;
  }
  PlayerSetup Setup(const fs::path& p, CollectingSink& sink) { return {p, &sink, nullptr, &clock_, dir_.path()}; }

  platform::TempDir dir_{"player-damaged"};
  SettableClock clock_;
};

// A finalised file of a head and nothing else, so that a width, height or tag can be tested on its
// own.
fs::path WriteHead(const fs::path& p, std::uint32_t width, std::uint32_t height, std::uint32_t tag = FORMAT_TAG_V2) {
  DvrFileHeader head;
  head.width = width;
  head.height = height;
  head.tag = tag;
  DvrFileWriter w;
  EXPECT_EQ(w.Create(p, head), DvrError::None);
  EXPECT_EQ(w.Finalise(), DvrError::None);
  return p;
}

// Overwrites the payload of the n-th video record with bytes of the generator.
void ScrambleVideoPayload(const fs::path& p, int n) {
  DvrFileReader reader;
  ASSERT_EQ(reader.Open(p), DvrError::None);
  DvrRecordRead rec;
  int video = 0;
  while (reader.ReadRecordHeader(rec) == DvrError::None) {
    // Only video records count, and the post-increment makes n zero-based: n = 3 scrambles the
    // fourth video record.
    if (!rec.header.isAudio() && video++ == n) {
      // A fixed seed gives the same bytes on every run.
      std::mt19937 random(7);
      std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
      // Moves past the record's header to its payload. Exactly length bytes are overwritten, so
      // the file keeps its size and its record layout.
      f.seekp(static_cast<std::streamoff>(rec.offset + rec.header.headerSize()));
      for (std::uint32_t i = 0; i < rec.header.length; ++i) f.put(static_cast<char>(random()));
      return;
    }
    ASSERT_EQ(reader.SkipPayload(rec.header), DvrError::None);
  }
  // Reached only when the file has fewer than n + 1 video records.
  FAIL() << "no video record " << n;
}

// A damaged record costs its own pictures: playing goes on from the next index entry, and the sink
// hears where, once for each place.
TEST_F(DamagedFileTest, PlayingGoesOnFromTheIndexEntryAfterADamagedRecord) {
  const std::uint32_t noRecord = 0xFFFFFFFFu;   // a length no record has
  const std::uint32_t pastEnd = kMaxRecordPayload;  // a length running past the end
  // Each pair in lengths is a record number and the length written into its head; shown is the
  // times of the pictures that reach the sink.
  const struct {
    const char* what;
    std::vector<std::pair<int, std::uint32_t>> lengths;
    std::vector<std::uint32_t> shown;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> damages;  // after, going on from
  } cases[] = {
      {"a length no record has", {{4, noRecord}}, {0, 1000, 2000, 3000, 5000, 6000, 7000, 8000, 9000}, {{3000, 5000}}},
      {"a length past the end", {{4, pastEnd}}, {0, 1000, 2000, 3000, 5000, 6000, 7000, 8000, 9000}, {{3000, 5000}}},
      {"two places, each said",
       {{2, noRecord}, {6, pastEnd}},
       {0, 1000, 3000, 4000, 5000, 7000, 8000, 9000},
       {{1000, 3000}, {5000, 7000}}},
      {"two in a row", {{4, noRecord}, {5, noRecord}}, {0, 1000, 2000, 3000, 6000, 7000, 8000, 9000}, {{3000, 5000}, {5000, 6000}}},
      {"the last record: nothing after it, the end", {{9, noRecord}}, {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000}, {}},
  };
  // In the first case record 4 (time 4000) has a bad length, so 4000 is never shown and one damage
  // is said after 3000, going on at 5000, the next indexed record. In two in a row, 5000 is
  // damaged too, so a second damage goes on at 6000.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path p = dir_ / ("indexed" + std::to_string(n++) + ".dvr");
    // An empty string means the file was written.
    ASSERT_EQ(player_test::WriteIndexedFile(p, c.lengths), "");
    CollectingSink sink;
    DvrPlayer player(Setup(p, sink));
    ASSERT_TRUE(Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitEnded());
    EXPECT_EQ(sink.times(), c.shown);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> damages;
    // Only where each damage was said and where playing went on are compared.
    for (const PlayerDamage& d : sink.damages()) damages.emplace_back(d.afterMs, d.resumeMs);
    EXPECT_EQ(damages, c.damages);
    // The end is posted exactly once, however many damages came before.
    EXPECT_EQ(sink.ended(), 1);
  }
}

TEST_F(DamagedFileTest, FilesThatDoNotOpenLeaveThePlayerStoppedWithAReason) {
  // A folder with a recording's name, so that the open itself fails.
  fs::create_directory(dir_ / "a-folder.dvr");
  const struct {
    const char* what;
    fs::path path;
    const char* reason;
  } cases[] = {
      {"no such file", dir_ / "missing.dvr", "open"},
      {"a folder", dir_ / "a-folder.dvr", "open"},
      {"a short head", Make("damaged-short-head", "short-head.dvr"), "recording"},
      {"a short index", Make("damaged-short-index", "short-index.dvr"), "recording"},
      {"width 1921", WriteHead(dir_ / "w1921.dvr", 1921, 1080), "picture size"},
      {"height 1082", WriteHead(dir_ / "h1082.dvr", 1920, 1082), "picture size"},
      {"odd width", WriteHead(dir_ / "odd.dvr", 351, 288), "picture size"},
      {"zero height", WriteHead(dir_ / "zero.dvr", 352, 0), "picture size"},
      {"4 GiB wide", WriteHead(dir_ / "huge.dvr", 0x80000000u, 288), "picture size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CollectingSink sink;
    DvrPlayer player(Setup(c.path, sink));
    const PlayerOpenResult opened = Play(player, sink);
    EXPECT_FALSE(opened.ok);
    // The error names the cause; only a fragment such as open or picture size is checked.
    EXPECT_NE(opened.error.find(c.reason), std::string::npos) << opened.error;
    // A failed open leaves the player Stopped, not part-way into playing.
    EXPECT_EQ(player.state(), PlayerState::Stopped);
    EXPECT_FALSE(Play(player, sink).ok) << "a second play fails the same way";
  }
}

TEST_F(DamagedFileTest, DamageInsideTheRecordsEndsOrSkipsWithoutACrash) {
  const fs::path scrambledH264 = Make("v2-h264", "scrambled-h264.dvr");
  ScrambleVideoPayload(scrambledH264, 3);
  const fs::path scrambledMpeg4 = Make("v2-mpeg4-320x240", "scrambled-mpeg4.dvr");
  ScrambleVideoPayload(scrambledMpeg4, 2);
  // A valid head followed by 64 KiB of seeded random bytes where the records should be.
  const fs::path noise = WriteHead(dir_ / "noise.dvr", 352, 288);
  {
    std::ofstream f(noise, std::ios::app | std::ios::binary);
    std::mt19937 random(11);
    for (int i = 0; i < 64 * 1024; ++i) f.put(static_cast<char>(random()));
  }
  const struct {
    const char* what;
    fs::path path;
    std::size_t minPictures;  // shown before the end is posted
  } cases[] = {
      {"the last record runs past the end", Make("damaged-truncated", "truncated.dvr"), 1},
      {"a record claims 4 GiB", Make("damaged-absurd-length", "absurd.dvr"), 0},
      {"an all-zero index plays", Make("damaged-zero-index", "zero-index.dvr"), 12},
      {"an undecodable H.264 picture is dropped, the rest plays", scrambledH264, 8},
      {"an undecodable MPEG-4 picture, the rest plays", scrambledMpeg4, 2},
      {"records of noise", noise, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CollectingSink sink;
    DvrPlayer player(Setup(c.path, sink));
    player.SetRecordRequested(true);  // a clip of the damage is finished too
    const PlayerOpenResult opened = Play(player, sink);
    // Each of these opens, because the damage lies in the records and not in the head.
    ASSERT_TRUE(opened.ok) << opened.error;
    ASSERT_TRUE(sink.WaitEnded());
    EXPECT_EQ(player.state(), PlayerState::Stopped);
    EXPECT_GE(sink.pictureCount(), c.minPictures);
    // A clip cut across the damage ends Finished and never Failed.
    for (const ClipEvent& e : sink.clipEvents()) EXPECT_NE(e.kind, ClipEventKind::Failed) << e.reason;
    if (!sink.clipEvents().empty()) {
      EXPECT_EQ(sink.clipEvents().back().kind, ClipEventKind::Finished);
    }
  }
}

}  // namespace
}  // namespace dvr
