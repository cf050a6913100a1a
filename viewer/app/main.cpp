// Telvista, the remote viewer.
#include <QApplication>

#include "viewer/app/viewer_app.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Telvista");
  dvr::viewer::ViewerApp viewer(dvr::viewer::ParseViewerCommandLine(QApplication::arguments()));
  return viewer.Run(app);
}
