// libxvid's B-picture streams as other tools write them, one record per packet, played through the
// engine and through dvrtool decode: every picture libxvid coded, once each, in order.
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

std::vector<Frame> Sources(const std::vector<int>& indices) {
  std::vector<Frame> out;
  for (int i : indices) out.push_back(player_test::SourcePicture(320, 240, i));
  return out;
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
// of the file. Unpacked, libxvid never codes picture 11, still waiting at the end.
TEST(PackedBPictures, EveryCodedPictureShowsOnceInOrder) {
  platform::TempDir dir{"packed-bframes"};
  const struct {
    const char* kind;
    int records;                // 0: the kind's
    std::vector<int> pictures;  // the source pictures the stream holds, in display order
  } cases[] = {
      {"v2-xvid-packed-bframes", 0, Upto(12)},
      {"v2-xvid-packed-bframes-no-header", 0, Upto(12)},
      // Ending on the placeholder of picture 9: nothing is held back at the end.
      {"v2-xvid-packed-bframes-no-header", 10, Upto(9)},
      {"v2-xvid-bframes", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.records));
    const fs::path path = dir.path() / (std::string(c.kind) + ".dvr");
    ASSERT_EQ(player_test::MakeKind(c.kind, path, c.records), "");
    const std::vector<Frame> expected = Sources(c.pictures);
    SettableClock clock;
    CollectingSink sink;
    DvrPlayer player({path, &sink, nullptr, &clock, dir.path()});
    ASSERT_TRUE(player_test::Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitEnded());
    EXPECT_EQ(testing_support::MismatchInOrder(sink.frames(), expected), "") << "played";
    EXPECT_EQ(testing_support::MismatchInOrder(player_test::DvrtoolFrames(path, dir.path(), 320, 240), expected), "")
        << "dvrtool decode";
  }
}

}  // namespace
}  // namespace dvr
