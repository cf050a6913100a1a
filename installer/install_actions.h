// What the installer does to the machine once the user has confirmed the copy: the file set into the
// program folder, the recording engine's dvr.ini keys, the media folders, the shortcuts and the
// auto-start entry, and the start of the redistributable installers found on the medium. Each action
// goes on past a failure (one missing file does not stop the rest) and returns every failure it met.
#pragma once

#include "installer/file_sets.h"
#include "installer/install_report.h"
#include "installer/install_settings.h"
#include "installer/media_drive.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dvr::installer {

enum class VideoStandardChoice { Pal = 1, Ntsc = 2 };
enum class DisplayChoice { DirectDrawAcc = 0, DirectDrawGen = 1, Direct3D = 2 };

using Clock = std::function<std::chrono::system_clock::time_point()>;
// Gives a file the fixed file time (SetFixedFileTime); returns the reason on failure.
using FileTimeSetter = std::function<std::optional<std::string>(const std::filesystem::path&,
                                                                std::chrono::system_clock::time_point)>;
// The local folder that stands for the root of a drive letter.
using DriveFolderMap = std::function<std::filesystem::path(char letter)>;

// The names of the entries that CreateShortcuts writes, relative to their folders.
inline constexpr std::string_view kMenuFolderName = "DVR";

class InstallActions {
public:
    // Uses the shared drive map, the drive sizes of the file systems behind it and the system clock.
    explicit InstallActions(InstallerSettings settings);
    InstallActions(InstallerSettings settings, DriveFolderMap driveFolder, DriveSizeQuery driveSize,
                   Clock clock);

    const InstallerSettings& settings() const { return settings_; }
    // Replaces how the engine's file time is set (the file system's own call by default).
    void SetFileTimeSetter(FileTimeSetter setter) { setFileTime_ = std::move(setter); }

    // Creates the program folder, copies the installation's file set and the common files, writes
    // TVFORMAT format for NTSC and VIDEO showtype (recorder system only). An existing dvr.ini is kept
    // (backed up as dvr.ini.bak first) and only these keys change in it.
    ActionReport CopyProgramFiles(InstallMode mode, VideoStandardChoice standard, DisplayChoice display);

    // Recorder system: DVR_Media with bmp, backup and video on the largest of C: to F:, and the PATH
    // keys root0 and root. Without any drive the installation root's drive is used, with a warning.
    ActionReport CreateMediaFolders();

    // The desktop entry, the "DVR" applications submenu, and for the recorder system the autostart
    // entry "DVR" that stands for the Run value; the desktop and menu entries only for the files
    // they open that are in the program folder.
    ActionReport CreateShortcuts(InstallMode mode);

    // Starts `fileName` of the medium with the argument "/q" and does not wait for it; a missing
    // file is reported and nothing is started.
    ActionReport StartRedistributable(std::string_view fileName);

    // The file of dvr.ini in the program folder.
    std::filesystem::path DvrIniPath() const;

private:
    void CopySet(std::span<const FileCopy> set, ActionReport& report, std::size_t ntscBefore,
                 VideoStandardChoice standard);
    void CopyOne(const FileCopy& file, ActionReport& report);
    void CopyEngineSettings(const std::filesystem::path& source, const std::filesystem::path& target,
                            ActionReport& report);
    void FixEngineFileTime(ActionReport& report);
    void SetDvrIniKey(std::string_view section, std::string_view key, std::string_view value,
                      ActionReport& report);
    std::filesystem::path SourcePath(std::string_view relative) const;

    InstallerSettings settings_;
    DriveFolderMap driveFolder_;
    DriveSizeQuery driveSize_;
    Clock clock_;
    FileTimeSetter setFileTime_;
};

// Medium-relative names of the redistributable installers the recorder system starts.
inline constexpr std::string_view kMediaFormatRuntimeInstaller = "wmfdist.exe";
inline constexpr std::string_view kPacketCaptureInstaller = "WinPcap_4_1_1.exe";

}  // namespace dvr::installer
