/*
 * Derives the Matroska path from a recording's path, checking that the last dot lies in the file
 * name itself.
 */
#include "converter/output_path.h"

namespace dvr::converter {

std::string MkvOutputPath(const std::string& input_path) {
  const auto name_start = input_path.rfind('/');
  const auto dot = input_path.rfind('.');
  // A dot only in a folder name is ignored: "a.b/x" gives "a.b/x.mkv".
  const bool dot_in_name = dot != std::string::npos && (name_start == std::string::npos || dot > name_start);
  if (!dot_in_name) return input_path + ".mkv";
  return input_path.substr(0, dot + 1) + "mkv";
}

}  // namespace dvr::converter
