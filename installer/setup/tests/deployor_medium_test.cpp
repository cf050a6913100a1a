// Deployor installing from the setup medium the build lays out, into temporary roots, through the
// program's own command line and run; then the installed programs start from the installed tree.
#include "installer/setup/deployor_program.h"
#include "installer/setup/tests/flow_script.h"
#include "installer/tests/test_files.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>

namespace dvr::setup {
namespace {
namespace fs = std::filesystem;
using test::Answer;

const fs::path kMedium = fs::path(DVR_BINARY_DIR) / "setup-medium";

class DeployorMediumTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        ASSERT_TRUE(fs::is_regular_file(kMedium / "Deployor")) << "build the setup_medium target first";
        for (const auto& [name, folder] : std::vector<std::pair<const char*, fs::path>>{
                 {"HOME", tree / "home"},
                 {"XDG_DATA_HOME", tree / "home/.local/share"},
                 {"XDG_CONFIG_HOME", tree / "home/.config"},
                 {"DVR_INSTALL_DIR", tree / "opt/DVR"},
                 {"DVR_CONFIG_DIR", tree / "config"},
                 {"DVR_DATA_DIR", tree / "data"},
                 {"DVR_DESKTOP_DIR", tree / "home/Desktop"},
                 {"DVR_AUTOSTART_DIR", tree / "home/.config/autostart"},
                 {"DVR_SYSFS_ROOT", tree / "sys"},
                 {"DVR_DRIVER_STORE", tree / "store"}}) {
            setenv(name, folder.c_str(), 1);
        }
        fs::create_directories(tree / "home/Desktop");
        fs::create_directories(tree / "data/C");
    }
    void TearDown() override {
        for (const char* name : {"DVR_INSTALL_DIR", "DVR_CONFIG_DIR", "DVR_DATA_DIR", "DVR_DESKTOP_DIR",
                                 "DVR_AUTOSTART_DIR", "DVR_SYSFS_ROOT", "DVR_DRIVER_STORE"})
            unsetenv(name);
    }

    // Runs Deployor's own command line and run with the answers; its exit code and its finish page's problems.
    int Install(std::vector<test::ScriptStep> steps, const QString& prefix, QStringList* problems,
                QStringList* driverMessages = nullptr) {
        DeployorCommandLine commandLine =
            ParseDeployorCommandLine({"Deployor", "--medium", QString::fromStdString(kMedium.string())});
        EXPECT_TRUE(commandLine.ok) << commandLine.error.toStdString();
        EXPECT_EQ(commandLine.options.settings.medium, kMedium);
        EXPECT_EQ(commandLine.options.settings.installRoot, tree / "opt/DVR");
        commandLine.options.splashMs = 50;
        commandLine.options.copyTickMs = 1;
        commandLine.options.pressMs = 10;
        std::unique_ptr<test::FlowScript> script;
        const int code = RunDeployor(test::App(), commandLine, [&](SetupFlow& flow) {
            script = std::make_unique<test::FlowScript>(flow, steps, test::ArtifactFolder(), prefix);
            QObject::connect(&flow, &SetupFlow::pageShown, [problems](SetupPage* page) {
                if (auto* list = page->findChild<QPlainTextEdit*>("problems")) *problems = list->toPlainText().split('\n');
            });
        });
        EXPECT_TRUE(script->problems().isEmpty()) << script->problems().join("; ").toStdString();
        EXPECT_TRUE(script->done());
        if (driverMessages) *driverMessages = script->driverMessages();
        return code;
    }

    // Runs an installed program; its exit code and what it wrote.
    static std::pair<int, QString> Start(const fs::path& program, const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(QString::fromStdString(program.parent_path().string()));
        process.start(QString::fromStdString(program.string()), arguments);
        if (!process.waitForFinished(30000)) return {-1, "did not end"};
        return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput())};
    }

    installer::test::TempTree tree;
};

