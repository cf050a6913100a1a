/*
 * Tests the desktop entries the installer writes for launchers: the desktop icon, the entries of a
 * DVR submenu, and the autostart entry. A separate small parser reads each file back as a launcher
 * would: it unescapes values first, then splits Exec by its quoting rules. The fixture names the
 * program folder with quotes, a dollar, backquotes, a percent, a backslash and a semicolon, so
 * every Exec and Path value must survive quoting. Each written file is also run through
 * desktop-file-validate, which must be installed.
 */
#include "platform/desktop_entry.h"
#include "installer/install_actions.h"
#include "installer/process_start.h"
#include "installer/tests/test_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace dvr::installer {
namespace {
namespace fs = std::filesystem;

// Reads a desktop entry back the way a launcher does, written apart from the writer: string
// unescaping first, then the Exec= quoting rules.
struct ParsedEntry {
    std::map<std::string, std::string> values;
    std::vector<std::string> exec;
};

std::string UnescapeString(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            char n = value[++i];
            out += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Outside quotes, spaces end words. Inside double quotes, a backslash takes the next character
// literally, and the closing quote ends quoting while the word goes on. inWord is set on the
// opening quote, so "" still yields an empty argument. Example: "\"/a b/x\" y" gives {"/a b/x",
// "y"}.
std::vector<std::string> SplitExec(const std::string& line) {
    std::vector<std::string> args;
    std::string current;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size()) current += line[++i];
            else if (c == '"') quoted = false;
            else current += c;
        } else if (c == ' ') {
            if (inWord) args.push_back(current);
            current.clear();
            inWord = false;
        } else if (c == '"') {
            quoted = inWord = true;
        } else {
            inWord = true;
            current += c;
        }
    }
    if (inWord) args.push_back(current);
    for (auto& a : args) {  // field codes: only "%%" may appear
        std::string plain;
        for (size_t i = 0; i < a.size(); ++i) {
            plain += a[i];
            // Keeps the first % of a pair and skips the second, so "/100%%/x" becomes "/100%/x".
            if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
        }
        a = plain;
    }
    return args;
}

// The first line must be the group header. After it, each key=value line is stored; lines without
// '=' are skipped, and a repeated key overwrites the earlier one. Reading values["Exec"] inserts
// an empty value when the key is absent, which yields no arguments.
ParsedEntry ParseEntry(const fs::path& file) {
    ParsedEntry entry;
    std::istringstream in(test::ReadText(file));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "[Desktop Entry]") << file;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        entry.values[line.substr(0, eq)] = UnescapeString(line.substr(eq + 1));
    }
    entry.exec = SplitExec(entry.values["Exec"]);
    return entry;
}

void ExpectValid(const fs::path& file) {
    // dvr.sh installs desktop-file-utils; without it the entries would go unchecked, so that fails.
    const fs::path validator = "/usr/bin/desktop-file-validate";
    ASSERT_TRUE(fs::exists(validator)) << "desktop-file-validate is missing (package desktop-file-utils)";
    // A failed ASSERT above returns only from this helper, so the calling test goes on with its
    // other checks.
    RunResult run = RunAndWait({validator.string(), "--no-hints", file.string()});
    EXPECT_TRUE(run.ok()) << file << " fails desktop-file-validate";
}

TEST(DesktopEntry, ExecArgumentsAreQuotedByTheRules) {
    struct Case {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"/opt/dvr/Halvrec.exe", "/opt/dvr/Halvrec.exe"},
        {"/a b/x", "\"/a b/x\""},
        {"/a\"b", "\"/a\\\"b\""},
        {"/$HOME/`id`", "\"/\\$HOME/\\`id\\`\""},
        {"/a\\b", "\"/a\\\\b\""},
        {"/100%/x", "/100%%/x"},
        {"/a;rm -rf ~", "\"/a;rm -rf ~\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteExecArgument(c.argument), std::string(c.quoted)) << c.argument;
    EXPECT_FALSE(QuoteExecArgument("/a\nb").has_value());
    // A newline has no quoted form, so QuoteExecArgument gives no value. A tab in an Exec argument
    // makes DesktopEntryText give no text at all.
    EXPECT_FALSE(DesktopEntryText({"x", "", {"/a\tb"}, {}, {}, {}, {}}).has_value());
}

class ShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = test::SettingsIn(tree);
        // A program folder whose name a shell would take apart.
        settings.installRoot = tree / "drives/C/my \"DVR\" $HOME `x` 100% \\ ;";
        fs::create_directories(settings.desktopDir);
        // What the shortcuts open, as the copy leaves it.
        for (const char* file : {"Halvrec.exe", "Telvista.exe", "Rewindor.exe", "help.chm", "Removo.exe"})
            test::WriteText(settings.installRoot / file, "program", true);
    }
    // The drive mapper, size query and clock are null, since creating shortcuts uses none of them.
    InstallActions Actions() { return InstallActions(settings, nullptr, nullptr, nullptr); }
    fs::path Menu(const std::string& name) { return settings.xdgDataHome / "applications/DVR" / (name + ".desktop"); }

    test::TempTree tree;
    InstallerSettings settings;
};

