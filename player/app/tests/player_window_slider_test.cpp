// Rewindor's position slider over a real player on Qt's offscreen platform: it follows playback,
// and a click beside its thumb moves playback the way it points.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSlider>

#include "player/app/tests/player_app_test_support.h"
#include "player/tests/player_test_support.h"

namespace dvr::player {
namespace {

using player_test::Every;
using player_test::SeekFile;
using test::WaitUntil;

class PlayerWindowSliderTest : public test::WindowTest {
 protected:
  // A window playing `file` on a held clock, paused at its second picture.
  void OpenPaused(const SeekFile& file) {
    const auto path = folder.path() / ("seek" + std::to_string(counter++) + ".dvr");
    ASSERT_EQ(player_test::WriteSeekFile(path, file), "");
    ASSERT_NO_FATAL_FAILURE(OpenHeldAfterFirstPicture(clock, path));
    window->RunCommand(cmd::kPause);
    clock.Release();
    ASSERT_TRUE(WaitUntil([&] { return window->Player()->GetPlayPosition() == file.times[1]; }));
  }
  QSlider* Slider() const { return window->findChild<QSlider*>("positionSlider"); }
  // The thumb dragged to `value` and let go.
  void Drag(int value) {
    Slider()->setSliderDown(true);
    Slider()->setSliderPosition(value);
    Slider()->setSliderDown(false);
  }
  // A left click in the groove at its left or right end.
  void ClickGroove(bool right) {
    QSlider* s = Slider();
    const QPointF at(right ? s->width() - 3 : 3, s->height() / 2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, at, s->mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(s, &e);
    }
  }

  HoldingClock clock;
};

// While playing, the progress timer puts the slider at the position's share of the file (of
// 1,000) and the time label at the position.
TEST_F(PlayerWindowSliderTest, FollowsPlayback) {
  SeekFile file{Every(1000, 21), 20000};
  const auto path = folder.path() / "twenty.dvr";
  ASSERT_EQ(player_test::WriteSeekFile(path, file), "");
  ASSERT_NO_FATAL_FAILURE(OpenHeldAfterFirstPicture(clock, path));  // at the record of 1 s
  EXPECT_TRUE(WaitUntil([&] { return Slider()->value() == 50; }, std::chrono::seconds(10))) << Slider()->value();
  EXPECT_EQ(window->TimeText(), "00:01 / 00:20");
  clock.Release();
}

// The seek rule lands on the first index entry less than 5 s before the target: a page of a
// fifth of the file, and a page never landing at or behind the position when it points forward
// (nor at or ahead of it backward), keep a click moving the way it points, also in a short file
// with few index entries.
TEST_F(PlayerWindowSliderTest, AClickBesideTheThumbMovesTheWayItPoints) {
  const SeekFile minute{Every(1000, 61), 60000};
  const SeekFile sparse{Every(1000, 21), 20000, false, false, 10};  // entries at 0, 10 and 20 s
  const struct {
    const char* what;
    const SeekFile& file;
    int dragTo;
    std::uint32_t dragged;  // where the drag lands
    bool right;
    std::uint32_t paged;    // where the click lands
  } cases[] = {
      {"a fifth forward: 33 s, the entry at 29 s", minute, 350, 17000, true, 29000},
      {"a fifth back: 21 s, the entry at 17 s", minute, 550, 29000, false, 17000},
      {"forward: the rule's entry is the one playing", sparse, 450, 10000, true, 20000},
      {"back: the rule's entry is the one playing", sparse, 450, 10000, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(OpenPaused(c.file));
    Drag(c.dragTo);
    ASSERT_TRUE(WaitUntil([&] { return window->Player()->GetPlayPosition() == c.dragged; }))
        << window->Player()->GetPlayPosition();
    ClickGroove(c.right);
    EXPECT_TRUE(WaitUntil([&] { return window->Player()->GetPlayPosition() == c.paged; }))
        << window->Player()->GetPlayPosition();
    EXPECT_EQ(window->Player()->state(), PlayerState::Paused);
  }
}

}  // namespace
}  // namespace dvr::player
