// Deployor, the installer.
#include "installer/setup/deployor_program.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Deployor");
    return dvr::setup::RunDeployor(app, dvr::setup::ParseDeployorCommandLine(QApplication::arguments()));
}
