// The Rewindor program around its window: command line, sound, the .dvr association, the key
// filter, the snapshot folder, and a headless screenshot mode for the demo.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>

#include "player/app/video_renderer.h"

namespace dvr::player {

struct RewindorOptions {
  QString path;                       // the recording to play at start; empty: none
  QString screenshot;                 // save the window once it shows a picture, then quit
  int timeoutSeconds = 30;            // for the screenshot
  std::optional<RendererKind> renderer;  // forced drawing path
  bool associate = true;              // write the .dvr association
  std::string error;                  // a bad option: why
};

// "Rewindor [options] [PATH]": the path is one argument, or the rest of the command line joined
// by spaces when a launcher split an unquoted path; a path still in double quotes loses exactly
// its first and last character. Options: --screenshot FILE, --timeout SECONDS,
// --renderer opengl|painter, --no-associate.
RewindorOptions ParseRewindorArguments(const QStringList& arguments);

// Where the save dialog starts: dvrnet.ini [PATH] root (at most 35 characters, default drive
// E:) mapped to a local folder, then "bmp".
std::filesystem::path SnapshotFolder();

// Keys the window never reacts to (the up and down arrows, A, D, keypad 1 and 4): dropped before
// any widget sees them, so no slider moves on them.
class DroppedKeysFilter final : public QObject {
 public:
  using QObject::QObject;
  static bool IsDropped(int key, Qt::KeyboardModifiers modifiers);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

int RunRewindor(int argc, char** argv);

}  // namespace dvr::player
