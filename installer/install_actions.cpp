/*
 * Carries out the installation's changes to the machine: copying the medium's file sets, writing
 * dvr.ini keys, creating the media folders, writing desktop, menu and autostart entries, and
 * starting redistributable installers. Each public action builds its own ActionReport, goes on
 * after a failed step and records each failure with the path concerned. Paths come from the
 * InstallerSettings held since construction, and the drive map, drive size query and clock are
 * injected or defaulted in the constructor. CreateShortcuts writes entries only for files already
 * in the program folder, so it has to follow CopyProgramFiles for them to appear.
 */
#include "installer/install_actions.h"

#include "platform/desktop_entry.h"
#include "installer/file_copy.h"
#include "installer/process_start.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

#include <algorithm>
#include <system_error>

namespace dvr::installer {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDvrIni = "dvr.ini";
// The description every shortcut of the installation carries.
constexpr std::string_view kShortcutComment = "c:\\DVR";
// Category that gathers the installation's menu entries into the "DVR" submenu.
constexpr std::string_view kMenuCategory = "X-DVR";

// Maps the display choice to the VIDEO showtype text: Direct3D gives "2", DirectDrawGen gives "1",
// and DirectDrawAcc or any other value gives "0".
std::string_view ShowTypeValue(DisplayChoice display) {
    switch (display) {
        case DisplayChoice::Direct3D: return "2";
        case DisplayChoice::DirectDrawGen: return "1";
        default: return "0";
    }
}

// Creates every missing level of `folder`; a failure goes into the report.
bool MakeFolder(const fs::path& folder, ActionReport& report) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The is_directory check covers the case where no error code is set but the path is still not
    // a folder, which is reported as "not a folder".
    if (ec || !fs::is_directory(folder)) {
        report.Add(IssueKind::FolderFailed, folder.string(), ec ? ec.message() : "not a folder");
        return false;
    }
    return true;
}

// Size of the file system behind the folder that the drive map gives for the letter; nothing when
// that folder does not exist.
std::optional<std::uint64_t> FileSystemSizeOf(const DriveFolderMap& map, char letter) {
    return FolderFileSystemSize(map(letter));
}

}  // namespace

InstallActions::InstallActions(InstallerSettings settings)
    : InstallActions(std::move(settings), nullptr, nullptr, nullptr) {}

InstallActions::InstallActions(InstallerSettings settings, DriveFolderMap driveFolder,
                               DriveSizeQuery driveSize, Clock clock)
    : settings_(std::move(settings)),
      driveFolder_(std::move(driveFolder)),
      driveSize_(std::move(driveSize)),
      clock_(std::move(clock)) {
    // Missing collaborators fall back to the platform's drive roots, statvfs sizes and the system
    // clock. The default size query captures a copy of the drive map chosen here, so an injected
    // map also decides which file systems are measured.
    if (!driveFolder_) driveFolder_ = [](char letter) { return platform::DriveRoot(letter); };
    if (!driveSize_) driveSize_ = [map = driveFolder_](char letter) { return FileSystemSizeOf(map, letter); };
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
    // The file time setter is not a constructor argument, so it always starts as this default
    // until SetFileTimeSetter replaces it.
    setFileTime_ = SetFixedFileTime;
}

fs::path InstallActions::DvrIniPath() const { return settings_.installRoot / kDvrIni; }

fs::path InstallActions::SourcePath(std::string_view relative) const {
    // The medium's relative paths use backslashes, and the common programs carry a leading one.
    std::string path(relative);
    // Example: "\Common\help.chm" becomes "Common/help.chm" and then medium/Common/help.chm. The
    // leading separators are dropped because joining an absolute path with operator/ would discard
    // the medium folder.
    std::replace(path.begin(), path.end(), '\\', '/');
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    return settings_.medium / path;
}

