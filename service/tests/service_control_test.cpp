#include "installer/process_start.h"
#include "installer/tests/test_settings.h"
#include "service/service_account.h"
#include "service/service_control.h"
#include "service/service_unit.h"
#include "service/tests/startwarden_process.h"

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

// An account name no machine has, so the install creates it through the fake useradd (which
// reports success but makes no account).
constexpr const char* kAbsentUser = "dvr-test-absent";
// An account every Debian machine has; it owns none of the test's files and is in none of their
// groups, so only the bits for everyone count for it.
constexpr const char* kOtherUser = "nobody";

class ServiceControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = installer::test::SettingsIn(tree);
        // A temporary folder is private to its owner; the service account must be able to enter it.
        fs::permissions(tree.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        settings.serviceProgram = tree / "opt/dvr dir/Startwarden";
        WriteText(settings.serviceProgram, "#!/bin/sh\n", true);
        settings.engineProgram = tree / "opt/engine dir/Pressor.exe";
        WriteText(settings.engineProgram, "#!/bin/sh\n", true);
        settings.serviceUser = kOtherUser;
        settings.useradd = tree / "bin/useradd";
        WriteText(settings.useradd, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$0.log\"\n[ -e \"$0.fail\" ] && exit 9\nexit 0\n",
                  true);
        fs::create_directories(settings.unitDir);
        WriteText(settings.systemctl, kFakeSystemctl, true);
    }
    std::string Calls() const { return ReadText(settings.systemctl.string() + ".log"); }
    std::string AccountCalls() const { return ReadText(settings.useradd.string() + ".log"); }
    fs::path Unit() const { return settings.unitDir / "PressorService.service"; }
    void FailVerb(const char* verb) { WriteText(settings.systemctl.string() + ".fail-" + verb, ""); }
    // Runs the real program with `option`, every setting handed to it through its environment; what
    // it writes to its standard error is added to `errors`.
    int Startwarden(const char* option) {
        const std::vector<std::string> env = {"DVR_UNIT_DIR=" + settings.unitDir.string(),
                                              "DVR_SYSTEMCTL=" + settings.systemctl.string(),
                                              "DVR_SERVICE_PROGRAM=" + settings.serviceProgram.string(),
                                              "DVR_ENGINE_PROGRAM=" + settings.engineProgram.string(),
                                              "DVR_SERVICE_USER=" + settings.serviceUser,
                                              "DVR_USERADD=" + settings.useradd.string()};
        const fs::path errorFile = tree / "stderr.txt";
        const int code = test::ExitCodeOf(test::StartProgram({option}, env, errorFile));
        errors << ReadText(errorFile);
        return code;
    }

    installer::test::TempTree tree;
    installer::InstallerSettings settings;
    std::ostringstream errors;
};

TEST_F(ServiceControlTest, InstallWritesTheUnitThenReloadsAndEnables) {
    EXPECT_EQ(InstallService(settings, errors), 0);
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(Calls(), "daemon-reload\nenable PressorService.service\n");
    EXPECT_EQ(AccountCalls(), "");  // the account exists
    const std::string unit = ReadText(Unit());
    for (const std::string& line : std::vector<std::string>{
             "Description=load pressor.exe service",
             "Type=notify",
             "ExecStart=\"" + settings.serviceProgram.string() + "\"",
             "Environment=\"DVR_ENGINE_PROGRAM=" + settings.engineProgram.string() + "\"",
             "User=" + std::string(kOtherUser),
             "KillMode=process",
             "WantedBy=multi-user.target",
         })
        EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line;
}

