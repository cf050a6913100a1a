// The main window's pictures by their bitmap id, from the program's resource (":/bitmaps/<id>.xpm",
// or .png for the skin pictures). Every request is kept with the size it was made for, so the tests
// can check that each picture the window shows is in the resource at that size. An id without a
// picture still gets a plain face of the asked size (a button stays drawn and clickable), and the
// missing picture is told on stderr, once per id.
//
// Threads: the user-interface thread (pictures are pixmaps); the record is locked all the same.
#pragma once

#include <QPixmap>
#include <QSize>
#include <map>
#include <set>
#include <utility>

namespace dvr::viewer {

bool HasViewerBitmap(int id);
// `size` is the size of the control that shows the picture; an invalid size asks for the
// picture as it is (it is stretched, or never shown).
QPixmap ViewerBitmap(int id, QSize size);

// Every id asked for since the program started, with the sizes (width, height) it was asked at
// (none for the invalid size).
using BitmapRequests = std::map<int, std::set<std::pair<int, int>>>;
BitmapRequests RequestedViewerBitmaps();
// The ids asked for that the resource does not have.
std::set<int> MissingViewerBitmaps();

}  // namespace dvr::viewer
