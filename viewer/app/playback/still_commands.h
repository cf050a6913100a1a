// Snapshots and printing of a pane's picture. A file player's pane (local or remote) is paused, its
// current picture copied under the player's lock and the player resumed; the copy is saved as a
// bitmap file through the save dialog or printed on one page, the file or the page written by the
// StillWriter's thread (the window never waits on a disk or a printer). A live pane's channel is
// asked for a snapshot: the live pump copies the next picture it shows for that pane and the
// StillWriter's thread writes it, under a name made from the local time.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "viewer/app/playback/file_dialogs.h"

class QWidget;

namespace dvr {
class LiveChannel;
class StillWriter;
}

namespace dvr::viewer {

class PaneStillSource;
class ViewerSettings;

// What the snapshot and print commands take from the window.
struct StillHost {
  QWidget* window = nullptr;  // parent of the save and print dialogs
  const FileDialogs* dialogs = nullptr;
  const ViewerSettings* settings = nullptr;  // [PATH] root, where the save dialog starts
  StillWriter* writer = nullptr;             // writes the files and pages; tells its failures
  // The file player of a pane (null: none) and the live channel of a pane (null: none).
  std::function<PaneStillSource*(int pane)> stillSourceOf;
  std::function<LiveChannel*(int pane)> liveChannelAt;
};

// "<folder>/YYYY-MM-DD-hh-mm-ss-mmm.bmp".
std::filesystem::path SnapshotFilePath(const std::filesystem::path& folder, const LocalDateTime& when, int millisecond);
// The folder live snapshots go to: "KSV_image" in the install folder (platform/paths.h).
std::filesystem::path LiveSnapshotFolder();
// Writes a live channel's picture (width x height YUY2) as a bitmap named after the local time
// now, creating the folder when it is missing. An empty text on success (`saved`, when given,
// receives the file's path), else the reason.
std::string SaveFrameSnapshot(const std::uint8_t* yuy2, int width, int height, const std::filesystem::path& folder,
                              std::filesystem::path* saved = nullptr);

// The commands for `pane`: nothing for a free pane; printing nothing for a live pane.
void SnapshotPane(const StillHost& host, int pane);
void PrintPane(const StillHost& host, int pane);

}  // namespace dvr::viewer
