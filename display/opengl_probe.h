// Whether this display gives an OpenGL context, and whose: the window programs choose their fast
// drawing path (OpenGL) or the plain one (QPainter) by it.
#pragma once

#include <string>
#include <string_view>

namespace dvr {

struct OpenGlInfo {
  bool available = false;
  std::string renderer;  // GL_RENDERER of the context
};

// Creates a context and makes it current on an offscreen surface; not available when either fails.
OpenGlInfo ProbeOpenGl();
inline bool OpenGlAvailable() { return ProbeOpenGl().available; }

// A renderer that rasterises on the processor (Mesa's llvmpipe, softpipe, swrast): drawing through
// it costs more processor time than drawing with QPainter, and large pictures miss their time.
bool IsSoftwareRasteriser(std::string_view renderer);

}  // namespace dvr
