/*
 * Turns the argument list into setup options, a screenshot file and an error state, then runs the
 * setup flow with them. RunDeployor returns 1 at once for a bad command line. Otherwise it builds
 * a SetupFlow and connects its finished signal (and pageShown, when a screenshot is asked for) to
 * lambdas that set exitCode and end the event loop. It returns that code after app.exec(), and the
 * lambdas capture locals by reference, which holds only because app.exec() runs inside this
 * function.
 */
#include "installer/setup/deployor_program.h"

#include "installer/install_settings.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace dvr::setup {

DeployorCommandLine ParseDeployorCommandLine(const QStringList& arguments) {
    DeployorCommandLine c;
    std::vector<std::string> args;
    for (const QString& a : arguments) args.push_back(a.toStdString());
    std::vector<const char*> argv;
    // These are pointers into `args`, so `args` must outlive `argv`; MediumOption reads this
    // C-style list.
    for (const auto& a : args) argv.push_back(a.c_str());

    c.options.settings = installer::InstallerSettings::FromProcess();
    const std::filesystem::path self = installer::RunningProgramPath();
    c.options.programFolder = self.has_parent_path() ? self.parent_path() : std::filesystem::path(".");
    // This loop only checks the arguments: the value of --medium is skipped here and read by
    // MediumOption below. A --medium without a value, or "--medium=" alone, counts as an unknown
    // argument.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (a == "--medium" && hasValue) {
            ++i;
        } else if (a.startsWith("--medium=") && a.size() > 9) {
        } else if (a == "--screenshot" && hasValue) {
            c.screenshot = arguments[++i];
        } else {
            c.ok = false;
            c.error = "unknown argument " + a + " (usage: Deployor [--medium DIR] [--screenshot FILE])";
            return c;
        }
    }
    if (auto medium = installer::MediumOption(static_cast<int>(argv.size()), argv.data()))
        c.options.settings.medium = std::filesystem::absolute(*medium);
    return c;
}

int RunDeployor(QApplication& app, const DeployorCommandLine& commandLine,
                const std::function<void(SetupFlow&)>& attach) {
    if (!commandLine.ok) {
        std::fprintf(stderr, "Deployor: %s\n", commandLine.error.toLocal8Bit().constData());
        return 1;
    }
    // Between two pages (while the actions run) no window is open; the flow decides when to end.
    app.setQuitOnLastWindowClosed(false);
    SetupFlow flow(commandLine.options);
    int exitCode = 0;
    QObject::connect(&flow, &SetupFlow::finished, &app, [&](int code) {
        exitCode = code;
        for (const auto& issue : flow.report().issues)
            std::fprintf(stderr, "Deployor: %s: %s\n", issue.path.c_str(), issue.detail.c_str());
        if (code == 2) std::fprintf(stderr, "Deployor: installation cancelled\n");
        // Ends the loop on a zero-delay timer, after the signal has been handled. The value passed
        // to exit is unused; exitCode is what RunDeployor returns.
        QTimer::singleShot(0, &app, [&app] { app.exit(0); });
    });
    if (!commandLine.screenshot.isEmpty()) {
        // The first page, once it is painted; then the program ends.
        QObject::connect(&flow, &SetupFlow::pageShown, &app, [&](SetupPage* page) {
            QTimer::singleShot(200, page, [&, page] {
                const bool saved = page->grab().save(commandLine.screenshot);
                exitCode = saved ? 0 : 1;
                if (!saved) std::fprintf(stderr, "Deployor: cannot save %s\n", commandLine.screenshot.toLocal8Bit().constData());
                app.exit(0);
            });
        }, Qt::SingleShotConnection);
    }
    if (attach) attach(flow);
    flow.Start();
    app.exec();
    return exitCode;
}

}  // namespace dvr::setup
