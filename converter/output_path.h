// Where the Matroska file of a recording goes: beside it, with the file name's extension replaced.
#pragma once

#include <string>

namespace dvr::converter {

// The input path with everything after the last '.' of its file name replaced by "mkv" (the dot
// stays): "/media/backup/x.dvr" gives "/media/backup/x.mkv". A file name without any dot gets
// ".mkv" appended, so the output always stays in the recording's own folder.
std::string MkvOutputPath(const std::string& input_path);

}  // namespace dvr::converter