TEST_F(ServiceControlTest, SecondInstallFailsAndLeavesTheUnitAlone) {
    ASSERT_EQ(InstallService(settings, errors), 0);
    const std::string before = ReadText(Unit());
    settings.serviceUser = "root";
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
    // The failed install takes its unit back and tells systemd so.
    EXPECT_FALSE(fs::exists(Unit()));
    EXPECT_EQ(Calls(), "daemon-reload\nenable PressorService.service\ndaemon-reload\n");

    fs::remove(settings.systemctl.string() + ".fail-enable");
    ASSERT_EQ(InstallService(settings, errors), 0);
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

TEST_F(ServiceControlTest, AccountThatExistsIsNotCreatedAndAFailedCreationWritesNoUnit) {
    settings.serviceUser = "root";
    ASSERT_EQ(InstallService(settings, errors), 0);
    EXPECT_EQ(AccountCalls(), "");
    ASSERT_EQ(RemoveService(settings, errors), 0);

    settings.serviceUser = kAbsentUser;
    WriteText(settings.useradd.string() + ".fail", "");
    EXPECT_EQ(InstallService(settings, errors), 1);
    EXPECT_EQ(errors.str(), std::string("Startwarden: cannot install PressorService: cannot create the service account ") +
                                kAbsentUser + ": useradd exit code 9\n");
    EXPECT_FALSE(fs::exists(Unit()));
}

TEST_F(ServiceControlTest, UseraddThatReportsSuccessWithoutMakingTheAccountIsAFailure) {
    // The fake useradd exits 0 and makes nothing: a unit naming that account could never start.
    settings.serviceUser = kAbsentUser;
    EXPECT_EQ(Startwarden("-i"), 1);
    EXPECT_EQ(errors.str(), std::string("Startwarden: cannot install PressorService: useradd reported success, but "
                                        "there is no account ") + kAbsentUser + "\n");
    // It was asked for a system account without a login, at home in the service's folder.
    EXPECT_EQ(AccountCalls(),
              std::string("--system --no-create-home --home-dir /var/lib/dvr --shell /usr/sbin/nologin ") + kAbsentUser + "\n");
    EXPECT_FALSE(fs::exists(Unit()));
    EXPECT_EQ(Calls(), "");
    // The permission check judges no account the system does not know.
    EXPECT_EQ(CheckUserCanExecute(settings.serviceProgram, kAbsentUser), std::string("there is no account ") + kAbsentUser);
}

TEST_F(ServiceControlTest, RefusesProgramsTheServiceAccountCannotRun) {
    // The account starts the service program, and the service program starts the engine as it:
    // both must be within its reach, each in a folder of its own here.
    const fs::path service = settings.serviceProgram;
    const fs::path engine = settings.engineProgram;
    struct Case {
        const char* name;
        const fs::path* program;  // the one whose permissions change; the other stays 0755
        fs::perms folder;
        fs::perms file;
        const char* user;
        const char* refusal;  // how the account fails, nullptr: installed
    } cases[] = {
        {"service program in a private folder, like root's home", &service, fs::perms::owner_all, fs::perms::owner_all,
         kOtherUser, "cannot enter"},
        {"service program without execute for others", &service, fs::perms(0755), fs::perms(0744), kOtherUser,
         "cannot execute"},
        {"engine in a root-only folder", &engine, fs::perms(0700), fs::perms(0755), kOtherUser, "cannot enter"},
        {"engine without execute for others", &engine, fs::perms(0755), fs::perms(0744), kOtherUser, "cannot execute"},
        {"both reachable by everyone", &engine, fs::perms(0755), fs::perms(0755), kOtherUser, nullptr},
        {"root runs what has any execute bit", &service, fs::perms(0700), fs::perms(0700), "root", nullptr},
        {"root runs an engine with any execute bit", &engine, fs::perms(0700), fs::perms(0700), "root", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::path& program : {service, engine}) {
            fs::permissions(program.parent_path(), fs::perms(0755));
            fs::permissions(program, fs::perms(0755));
        }
        fs::permissions(c.program->parent_path(), c.folder);
        fs::permissions(*c.program, c.file);
        settings.serviceUser = c.user;
        errors.str("");
        const int result = Startwarden("-i");
        if (c.refusal == nullptr) {
            EXPECT_EQ(result, 0) << errors.str();
            EXPECT_TRUE(fs::exists(Unit()));
            ASSERT_EQ(Startwarden("-d"), 0);
        } else {
            const std::string what = c.program == &engine ? "recording engine" : "service program";
            const fs::path where = std::string_view(c.refusal) == "cannot enter" ? c.program->parent_path() : *c.program;
            EXPECT_EQ(result, 1);
            EXPECT_EQ(errors.str(), "Startwarden: cannot install PressorService: the " + what + " " + c.program->string() +
                                        " cannot be run: the service user nobody " + c.refusal + " " + where.string() +
                                        "\n");
            EXPECT_FALSE(fs::exists(Unit()));
        }
    }
    // systemd heard only of the three installs that were made (and their removals).
    const std::string installAndRemove = "daemon-reload\nenable PressorService.service\n"
                                         "stop PressorService.service\ndisable PressorService.service\ndaemon-reload\n";
    EXPECT_EQ(Calls(), installAndRemove + installAndRemove + installAndRemove);
    // A program that is not there at all.
    for (fs::path* missing : {&settings.serviceProgram, &settings.engineProgram}) {
        const fs::path was = *missing;
        *missing = tree / "opt/missing" / was.filename();
        errors.str("");
        EXPECT_EQ(Startwarden("-i"), 1);
        EXPECT_NE(errors.str().find(missing->parent_path().string() + ": No such file"), std::string::npos) << errors.str();
        EXPECT_FALSE(fs::exists(Unit()));
        *missing = was;
    }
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
    // dvr.sh installs systemd for this check; a machine without it fails rather than passing unchecked.
    ASSERT_TRUE(fs::exists(analyze)) << "systemd-analyze is missing (package systemd)";
    // A real program under an awkward name and a real account, so only the unit's syntax is judged.
    settings.serviceProgram = tree / "opt/dvr dir 100% $x/Startwarden";
    fs::create_directories(settings.serviceProgram.parent_path());
    fs::copy_file("/bin/true", settings.serviceProgram);
    settings.engineProgram = tree / "opt/\"engine\" 5% $y\\/Pressor.exe";
    fs::create_directories(settings.engineProgram.parent_path());
    fs::copy_file("/bin/true", settings.engineProgram);
    settings.serviceUser = "root";
    ASSERT_EQ(InstallService(settings, errors), 0);
    installer::RunResult run = installer::RunAndWait({analyze.string(), "verify", "--man=no", Unit().string()});
    EXPECT_TRUE(run.ok()) << "exit " << run.exitCode << " " << run.error;
}

}  // namespace
}  // namespace dvr::service
