// Every picture a pane is given reaches the screen, in order, however the pictures bunch up
// before the window paints: on the real video area, both drawing paths, 36 panes, under an X
// server (xvfb-run).
#include <gtest/gtest.h>

#include <QEvent>
#include <QMetaObject>
#include <array>
#include <vector>

#include "display/picture_surface.h"
#include "viewer/app/panes/video_area.h"
#include "viewer/app/tests/viewer_test_support.h"

namespace dvr::viewer {
namespace {

constexpr int kPanes = 36;
constexpr int kWidth = 176, kHeight = 144;

// The serial (date and time) of each pane's picture as every paint of the surface draws it, noted
// when the paint begins: the window thread changes the panes only between paints.
class PaintedSerials final : public QObject {
 public:
  explicit PaintedSerials(VideoArea& area) : area_(area) { area.Surface()->installEventFilter(this); }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    for (int k = 0; k < kPanes; ++k) {
      if (!area_.Display().HasPicture(k)) continue;
      const uint32_t serial = area_.Display().frames[static_cast<size_t>(k)].date_time;
      auto& seen = painted[static_cast<size_t>(k)];
      if (seen.empty() || seen.back() != serial) seen.push_back(serial);
    }
    return false;
  }
  bool AllPainted(uint32_t serial) const {
    for (const auto& seen : painted)
      if (seen.empty() || seen.back() != serial) return false;
    return true;
  }

  std::array<std::vector<uint32_t>, kPanes> painted;

 private:
  VideoArea& area_;
};

// What a live pump thread's tick does: one or more pictures of every pane, then the flush that
// asks the window to repaint once.
void Tick(PaneSink& sink, const std::vector<uint8_t>& picture, uint32_t& serial, int perPane) {
  for (int n = 0; n < perPane; ++n) {
    ++serial;
    for (int k = 0; k < kPanes; ++k)
      sink.Present(k, PanePicture{picture.data(), kWidth, kHeight, "cam", false, serial, false, true});
  }
  sink.FlushPresented();
}

TEST(PresentedPictures, EveryPictureOfEveryPaneIsPaintedInOrder) {
  test::App();
  const auto picture = test::SolidYuy2(kWidth, kHeight, 120, 128, 128);
  for (const DisplayMode mode : {DisplayMode::Painter, DisplayMode::OpenGl}) {
    SCOPED_TRACE(mode == DisplayMode::OpenGl ? "OpenGL" : "painter");
    if (mode == DisplayMode::OpenGl && !GlPictureSurface::Available()) continue;
    VideoArea area;
    area.resize(808, 657);
    area.SetPanesPerSide(6);
    area.show();
    ASSERT_TRUE(area.SetDisplayMode(mode));
    PaintedSerials serials(area);
    PaneSink& sink = area.Slots();
    uint32_t serial = 0;
    for (int round = 0; round < 4; ++round) {
      // Two records of every stream came in one tick: two pictures of a pane before one request.
      Tick(sink, picture, serial, 2);
      ASSERT_TRUE(test::WaitUntil([&] { return serials.AllPainted(serial); }, 10000)) << serial;
      // A tick after the window took the last one but before it painted it: its request comes
      // first (the paint waits behind the window's other events).
      Tick(sink, picture, serial, 1);
      QMetaObject::invokeMethod(&area, [&] { Tick(sink, picture, serial, 1); }, Qt::QueuedConnection);
      ASSERT_TRUE(test::WaitUntil([&] { return serial == 4 * uint32_t(round) + 4 && serials.AllPainted(serial); }, 10000))
          << serial;
    }
    ASSERT_EQ(area.Mode(), mode) << "the OpenGL surface failed";
    std::vector<uint32_t> all(serial);
    for (uint32_t s = 1; s <= serial; ++s) all[s - 1] = s;
    for (int k = 0; k < kPanes; ++k) EXPECT_EQ(serials.painted[static_cast<size_t>(k)], all) << "pane " << k;
  }
}

}  // namespace
}  // namespace dvr::viewer