TEST_F(ShortcutsTest, RecorderEntriesParseBack) {
    ActionReport report = Actions().CreateShortcuts(InstallMode::Recorder);
    ASSERT_TRUE(report.ok()) << report.issues[0].path << ": " << report.issues[0].detail;
    const std::string root = settings.installRoot.string();

    // inMenu marks the menu entries, the only ones expected to carry Categories.
    struct Expected {
        fs::path file;
        std::string name;
        std::vector<std::string> exec;
        bool inMenu;
    } entries[] = {
        {settings.desktopDir / "DVR.desktop", "DVR", {root + "/Halvrec.exe"}, false},
        {Menu("播放器"), "播放器", {root + "/Rewindor.exe"}, true},
        {Menu("帮助"), "帮助", {"xdg-open", root + "/help.chm"}, true},
        {Menu("卸载"), "卸载", {root + "/Removo.exe"}, true},
        {Menu("DVR"), "DVR", {root + "/Halvrec.exe"}, true},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.file.string());
        ASSERT_TRUE(fs::exists(e.file));
        ParsedEntry parsed = ParseEntry(e.file);
        EXPECT_EQ(parsed.values["Name"], e.name);
        // Every entry has the same Comment, which holds a single backslash after unescaping.
        EXPECT_EQ(parsed.values["Comment"], "c:\\DVR");
        EXPECT_EQ(parsed.values["Path"], root);
        EXPECT_EQ(parsed.values["Type"], "Application");
        EXPECT_EQ(parsed.exec, e.exec);
        EXPECT_EQ(parsed.values.count("Categories"), e.inMenu ? 1u : 0u);
        ExpectValid(e.file);
    }
    // The desktop launcher is executable, as desktops want.
    EXPECT_NE(fs::status(settings.desktopDir / "DVR.desktop").permissions() & fs::perms::owner_exec, fs::perms::none);

    const fs::path autostart = settings.autostartDir / "DVR.desktop";
    ParsedEntry run = ParseEntry(autostart);
    EXPECT_EQ(run.values["Name"], "DVR");
    EXPECT_EQ(run.exec, std::vector<std::string>{root + "/Halvrec.exe"});
    ExpectValid(autostart);

    // The submenu: a directory entry and a merged menu that gathers the entries' category.
    ExpectValid(settings.xdgDataHome / "desktop-directories/dvr.directory");
    const std::string menu = test::ReadText(settings.xdgConfigHome / "menus/applications-merged/dvr.menu");
    EXPECT_NE(menu.find("<Name>DVR</Name>"), std::string::npos);
    // The first five characters of the DVR menu entry's Categories must appear as a Category in
    // the merged menu, which is what places the entries in the submenu.
    EXPECT_NE(menu.find("<Category>" + ParseEntry(Menu("DVR")).values["Categories"].substr(0, 5) + "</Category>"),
              std::string::npos);
}

TEST_F(ShortcutsTest, ClientEntriesAndNoAutostart) {
    // A network client gets KSV entries that start Telvista.exe and keeps the player menu entry.
    // It gets no DVR menu entry and no autostart entry.
    ASSERT_TRUE(Actions().CreateShortcuts(InstallMode::NetworkClient).ok());
    const std::string root = settings.installRoot.string();
    EXPECT_EQ(ParseEntry(settings.desktopDir / "KSV.desktop").exec, std::vector<std::string>{root + "/Telvista.exe"});
    EXPECT_EQ(ParseEntry(Menu("KSV")).values["Name"], "KSV");
    EXPECT_TRUE(fs::exists(Menu("播放器")));
    EXPECT_FALSE(fs::exists(Menu("DVR")));
    EXPECT_FALSE(fs::exists(settings.autostartDir / "DVR.desktop"));
}

TEST_F(ShortcutsTest, AutostartEntryIsReplacedAndMissingDesktopReported) {
    // A stale autostart entry must be overwritten. Removing the desktop folder must give exactly
    // one ShortcutFailed issue naming that folder, while the other entries are still written.
    test::WriteText(settings.autostartDir / "DVR.desktop", "[Desktop Entry]\nExec=/old/program\n");
    fs::remove_all(settings.desktopDir);
    ActionReport report = Actions().CreateShortcuts(InstallMode::Recorder);
    ASSERT_EQ(report.issues.size(), 1u);
    EXPECT_EQ(report.issues[0].kind, IssueKind::ShortcutFailed);
    EXPECT_EQ(report.issues[0].path, settings.desktopDir.string());
    EXPECT_EQ(ParseEntry(settings.autostartDir / "DVR.desktop").exec,
              std::vector<std::string>{settings.installRoot.string() + "/Halvrec.exe"});
    EXPECT_TRUE(fs::exists(Menu("DVR")));
}

}  // namespace
}  // namespace dvr::installer
