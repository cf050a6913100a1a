/*
 * Tests how InstallerSettings::FromEnvironment derives every folder and program path from an
 * environment lookup and the running program's path. Also tests how MediumOption reads the medium
 * from the command line. The lookup is a table-backed EnvLookup, so the real environment is never
 * read. A temporary tree stands in for HOME where a file under it matters. The cases cover
 * defaults under HOME, a desktop named by user-dirs.dirs, one override per setting, the
 * system-install variant, and the spaced, joined, dangling and lookalike option forms.
 */
#include "installer/install_settings.h"
#include "installer/tests/test_files.h"

#include <gtest/gtest.h>

#include <map>

namespace dvr::installer {
namespace {

EnvLookup Table(std::map<std::string, std::string> values) {
    // A name missing from the table yields no value, as an unset variable would.
    return [values](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(InstallerSettings, LinuxDefaults) {
    test::TempTree tree;  // a home without user-dirs.dirs
    // The second argument is the program's path, and the medium defaults to its parent folder:
    // /media/cdrom/Deployor gives /media/cdrom.
    auto s = InstallerSettings::FromEnvironment(Table({{"HOME", tree.path().string()}}), "/media/cdrom/Deployor");
    EXPECT_EQ(s.medium, "/media/cdrom");
    // Without user-dirs.dirs the desktop is HOME/Desktop, and the XDG folders fall back to
    // HOME/.local/share and HOME/.config.
    EXPECT_EQ(s.desktopDir, tree / "Desktop");
    EXPECT_EQ(s.xdgDataHome, tree / ".local/share");
    EXPECT_EQ(s.xdgConfigHome, tree / ".config");
    EXPECT_EQ(s.autostartDir, tree / ".config/autostart");
    EXPECT_EQ(s.sysfsRoot, "/sys");
    // The driver store lies under the data home, in dvr/driver-store.
    EXPECT_EQ(s.driverStore, tree / ".local/share/dvr/driver-store");
    EXPECT_EQ(s.unitDir, "/etc/systemd/system");
    EXPECT_EQ(s.systemctl, "/usr/bin/systemctl");
    EXPECT_EQ(s.serviceUser, "dvr");
    // By default both programs sit inside installRoot, whose own value is only checked to be
    // non-empty.
    EXPECT_EQ(s.serviceProgram, s.installRoot / "Startwarden");
    EXPECT_EQ(s.engineProgram, s.installRoot / "Pressor.exe");
    EXPECT_EQ(s.serviceHome, "/var/lib/dvr");
    EXPECT_EQ(s.useradd, "/usr/sbin/useradd");
    EXPECT_FALSE(s.installRoot.empty());
    EXPECT_FALSE(s.configDir.empty());
}

TEST(InstallerSettings, UserDirsNameTheDesktop) {
    test::TempTree tree;
    // The file names the desktop through $HOME, which is expanded to the HOME value, so the
    // desktop becomes tree/Schreibtisch.
    test::WriteText(tree / ".config/user-dirs.dirs", "# written by xdg-user-dirs\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    auto s = InstallerSettings::FromEnvironment(Table({{"HOME", tree.path().string()}}), "/m/setup");
    EXPECT_EQ(s.desktopDir, tree / "Schreibtisch");
}

TEST(InstallerSettings, EnvironmentOverridesEverySetting) {
    // Every setting has its own variable. Each expectation shows that the variable replaces the
    // derived default, including the two XDG folders that other defaults are built on.
    auto s = InstallerSettings::FromEnvironment(Table({
                                                    {"HOME", "/home/u"},
                                                    {"XDG_DATA_HOME", "/x/data"},
                                                    {"XDG_CONFIG_HOME", "/x/config"},
                                                    {"DVR_SETUP_MEDIUM", "/m"},
                                                    {"DVR_DESKTOP_DIR", "/d"},
                                                    {"DVR_AUTOSTART_DIR", "/a"},
                                                    {"DVR_SYSFS_ROOT", "/fake/sys"},
                                                    {"DVR_DRIVER_STORE", "/store"},
                                                    {"DVR_UNIT_DIR", "/units"},
                                                    {"DVR_SYSTEMCTL", "/bin/fake-systemctl"},
                                                    {"DVR_SERVICE_PROGRAM", "/opt/Startwarden"},
                                                    {"DVR_ENGINE_PROGRAM", "/opt/engine"},
                                                    {"DVR_SERVICE_USER", "recorder"},
                                                    {"DVR_SERVICE_HOME", "/srv/rec"},
                                                    {"DVR_USERADD", "/bin/fake-useradd"},
                                                }),
                                                "/media/cdrom/Deployor");
    EXPECT_EQ(s.xdgDataHome, "/x/data");
    EXPECT_EQ(s.xdgConfigHome, "/x/config");
    EXPECT_EQ(s.medium, "/m");
    EXPECT_EQ(s.desktopDir, "/d");
    EXPECT_EQ(s.autostartDir, "/a");
    EXPECT_EQ(s.sysfsRoot, "/fake/sys");
    EXPECT_EQ(s.driverStore, "/store");
    EXPECT_EQ(s.unitDir, "/units");
    EXPECT_EQ(s.systemctl, "/bin/fake-systemctl");
    EXPECT_EQ(s.serviceProgram, "/opt/Startwarden");
    EXPECT_EQ(s.engineProgram, "/opt/engine");
    EXPECT_EQ(s.serviceUser, "recorder");
    EXPECT_EQ(s.serviceHome, "/srv/rec");
    EXPECT_EQ(s.useradd, "/bin/fake-useradd");
}

TEST(InstallerSettings, SystemInstallKeepsTheServiceOutOfHomeFolders) {
    // The third argument true selects a system install. Both programs then sit under /opt/dvr
    // instead of installRoot, while serviceHome keeps /var/lib/dvr.
    auto s = InstallerSettings::FromEnvironment(Table({{"HOME", "/root"}}), "/media/cdrom/Deployor", true);
    EXPECT_EQ(s.serviceProgram, "/opt/dvr/Startwarden");
    EXPECT_EQ(s.engineProgram, "/opt/dvr/Pressor.exe");
    EXPECT_EQ(s.serviceHome, "/var/lib/dvr");
    // An explicit setting still wins.
    s = InstallerSettings::FromEnvironment(Table({{"HOME", "/root"}, {"DVR_SERVICE_PROGRAM", "/usr/local/bin/sw"}}),
                                           "/m/Deployor", true);
    EXPECT_EQ(s.serviceProgram, "/usr/local/bin/sw");
}

TEST(InstallerSettings, MediumOption) {
    // The argument arrays start with the program name, as argv does, and the count passed matches
    // each array's length.
    const char* spaced[] = {"Deployor", "--medium", "/mnt/setup"};
    const char* joined[] = {"Deployor", "--medium=/mnt/other"};
    const char* dangling[] = {"Deployor", "--medium"};
    const char* none[] = {"Deployor", "--mediumx=/a"};
    EXPECT_EQ(MediumOption(3, spaced), std::filesystem::path("/mnt/setup"));
    EXPECT_EQ(MediumOption(2, joined), std::filesystem::path("/mnt/other"));
    // A trailing --medium with no value yields no medium. --mediumx=/a is not taken as the option,
    // so the name must match whole.
    EXPECT_EQ(MediumOption(2, dangling), std::nullopt);
    EXPECT_EQ(MediumOption(2, none), std::nullopt);
}

}  // namespace
}  // namespace dvr::installer
