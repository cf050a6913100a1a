/*
 * Tests that the installer picks the largest drive among C to F for recordings, writes the
 * engine's drive texts into dvr.ini, and creates the media folders there. Drive sizes come from a
 * table-backed DriveSizeQuery. The fixture maps each drive letter to a folder under a temporary
 * tree, so no real disk is touched. Actions builds InstallActions from settings rooted in that
 * tree, and Ini reads the written keys back from the install root's dvr.ini.
 */
#include "installer/install_actions.h"
#include "installer/media_drive.h"
#include "installer/tests/test_settings.h"
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <map>

namespace dvr::installer {
namespace {
namespace fs = std::filesystem;

// One gibibyte, 2^30 bytes; multiples such as 5 * kGiB exceed 32 bits, which the 64-bit comparison
// case relies on.
constexpr std::uint64_t kGiB = 1ull << 30;

// Sizes by letter; a letter that is not in the table fails its query.
DriveSizeQuery Sizes(std::map<char, std::uint64_t> sizes) {
    // The map is captured by value, so the query stays usable after the caller's map is gone.
    return [sizes](char letter) -> std::optional<std::uint64_t> {
        auto it = sizes.find(letter);
        if (it == sizes.end()) return std::nullopt;
        return it->second;
    };
}

TEST(MediaDrive, LargestOfCToFWins) {
    // Each case lists the sizes the query reports and the expected pick. With C 10 and D, E and F
    // at 300, D wins because the first of equal sizes is kept. A size of 0 is never picked.
    struct Case {
        const char* name;
        std::map<char, std::uint64_t> sizes;
        std::optional<char> chosen;
    } cases[] = {
        {"largest later drive", {{'C', 100 * kGiB}, {'D', 500 * kGiB}, {'E', 200 * kGiB}}, 'D'},
        {"largest is E", {{'C', 1}, {'D', 2}, {'E', 8000 * kGiB}, {'F', 3}}, 'E'},
        {"tie keeps earlier", {{'C', 10}, {'D', 300}, {'E', 300}, {'F', 300}}, 'D'},
        {"C only", {{'C', 10}}, 'C'},
        {"failed query never chosen", {{'D', 5}, {'F', 7}}, 'F'},
        {"C of size 0 is not chosen", {{'C', 0}, {'E', 1}}, 'E'},
        {"sizes above 4 GiB compare as 64 bits", {{'C', 5 * kGiB}, {'D', kGiB + 1}}, 'C'},
        {"G and later are not candidates", {{'G', 999 * kGiB}, {'C', 1}}, 'C'},
        {"all zero", {{'C', 0}, {'D', 0}}, std::nullopt},
        {"none at all", {}, std::nullopt},
    };
    // SCOPED_TRACE adds the case name to any failure, since all cases share one EXPECT.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseMediaDrive(Sizes(c.sizes)), c.chosen);
    }
}

TEST(MediaDrive, EngineTextsOfEachDrive) {
    // The root0 text has seven characters, with the uppercase letter at the drive's offset from C:
    // C at index 0 and F at index 3. A lowercase letter gives the same text. The root text holds
    // the lowercase letter, two backslashes and DVR_Media.
    EXPECT_EQ(MediaRoot0Value('C'), "C000000");
    EXPECT_EQ(MediaRoot0Value('D'), "0D00000");
    EXPECT_EQ(MediaRoot0Value('e'), "00E0000");
    EXPECT_EQ(MediaRoot0Value('F'), "000F000");
    EXPECT_EQ(MediaRootValue('D'), "d:\\\\DVR_Media");
    EXPECT_EQ(MediaRootValue('e'), "e:\\\\DVR_Media");
}

TEST(MediaDrive, FileSystemSizeOfFolder) {
    test::TempTree tree;
    // Only checks that an existing folder yields some positive size and that a missing path yields
    // no value.
    auto size = FolderFileSystemSize(tree.path());
    ASSERT_TRUE(size.has_value());
    EXPECT_GT(*size, 0u);
    EXPECT_FALSE(FolderFileSystemSize(tree / "missing").has_value());
}

class MediaFoldersTest : public ::testing::Test {
protected:
    // Drive letters map to tree/drives/<letter>, and the clock lambda returns real time.
    InstallActions Actions(std::map<char, std::uint64_t> sizes) {
        auto settings = test::SettingsIn(tree);
        return InstallActions(
            settings, [this](char letter) { return tree / "drives" / std::string(1, letter); },
            Sizes(std::move(sizes)), [] { return std::chrono::system_clock::now(); });
    }
    std::string Ini(const char* key) {
        // The "<missing>" default makes an absent key fail the comparisons rather than match an
        // empty expected value.
        return platform::IniFile(test::SettingsIn(tree).installRoot / "dvr.ini").GetString("PATH", key, "<missing>");
    }
    test::TempTree tree;
};

TEST_F(MediaFoldersTest, FoldersAndKeysOnTheLargestDrive) {
    // E is largest at 30, so the folders go under drives/E.
    ActionReport report = Actions({{'C', 10}, {'D', 20}, {'E', 30}}).CreateMediaFolders();
    EXPECT_TRUE(report.issues.empty());
    for (const char* sub : {"bmp", "backup", "video"})
        EXPECT_TRUE(fs::is_directory(tree / "drives/E/DVR_Media" / sub)) << sub;
    EXPECT_EQ(Ini("root0"), "00E0000");
    EXPECT_EQ(Ini("root"), "e:\\\\DVR_Media");
    // Existing folders are fine on a second run.
    EXPECT_TRUE(Actions({{'C', 10}, {'D', 20}, {'E', 30}}).CreateMediaFolders().issues.empty());
}

TEST_F(MediaFoldersTest, WithoutAnyDriveTheProgramFoldersDriveIsUsedWithAWarning) {
    // With no drive answering, the fallback is C, the drive of the test install root drives/C/DVR.
    // This is reported as one warning, and the report still counts as ok.
    ActionReport report = Actions({}).CreateMediaFolders();
    ASSERT_EQ(report.issues.size(), 1u);
    EXPECT_EQ(report.issues[0].kind, IssueKind::Warning);
    EXPECT_TRUE(report.ok());
    EXPECT_TRUE(fs::is_directory(tree / "drives/C/DVR_Media/video"));
    EXPECT_EQ(Ini("root0"), "C000000");
    EXPECT_EQ(Ini("root"), "c:\\\\DVR_Media");
}

}  // namespace
}  // namespace dvr::installer
