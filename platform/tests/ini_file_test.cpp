// Private-profile files: lookups, integer reading, cutting, edits that keep other lines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ini_file.h"

namespace dvr::platform {
namespace {

namespace fs = std::filesystem;

// Reads the whole file byte for byte, so the line endings IniFile writes are checked exactly.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class IniFileTest : public ::testing::Test {
 protected:
  platform::TempDir tmp_;
  // Declared after tmp_, so the temporary folder already exists when its path is copied here.
  fs::path dir_ = tmp_.path();
};

TEST(IniDocumentTest, LookupIgnoresCaseAndBlanks) {
  // Blanks around names and values are dropped, and the surrounding double quotes are taken off a
  // value.
  auto d = IniDocument::Parse("; comment\n[Network]\n  IP = 10.0.0.1 \nport=9000\n[PLAY]\nname=\"quoted text\"\n");
  EXPECT_EQ(d.Get("NETWORK", "ip"), "10.0.0.1");
  EXPECT_EQ(d.Get("network", "PORT"), "9000");
  EXPECT_EQ(d.Get("play", "name"), "quoted text");
  EXPECT_FALSE(d.Get("PLAY", "ip").has_value());
  EXPECT_FALSE(d.Get("MISSING", "ip").has_value());
  // Sections and keys come back in file order, spelled as in the file and not as in the lookup.
  EXPECT_EQ(d.Sections(), (std::vector<std::string>{"Network", "PLAY"}));
  EXPECT_EQ(d.Keys("network"), (std::vector<std::string>{"IP", "port"}));
}

TEST(IniDocumentTest, EditsKeepEveryOtherLine) {
  const std::string text = "; top\r\n[A]\r\nx=1\r\n; keep me\r\ny=2\r\n\r\n[B]\r\nz=3\r\n";
  auto d = IniDocument::Parse(text);
  d.Set("a", "X", "10");   // existing key keeps its spelling
  d.Set("A", "new", "n");  // new key after the section's last line
  // New lines reuse the parsed text's \r\n ending.
  d.Set("C", "k", "中文");  // new section at the end, UTF-8 text
  EXPECT_EQ(d.Text(), "; top\r\n[A]\r\nx=10\r\n; keep me\r\ny=2\r\nnew=n\r\n\r\n[B]\r\nz=3\r\n[C]\r\nk=中文\r\n");
  EXPECT_TRUE(d.RemoveKey("b", "Z"));
  EXPECT_TRUE(d.RemoveSection("a"));
  EXPECT_FALSE(d.RemoveSection("a"));
  // Removing [A] takes its comment and blank line with it, while the comment above its header
  // stays; removing B's only key leaves the [B] header.
  EXPECT_EQ(d.Text(), "; top\r\n[B]\r\n[C]\r\nk=中文\r\n");
  EXPECT_EQ(IniDocument::Parse(text).Text(), text);
}

TEST(IniDocumentTest, RewriteGivesBackTheSameText) {
  // Empty text, a byte order mark, a bare \r, and mixed or doubled endings all survive a parse and
  // rewrite byte for byte.
  for (const std::string text : {"", "k=v", "k=v\n", "k=v\r", "[a]\nk=v\r\r", "[a]\r\nk=v\r\r\n", "a\rb\nc",
                                 "\xEF\xBB\xBF[a]\nk=v\r", "\r", "\n\n"}) {
    EXPECT_EQ(IniDocument::Parse(text).Text(), text) << testing::PrintToString(text);
  }
  // The carriage return ending the last line is no part of its value.
  EXPECT_EQ(IniDocument::Parse("[a]\r\nk=v\r").Get("a", "k"), "v");
}

TEST(IniDocumentTest, IntegersAsTheProfileCallsReadThem) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"42", 42}, {"  7", 7}, {"-3", -3}, {"+5", 5}, {"12abc", 12}, {"abc", 0},
               {"", 0},    {"0x10", 0}, {"4294967295", -1}, {"2147483648", int(0x80000000u)}};
  for (const Case& c : cases) EXPECT_EQ(ParseProfileInt(c.text), c.value) << c.text;
}

TEST(IniDocumentTest, CutsOnCharacterBoundaries) {
  EXPECT_EQ(CutUtf8("abcdef", 3), "abc");
  EXPECT_EQ(CutUtf8("ab", 3), "ab");
  EXPECT_EQ(CutUtf8("a中b", 2), "a");  // 中 is three bytes
  EXPECT_EQ(CutUtf8("a中b", 4), "a中");
}

TEST_F(IniFileTest, DefaultsCutsAndAtomicWrites) {
  // The sub folder does not exist yet, so reads fall back to their defaults and the first write
  // creates it.
  IniFile ini(dir_ / "sub" / "zuvevave.ini");
  EXPECT_EQ(ini.GetString("PATH", "root", "E:\\"), "E:\\");
  EXPECT_EQ(ini.GetInt("NETWORK", "streamport", 9001), 9001);
  ASSERT_TRUE(ini.SetString("PATH", "root", "D:\\records"));
  ASSERT_TRUE(ini.SetInt("NETWORK", "streamport", 9101));
  EXPECT_EQ(ini.GetString("path", "ROOT", "E:\\"), "D:\\records");
  // A size of 4 keeps only 3 bytes, "D:\", as a buffer that reserves one byte for the terminator
  // would.
  EXPECT_EQ(ini.GetString("PATH", "root", "", 4), "D:\\");
  EXPECT_EQ(ini.GetInt("network", "StreamPort", 0), 9101);
  // A new file uses \n endings and keeps sections in the order they were first written.
  EXPECT_EQ(Slurp(ini.path()), "[PATH]\nroot=D:\\records\n[NETWORK]\nstreamport=9101\n");
  ASSERT_TRUE(ini.SetString("NETWORK", "fileport", ""));
  // An empty value counts as missing, so the default comes back; a non-numeric value reads as 0
  // instead.
  EXPECT_EQ(ini.GetInt("NETWORK", "fileport", 9002), 9002);
  ASSERT_TRUE(ini.SetString("NETWORK", "fileport", "x"));
  EXPECT_EQ(ini.GetInt("NETWORK", "fileport", 9002), 0);
  EXPECT_TRUE(ini.RemoveKey("NETWORK", "fileport"));
  EXPECT_TRUE(ini.RemoveKey("PATH", "root"));
  EXPECT_EQ(ini.GetString("PATH", "root", "dflt"), "dflt");
  // No temporary file is left behind.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir_ / "sub")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace dvr::platform
