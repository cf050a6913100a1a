// What both surfaces paint over the pictures with QPainter: the grid and selection frame, and the
// texts over a pane (caption, "REC", a main-stream picture's date and time).
#pragma once

#include <QPainter>
#include <QRect>

#include "viewer/app/panes/pane_display.h"

namespace dvr::viewer {

// The rectangle a pane's picture fills in a W x H area: the whole area for the enlarged pane,
// else its grid cell.
QRect PanePictureRect(const PaneDisplay& d, int pane, int width, int height);
// Panes that are drawn: the enlarged one only, or every pane of the layout.
int FirstDrawnPane(const PaneDisplay& d);
int EndDrawnPane(const PaneDisplay& d);

void PaintGridAndSelection(QPainter& p, const PaneDisplay& d, int width, int height);
// Caption top-left in green, "REC" top-right in red while recording, and the date and time of a
// main-stream picture bottom-right.
void PaintPaneTexts(QPainter& p, const PaneFrame& frame, const QRect& rect);

}  // namespace dvr::viewer
