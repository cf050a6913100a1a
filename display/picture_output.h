// Qt's side of a still picture: the BGR image as a QImage, the time stamp drawn over a picture,
// and printing one picture on one page.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <cstdint>

#include "display/snapshot_image.h"

class QPrinter;

namespace dvr {

// A top-down QImage copy of the bottom-up image.
QImage ToQImage(const BgrImage& image);

// The rectangle a picture of `picture` size fills inside `area` keeping its aspect ratio, at the
// area's top-left corner.
QRect FitKeepingAspect(QSize picture, const QRect& area);

// The record's date and time ("YY-MM-DD hh:mm:ss") in white in the lower right corner of the
// picture's rectangle; the font follows the picture's scale on screen.
void PaintTimeStamp(QPainter& painter, const QRect& pictureRect, int pictureHeight, std::uint32_t packedDateTime);

// Prints the image on one page of `printer` (document "bmp"), as large as the printable area
// allows keeping its aspect ratio. False when the printer could not start.
bool PrintCurrentFrame(QPrinter& printer, const BgrImage& image);

}  // namespace dvr
