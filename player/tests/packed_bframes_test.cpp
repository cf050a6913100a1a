// libxvid's B-picture streams as other tools write them, one record per packet, played through the
// engine and through dvrtool decode: every picture libxvid coded, once each, in order; an empty
// record shows the picture before it again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoding/tests/reference_decode.h"
#include "platform/clock.h"
#include "platform/temp_dir.h"
#include "player/dvr_player.h"
#include "player/tests/player_test_support.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;
using player_test::CollectingSink;
using player_test::Frame;

// The source picture each frame shows (the nearest, at 30 dB at least; -1 for none).
std::vector<int> ShownSources(const std::vector<Frame>& frames) {
  std::vector<Frame> sources;
  for (int i = 0; i < 16; ++i) sources.push_back(player_test::SourcePicture(320, 240, i));
  std::vector<int> shown;
  for (const Frame& f : frames) {
    int best = -1;
    double bestDb = 30.0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const double db = testing_support::PsnrDb(f, sources[i]);
      if (db > bestDb) {
        bestDb = db;
        best = static_cast<int>(i);
      }
    }
    shown.push_back(best);
  }
  return shown;
}

std::vector<int> Upto(int last) {
  std::vector<int> out;
  for (int i = 0; i <= last; ++i) out.push_back(i);
  return out;
}

// Played one after the other in one process, as a user opens file after file: a decoder kept from
// a packed stream must not decode the next stream as packed (its pictures would come in coding
// order). Twelve records of packed B-pictures hold pictures 0-12: the last record is the
// B-picture before picture 12, whose placeholder record never comes, so picture 12 shows at the end
// of the file. Unpacked, libxvid never codes picture 11, still waiting at the end. Written one
// record per picture handed to libxvid, the two it kept back at first are two empty records, which
// show the picture before them again; pictures 10 and 11, still kept back at the end, were never
// coded.
TEST(PackedBPictures, EveryCodedPictureShowsInOrder) {
  platform::TempDir dir{"packed-bframes"};
  const struct {
    const char* kind;
    int records;                // 0: the kind's
    std::vector<int> pictures;  // the source picture of each picture shown
  } cases[] = {
      {"v2-xvid-packed-bframes", 0, Upto(12)},
      {"v2-xvid-packed-bframes-no-header", 0, Upto(12)},
      // Ending on the placeholder of picture 9: nothing is held back at the end.
      {"v2-xvid-packed-bframes-no-header", 10, Upto(9)},
      {"v2-xvid-bframes", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}},
      {"v2-xvid-packed-bframes-lag", 0, {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.records));
    const fs::path path = dir.path() / (std::string(c.kind) + ".dvr");
    ASSERT_EQ(player_test::MakeKind(c.kind, path, c.records), "");
    SettableClock clock;
    CollectingSink sink;
    DvrPlayer player({path, &sink, nullptr, &clock, dir.path()});
    ASSERT_TRUE(player_test::Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitEnded());
    EXPECT_EQ(ShownSources(sink.frames()), c.pictures) << "played";
    EXPECT_EQ(ShownSources(player_test::DvrtoolFrames(path, dir.path(), 320, 240)), c.pictures) << "dvrtool decode";
  }
}

// A seek on to a key picture whose B-pictures refer to the picture before it (libxvid's groups of
// pictures are open): the decoder never had that picture, so those B-pictures are left out and the
// key picture stays in their place; no picture shows a mix of the two places.
TEST(PackedBPictures, ASeekLeavesOutTheBPicturesOfThePictureBeforeIt) {
  platform::TempDir dir{"packed-bframes-seek"};
  const struct {
    const char* kind;
    std::vector<int> afterSeek;  // the source picture of each picture shown after the seek
  } cases[] = {
      {"v2-xvid-packed-bframes", {12, 12}},
      {"v2-xvid-bframes", {12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path path = dir.path() / (std::string(c.kind) + ".dvr");
    ASSERT_EQ(player_test::MakeKind(c.kind, path), "");
    SettableClock clock;
    CollectingSink sink;
    sink.SetGate(5);
    DvrPlayer player({path, &sink, nullptr, &clock, dir.path()});
    ASSERT_TRUE(player_test::Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitAtGate());
    player.SeekToSliderPosition(DvrPlayer::kScrollLineRight, 0);  // on to the next key picture: picture 12's
    sink.ReleaseGate();
    ASSERT_TRUE(sink.WaitEnded());
    auto shown = ShownSources(sink.frames());
    ASSERT_GE(shown.size(), 5u);
    shown.erase(shown.begin(), shown.begin() + 5);
    EXPECT_EQ(shown, c.afterSeek);
  }
}

}  // namespace
}  // namespace dvr
