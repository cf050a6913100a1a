/*
 * Holds the three file sets as constant tables of FileCopy entries and hands them out as spans
 * over that static storage, so callers never own or copy the lists. Each entry names the medium
 * path, the target folder, the installed name and the step after copying; table order is copy
 * order. A compile-time check ties kNtscKeyBeforeCopy to the Halvrec.exe entry, so reordering the
 * recorder table fails to build until the index is moved to match.
 */
#include "installer/file_sets.h"

#include <array>

namespace dvr::installer {
namespace {

constexpr CopyTarget kRoot = CopyTarget::InstallRoot;
constexpr AfterCopy kNormal = AfterCopy::Normal;

// The first two entries are the only ones in this table that need a step after copying: the
// engine's fixed file time and keeping an existing dvr.ini's settings.
constexpr std::array kRecorder{
    FileCopy{"DVR\\Pressor.exe", kRoot, "Pressor.exe", AfterCopy::EngineFile},
    FileCopy{"DVR\\dvr.ini", kRoot, "dvr.ini", AfterCopy::EngineSettings},
    FileCopy{"DVR\\Logo.bmp", kRoot, "Logo.bmp", kNormal},
    FileCopy{"DVR\\Kickwell.dll", kRoot, "Kickwell.dll", kNormal},
    FileCopy{"DVR\\Grapnel.dll", kRoot, "Grapnel.dll", kNormal},
    FileCopy{"DVR\\novideo.bmp", kRoot, "novideo.bmp", kNormal},
    FileCopy{"DVR\\dvr_caption.ini", kRoot, "dvr_caption.ini", kNormal},
    FileCopy{"DVR\\logo70.bmp", kRoot, "logo70.bmp", kNormal},
    FileCopy{"DVR\\unvisible.bmp", kRoot, "unvisible.bmp", kNormal},
    FileCopy{"DVR\\Portaline.exe", kRoot, "Portaline.exe", kNormal},
    FileCopy{"DVR\\Netvizo.exe", kRoot, "Netvizo.exe", kNormal},
    FileCopy{"DVR\\Netvizo.dll", kRoot, "Netvizo.dll", kNormal},
    FileCopy{"DVR\\warning.wav", kRoot, "warning.wav", kNormal},
    FileCopy{"DVR\\default.htm", kRoot, "default.htm", kNormal},
    FileCopy{"DVR\\wait.bmp", kRoot, "wait.bmp", kNormal},
    // The NTSC key is written here (kNtscKeyBeforeCopy).
    FileCopy{"DVR\\Halvrec.exe", kRoot, "Halvrec.exe", kNormal},
    FileCopy{"DVR\\Clipmorph.exe", kRoot, "Clipmorph.exe", kNormal},
    FileCopy{"DVR\\Remuxor.exe", kRoot, "Remuxor.exe", kNormal},
};
// Guards the index in the header: inserting or removing an entry before Halvrec.exe stops the
// build instead of writing the NTSC key at the wrong point.
static_assert(kRecorder[kNtscKeyBeforeCopy].name == "Halvrec.exe");

constexpr std::array kClient{
    FileCopy{"KSV\\Telvista.exe", kRoot, "Telvista.exe", kNormal},
    FileCopy{"KSV\\clientlogo70.bmp", kRoot, "clientlogo70.bmp", kNormal},
    FileCopy{"KSV\\dvrnet.ini", kRoot, "dvrnet.ini", kNormal},
};

// Sources are spelled as on the medium, some with a leading backslash and some without.
constexpr std::array kCommon{
    FileCopy{"\\Rewindor.exe", kRoot, "Rewindor.exe", kNormal},
    FileCopy{"\\Plinko.exe", kRoot, "Plinko.exe", kNormal},
    FileCopy{"\\Splicor.exe", kRoot, "Splicor.exe", kNormal},
    FileCopy{"help.chm", kRoot, "help.chm", kNormal},
    FileCopy{"Removo.exe", kRoot, "Removo.exe", kNormal},
    FileCopy{"support\\Scratcho.exe", CopyTarget::WindowsFolder, "Scratcho.exe", kNormal},
};

}  // namespace

// The spans point at static tables, so they stay valid for the whole run.
std::span<const FileCopy> RecorderFileSet() { return kRecorder; }
std::span<const FileCopy> NetworkClientFileSet() { return kClient; }
std::span<const FileCopy> CommonFileSet() { return kCommon; }

}  // namespace dvr::installer
