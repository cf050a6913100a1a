/*
 * Loads viewer pictures by number from the Qt resource, preferring an XPM over a PNG of the same
 * number, and falls back to a plain dark fill when neither loads. Every call records the requested
 * size, and each missing number is reported once on stderr; this record sits in one mutex-guarded
 * static and is read back as copies.
 */
#include "viewer/app/settings/viewer_bitmaps.h"

#include <QColor>
#include <QFile>
#include <cstdio>
#include <mutex>

namespace dvr::viewer {
namespace {

// Button images are XPM text; the larger skin pictures are PNG.
QString PathOf(int id) {
  const QString xpm = QStringLiteral(":/bitmaps/%1.xpm").arg(id);
  return QFile::exists(xpm) ? xpm : QStringLiteral(":/bitmaps/%1.png").arg(id);
}

struct Record {
  std::mutex lock;
  BitmapRequests requested;
  std::set<int> missing;
};

Record& Requests() {
  static Record r;
  return r;
}

}  // namespace

bool HasViewerBitmap(int id) { return QFile::exists(PathOf(id)); }

QPixmap ViewerBitmap(int id, QSize size) {
  QPixmap p(PathOf(id));
  Record& r = Requests();
  {
    std::lock_guard lock(r.lock);
    auto& sizes = r.requested[id];
    // An invalid size, as QSize() gives, is not recorded, but the number still gets an entry.
    if (size.isValid()) sizes.emplace(size.width(), size.height());
    // insert().second is true only the first time, so each missing number is reported once.
    if (p.isNull() && r.missing.insert(id).second)
      std::fprintf(stderr, "Telvista: picture %d is missing from the resource (:/bitmaps/%d.xpm or .png); a plain "
                   "face is shown instead\n", id, id);
  }
  if (!p.isNull()) return p;
  // The fill takes the requested size, or 16 by 16 when none was given.
  QPixmap plain(size.isValid() ? size : QSize(16, 16));
  plain.fill(QColor(0x1C, 0x24, 0x30));
  return plain;
}

BitmapRequests RequestedViewerBitmaps() {
  Record& r = Requests();
  std::lock_guard lock(r.lock);
  return r.requested;
}

std::set<int> MissingViewerBitmaps() {
  Record& r = Requests();
  std::lock_guard lock(r.lock);
  return r.missing;
}

}  // namespace dvr::viewer