void InstallActions::SetDvrIniKey(std::string_view section, std::string_view key, std::string_view value,
                                  ActionReport& report) {
    // dvr.ini is opened afresh for every key, so each call reads and writes the file on its own. A
    // failed write is reported with the section and key, and the other keys still get their own
    // attempt.
    platform::IniFile ini(DvrIniPath());
    if (!ini.SetString(section, key, value))
        report.Add(IssueKind::SettingsFailed, DvrIniPath().string(),
                   std::string(section) + " " + std::string(key) + ": cannot be written");
}

void InstallActions::FixEngineFileTime(ActionReport& report) {
    const fs::path engine = settings_.installRoot / "Pressor.exe";
    std::error_code ec;
    if (!fs::exists(engine, ec)) return;  // its copy failed and is reported already
    // The time handed to the setter is the clock's current time; the setter's optional text is the
    // failure reason.
    if (auto error = setFileTime_(engine, clock_()))
        report.Add(IssueKind::FileTimeFailed, engine.string(), *error);
}

void InstallActions::CopyEngineSettings(const fs::path& source, const fs::path& target, ActionReport& report) {
    std::error_code ec;
    // A first install copies the medium's settings file. An existing target is never overwritten
    // here; it is only copied beside itself with ".bak" appended.
    if (!fs::exists(target, ec)) {
        if (auto error = CopyFileReplacing(source, target)) report.Add(IssueKind::CopyFailed, target.string(), *error);
        return;
    }
    // A reinstall keeps what the engine has stored; the backup lets the user go back to it anyway.
    fs::path backup = target;
    backup += ".bak";
    if (auto error = CopyFileReplacing(target, backup)) report.Add(IssueKind::CopyFailed, backup.string(), *error);
}

void InstallActions::CopyOne(const FileCopy& file, ActionReport& report) {
    const fs::path source = SourcePath(file.source);
    // Files marked for the Windows folder go to configDir and all others go to the program folder.
    // The target takes the entry's name, whatever its path on the medium.
    const fs::path folder = file.target == CopyTarget::WindowsFolder ? settings_.configDir : settings_.installRoot;
    const fs::path target = folder / file.name;
    std::error_code ec;
    // A source that is missing or is not a regular file is reported and skipped before anything at
    // the target is touched.
    if (!fs::is_regular_file(source, ec)) {
        report.Add(IssueKind::MissingSource, source.string(), "not on the setup medium");
        return;
    }
    // The engine's settings file takes its own path and never gets the file-time step below.
    if (file.after == AfterCopy::EngineSettings) {
        CopyEngineSettings(source, target, report);
        return;
    }
    if (auto error = CopyFileReplacing(source, target)) {
        report.Add(IssueKind::CopyFailed, target.string(), *error);
        return;
    }
    // The engine file's time is set only after a successful copy of it.
    if (file.after == AfterCopy::EngineFile) FixEngineFileTime(report);
}

ActionReport InstallActions::CopyProgramFiles(InstallMode mode, VideoStandardChoice standard,
                                              DisplayChoice display) {
    ActionReport report;
    // Without the program folder no copy can succeed, so the report holds only the folder failure.
    if (!MakeFolder(settings_.installRoot, report)) return report;

    if (mode == InstallMode::Recorder) {
        const auto set = RecorderFileSet();
        for (std::size_t i = 0; i < set.size(); ++i) {
            // For NTSC the TVFORMAT key is written just before the copy of the recorder set's
            // entry at position kNtscKeyBeforeCopy; for PAL the key is left as it is.
            if (i == kNtscKeyBeforeCopy && standard == VideoStandardChoice::Ntsc)
                SetDvrIniKey("TVFORMAT", "format", "1", report);
            CopyOne(set[i], report);
            // The engine's file time is set once more after the main program's copy.
            if (i == kNtscKeyBeforeCopy) FixEngineFileTime(report);
        }
    } else {
        // The network client set gets no TVFORMAT key and no extra file-time step.
        for (const auto& file : NetworkClientFileSet()) CopyOne(file, report);
    }

    // The config folder is attempted once. When it fails, its files are skipped without further
    // reports, since the folder failure is already recorded, while the common set's program-folder
    // files are still copied.
    bool windowsFolder = MakeFolder(settings_.configDir, report);
    for (const auto& file : CommonFileSet()) {
        if (file.target == CopyTarget::WindowsFolder && !windowsFolder) continue;
        CopyOne(file, report);
    }

    // VIDEO showtype is written only after all copies have run.
    if (mode == InstallMode::Recorder) SetDvrIniKey("VIDEO", "showtype", ShowTypeValue(display), report);
    return report;
}

