#include "installer/process_start.h"
#include "installer/tests/test_settings.h"
#include "service/service_control.h"
#include "service/service_unit.h"

#include <gtest/gtest.h>

#include <sstream>

namespace dvr::service {
namespace {
namespace fs = std::filesystem;
using installer::test::ReadText;
using installer::test::WriteText;

// A systemctl that logs each call's arguments as one line and fails the verbs that have a
// "<script>.fail-<verb>" file beside it.
constexpr const char* kFakeSystemctl =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$*\" >> \"$0.log\"\n"
    "if [ -e \"$0.fail-$1\" ]; then exit 3; fi\n"
    "exit 0\n";

class ServiceControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = installer::test::SettingsIn(tree);
        settings.serviceProgram = tree / "opt/dvr dir/Startwarden";
        fs::create_directories(settings.unitDir);
        WriteText(settings.systemctl, kFakeSystemctl, true);
    }
    std::string Calls() const { return ReadText(settings.systemctl.string() + ".log"); }
    fs::path Unit() const { return settings.unitDir / "PressorService.service"; }
    void FailVerb(const char* verb) { WriteText(settings.systemctl.string() + ".fail-" + verb, ""); }

    installer::test::TempTree tree;
    installer::InstallerSettings settings;
    std::ostringstream errors;
};

TEST_F(ServiceControlTest, InstallWritesTheUnitThenReloadsAndEnables) {
    EXPECT_EQ(InstallService(settings, errors), 0);
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(Calls(), "daemon-reload\nenable PressorService.service\n");
    const std::string unit = ReadText(Unit());
    for (const std::string& line : std::vector<std::string>{
             "Description=load pressor.exe service",
             "Type=notify",
             "ExecStart=\"" + settings.serviceProgram.string() + "\"",
             "Environment=\"DVR_ENGINE_PROGRAM=" + settings.engineProgram.string() + "\"",
             "User=dvr",
             "KillMode=process",
             "WantedBy=multi-user.target",
         })
        EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line;
}

TEST_F(ServiceControlTest, SecondInstallFailsAndLeavesTheUnitAlone) {
    ASSERT_EQ(InstallService(settings, errors), 0);
    const std::string before = ReadText(Unit());
    settings.serviceUser = "someone";
    EXPECT_EQ(InstallService(settings, errors), 1);
    EXPECT_NE(errors.str().find("exists"), std::string::npos);
    EXPECT_EQ(ReadText(Unit()), before);
    EXPECT_EQ(Calls(), "daemon-reload\nenable PressorService.service\n");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(settings.unitDir), fs::directory_iterator()), 1);
}

TEST_F(ServiceControlTest, RemoveStopsDisablesAndDeletes) {
    ASSERT_EQ(InstallService(settings, errors), 0);
    EXPECT_EQ(RemoveService(settings, errors), 0);
    EXPECT_EQ(errors.str(), "");
    EXPECT_FALSE(fs::exists(Unit()));
    EXPECT_EQ(Calls(),
              "daemon-reload\nenable PressorService.service\n"
              "stop PressorService.service\ndisable PressorService.service\ndaemon-reload\n");
    // Nothing left to remove.
    EXPECT_EQ(RemoveService(settings, errors), 1);
    EXPECT_NE(errors.str().find("not installed"), std::string::npos);
}

TEST_F(ServiceControlTest, FailuresAreALineAndANonZeroResult) {
    FailVerb("enable");
    EXPECT_EQ(InstallService(settings, errors), 1);
    EXPECT_EQ(errors.str(), "Startwarden: systemctl enable PressorService.service failed: exit code 3\n");

    errors.str("");
    FailVerb("disable");
    EXPECT_EQ(RemoveService(settings, errors), 1);
    EXPECT_FALSE(fs::exists(Unit()));  // removal goes on past the failed step
    EXPECT_NE(errors.str().find("disable"), std::string::npos);

    errors.str("");
    settings.systemctl = tree / "no-such-systemctl";
    EXPECT_EQ(InstallService(settings, errors), 1);
    EXPECT_NE(errors.str().find("No such file"), std::string::npos);
}

TEST_F(ServiceControlTest, UnitTextCannotBeBentBySettings) {
    settings.serviceUser = "dvr\nExecStartPre=/bin/evil";
    EXPECT_EQ(InstallService(settings, errors), 1);
    EXPECT_FALSE(fs::exists(Unit()));
    EXPECT_EQ(Calls(), "");

    EXPECT_EQ(QuoteUnitWord("/opt/a b/100% $HOME", UnitWord::Executable), "\"/opt/a b/100%% $HOME\"");
    EXPECT_EQ(QuoteUnitWord("V=/a \"b\" 5% $x\\y", UnitWord::Value), "\"V=/a \\\"b\\\" 5%% $x\\\\y\"");
    for (const char* bad : {"/a\nb", "/a\"b", "/a\\b"})
        EXPECT_FALSE(QuoteUnitWord(bad, UnitWord::Executable).has_value()) << bad;
    for (const char* user : {"dvr", "_dvr", "rec-1.x", "1001"}) EXPECT_TRUE(IsPlainUserName(user)) << user;
    for (const char* user : {"", "a b", "%u", "-x", "root;", "x\n"}) EXPECT_FALSE(IsPlainUserName(user)) << user;
}

TEST_F(ServiceControlTest, UnitPassesSystemdsOwnCheck) {
    const fs::path analyze = "/usr/bin/systemd-analyze";
    if (!fs::exists(analyze)) GTEST_SKIP() << "systemd-analyze is not installed";
    // A real program under an awkward name and a real account, so only the unit's syntax is judged.
    settings.serviceProgram = tree / "opt/dvr dir 100% $x/Startwarden";
    fs::create_directories(settings.serviceProgram.parent_path());
    fs::copy_file("/bin/true", settings.serviceProgram);
    settings.engineProgram = tree / "opt/\"engine\" 5% $y\\/Pressor.exe";
    settings.serviceUser = "root";
    ASSERT_EQ(InstallService(settings, errors), 0);
    installer::RunResult run = installer::RunAndWait({analyze.string(), "verify", "--man=no", Unit().string()});
    EXPECT_TRUE(run.ok()) << "exit " << run.exitCode << " " << run.error;
}

}  // namespace
}  // namespace dvr::service
