// Recordings open in Rewindor from a file manager: the freedesktop way of a file association.
// - a shared-mime-info type for "*.dvr" in <data home>/mime/packages (the MIME database is
//   rebuilt by update-mime-database when it is installed),
// - a desktop entry in <data home>/applications whose Exec= runs this program with "%f",
// - the default application for the type in <config home>/mimeapps.list, set only when none is
//   set or the older player's entry is: a choice the user made for another program stays.
// Written at every start, so a moved program is found again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace dvr::player {

inline constexpr const char* kDvrMimeType = "application/x-dvr-recording";
inline constexpr const char* kDesktopFileId = "zv-dvr-rewindor.desktop";
inline constexpr const char* kOlderDesktopFileId = "vz-dvr-rewindor.desktop";

struct XdgPlaces {
  std::filesystem::path dataHome;    // $XDG_DATA_HOME, else ~/.local/share
  std::filesystem::path configHome;  // $XDG_CONFIG_HOME, else ~/.config
};
XdgPlaces XdgPlacesFromEnvironment();

// The shared-mime-info package text for the type.
std::string DvrMimeInfoXml();

enum class DefaultApplication { SetToUs, AlreadyUs, KeptOther };

struct AssociationResult {
  DefaultApplication defaultApplication = DefaultApplication::KeptOther;
  std::filesystem::path desktopFile;
  std::filesystem::path mimeFile;
  std::optional<std::string> error;  // the first thing that could not be written
};

// Writes the type, the entry and (by the rule above) the default; `program` is this program's
// absolute path. `runUpdateMimeDatabase` starts update-mime-database on <data home>/mime without
// waiting for it.
AssociationResult RegisterDvrAssociation(const XdgPlaces& places, const std::filesystem::path& program,
                                         bool runUpdateMimeDatabase);

}  // namespace dvr::player
