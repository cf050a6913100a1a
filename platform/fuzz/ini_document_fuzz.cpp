// The ini class over any text: parsing keeps every line, so writing the parsed text back gives the
// same document again; every section and key it lists can be read; a value set is read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  dvr::platform::IniDocument doc = dvr::platform::IniDocument::Parse(text);
  const std::string once = doc.Text();
  if (dvr::platform::IniDocument::Parse(once).Text() != once) std::abort();
  for (const std::string& section : doc.Sections()) {
    for (const std::string& key : doc.Keys(section)) {
      if (!doc.Get(section, key)) std::abort();  // a listed key reads
      dvr::platform::ParseProfileInt(*doc.Get(section, key));
    }
  }
  doc.Set("Fuzz", "Key", "value 1");
  if (doc.Get("fuzz", "KEY") != std::optional<std::string>("value 1")) std::abort();
  if (dvr::platform::IniDocument::Parse(doc.Text()).Get("Fuzz", "Key") != std::optional<std::string>("value 1")) {
    std::abort();
  }
  doc.RemoveKey("Fuzz", "Key");
  doc.RemoveSection("Fuzz");
  return 0;
}
