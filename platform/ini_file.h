// Private-profile (ini) files: the settings files of the programs (zuvevave.ini, dvrnet.ini,
// dvr.ini, drives.ini), with the semantics the programs rely on: sections and keys match
// without regard to case; a missing file, section or key gives the caller's default; integers
// are read as decimal text the way the profile calls read them;
// string values can be cut to the caller's buffer size; every other line (comments, unknown
// keys, blank lines) is kept on rewrite; text is UTF-8. A write replaces the file atomically
// (temporary file, then rename), so a crash never leaves half a settings file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvr::platform {

// The text of one ini file, edited in memory with its lines kept.
class IniDocument {
 public:
  static IniDocument Parse(std::string_view text);
  std::string Text() const;

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // Replaces the key's value (keeping the spelling of an existing key) or adds the key at the
  // end of its section, adding the section at the end of the file when it is missing.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  bool RemoveKey(std::string_view section, std::string_view key);
  bool RemoveSection(std::string_view section);

  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;

 private:
  struct Span {
    size_t header = 0;  // line index of "[section]"
    size_t end = 0;     // one past the section's last line
  };
  std::optional<Span> FindSection(std::string_view section) const;
  std::optional<size_t> FindKey(const Span& s, std::string_view key) const;

  std::vector<std::string> lines_;
  bool crlf_ = false;
  bool bom_ = false;
  bool finalNewline_ = true;
  bool finalCr_ = false;  // the last line, without a newline, ended in a carriage return
};

// One ini file on disk. Every read looks at the file as it is now (other programs may write it);
// every write is a read-modify-replace under a process-wide lock.
class IniFile {
 public:
  explicit IniFile(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }

  // The value, or `def` when missing. `bufferSize` > 0 cuts the value to at most
  // bufferSize - 1 bytes (as a character buffer of that size holds), never inside a
  // UTF-8 character.
  std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                        size_t bufferSize = 0) const;
  // The value read as a decimal integer: leading blanks, an optional sign, then digits up to the
  // first other character; a value without digits reads 0; a missing key or an empty value
  // gives `def`.
  int GetInt(std::string_view section, std::string_view key, int def) const;

  // Return false when the file could not be written.
  bool SetString(std::string_view section, std::string_view key, std::string_view value);
  bool SetInt(std::string_view section, std::string_view key, int value);
  bool RemoveKey(std::string_view section, std::string_view key);
  bool RemoveSection(std::string_view section);

  IniDocument Read() const;
  bool Write(const IniDocument& doc);

 private:
  std::filesystem::path path_;
};

// Reads an integer as the profile calls do (see IniFile::GetInt).
int ParseProfileInt(std::string_view text);
// Cuts UTF-8 text to at most `maxBytes` bytes on a character boundary.
std::string CutUtf8(std::string_view text, size_t maxBytes);
// Replaces `path` with `data` (its folders made first) through ReplaceFile (safe_file.h): a
// temporary file created exclusively beside it, then a rename.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data);

}  // namespace dvr::platform
