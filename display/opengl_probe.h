// Whether this display gives an OpenGL context: the window programs choose their fast drawing path
// (OpenGL) or the plain one (QPainter) by it.
#pragma once

namespace dvr {

// Creates a context and makes it current on an offscreen surface; false when either fails.
bool OpenGlAvailable();

}  // namespace dvr