ActionReport InstallActions::CreateMediaFolders() {
    ActionReport report;
    // Picks the largest of C: to F: by total size. For example, C: 100 GB, D: 500 GB and E: 500 GB
    // give D:, because E: is not strictly larger.
    std::optional<char> letter = ChooseMediaDrive(driveSize_);
    if (!letter) {
        // The program folder is "C:\DVR", so its drive is C:.
        letter = 'C';
        report.Add(IssueKind::Warning, driveFolder_('C').string(),
                   "no drive from C: to F: reports a size; the media folder goes on the program folder's drive");
    }
    // A failed media folder is reported, but the PATH keys and the subfolders are still attempted,
    // so dvr.ini names the drive even when creation fails.
    const fs::path media = driveFolder_(*letter) / "DVR_Media";
    MakeFolder(media, report);
    SetDvrIniKey("PATH", "root0", MediaRoot0Value(*letter), report);
    SetDvrIniKey("PATH", "root", MediaRootValue(*letter), report);
    for (const char* sub : {"bmp", "backup", "video"}) MakeFolder(media / sub, report);
    return report;
}

ActionReport InstallActions::CreateShortcuts(InstallMode mode) {
    ActionReport report;
    const fs::path root = settings_.installRoot;
    const bool recorder = mode == InstallMode::Recorder;
    // The recorder installation uses the name DVR and Halvrec.exe; the network client uses KSV and
    // Telvista.exe. The same name serves the desktop and menu entries of the main program.
    const std::string mainName = recorder ? "DVR" : "KSV";
    const fs::path mainProgram = root / (recorder ? "Halvrec.exe" : "Telvista.exe");

    // Writes one entry with the given file mode and records any failure against the entry's file.
    auto write = [&](const DesktopEntry& entry, const fs::path& file, unsigned fileMode) {
        if (auto error = WriteDesktopEntry(entry, file, fileMode))
            report.Add(IssueKind::ShortcutFailed, file.string(), *error);
    };
    // A shortcut the user clicks is made only when what it opens is installed: a file the copy
    // could not bring (reported by the copy already) gets no entry that would open nothing.
    auto writeShortcut = [&](const DesktopEntry& entry, const fs::path& target, const fs::path& file, unsigned fileMode) {
        std::error_code missing;
        if (fs::is_regular_file(target, missing)) write(entry, file, fileMode);
    };
    // Builds an entry that starts in the program folder and carries the shared comment. Only menu
    // entries get the X-DVR category, so the desktop copy of the main program stays out of the DVR
    // submenu.
    auto shortcut = [&](std::string name, std::vector<std::string> command, bool inMenu) {
        DesktopEntry entry;
        entry.name = std::move(name);
        entry.comment = std::string(kShortcutComment);
        entry.command = std::move(command);
        entry.workFolder = root;
        if (inMenu) entry.categories = {std::string(kMenuCategory)};
        return entry;
    };

    // Desktop.
    std::error_code ec;
    // The desktop folder is never created here: a missing one is reported and only the desktop
    // entry is lost. The desktop entry gets mode 0755, while the menu and autostart entries get
    // 0644.
    if (fs::is_directory(settings_.desktopDir, ec)) {
        writeShortcut(shortcut(mainName, {mainProgram.string()}, false), mainProgram,
                      settings_.desktopDir / (mainName + ".desktop"), 0755);
    } else {
        report.Add(IssueKind::ShortcutFailed, settings_.desktopDir.string(), "no desktop folder");
    }

    // Autostart: the recorder's main program starts at every log-on, when it was installed: an
    // entry for a program the copy could not bring would fail at every log-on.
    std::error_code noProgram;
    // Unlike the other entries, the autostart entry carries no comment, work folder or category.
    if (recorder && fs::is_regular_file(mainProgram, noProgram) && MakeFolder(settings_.autostartDir, report)) {
        DesktopEntry autostart;
        autostart.name = "DVR";
        autostart.command = {mainProgram.string()};
        write(autostart, settings_.autostartDir / "DVR.desktop", 0644);
    }

    // The "DVR" submenu: a directory entry, a merged menu file and the entries themselves.
    const fs::path menuFolder = settings_.xdgDataHome / "applications" / kMenuFolderName;
    const fs::path directories = settings_.xdgDataHome / "desktop-directories";
    const fs::path mergedMenus = settings_.xdgConfigHome / "menus" / "applications-merged";
    // The directory entry and the merged menu file are written even when no menu entry follows,
    // each through an atomic write. The menu puts every entry of the X-DVR category into a DVR
    // submenu of Applications.
    if (MakeFolder(directories, report)) {
        const fs::path file = directories / "dvr.directory";
        if (!platform::WriteFileAtomically(file, "[Desktop Entry]\nType=Directory\nName=DVR\n"))
            report.Add(IssueKind::ShortcutFailed, file.string(), "cannot be written");
    }
    if (MakeFolder(mergedMenus, report)) {
        const fs::path file = mergedMenus / "dvr.menu";
        const std::string menu =
            "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
            "<Menu>\n  <Name>Applications</Name>\n  <Menu>\n    <Name>DVR</Name>\n"
            "    <Directory>dvr.directory</Directory>\n"
            "    <Include><Category>" + std::string(kMenuCategory) + "</Category></Include>\n"
            "  </Menu>\n</Menu>\n";
        if (!platform::WriteFileAtomically(file, menu))
            report.Add(IssueKind::ShortcutFailed, file.string(), "cannot be written");
    }
    if (MakeFolder(menuFolder, report)) {
        const fs::path player = root / "Rewindor.exe";
        const fs::path help = root / "help.chm";
        const fs::path remover = root / "Removo.exe";
        // Each menu entry's file name is its display name plus ".desktop". The player, help and
        // uninstall entries appear in both installation modes whenever their files exist.
        writeShortcut(shortcut("播放器", {player.string()}, true), player, menuFolder / "播放器.desktop", 0644);
        // The help file is a document: the desktop's opener shows it.
        writeShortcut(shortcut("帮助", {"xdg-open", help.string()}, true), help, menuFolder / "帮助.desktop", 0644);
        writeShortcut(shortcut("卸载", {remover.string()}, true), remover, menuFolder / "卸载.desktop", 0644);
        writeShortcut(shortcut(mainName, {mainProgram.string()}, true), mainProgram,
                      menuFolder / (mainName + ".desktop"), 0644);
    }
    return report;
}

ActionReport InstallActions::StartRedistributable(std::string_view fileName) {
    ActionReport report;
    const fs::path program = SourcePath(fileName);
    std::error_code ec;
    if (!fs::is_regular_file(program, ec)) {
        report.Add(IssueKind::MissingSource, program.string(), "not on the setup medium");
        return report;
    }
    // The installer is started detached with "/q" and is not waited for, so the report tells only
    // whether the start itself failed, not how the installer ended.
    StartResult started = StartDetached({program.string(), "/q"});
    if (!started.started) report.Add(IssueKind::StartFailed, program.string(), started.error);
    return report;
}

}  // namespace dvr::installer
