#include "viewer/app/tests/viewer_test_support.h"

#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "display/yuy2_to_bgr.h"
#include "viewer/app/panes/video_area.h"
#include "viewer/app/settings/credential_store.h"
#include "viewer/app/settings/viewer_bitmaps.h"
#include "viewer/app/settings/viewer_settings.h"
#include "viewer/app/sites/site_book.h"

namespace dvr::viewer::test {
namespace {

std::set<int>& ExpectedMissing() {
  static std::set<int> ids;
  return ids;
}

// After the program's last test: every picture any test made the window ask for is in the
// resource, so a new request without its picture fails whichever test reaches it.
class PicturesInTheResource final : public ::testing::Environment {
 public:
  void TearDown() override {
    for (int id : MissingViewerBitmaps())
      EXPECT_TRUE(ExpectedMissing().count(id)) << "the window asked for picture " << id
                                               << ", which resources/bitmaps does not have";
  }
};
[[maybe_unused]] ::testing::Environment* const kPicturesCheck =
    ::testing::AddGlobalTestEnvironment(new PicturesInTheResource);

}  // namespace

void ExpectMissingPicture(int id) { ExpectedMissing().insert(id); }

QApplication& App() {
  static int argc = 1;
  static char name[] = "viewer-test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's devices must not be torn down by exit handlers after the platform
  // plugin is gone, and the process ends right after the tests anyway.
  static QApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto* a = std::make_unique<QApplication>(argc, argv).release();
    // A window closed while no event loop runs would leave the application quitting, and every
    // later loop of the process (a dialog's exec included) would return at once: tests end their
    // loops themselves.
    a->setQuitOnLastWindowClosed(false);
    return a;
  }();
  return *app;
}

TempConfig::TempConfig() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  root_ = std::filesystem::temp_directory_path() /
          ("dvr-viewer-" + std::to_string(::getpid()) + "-" + (info ? std::string(info->name()) : "x"));
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_ / "config");
  ::setenv("DVR_CONFIG_DIR", (root_ / "config").c_str(), 1);
  ::setenv("DVR_DATA_DIR", (root_ / "data").c_str(), 1);
}

TempConfig::~TempConfig() {
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::vector<uint8_t> SolidYuy2(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 2);
  for (size_t i = 0; i + 3 < out.size(); i += 4) {
    out[i] = y;
    out[i + 1] = u;
    out[i + 2] = y;
    out[i + 3] = v;
  }
  return out;
}

std::vector<uint8_t> QuadrantYuy2(int width, int height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 2);
  for (int row = 0; row < height; ++row)
    for (int x = 0; x + 1 < width; x += 2) {
      const Yuv& c = kQuadrantYuv[(row >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
      uint8_t* p = &out[(static_cast<size_t>(row) * width + x) * 2];
      p[0] = c.y;
      p[1] = c.u;
      p[2] = c.y;
      p[3] = c.v;
    }
  return out;
}

QColor Yuy2Colour(uint8_t y, uint8_t u, uint8_t v) {
  const uint8_t in[4] = {y, u, y, v};
  uint8_t bgr[6];
  ConvertYuy2ToBgr24(in, 2, 1, bgr, 6, false);
  return QColor(bgr[2], bgr[1], bgr[0]);
}

int ColourDistance(QColor a, QColor b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

bool WaitForStillPane(const VideoArea& video, int pane, int quietMs, int ms) {
  uint64_t seen = video.Display().generation[static_cast<size_t>(pane)];
  QElapsedTimer still;
  still.start();
  return WaitUntil(
      [&] {
        const uint64_t now = video.Display().generation[static_cast<size_t>(pane)];
        if (now != seen) {
          seen = now;
          still.restart();
        }
        return still.elapsed() >= quietMs;
      },
      ms);
}

bool WaitForExit(pid_t pid, int ms, int* status) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (::waitpid(pid, status, WNOHANG) == pid) return true;
    QThread::msleep(10);
  }
  if (::waitpid(pid, status, WNOHANG) == pid) return true;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, status, 0);
  return false;
}

bool SaveDefaultSimSite(const std::filesystem::path& config_folder, uint16_t control_port) {
  ViewerSettings s;
  auto store = CredentialStore::Open(config_folder);
  if (!store) return false;
  SiteBook book(s, &*store);
  book.Load();
  const int port = control_port;
  if (!book.Save(SiteRecord{"Sim", "127.0.0.1", "admin", "admin", port, port + 1, port + 2})) return false;
  s.SetDefaultSite("127.0.0.1", port);
  return true;
}

}  // namespace dvr::viewer::test

// Leak checks of the sanitizer build: fontconfig and D-Bus keep caches for the life of the process
// that Qt never hands back; they are not the viewer's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
