// The .dvr association against a fake XDG tree: the default application rule in mimeapps.list,
// the desktop entry as desktop-file-validate sees it, and the MIME package as update-mime-database
// builds it into a database.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "player/app/dvr_association.h"
#include "platform/temp_dir.h"

namespace dvr::player {
namespace {

// Reads the whole file into one string; a file that cannot be opened yields an empty string.
std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Asks the shell's command -v whether the tool is on PATH, with its output discarded; only a zero
// exit status counts as found.
bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0; }

// One starting state of mimeapps.list and what registering must leave: the value of the default
// line and the reported outcome.
struct RuleCase {
  const char* name;
  std::optional<std::string> mimeapps;  // the file before; nothing: no file
  // The value that must follow application/x-dvr-recording= and end its line afterwards.
  std::string expectedDefault;
  DefaultApplication result;
};

// The default is replaced when there is no file, no section, an empty value or the vz- desktop id;
// another program's value stays verbatim, trailing semicolon included, and the zv- id is reported
// as already ours.
TEST(DvrAssociation, DefaultApplicationIsSetOnlyWhenNoneOrTheOlderOneIs) {
  const std::string ours = kDesktopFileId;
  const RuleCase cases[] = {
      {"no file", std::nullopt, ours, DefaultApplication::SetToUs},
      {"no section", "[Added Associations]\ntext/plain=gedit.desktop;\n", ours, DefaultApplication::SetToUs},
      {"empty value", "[Default Applications]\napplication/x-dvr-recording=\n", ours, DefaultApplication::SetToUs},
      {"older player", "[Default Applications]\napplication/x-dvr-recording=vz-dvr-rewindor.desktop\n", ours,
       DefaultApplication::SetToUs},
      {"another program", "[Default Applications]\napplication/x-dvr-recording=vlc.desktop;\n", "vlc.desktop;",
       DefaultApplication::KeptOther},
      {"already ours", "[Default Applications]\napplication/x-dvr-recording=zv-dvr-rewindor.desktop\n", ours,
       DefaultApplication::AlreadyUs},
  };
  for (const RuleCase& c : cases) {
    // A fresh temporary tree for each case, so a mimeapps.list written by one case never reaches
    // the next.
    platform::TempDir dir("assoc");
    const XdgPlaces places{dir.path() / "data", dir.path() / "config"};
    if (c.mimeapps) {
      std::filesystem::create_directories(places.configHome);
      // Only the config home is created here; the data home is left for the registration to make.
      std::ofstream(places.configHome / "mimeapps.list") << *c.mimeapps;
    }
    const AssociationResult r = RegisterDvrAssociation(places, "/opt/dvr/Rewindor", false);
    EXPECT_EQ(r.error, std::nullopt) << c.name;
    EXPECT_EQ(r.defaultApplication, c.result) << c.name;
    const std::string list = ReadText(places.configHome / "mimeapps.list");
    // The trailing newline in the search makes a value followed by extra text on the same line
    // fail the check.
    EXPECT_NE(list.find("application/x-dvr-recording=" + c.expectedDefault + "\n"), std::string::npos)
        << c.name << "\n" << list;
    // Only the case with an unrelated [Added Associations] line checks that lines outside the rule
    // survive the rewrite.
    if (c.mimeapps && c.mimeapps->find("text/plain") != std::string::npos) {
      EXPECT_NE(list.find("text/plain=gedit.desktop;"), std::string::npos) << "other lines kept";
    }
  }
}

// The entry runs this very program with the file, whatever its path holds, and passes the
// freedesktop validator.
TEST(DvrAssociation, DesktopEntryIsValidAndRunsTheProgramWithTheFile) {
  platform::TempDir dir("assoc");
  const XdgPlaces places{dir.path() / "data", dir.path() / "config"};
  // The folder name holds a space, and the entry is expected to wrap the full path in double
  // quotes before %f.
  const std::filesystem::path program = dir.path() / "my programs" / "Rewindor";
  const AssociationResult r = RegisterDvrAssociation(places, program, false);
  ASSERT_EQ(r.error, std::nullopt);
  const std::string entry = ReadText(r.desktopFile);
  EXPECT_NE(entry.find("Exec=\"" + program.string() + "\" %f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=application/x-dvr-recording;\n"), std::string::npos) << entry;
  // The Exec and MimeType checks run before the skip, so a machine without the validator still
  // checks them.
  if (!HaveTool("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is not installed";
  const std::string out = (dir.path() / "validate.txt").string();
  // Both a zero exit and empty output are required, so warnings printed with a zero exit still
  // fail the next check.
  EXPECT_EQ(std::system(("desktop-file-validate '" + r.desktopFile.string() + "' > '" + out + "' 2>&1").c_str()), 0)
      << ReadText(out);
  EXPECT_EQ(ReadText(out), "");
}

// The package must land in dataHome/mime/packages, and update-mime-database run over dataHome/mime
// must build from it a globs2 entry for *.dvr and a types entry.
TEST(DvrAssociation, MimePackageBuildsADatabaseGlobbingDvrFiles) {
  if (!HaveTool("update-mime-database")) GTEST_SKIP() << "update-mime-database (shared-mime-info) is not installed";
  platform::TempDir dir("assoc");
  const XdgPlaces places{dir.path() / "data", dir.path() / "config"};
  const AssociationResult r = RegisterDvrAssociation(places, "/opt/dvr/Rewindor", false);
  ASSERT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.mimeFile.parent_path(), places.dataHome / "mime" / "packages");
  const std::string mime = (places.dataHome / "mime").string();
  ASSERT_EQ(std::system(("update-mime-database '" + mime + "' > /dev/null 2>&1").c_str()), 0);
  const std::string globs = ReadText(places.dataHome / "mime" / "globs2");
  // globs2 lines read weight:type:pattern, so the search starts at the colon before the type and
  // ignores the weight.
  EXPECT_NE(globs.find(":application/x-dvr-recording:*.dvr"), std::string::npos) << globs;
  EXPECT_NE(ReadText(places.dataHome / "mime" / "types").find("application/x-dvr-recording"), std::string::npos);
}

}  // namespace
}  // namespace dvr::player
