// How a message reaches the user when no one has asked for another way: a warning box that never
// stops the window. Over an open dialog (the operator login, Connect, settings) the box belongs to
// that dialog: it shows above it and holds it until closed, so it can always be read and closed.
// Otherwise it is never modal: a start-up warning must not stop an unattended display.
#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace dvr::viewer {

// The box goes with `window` (or with the open dialog) and deletes itself when closed.
QMessageBox* ShowMessageBox(QWidget* window, const QString& title, const QString& text);

}  // namespace dvr::viewer
