// Shared pieces of the viewer's tests: one QApplication for the process, a temporary config folder
// per test, and YUY2 pictures of known colours. Every test program linking this checks at its end
// that no picture the window asked for was missing from the resource.
#pragma once

#include <QApplication>
#include <QImage>
#include <cstdint>
#include <filesystem>
#include <sys/types.h>
#include <vector>

#include "viewer/live/tests/live_test_support.h"

namespace dvr::viewer {
class VideoArea;
}

namespace dvr::viewer::test {

QApplication& App();

// A fresh config and data folder (DVR_CONFIG_DIR, DVR_DATA_DIR) removed at destruction.
class TempConfig {
 public:
  TempConfig();
  ~TempConfig();
  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path Config() const { return root_ / "config"; }
  std::filesystem::path SettingsFile() const { return Config() / "zuvevave.ini"; }

 private:
  std::filesystem::path root_;
};

// A width x height YUY2 picture of one colour (Y, U, V).
std::vector<uint8_t> SolidYuy2(int width, int height, uint8_t y, uint8_t u, uint8_t v);
// A width x height YUY2 picture of four quadrants of different colours (kQuadrantYuv: top left,
// top right, bottom left, bottom right), so orientation and the pixel-pair order both show.
struct Yuv {
  uint8_t y, u, v;
};
inline constexpr Yuv kQuadrantYuv[4] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {210, 16, 146}};
std::vector<uint8_t> QuadrantYuy2(int width, int height);
// The same colour as both display paths should show it.
QColor Yuy2Colour(uint8_t y, uint8_t u, uint8_t v);
// Largest channel difference.
int ColourDistance(QColor a, QColor b);
// Pumps events until `done` or `ms` pass.
bool WaitUntil(const std::function<bool()>& done, int ms);
using testing_live::ThreadsNamed;
// Pumps events until the window's picture of `pane` has not changed for `quietMs` (a player told
// to pause may still hand over the picture it was on); false after `ms`.
bool WaitForStillPane(const VideoArea& video, int pane, int quietMs, int ms);
// Waits up to `ms` for child process `pid` to end and puts its wait status in `status`; false when
// it had not ended by then (it is killed and reaped).
bool WaitForExit(pid_t pid, int ms, int* status);

// Adds a site "Sim" (user and password admin) for a recorder on 127.0.0.1 whose control port is
// `control_port` (data and file ports the next two) to the site book of `config_folder`, after
// the sites already there, and makes it the default site. False when the credential store cannot
// be opened or the site cannot be saved.
bool SaveDefaultSimSite(const std::filesystem::path& config_folder, uint16_t control_port);

// A picture id a test asks for on purpose without a file in the resource (to see the plain face
// and the report); the end-of-program check leaves it out.
void ExpectMissingPicture(int id);

}  // namespace dvr::viewer::test
