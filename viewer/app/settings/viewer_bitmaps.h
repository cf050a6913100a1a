// The main window's button images by their bitmap id, from the program's resource
// (":/bitmaps/<id>.xpm", or .png for the skin pictures). An id without an image yet gets a plain face of the asked size, so a
// button is always drawn and clickable.
#pragma once

#include <QPixmap>
#include <QSize>

namespace dvr::viewer {

bool HasViewerBitmap(int id);
QPixmap ViewerBitmap(int id, QSize fallbackSize);

}  // namespace dvr::viewer
