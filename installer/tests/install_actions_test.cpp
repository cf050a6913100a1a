/*
 * Tests InstallActions: program files copied from a fake medium for the recorder and
 * network-client installations, the recorder's dvr.ini keys, menu entries, the engine's fixed file
 * time and starting redistributable installers. Each test gets a temporary tree with settings and
 * a medium from the test helpers. Actions() builds a fresh InstallActions whose drive letters map
 * to folders under the tree, whose second per-letter callback always returns nullopt and whose
 * clock is pinned to kNow. Results come back as an ActionReport, whose issues are checked in order
 * by kind and path.
 */
#include "installer/file_copy.h"
#include "installer/install_actions.h"
#include "installer/tests/test_settings.h"
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace dvr::installer {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono;
using test::TempTree;

// 2026-12-14 09:50:37.250 UTC.
const system_clock::time_point kNow = sys_days(year(2026) / December / day(14)) + hours(9) + minutes(50) +
                                      seconds(37) + milliseconds(250);

class InstallActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = test::SettingsIn(tree);
        test::MakeMedium(settings);
    }
    InstallActions Actions() {
        return InstallActions(
            settings, [this](char letter) { return tree / "drives" / std::string(1, letter); },
            [](char) -> std::optional<std::uint64_t> { return std::nullopt; }, [] { return kNow; });
    }
    std::string Ini(const char* section, const char* key) {
        // "<missing>" tells an absent key apart from an empty value.
        return platform::IniFile(settings.installRoot / "dvr.ini").GetString(section, key, "<missing>");
    }
    // Every regular file below `folder`, relative to it.
    static std::set<std::string> FilesBelow(const fs::path& folder) {
        std::set<std::string> files;
        if (!fs::exists(folder)) return files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
        return files;
    }

    TempTree tree;
    InstallerSettings settings;
};

// Both installations install these files.
const std::set<std::string> kCommonFiles = {"Rewindor.exe", "Plinko.exe", "Splicor.exe", "help.chm", "Removo.exe"};

std::set<std::string> With(std::set<std::string> files, const std::set<std::string>& more) {
    files.insert(more.begin(), more.end());
    return files;
}