TEST_F(DeployorMediumTest, RecorderSystemFromTheBuiltMedium) {
    QStringList problems, driverMessages;
    const int code = Install({{"splashPage", Answer::Wait},
                              {"installTypePage", Answer::Next},
                              {"welcomePage", Answer::Next},
                              {"driverPage", Answer::Next},
                              {"directoryPage", Answer::Next},
                              {"videoStandardPage", Answer::Next},
                              {"displayModePage", Answer::Next},
                              {"copyProgressPage", Answer::Wait},
                              {"finishPage", Answer::Finish},
                              {"packetCapturePage", Answer::Next}},
                             "recorder-", &problems, &driverMessages);
    // The capture card's driver package is not part of this system either.
    EXPECT_EQ(driverMessages, QStringList{"Can not find Driver files "});
    // The recording engine and its helpers are not part of this system: reported, and no success.
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(problems.join('\n').contains("Pressor.exe: not on the setup medium")) << problems.join('\n').toStdString();
    EXPECT_FALSE(problems.join('\n').contains("Remuxor.exe")) << problems.join('\n').toStdString();
    const fs::path root = tree / "opt/DVR";
    ASSERT_TRUE(fs::is_regular_file(root / "Remuxor.exe"));
    // The engine's Halvrec.exe is not on the medium: no entry starts it at log-on.
    ASSERT_FALSE(fs::exists(root / "Halvrec.exe"));
    EXPECT_FALSE(fs::exists(tree / "home/.config/autostart/DVR.desktop"));
    EXPECT_TRUE(fs::is_directory(tree / "data/C/DVR_Media/video"));

    const auto [exitCode, output] = Start(root / "Remuxor.exe", {});
    EXPECT_NE(exitCode, -1);
    EXPECT_TRUE(output.contains("usage:")) << output.toStdString();
}

TEST_F(DeployorMediumTest, NetworkClientFromTheBuiltMedium) {
    QStringList problems;
    const int code = Install({{"splashPage", Answer::Wait},
                              {"installTypePage", Answer::Next, "networkClient"},
                              {"welcomePage", Answer::Next},
                              {"directoryPage", Answer::Next},
                              {"copyProgressPage", Answer::Wait},
                              {"finishPage", Answer::Finish}},
                             "client-", &problems);
    const fs::path root = tree / "opt/DVR";
    ASSERT_TRUE(fs::is_regular_file(root / "Telvista.exe"));
    EXPECT_TRUE(fs::is_regular_file(tree / "home/Desktop/KSV.desktop"));
    EXPECT_FALSE(fs::exists(tree / "home/.config/autostart"));
    // The menu holds entries for what was installed only: the medium has no help file and no
    // remover, so there is no "帮助" and no "卸载".
    const fs::path menu = tree / "home/.local/share/applications/DVR";
    EXPECT_TRUE(fs::is_regular_file(menu / "KSV.desktop"));
    for (const char* file : {"help.chm", "Removo.exe"}) ASSERT_FALSE(fs::exists(kMedium / file)) << file;
    EXPECT_FALSE(fs::exists(menu / "帮助.desktop"));
    EXPECT_FALSE(fs::exists(menu / "卸载.desktop"));
    EXPECT_EQ(fs::exists(menu / "播放器.desktop"), fs::exists(root / "Rewindor.exe"));

    const auto [exitCode, output] = Start(root / "Telvista.exe", {"--no-such-option"});
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(output.contains("usage: Telvista")) << output.toStdString();

    // The local player is installed and starts where the build has it; otherwise it is reported missing.
    if (fs::exists(kMedium / "Rewindor.exe")) {
        ASSERT_TRUE(fs::is_regular_file(root / "Rewindor.exe"));
        EXPECT_NE(Start(root / "Rewindor.exe", {"--no-such-option"}).first, -1);
    } else {
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(problems.join('\n').contains("Rewindor.exe: not on the setup medium")) << problems.join('\n').toStdString();
    }
}

}  // namespace
}  // namespace dvr::setup
