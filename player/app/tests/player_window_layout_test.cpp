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

// The picture area keeps the picture's size where the window around it fits the screen, else
// shrinks to the room left beside the window's other parts, keeping the picture's shape: also
// where only one side is too large.
TEST(FitPictureArea, ShrinksToTheRoomKeepingTheShape) {
  const QSize chrome(8, 150), screen(800, 800);  // room for 792 x 650
  const struct {
    const char* what;
    QSize picture, chrome, available, area;
  } cases[] = {
      {"fits", {704, 576}, chrome, screen, {704, 576}},
      {"fits exactly", {792, 650}, chrome, screen, {792, 650}},
      {"too wide only", {1000, 300}, chrome, screen, {792, 237}},
      {"too tall only", {400, 900}, chrome, screen, {288, 650}},
      {"too large both ways", {1920, 1080}, chrome, screen, {792, 445}},
      {"no room beside the window", {1920, 1080}, {900, 900}, screen, {1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(FitPictureArea(c.picture, c.chrome, c.available), c.area) << c.what;
}

}  // namespace
}  // namespace dvr::player