TEST_F(InstallActionsTest, EachInstallationGivesItsTree) {
    struct Case {
        InstallMode mode;
        std::set<std::string> programFolder;
    } cases[] = {
        {InstallMode::Recorder,
         With(kCommonFiles, {"Pressor.exe", "dvr.ini", "Logo.bmp", "Kickwell.dll", "Grapnel.dll", "novideo.bmp",
                             "dvr_caption.ini", "logo70.bmp", "unvisible.bmp", "Portaline.exe", "Netvizo.exe",
                             "Netvizo.dll", "warning.wav", "default.htm", "wait.bmp", "Halvrec.exe",
                             "Clipmorph.exe", "Remuxor.exe"})},
        {InstallMode::NetworkClient, With(kCommonFiles, {"Telvista.exe", "clientlogo70.bmp", "dvrnet.ini"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // Both folders are wiped between cases, so files from the previous mode cannot leak into
        // the expected set.
        fs::remove_all(settings.installRoot);
        fs::remove_all(settings.configDir);
        ActionReport report = Actions().CopyProgramFiles(c.mode, VideoStandardChoice::Pal, DisplayChoice::Direct3D);
        EXPECT_TRUE(report.ok()) << (report.issues.empty() ? "" : report.issues[0].path);
        EXPECT_EQ(FilesBelow(settings.installRoot), c.programFolder);
        // Scratcho.exe goes to the config folder in both modes.
        EXPECT_EQ(FilesBelow(settings.configDir), std::set<std::string>{"Scratcho.exe"});
        // Contents are the medium's; programs stay executable, the rest is plain readable.
        EXPECT_EQ(test::ReadText(settings.installRoot / "Rewindor.exe"), "medium:\\Rewindor.exe");
        EXPECT_EQ(test::ReadText(settings.configDir / "Scratcho.exe"), "medium:support\\Scratcho.exe");
        struct stat st {};
        ASSERT_EQ(stat((settings.installRoot / "Rewindor.exe").c_str(), &st), 0);
        // The 07777 mask drops the file-type bits and keeps the permission, setuid, setgid and
        // sticky bits.
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        ASSERT_EQ(stat((settings.installRoot / "help.chm").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
}

TEST_F(InstallActionsTest, RecorderSettingsFollowStandardAndDisplay) {
    // The format is 0 for PAL and 1 for NTSC. The showtype is 0, 1 and 2 for DirectDrawAcc,
    // DirectDrawGen and Direct3D.
    struct Case {
        VideoStandardChoice standard;
        DisplayChoice display;
        const char* format;
        const char* showtype;
    } cases[] = {
        {VideoStandardChoice::Pal, DisplayChoice::DirectDrawAcc, "0", "0"},
        {VideoStandardChoice::Pal, DisplayChoice::DirectDrawGen, "0", "1"},
        {VideoStandardChoice::Pal, DisplayChoice::Direct3D, "0", "2"},
        {VideoStandardChoice::Ntsc, DisplayChoice::DirectDrawAcc, "1", "0"},
        {VideoStandardChoice::Ntsc, DisplayChoice::Direct3D, "1", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + "/" + c.showtype);
        fs::remove_all(settings.installRoot);
        EXPECT_TRUE(Actions().CopyProgramFiles(InstallMode::Recorder, c.standard, c.display).ok());
        EXPECT_EQ(Ini("TVFORMAT", "format"), c.format);
        EXPECT_EQ(Ini("VIDEO", "showtype"), c.showtype);
        EXPECT_EQ(Ini("ENGINE", "channels"), "16");  // the base file's other keys stay
    }
}

TEST_F(InstallActionsTest, NetworkClientWritesNoEngineSettings) {
    EXPECT_TRUE(
        Actions().CopyProgramFiles(InstallMode::NetworkClient, VideoStandardChoice::Ntsc, DisplayChoice::Direct3D).ok());
    // The client installation writes no dvr.ini at all and, below, makes no autostart entry.
    EXPECT_FALSE(fs::exists(settings.installRoot / "dvr.ini"));
    fs::create_directories(settings.desktopDir);
    EXPECT_TRUE(Actions().CreateShortcuts(InstallMode::NetworkClient).ok());
    EXPECT_FALSE(fs::exists(settings.autostartDir / "DVR.desktop"));
}

TEST_F(InstallActionsTest, MenuEntriesOnlyForTheFilesInstalled) {
    // A medium without the help file and the remover: both installations copy what is there and
    // make no menu entry that would open nothing.
    fs::remove(test::MediumFile(settings, "help.chm"));
    fs::remove(test::MediumFile(settings, "Removo.exe"));
    fs::create_directories(settings.desktopDir);
    const fs::path menu = settings.xdgDataHome / "applications/DVR";
    struct Case {
        InstallMode mode;
        std::set<std::string> entries;
    } cases[] = {
        {InstallMode::NetworkClient, {"KSV.desktop", "播放器.desktop"}},
        {InstallMode::Recorder, {"DVR.desktop", "播放器.desktop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode == InstallMode::Recorder ? "recorder" : "client");
        fs::remove_all(settings.installRoot);
        fs::remove_all(menu);
        const ActionReport copied = Actions().CopyProgramFiles(c.mode, VideoStandardChoice::Pal, DisplayChoice::Direct3D);
        // Both cases see the same two missing sources, and copying still reports the rest.
        ASSERT_EQ(copied.issues.size(), 2u);  // the two files the medium lacks
        EXPECT_EQ(copied.issues[0].kind, IssueKind::MissingSource);
        EXPECT_TRUE(Actions().CreateShortcuts(c.mode).ok());
        // Only the entries for files actually installed are made.
        EXPECT_EQ(FilesBelow(menu), c.entries);
    }
    // Once the files are there, their entries are made.
    test::WriteText(settings.installRoot / "help.chm", "help");
    // The true flag marks the file executable, as for the script further down.
    test::WriteText(settings.installRoot / "Removo.exe", "remover", true);
    EXPECT_TRUE(Actions().CreateShortcuts(InstallMode::Recorder).ok());
    EXPECT_EQ(FilesBelow(menu), (std::set<std::string>{"DVR.desktop", "播放器.desktop", "帮助.desktop", "卸载.desktop"}));
}

TEST_F(InstallActionsTest, EngineCarriesTheFixedFileTime) {
    ASSERT_TRUE(Actions().CopyProgramFiles(InstallMode::Recorder, VideoStandardChoice::Pal, DisplayChoice::Direct3D).ok());
    struct stat st {};
    ASSERT_EQ(stat((settings.installRoot / "Pressor.exe").c_str(), &st), 0);
    // 2003-06-01 01:01, the seconds of the moment, and 1 ms.
    const auto expected = sys_days(year(2003) / June / day(1)) + hours(1) + minutes(1) + seconds(37);
    const auto expectedSeconds = duration_cast<seconds>(expected.time_since_epoch()).count();
    EXPECT_EQ(st.st_mtim.tv_sec, expectedSeconds);
    EXPECT_EQ(st.st_mtim.tv_nsec, 1'000'000);
    EXPECT_EQ(st.st_atim.tv_sec, expectedSeconds);
    EXPECT_EQ(st.st_atim.tv_nsec, 1'000'000);
    // Other files keep the time of their copy.
    ASSERT_EQ(stat((settings.installRoot / "Halvrec.exe").c_str(), &st), 0);
    // More than 365 days past the fixed time shows that only the engine gets it.
    EXPECT_GT(st.st_mtim.tv_sec, expectedSeconds + 3600 * 24 * 365);
}

TEST(FixedFileTime, KeepsOnlyTheSecondsOfTheMoment) {
    // At 09:51:00.250 the seconds are 0, so the fixed time carries no seconds, and the moment's
    // 250 ms is replaced by the fixed 1 ms.
    const auto fixed = FixedFileTime(kNow + seconds(23));  // 09:51:00.250
    EXPECT_EQ(fixed, sys_days(year(2003) / June / day(1)) + hours(1) + minutes(1) + milliseconds(1));
}

TEST_F(InstallActionsTest, ReinstallKeepsTheEnginesSettings) {
    ASSERT_TRUE(Actions().CopyProgramFiles(InstallMode::Recorder, VideoStandardChoice::Ntsc, DisplayChoice::Direct3D).ok());
    // CreateMediaFolders writes the PATH keys checked at the end.
    ASSERT_TRUE(Actions().CreateMediaFolders().ok());
    // The engine has stored its own settings since.
    platform::IniFile ini(settings.installRoot / "dvr.ini");
    ASSERT_TRUE(ini.SetString("ENGINE", "channels", "8"));
    ASSERT_TRUE(ini.SetString("USER", "name", "operator"));
    const std::string before = test::ReadText(settings.installRoot / "dvr.ini");

    ActionReport report = Actions().CopyProgramFiles(InstallMode::Recorder, VideoStandardChoice::Pal,
                                                     DisplayChoice::DirectDrawGen);
    EXPECT_TRUE(report.ok());
    // The backup is a byte-for-byte copy of the file before the reinstall.
    EXPECT_EQ(test::ReadText(settings.installRoot / "dvr.ini.bak"), before);
    EXPECT_EQ(Ini("ENGINE", "channels"), "8");
    EXPECT_EQ(Ini("USER", "name"), "operator");
    EXPECT_EQ(Ini("TVFORMAT", "format"), "1");  // PAL leaves the key as the file has it
    // The showtype still follows the new display choice, DirectDrawGen, on a reinstall.
    EXPECT_EQ(Ini("VIDEO", "showtype"), "1");
    // The key written by CreateMediaFolders survives the reinstall's copy.
    EXPECT_EQ(Ini("PATH", "root0"), "C000000");
}

TEST_F(InstallActionsTest, MissingMediumFileIsReportedAndTheRestCopied) {
    fs::remove(settings.medium / "DVR/Logo.bmp");
    fs::remove(settings.medium / "support/Scratcho.exe");
    ActionReport report = Actions().CopyProgramFiles(InstallMode::Recorder, VideoStandardChoice::Pal,
                                                     DisplayChoice::Direct3D);
    // Issues appear in copy order, the program folder first and then the config folder. Copying
    // continues after each issue.
    ASSERT_EQ(report.issues.size(), 2u);
    EXPECT_EQ(report.issues[0].kind, IssueKind::MissingSource);
    EXPECT_EQ(fs::path(report.issues[0].path).filename(), "Logo.bmp");
    EXPECT_EQ(fs::path(report.issues[1].path).filename(), "Scratcho.exe");
    EXPECT_FALSE(fs::exists(settings.installRoot / "Logo.bmp"));
    EXPECT_TRUE(fs::exists(settings.installRoot / "Kickwell.dll"));
    EXPECT_TRUE(fs::exists(settings.installRoot / "Remuxor.exe"));
    EXPECT_TRUE(fs::exists(settings.installRoot / "Removo.exe"));
}

TEST_F(InstallActionsTest, UnwritableProgramFolderIsReported) {
    // A file at the program folder's path makes creating the folder fail, and that is the first
    // issue.
    test::WriteText(settings.installRoot, "a file where the folder belongs");
    ActionReport report = Actions().CopyProgramFiles(InstallMode::NetworkClient, VideoStandardChoice::Pal,
                                                     DisplayChoice::Direct3D);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.issues[0].kind, IssueKind::FolderFailed);
}

// Holds the file size limit low while it lives, so every write past it fails with EFBIG (the signal
// the limit raises is ignored meanwhile).
class FileSizeLimit {
public:
    // Only the soft limit is lowered and the hard limit is kept, so the destructor can restore the
    // old limit without privilege.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // With SIGXFSZ ignored, an oversized write returns EFBIG instead of terminating the test
        // process.
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit low = old_;
        low.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &low);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    sighandler_t oldHandler_;
};

TEST_F(InstallActionsTest, FailedCopyKeepsTheOldFileAndLeavesNoHalfFile) {
    ASSERT_TRUE(Actions().CopyProgramFiles(InstallMode::NetworkClient, VideoStandardChoice::Pal,
                                           DisplayChoice::Direct3D).ok());
    const std::string installed = test::ReadText(settings.installRoot / "Telvista.exe");
    // A new version that is larger than the file system lets us write: the copy fails half-way.
    test::WriteText(test::MediumFile(settings, "KSV\\Telvista.exe"), std::string(256 * 1024, 'n'), true);
    const auto before = FilesBelow(settings.installRoot);
    ActionReport report;
    {
        // The scope lifts the limit before the assertions read files.
        FileSizeLimit limit(64 * 1024);
        report = Actions().CopyProgramFiles(InstallMode::NetworkClient, VideoStandardChoice::Pal,
                                            DisplayChoice::Direct3D);
    }
    ASSERT_EQ(report.issues.size(), 1u);
    EXPECT_EQ(report.issues[0].kind, IssueKind::CopyFailed);
    EXPECT_EQ(report.issues[0].path, (settings.installRoot / "Telvista.exe").string());
    // "File too large" is the text strerror gives for EFBIG.
    EXPECT_NE(report.issues[0].detail.find("File too large"), std::string::npos) << report.issues[0].detail;
    // The installed file keeps its previous content.
    EXPECT_EQ(test::ReadText(settings.installRoot / "Telvista.exe"), installed);
    EXPECT_EQ(FilesBelow(settings.installRoot), before);  // no temporary file beside it
}

TEST_F(InstallActionsTest, SettingsAndFileTimeFailuresReachTheReport) {
    // dvr.ini is a folder: neither the backup nor any key can be written.
    fs::create_directories(settings.installRoot / "dvr.ini");
    InstallActions actions = Actions();
    int timeCalls = 0;
    // The setter replaces the real file-time call, and a returned string marks failure.
    actions.SetFileTimeSetter([&](const fs::path& file, system_clock::time_point) -> std::optional<std::string> {
        ++timeCalls;
        return "set time of " + file.string() + ": Operation not permitted";
    });
    ActionReport report = actions.CopyProgramFiles(InstallMode::Recorder, VideoStandardChoice::Ntsc,
                                                   DisplayChoice::Direct3D);
    std::vector<std::pair<IssueKind, std::string>> seen;
    for (const auto& issue : report.issues) seen.emplace_back(issue.kind, fs::path(issue.path).filename().string());
    // One failure stops nothing: the later steps still run and each adds its own issue.
    const std::vector<std::pair<IssueKind, std::string>> expected = {
        {IssueKind::FileTimeFailed, "Pressor.exe"},   // after the engine's copy
        {IssueKind::CopyFailed, "dvr.ini.bak"},       // the backup of the "existing" settings
        {IssueKind::SettingsFailed, "dvr.ini"},       // TVFORMAT format for NTSC
        {IssueKind::FileTimeFailed, "Pressor.exe"},   // once more after the main program's turn
        {IssueKind::SettingsFailed, "dvr.ini"},       // VIDEO showtype
    };
    EXPECT_EQ(seen, expected);
    // The setter runs exactly twice, both times for the engine.
    EXPECT_EQ(timeCalls, 2);
    // Settings issues name the section and key they failed on.
    EXPECT_NE(report.issues[2].detail.find("TVFORMAT format"), std::string::npos);
    EXPECT_NE(report.issues[4].detail.find("VIDEO showtype"), std::string::npos);
}

TEST_F(InstallActionsTest, RedistributableStartsWithQuietSwitchWithoutAShell) {
    // The log lands beside the program; the argument must arrive as one word, untouched.
    const fs::path installer = settings.medium / std::string(kMediaFormatRuntimeInstaller);
    // The script prints each argument in brackets into a temporary file and then renames it, so
    // the log appears only when it is complete.
    test::WriteText(installer, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.log.tmp\"\n"
                               "mv \"$0.log.tmp\" \"$0.log\"\n", true);
    // StartRedistributable does not wait, so the loop polls for up to 500 × 10 ms, or 5 s.
    EXPECT_TRUE(Actions().StartRedistributable(kMediaFormatRuntimeInstaller).ok());
    const fs::path log = installer.string() + ".log";
    for (int i = 0; i < 500 && !fs::exists(log); ++i) std::this_thread::sleep_for(milliseconds(10));
    // Exactly one argument arrived, "/q", unsplit and unquoted.
    EXPECT_EQ(test::ReadText(log), "[/q]");

    ActionReport missing = Actions().StartRedistributable(kPacketCaptureInstaller);
    ASSERT_EQ(missing.issues.size(), 1u);
    // An installer absent from the medium is reported as MissingSource.
    EXPECT_EQ(missing.issues[0].kind, IssueKind::MissingSource);

    test::WriteText(settings.medium / std::string(kPacketCaptureInstaller), "not a program", false);
    ActionReport refused = Actions().StartRedistributable(kPacketCaptureInstaller);
    ASSERT_EQ(refused.issues.size(), 1u);
    // A text file without the executable flag cannot be started and gives StartFailed.
    EXPECT_EQ(refused.issues[0].kind, IssueKind::StartFailed);
}

}  // namespace
}  // namespace dvr::installer
