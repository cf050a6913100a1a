#include "display/opengl_probe.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

namespace dvr {

bool OpenGlAvailable() {
  QOpenGLContext context;
  if (!context.create()) return false;
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return false;
  context.doneCurrent();
  return true;
}

}  // namespace dvr
