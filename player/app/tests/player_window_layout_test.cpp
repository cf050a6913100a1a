// Rewindor's window laid out for the file it shows, and its position slider, on Qt's offscreen
// platform over real players.
#include <gtest/gtest.h>

#include <QScreen>
#include <QSlider>

#include "player/app/tests/player_app_test_support.h"

namespace dvr::player {
namespace {

using test::WaitUntil;

class PlayerWindowLayoutTest : public test::WindowTest {};

// A smaller file after a large one gets its own layout, not the large window with its picture
// stretched to it.
TEST_F(PlayerWindowLayoutTest, EachFileLaysTheWindowOutForItsOwnPicture) {
  const auto large = Recording("v2-h264-1920x1080");
  const auto small = Recording("v2-mpeg4-704x576", 6);
  MakeWindow(DefaultSetup());
  const QSize alone = OpenAndWaitForLayout(small, 704);
  MakeWindow(DefaultSetup());
  const QSize big = OpenAndWaitForLayout(large, 1920);
  ASSERT_NE(big, alone);
  EXPECT_EQ(OpenAndWaitForLayout(small, 704), alone);
  EXPECT_EQ(window->Renderer()->size(), QSize(704, 576));
}

}  // namespace
}  // namespace dvr::player
