/*
 * Keeps an ini file as its list of raw lines, plus how its lines end, whether it had three leading
 * marker bytes and whether it ended in a newline, so Parse followed by Text gives the same bytes
 * back. FindSection matches a header without regard to case and spans to the next header, and
 * FindKey searches inside that span. When names repeat, the first match wins. IniFile reads the
 * whole file on every call. For changes it reads, edits and replaces the file while holding one
 * process-wide mutex, which orders only this process's writers.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/safe_file.h"
#include "platform/unique_fd.h"

namespace dvr::platform {

namespace {

// Strips only spaces and tabs. A carriage return at the end of a line has already been removed by
// Parse.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Folds only ASCII A to Z, so the bytes of any other letter must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "[name]" -> name; nothing for other lines.
std::optional<std::string_view> SectionName(std::string_view line) {
  std::string_view t = Trim(line);
  // Only the text up to the first ']' counts, and anything after it is ignored: "[ Main ] ; x"
  // gives Main.
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

// "key=value" -> key; nothing for comments and lines without '='.
std::optional<std::string_view> KeyName(std::string_view line) {
  std::string_view t = Trim(line);
  // A line starting with ';' is a comment and one starting with '[' is a header, so neither is a
  // key even with '=' in it. The key is the trimmed text before the first '='.
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Trim(t.substr(0, eq));
}

// Called only on lines that KeyName accepted, so an '=' is always present. The value is everything
// after the first '=', trimmed: "k = 'a=b'" gives a=b.
std::string ValueOf(std::string_view line) {
  std::string_view v = Trim(line.substr(line.find('=') + 1));
  // The profile calls drop one pair of enclosing quotes.
  if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// A function-local static, so the mutex exists before the first write whatever order statics are
// set up in.
std::mutex& WriteLock() {
  static std::mutex m;
  return m;
}

}  // namespace

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument d;
  // The three leading bytes are recorded in bom_ and left out of the lines. Text writes them back.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    d.bom_ = true;
    text.remove_prefix(3);
  }
  // One \r\n anywhere sets crlf_, and Text then ends every line with \r\n.
  d.crlf_ = text.find("\r\n") != std::string_view::npos;
  // Empty text counts as ending in a newline. A text such as "a=1" without one is written back
  // without one.
  d.finalNewline_ = text.empty() || text.back() == '\n';
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      // A last line without a newline keeps its carriage return on rewrite.
      if (nl == std::string_view::npos) d.finalCr_ = true;
    }
    // A trailing newline adds no empty last line: for "a\n" the loop ends with pos at the end, so
    // lines_ holds only "a".
    d.lines_.emplace_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return d;
}

std::string IniDocument::Text() const {
  std::string out;
  if (bom_) out = "\xEF\xBB\xBF";
  const char* eol = crlf_ ? "\r\n" : "\n";
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i];
    // The line ending goes between lines, and after the last line only when the parsed text ended
    // with one.
    if (i + 1 < lines_.size() || finalNewline_) out += eol;
  }
  if (!finalNewline_ && finalCr_ && !lines_.empty()) out += '\r';
  return out;
}

std::optional<IniDocument::Span> IniDocument::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto name = SectionName(lines_[i]);
    if (!name || !EqualNoCase(*name, Trim(section))) continue;
    // The span runs to the next line that parses as a header, or to the end of the file.
    Span s{i, i + 1};
    while (s.end < lines_.size() && !SectionName(lines_[s.end])) ++s.end;
    return s;
  }
  return std::nullopt;
}

std::optional<size_t> IniDocument::FindKey(const Span& s, std::string_view key) const {
  for (size_t i = s.header + 1; i < s.end; ++i) {
    auto k = KeyName(lines_[i]);
    if (k && EqualNoCase(*k, Trim(key))) return i;
  }
  return std::nullopt;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  auto s = FindSection(section);
  if (!s) return std::nullopt;
  auto k = FindKey(*s, key);
  if (!k) return std::nullopt;
  return ValueOf(lines_[*k]);
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  auto s = FindSection(section);
  if (!s) {
    // A missing section goes at the end. finalNewline_ is set so the old last line and the new key
    // line both end with a newline.
    lines_.push_back("[" + std::string(Trim(section)) + "]");
    lines_.push_back(std::string(Trim(key)) + "=" + std::string(value));
    finalNewline_ = true;
    return;
  }
  if (auto k = FindKey(*s, key)) {
    // The existing key's spelling is kept. The rest of the line, including any quotes, is replaced
    // by the value exactly as given.
    lines_[*k] = std::string(*KeyName(lines_[*k])) + "=" + std::string(value);
    return;
  }
  // After the section's last non-blank line, so a blank line before the next section stays.
  size_t at = s->end;
  while (at > s->header + 1 && Trim(lines_[at - 1]).empty()) --at;
  // Example: with the lines [A], x=1, a blank line and [B], the span is 0 to 3. at backs off from
  // 3 to 2, so the new key lands after x=1 and the blank line stays before [B].
  lines_.insert(lines_.begin() + std::ptrdiff_t(at), std::string(Trim(key)) + "=" + std::string(value));
}

bool IniDocument::RemoveKey(std::string_view section, std::string_view key) {
  auto s = FindSection(section);
  if (!s) return false;
  auto k = FindKey(*s, key);
  if (!k) return false;
  lines_.erase(lines_.begin() + std::ptrdiff_t(*k));
  return true;
}

bool IniDocument::RemoveSection(std::string_view section) {
  auto s = FindSection(section);
  if (!s) return false;
  // Erases the header and every line up to the next header, comment and blank lines included.
  lines_.erase(lines_.begin() + std::ptrdiff_t(s->header), lines_.begin() + std::ptrdiff_t(s->end));
  return true;
}

std::vector<std::string> IniDocument::Sections() const {
  std::vector<std::string> out;
  for (const auto& l : lines_)
    if (auto n = SectionName(l)) out.emplace_back(*n);
  return out;
}

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
  std::vector<std::string> out;
  auto s = FindSection(section);
  if (!s) return out;
  for (size_t i = s->header + 1; i < s->end; ++i)
    if (auto k = KeyName(lines_[i])) out.emplace_back(*k);
  return out;
}

int ParseProfileInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // Only a leading '-' makes the result negative, and '+' is simply skipped.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  unsigned long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + unsigned(text[i] - '0');
    // Keeps v within 32 bits, so the multiply can never overflow: 4294967297 reads as 1.
    if (v > 0xFFFFFFFFull) v &= 0xFFFFFFFFull;  // wraps like a 32-bit unsigned result
  }
  uint32_t u = uint32_t(v);
  // Negation and the cast to int32_t wrap: 4294967295 reads as -1, and so does -1.
  if (negative) u = uint32_t(0u - u);
  return int(int32_t(u));
}

std::string CutUtf8(std::string_view text, size_t maxBytes) {
  // Text within the limit is returned whole. Otherwise n starts at the first byte that would be
  // dropped.
  if (text.size() <= maxBytes) return std::string(text);
  size_t n = maxBytes;
  // Back off over continuation bytes so no character is split.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  // Example: cutting the bytes 61 C3 A9 to 2 finds a continuation byte at index 2, backs off to 1
  // and returns only the first byte.
  return std::string(text.substr(0, n));
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data) {
  std::error_code ec;
  // The error_code overload reports a failure instead of throwing, so only ReplaceFile's result
  // decides the return value.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  return !ReplaceFile(path, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

IniDocument IniFile::Read() const {
  std::ifstream in(path_, std::ios::binary);
  // A file that cannot be opened reads as an empty document, so every Get falls back to the
  // caller's default.
  if (!in) return IniDocument::Parse("");
  std::ostringstream ss;
  ss << in.rdbuf();
  return IniDocument::Parse(ss.str());
}

bool IniFile::Write(const IniDocument& doc) { return WriteFileAtomically(path_, doc.Text()); }

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view def,
                               size_t bufferSize) const {
  std::string v = Read().Get(section, key).value_or(std::string(def));
  // Example: bufferSize 4 keeps at most 3 bytes, while bufferSize 0 keeps the whole value.
  if (bufferSize > 0) v = CutUtf8(v, bufferSize - 1);
  return v;
}

int IniFile::GetInt(std::string_view section, std::string_view key, int def) const {
  auto v = Read().Get(section, key);
  // An empty value gives def, while a value without digits, such as abc, gives 0.
  return v && !v->empty() ? ParseProfileInt(*v) : def;
}

bool IniFile::SetString(std::string_view section, std::string_view key, std::string_view value) {
  // The lock spans the read, the edit and the write, so two threads of this process cannot both
  // read the old file and lose one edit.
  std::lock_guard lock(WriteLock());
  IniDocument d = Read();
  d.Set(section, key, value);
  return Write(d);
}

bool IniFile::SetInt(std::string_view section, std::string_view key, int value) {
  return SetString(section, key, std::to_string(value));
}

bool IniFile::RemoveKey(std::string_view section, std::string_view key) {
  std::lock_guard lock(WriteLock());
  IniDocument d = Read();
  // A missing section or key counts as success with no write. Otherwise the result is the write's
  // result.
  return !d.RemoveKey(section, key) || Write(d);
}

bool IniFile::RemoveSection(std::string_view section) {
  std::lock_guard lock(WriteLock());
  IniDocument d = Read();
  return !d.RemoveSection(section) || Write(d);
}

}  // namespace dvr::platform
