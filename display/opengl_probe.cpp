#include "display/opengl_probe.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <algorithm>
#include <cctype>

namespace dvr {

namespace {

OpenGlInfo Probe() {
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

}  // namespace

OpenGlInfo ProbeOpenGl() {
  // The platform and the display do not change while the program runs: one context is made, the
  // first time a window asks, and every later ask (a second renderer, a display-mode switch) gets
  // the same answer without loading the driver again.
  if (!QGuiApplication::instance()) return {};
  static const OpenGlInfo probed = Probe();
  return probed;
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

DrawingChoice ChooseDrawing(const OpenGlInfo& gl) {
  // Short enough for a status line: the renderer's name without its details in brackets.
  const std::string name = gl.renderer.substr(0, gl.renderer.find(" ("));
  if (!gl.available) return {false, false, "Painter drawing: no OpenGL this window system can show"};
  if (IsSoftwareRasteriser(gl.renderer)) return {false, true, "Painter drawing: OpenGL here is software (" + name + ")"};
  return {true, false, "OpenGL drawing (" + name + ")"};
}

}  // namespace dvr
