// The Deployor program around the flow: its command line ("--medium DIR" names the setup medium;
// "--screenshot FILE" saves the first page once it is on screen and ends) and its run, which ends
// with the flow's exit code and one line on stderr per failure of the installation.
#pragma once

#include "installer/setup/setup_flow.h"

#include <QString>
#include <QStringList>

#include <functional>

class QApplication;

namespace dvr::setup {

struct DeployorCommandLine {
    SetupOptions options;
    QString screenshot;
    bool ok = true;
    QString error;
};

// Settings of the running process, the medium of --medium when it is given.
DeployorCommandLine ParseDeployorCommandLine(const QStringList& arguments);

// Runs the flow until it ends. `attach` sees the flow before it starts (tests drive it from there).
int RunDeployor(QApplication& app, const DeployorCommandLine& commandLine,
                const std::function<void(SetupFlow&)>& attach = {});

}  // namespace dvr::setup
