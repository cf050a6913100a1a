// The file sets of the two installations: which file of the setup medium goes where.
#pragma once

#include <span>
#include <string_view>

namespace dvr::installer {

enum class InstallMode { Recorder = 1, NetworkClient = 2 };

enum class CopyTarget {
    InstallRoot,    // the program folder ("C:\DVR")
    WindowsFolder,  // the config folder that stands for the Windows folder
};

enum class AfterCopy {
    Normal,         // an ordinary installed file
    EngineFile,     // the recording engine: fixed file time (the system attribute has no Linux form)
    EngineSettings, // the base dvr.ini: an existing one keeps its settings
};

struct FileCopy {
    std::string_view source;  // relative to the medium, with the medium's backslashes
    CopyTarget target;
    std::string_view name;    // file name in the target folder
    AfterCopy after;
};

// The recorder system's own files, in copy order. The base dvr.ini is listed once: the set copies
// it twice over itself, which ends the same way.
std::span<const FileCopy> RecorderFileSet();
// Index in RecorderFileSet() before which the NTSC key is written (after "wait.bmp").
inline constexpr std::size_t kNtscKeyBeforeCopy = 15;
// The network client's own files.
std::span<const FileCopy> NetworkClientFileSet();
// The files of both installations, copied after the installation's own.
std::span<const FileCopy> CommonFileSet();

}  // namespace dvr::installer
