// Config folder, drive map and the mapping of local Windows-style paths.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/temp_dir.h"

#include <filesystem>

#include "platform/ini_file.h"
#include "platform/paths.h"

namespace dvr::platform {
namespace {

namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  // Points config and data into the temp folder and clears any install override, so every test
  // starts from the same state.
  void SetUp() override {
    ::setenv("DVR_CONFIG_DIR", (dir_ / "cfg").c_str(), 1);
    ::setenv("DVR_DATA_DIR", (dir_ / "data").c_str(), 1);
    ::unsetenv("DVR_INSTALL_DIR");
  }
  void TearDown() override {
    ::unsetenv("DVR_CONFIG_DIR");
    ::unsetenv("DVR_DATA_DIR");
  }
  platform::TempDir tmp_;
  fs::path dir_ = tmp_.path();
};

TEST_F(PathsTest, EnvironmentOverridesAndXdgDefaults) {
  EXPECT_EQ(ConfigDir(), dir_ / "cfg");
  EXPECT_EQ(ConfigFilePath("dvrnet.ini"), dir_ / "cfg" / "dvrnet.ini");
  EXPECT_EQ(DataDir(), dir_ / "data");
  ::unsetenv("DVR_CONFIG_DIR");
  ::unsetenv("DVR_DATA_DIR");
  ::setenv("XDG_CONFIG_HOME", "/xdg/cfg", 1);
  ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
  // Without the DVR variables, the XDG folders are used with a "dvr" folder below them.
  EXPECT_EQ(ConfigDir(), fs::path("/xdg/cfg/dvr"));
  EXPECT_EQ(DataDir(), fs::path("/xdg/data/dvr"));
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DATA_HOME");
}

TEST_F(PathsTest, DrivesMapThroughDrivesIni) {
  // With no drives.ini entry, a drive maps to an upper-case letter folder under the data folder,
  // and the install folder is DVR on drive C.
  EXPECT_EQ(DriveRoot('c'), dir_ / "data" / "C");
  EXPECT_EQ(InstallDir(), dir_ / "data" / "C" / "DVR");
  ASSERT_TRUE(IniFile(DriveMapPath()).SetString("DRIVES", "E", (dir_ / "media").string()));
  EXPECT_EQ(DriveRoot('e'), dir_ / "media");
  // Drive letters match in either case.
  EXPECT_EQ(DriveRoot('E'), dir_ / "media");
  ::setenv("DVR_INSTALL_DIR", "/opt/dvr", 1);
  EXPECT_EQ(InstallDir(), fs::path("/opt/dvr"));
}

TEST_F(PathsTest, WindowsPathsMapToOneFolderPerDrive) {
  const fs::path c = dir_ / "data" / "C";
  struct Case {
    const char* windows;
    std::optional<fs::path> local;
  } cases[] = {
      {"C:\\DVR\\ksv_video\\host\\24-01-01\\camera 01\\x.dvr", c / "DVR/ksv_video/host/24-01-01/camera 01/x.dvr"},
      {"c:/DVR/./a", c / "DVR/a"},
      {"C:\\..\\..\\etc\\passwd", c / "etc/passwd"},  // ".." stops at the drive root
      {"C:", c},
      {"C:file.dvr", c / "file.dvr"},
      {"vcr-24-01-01-00-00-00.dvr", fs::path("vcr-24-01-01-00-00-00.dvr")},
      {"bmp\\shot.bmp", fs::path("bmp/shot.bmp")},
      {"/home/user/rec.dvr", fs::path("/home/user/rec.dvr")},
      {"\\\\server\\share\\x", std::nullopt},
  };
  // ".." never climbs above the drive root, and both "C:" alone and a drive-relative "C:file"
  // resolve against that root; paths without a drive stay relative with backslashes turned into
  // slashes, POSIX absolute paths pass through unchanged, and UNC paths give no local path.
  for (const Case& k : cases) EXPECT_EQ(LocalPathFromWindows(k.windows), k.local) << k.windows;
}

}  // namespace
}  // namespace dvr::platform
