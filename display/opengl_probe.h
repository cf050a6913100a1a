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

// Creates a context and makes it current on an offscreen surface; not available when either fails,
// or when the window system cannot show a widget drawn with it (see ComposesOpenGlWidgets), or
// before the application object exists. Probed once per process; later calls return that answer.
OpenGlInfo ProbeOpenGl();
inline bool OpenGlAvailable() { return ProbeOpenGl().available; }

// Whether Qt's window-system platform `platform` (QGuiApplication::platformName()) shows widgets
// drawn with OpenGL. Some platforms hand out contexts but cannot compose such a widget into a
// window: Qt's offscreen platform, given an X display, creates GLX contexts, and showing an OpenGL
// widget there ends the program inside Qt. Only the platforms known to compose them are taken.
bool ComposesOpenGlWidgets(std::string_view platform);

// A renderer that rasterises on the processor (Mesa's llvmpipe, softpipe, swrast): drawing through
// it costs more processor time than drawing with QPainter, and large pictures miss their time.
bool IsSoftwareRasteriser(std::string_view renderer);

// Which surface draws pictures when OpenGL is wanted: OpenGL where a context a widget can show
// exists and graphics hardware draws, else the painter. Both window programs choose by it.
struct DrawingChoice {
  bool openGl = false;
  bool softwareRasteriser = false;  // a context exists, but the processor would rasterise
  std::string why;                  // which path draws and why, one English line
};
DrawingChoice ChooseDrawing(const OpenGlInfo& gl);

}  // namespace dvr
