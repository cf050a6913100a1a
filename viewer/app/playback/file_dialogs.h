// The file and print dialogs of the window's commands, as replaceable functions: the window uses
// Qt's dialogs, tests choose a file or a PDF printer without a dialog on screen.
#pragma once

#include <QString>
#include <functional>

class QPrinter;
class QWidget;

namespace dvr::viewer {

struct FileDialogs {
  // An existing file to open, or an empty text when cancelled.
  std::function<QString(QWidget* parent, const QString& title, const QString& filter)> open;
  // A file name to save under (the folder offered first: `folder`), or an empty text.
  std::function<QString(QWidget* parent, const QString& folder, const QString& filter)> save;
  // Lets the user choose and set up the printer; false when cancelled.
  std::function<bool(QWidget* parent, QPrinter& printer)> print;
};

// Qt's open, save and print dialogs.
FileDialogs QtFileDialogs();

}  // namespace dvr::viewer
