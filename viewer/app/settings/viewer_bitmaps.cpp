#include "viewer/app/settings/viewer_bitmaps.h"

#include <QColor>
#include <QFile>

namespace dvr::viewer {
namespace {
// Button images are XPM text; the larger skin pictures are PNG.
QString PathOf(int id) {
  const QString xpm = QStringLiteral(":/bitmaps/%1.xpm").arg(id);
  return QFile::exists(xpm) ? xpm : QStringLiteral(":/bitmaps/%1.png").arg(id);
}
}  // namespace

bool HasViewerBitmap(int id) { return QFile::exists(PathOf(id)); }

QPixmap ViewerBitmap(int id, QSize fallbackSize) {
  QPixmap p(PathOf(id));
  if (!p.isNull()) return p;
  QPixmap plain(fallbackSize.isValid() ? fallbackSize : QSize(16, 16));
  plain.fill(QColor(0x1C, 0x24, 0x30));
  return plain;
}

}  // namespace dvr::viewer
