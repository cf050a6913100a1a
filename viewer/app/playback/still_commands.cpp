/*
 * Implements the snapshot and print commands for a pane, plus the writing of live snapshots. For a
 * file player, TakeStill pauses it, copies the current YUY2 picture and resumes it; the copy then
 * becomes a BGR image. The user picks a file or a printer through the FileDialogs, and the write
 * or print is posted to the StillWriter, so the window thread never waits on disk or printer. A
 * pane with no still source falls back to its live channel. SaveFrameSnapshot names its file after
 * the local time.
 */
#include "viewer/app/playback/still_commands.h"

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <cstdio>
#include <ctime>
#include <memory>

#include "display/picture_output.h"
#include "display/snapshot_image.h"
#include "platform/paths.h"
#include "viewer/app/playback/file_dialogs.h"
#include "viewer/app/playback/pane_still_source.h"
#include "display/still_writer.h"
#include "viewer/app/settings/viewer_settings.h"
#include "viewer/live/live_channel.h"

namespace dvr::viewer {
namespace {

// Resumes only when PauseForStill reports the player was playing, so a paused player stays paused.
// The copy's result is returned only after resuming, so a failed copy still resumes the player.
bool TakeStill(PaneStillSource& source, StillPicture& picture) {
  const bool wasPlaying = source.PauseForStill();
  const bool ok = source.CopyCurrentPicture(picture);
  if (wasPlaying) source.ResumeAfterStill();
  return ok;
}

std::optional<BgrImage> ImageOf(const StillPicture& p) {
  return MakeSnapshotImage(p.yuy2.data(), p.yuy2.size(), p.width, p.height);
}

}  // namespace

FileDialogs QtFileDialogs() {
  FileDialogs d;
  d.open = [](QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
  };
  d.save = [](QWidget* parent, const QString& folder, const QString& filter) {
    return QFileDialog::getSaveFileName(parent, QString(), folder, filter);
  };
  d.print = [](QWidget* parent, QPrinter& printer) {
    QPrintDialog dialog(&printer, parent);
    // Limits the page range to one page, since a single picture is printed.
    dialog.setMinMax(1, 1);
    return dialog.exec() == QDialog::Accepted;
  };
  return d;
}

// The name is 27 characters, for example "2009-03-07-14-05-09-042.bmp", which fits the 48-byte
// buffer.
std::filesystem::path SnapshotFilePath(const std::filesystem::path& folder, const LocalDateTime& when, int millisecond) {
  char name[48];
  std::snprintf(name, sizeof name, "%04d-%02d-%02d-%02d-%02d-%02d-%03d.bmp", when.year, when.month, when.day, when.hour,
                when.minute, when.second, millisecond);
  return folder / name;
}

std::filesystem::path LiveSnapshotFolder() { return platform::InstallDir() / "KSV_image"; }

std::string SaveFrameSnapshot(const std::uint8_t* yuy2, int width, int height, const std::filesystem::path& folder,
                              std::filesystem::path* saved) {
  // YUY2 takes two bytes per pixel, so 352 x 288 gives 202,752 bytes. The size_t casts keep the
  // product from overflowing int.
  const auto image = MakeSnapshotImage(yuy2, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2,
                                       width, height);
  if (!image) return "not a picture";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return folder.string() + ": " + ec.message();
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Milliseconds since the epoch modulo 1000 give the sub-second part of the same instant as t;
  // for example, a count ending in 123456 gives 456.
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  const LocalDateTime when{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  const std::filesystem::path file = SnapshotFilePath(folder, when, ms);
  if (auto why = SaveSnapshotBmp(file, *image)) return *why;
  if (saved) *saved = file;
  return {};
}

void SnapshotPane(const StillHost& host, int pane) {
  if (PaneStillSource* source = host.stillSourceOf(pane)) {
    StillPicture picture;
    if (!TakeStill(*source, picture)) return;
    const auto image = ImageOf(picture);
    if (!image) return;
    // The save dialog opens in [PATH] root's "bmp" folder.
    std::filesystem::path folder = platform::LocalPathFromWindows(host.settings->PathRoot())
                                       .value_or(platform::DataDir()) / "bmp";
    const QString chosen = host.dialogs->save(host.window, QString::fromStdString(folder.string()), "*.bmp");
    if (chosen.isEmpty()) return;
    const std::filesystem::path file = SnapshotFileName(std::filesystem::path(chosen.toStdString()));
    // The job owns a copy of the image and returns an empty text on success. A reason it returns
    // goes to the StillWriter's failure callback.
    host.writer->Post([file, image = *image]() -> std::string { return SaveSnapshotBmp(file, image).value_or(""); });
    return;
  }
  // Reached only when the pane has no still source; a pane with neither does nothing.
  if (LiveChannel* channel = host.liveChannelAt(pane)) channel->RequestSnapshot();
}

void PrintPane(const StillHost& host, int pane) {
  PaneStillSource* source = host.stillSourceOf(pane);
  if (!source) return;  // live and free panes print nothing
  StillPicture picture;
  if (!TakeStill(*source, picture)) return;
  const auto image = ImageOf(picture);
  if (!image) return;
  // The printer is set up here and printed on by the writer's thread, which is all that uses it then.
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  if (!host.dialogs->print(host.window, *printer)) return;
  host.writer->Post([printer, image = *image]() -> std::string {
    return PrintCurrentFrame(*printer, image) ? "" : "The printer did not start.";
  });
}

}  // namespace dvr::viewer
