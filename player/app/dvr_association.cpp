/*
 * Registers the .dvr type for the current user under the XDG directories. It writes a
 * shared-mime-info package and a desktop entry for the program, makes that entry the default in
 * mimeapps.list unless another application is already chosen, and can start update-mime-database
 * in the background. Each step runs even after an earlier one failed; the result keeps only the
 * first error.
 */
#include "player/app/dvr_association.h"

#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>
#include <sstream>

#include "platform/desktop_entry.h"
#include "platform/ini_file.h"
#include "platform/safe_file.h"

namespace dvr::player {

namespace {

// An environment value counts only when set, non-empty and absolute; otherwise HOME joined with
// `underHome` is used, with /tmp when HOME is unset or empty. Example: XDG_DATA_HOME=data gives
// HOME/.local/share.
std::filesystem::path HomeOr(const char* variable, const char* underHome) {
  if (const char* v = std::getenv(variable); v && *v && std::filesystem::path(v).is_absolute()) return v;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / underHome;
}

// A directory that cannot be created is not reported here; the write then fails and ReplaceFile's
// message is returned.
std::optional<std::string> WriteText(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  return platform::ReplaceFile(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace

XdgPlaces XdgPlacesFromEnvironment() {
  return {HomeOr("XDG_DATA_HOME", ".local/share"), HomeOr("XDG_CONFIG_HOME", ".config")};
}

std::string DvrMimeInfoXml() {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    << "  <mime-type type=\"" << kDvrMimeType << "\">\n"
    << "    <comment>DVR recording</comment>\n"
    << "    <glob pattern=\"*.dvr\"/>\n"
    << "  </mime-type>\n"
    << "</mime-info>\n";
  return x.str();
}

AssociationResult RegisterDvrAssociation(const XdgPlaces& places, const std::filesystem::path& program,
                                         bool runUpdateMimeDatabase) {
  AssociationResult result;
  result.mimeFile = places.dataHome / "mime" / "packages" / "zv-dvr-recording.xml";
  result.desktopFile = places.dataHome / "applications" / kDesktopFileId;

  // A failure here is recorded, but the desktop entry and the default are still written.
  if (auto why = WriteText(result.mimeFile, DvrMimeInfoXml())) result.error = why;

  installer::DesktopEntry entry;
  entry.name = "Rewindor";
  entry.comment = "Play DVR recordings";
  entry.command = {program.string()};
  entry.fieldCode = "%f";
  entry.categories = {"AudioVideo", "Video", "Player"};
  entry.mimeTypes = {kDvrMimeType};
  std::error_code ec;
  std::filesystem::create_directories(result.desktopFile.parent_path(), ec);
  if (auto why = installer::WriteDesktopEntry(entry, result.desktopFile)) {
    if (!result.error) result.error = why;
  }

  // The default: ours when nothing or the older player is chosen; anything else stays.
  const std::filesystem::path mimeapps = places.configHome / "mimeapps.list";
  platform::IniFile file(mimeapps);
  const std::string current = file.GetString("Default Applications", kDvrMimeType, "");
  // A list of ids: the first one that exists wins; judge by the first.
  std::string first = current.substr(0, current.find(';'));
  // An empty value means no default is set. Ours replaces the whole list, older ids after the
  // first included.
  if (first.empty() || first == kOlderDesktopFileId) {
    std::filesystem::create_directories(places.configHome, ec);
    if (file.SetString("Default Applications", kDvrMimeType, kDesktopFileId)) {
      result.defaultApplication = DefaultApplication::SetToUs;
    } else if (!result.error) {
      result.error = mimeapps.string() + ": cannot be written";
    }
  } else {
    // Any other first choice is left untouched; the result only says whether it is already ours.
    result.defaultApplication =
        first == kDesktopFileId ? DefaultApplication::AlreadyUs : DefaultApplication::KeptOther;
  }

  // The tool runs detached, so this call does not wait for it; when it cannot be found nothing
  // runs and no error is recorded.
  if (runUpdateMimeDatabase) {
    const QString tool = QStandardPaths::findExecutable("update-mime-database");
    if (!tool.isEmpty())
      QProcess::startDetached(tool, {QString::fromStdString((places.dataHome / "mime").string())});
  }
  return result;
}

}  // namespace dvr::player
