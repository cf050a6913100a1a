#include "display/opengl_probe.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <algorithm>
#include <cctype>

namespace dvr {

OpenGlInfo ProbeOpenGl() {
  OpenGlInfo info;
  if (!ComposesOpenGlWidgets(QGuiApplication::platformName().toStdString())) return info;
  QOpenGLContext context;
  if (!context.create()) return info;
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return info;
  info.available = true;
  if (const auto* name = context.functions()->glGetString(GL_RENDERER))
    info.renderer = reinterpret_cast<const char*>(name);
  context.doneCurrent();
  return info;
}

bool ComposesOpenGlWidgets(std::string_view platform) {
  return platform == "xcb" || platform == "eglfs" || platform.starts_with("wayland");
}

bool IsSoftwareRasteriser(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
    if (lower.find(name) != std::string::npos) return true;
  return false;
}

}  // namespace dvr
