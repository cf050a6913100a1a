// The plain display path: every pane's picture converted to BGR on the user-interface thread and
// stretched into its cell with QPainter. Works on every platform, with or without OpenGL.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>

#include "viewer/app/panes/pane_display.h"

namespace dvr::viewer {

class GdiPaneSurface final : public QWidget {
 public:
  GdiPaneSurface(const PaneDisplay& display, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  const QImage& Converted(int pane);

  const PaneDisplay& display_;
  std::array<QImage, kMaxPanes> images_;
  std::array<uint64_t, kMaxPanes> converted_{};  // generation each image was made from
};

}  // namespace dvr::viewer
