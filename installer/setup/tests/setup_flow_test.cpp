/*
 * Tests a SetupFlow run end to end: FlowScript answers each page, then the test checks the pages
 * shown, the work recorded, the exit code and the files left in a temporary tree. The flow's
 * events mix "page:" entries with work entries such as "copy" or "start:…", and Pages and Work
 * split them apart. Run builds a fresh flow and script for each call, starts the flow, waits for
 * its end and reports script problems or unused answers. Some tests also connect to pageShown to
 * read widgets on chosen pages, and two replace a recording callback with a real shell script.
 */
#include "installer/setup/tests/flow_script.h"

#include "installer/tests/test_settings.h"
#include "platform/ini_file.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace dvr::setup {
namespace {
namespace fs = std::filesystem;
using test::Answer;
using test::ScriptStep;

// A flow over a temporary tree: a complete medium, drives C: to F: (D: the largest), fast timers,
// and the redistributables and the help file recorded instead of started.
class SetupFlowTest : public ::testing::Test {
protected:
    // The application object has to exist before SetupFlow builds any widget, so it is made first.
    // The options built here are shared by every Run within one test.
    void SetUp() override {
        test::App();
        options.settings = installer::test::SettingsIn(tree);
        installer::test::MakeMedium(options.settings);
        fs::create_directories(options.settings.desktopDir);
        options.programFolder = tree / "medium";
        // Millisecond timers let a dozen scripted pages end well within WaitForEnd's default of
        // 20000 ms.
        options.splashMs = 20;
        options.copyTickMs = 1;
        options.pressMs = 10;
        // Each drive letter maps to its own folder, so media written to "D:" lands in
        // tree/drives/D, which ScriptedFlows then looks for.
        options.driveFolder = [this](char letter) { return tree / "drives" / std::string(1, letter); };
        // D reports 2000 and C 1000, and every other letter reports 0, so D is the largest drive
        // and receives the media folder.
        options.driveSize = [](char letter) -> std::optional<std::uint64_t> {
            return letter == 'D' ? 2000 : letter == 'C' ? 1000 : 0;
        };
        // Records the name instead of running anything; ScriptedFlows compares this list with the
        // case's "start:" entries, in the same order.
        options.redistributable = [this](const std::string& name) {
            started.push_back(name);
            return QString::fromStdString(name);
        };
        // Records one string of the form "<help> in <folder>" so that a single comparison checks
        // both the file and the folder it is opened in.
        options.openHelp = [this](const fs::path& help, const fs::path& folder) {
            helpOpened.push_back(help.string() + " in " + folder.string());
        };
    }

    // Copied out of Run so the results outlive the flow and the script, which are destroyed when
    // Run returns.
    struct Outcome {
        QStringList events;
        QStringList shown;
        int exitCode = -1;
    };
    // With screenshots null, the script gets an empty folder and no prefix, so it saves no
    // pictures. The checks use EXPECT rather than ASSERT, so the caller still gets an Outcome and
    // can run its own checks after a time-out.
    Outcome Run(std::vector<ScriptStep> steps, const char* screenshots = nullptr) {
        SetupFlow flow(options);
        test::FlowScript script(flow, std::move(steps),
                                screenshots ? test::ArtifactFolder() : fs::path(), screenshots ? screenshots : "");
        flow.Start();
        EXPECT_TRUE(test::WaitForEnd(flow)) << "flow did not end; shown: " << script.shown().join(",").toStdString();
        EXPECT_TRUE(script.problems().isEmpty()) << script.problems().join("; ").toStdString();
        EXPECT_TRUE(script.done()) << "answers left over; shown: " << script.shown().join(",").toStdString();
        return {flow.events(), script.shown(), flow.exitCode()};
    }

    installer::test::TempTree tree;
    SetupOptions options;
    std::vector<std::string> started;
    std::vector<std::string> helpOpened;
};

// Keeps only "page:" events, drops the five-character prefix and removes "Page" wherever it
// appears: "page:installTypePage" becomes "installType".
QStringList Pages(const QStringList& events) {
    QStringList pages;
    for (const QString& e : events)
        if (e.startsWith("page:")) pages << e.mid(5).remove("Page");
    return pages;
}

// Keeps every other event in its order, such as "copy", "shortcuts", "start:…" and "help".
QStringList Work(const QStringList& events) {
    QStringList work;
    for (const QString& e : events)
        if (!e.startsWith("page:")) work << e;
    return work;
}

// A page can appear twice in a case's steps, after EnterIgnored or CancelThenStay, yet once in its
// pages, because it was shown only once. Cancelled runs end with 2 and completed runs with 0.
TEST_F(SetupFlowTest, ScriptedFlows) {
    struct Case {
        const char* name;
        std::vector<ScriptStep> steps;
        QStringList pages;  // in order, "Page" left out
        QStringList work;
        int exitCode;
    } cases[] = {
        {"cancel on the install-type page",
         {{"splashPage", Answer::Wait}, {"installTypePage", Answer::CancelConfirmed}},
         {"splash", "installType"}, {"help"}, 2},
        {"Escape is a cancel without a question",
         {{"splashPage", Answer::Wait}, {"installTypePage", Answer::Next}, {"welcomePage", Answer::Escape}},
         {"splash", "installType", "welcome"}, {"help"}, 2},
        {"Enter ends the install-type page without Next",
         {{"splashPage", Answer::Wait}, {"installTypePage", Answer::Enter}},
         {"splash", "installType"}, {"help"}, 2},
        {"recorder back chain, then cancel on the welcome page",
         {{"splashPage", Answer::Wait},
          {"installTypePage", Answer::Next},
          {"welcomePage", Answer::EnterIgnored},  // Enter does nothing here
          {"welcomePage", Answer::Next},
          {"driverPage", Answer::Back},
          {"welcomePage", Answer::Next},
          {"driverPage", Answer::Next, "skipDriver"},
          {"directoryPage", Answer::Next},
          {"videoStandardPage", Answer::Next},
          {"displayModePage", Answer::Back},
          {"videoStandardPage", Answer::Back},
          {"directoryPage", Answer::Back},
          {"driverPage", Answer::Back},
          {"welcomePage", Answer::CancelThenStay},
          {"welcomePage", Answer::CancelConfirmed}},
         {"splash", "installType", "welcome", "driver", "welcome", "driver", "directory", "videoStandard",
          "displayMode", "videoStandard", "directory", "driver", "welcome"},
         {"help"}, 2},
        {"cancelled copy",
         {{"splashPage", Answer::Wait},
          {"installTypePage", Answer::Next},
          {"welcomePage", Answer::Next},
          {"driverPage", Answer::Next, "skipDriver"},
          {"directoryPage", Answer::Next},
          {"videoStandardPage", Answer::Next},
          {"displayModePage", Answer::Next},
          {"copyProgressPage", Answer::CancelConfirmed}},
         {"splash", "installType", "welcome", "driver", "directory", "videoStandard", "displayMode", "copyProgress"},
         {"help"}, 2},
        {"recorder, copy resumed after a cancel, packet capture refused",
         {{"splashPage", Answer::Wait},
          {"installTypePage", Answer::Next},
          {"welcomePage", Answer::Next},
          {"driverPage", Answer::Next, "skipDriver"},
          {"directoryPage", Answer::Next},
          {"videoStandardPage", Answer::Next, "ntsc"},
          {"displayModePage", Answer::Next, "ddGen"},
          {"copyProgressPage", Answer::CancelThenStay},
          {"copyProgressPage", Answer::Wait},
          {"finishPage", Answer::Finish},
          {"packetCapturePage", Answer::SkipCapture}},
         {"splash", "installType", "welcome", "driver", "directory", "videoStandard", "displayMode", "copyProgress",
          "finish", "packetCapture"},
         {"copy", "media", "shortcuts", "start:wmfdist.exe", "help"}, 0},
        {"recorder, packet capture accepted",
         {{"splashPage", Answer::Wait},
          {"installTypePage", Answer::Next},
          {"welcomePage", Answer::Next},
          {"driverPage", Answer::Next, "skipDriver"},
          {"directoryPage", Answer::Next},
          {"videoStandardPage", Answer::Next},
          {"displayModePage", Answer::Next},
          {"copyProgressPage", Answer::Wait},
          {"finishPage", Answer::Finish},
          {"packetCapturePage", Answer::Next}},
         {"splash", "installType", "welcome", "driver", "directory", "videoStandard", "displayMode", "copyProgress",
          "finish", "packetCapture"},
         {"copy", "media", "shortcuts", "start:wmfdist.exe", "start:WinPcap_4_1_1.exe", "help"}, 0},
        {"packet capture ended with Enter starts nothing",
         {{"splashPage", Answer::Wait},
          {"installTypePage", Answer::Next},
          {"welcomePage", Answer::Next},
          {"driverPage", Answer::Next, "skipDriver"},
          {"directoryPage", Answer::Next},
          {"videoStandardPage", Answer::Next},
          {"displayModePage", Answer::Next},
          {"copyProgressPage", Answer::Wait},
          {"finishPage", Answer::Finish},
          {"packetCapturePage", Answer::Enter}},
         {"splash", "installType", "welcome", "driver", "directory", "videoStandard", "displayMode", "copyProgress",
          "finish", "packetCapture"},
         {"copy", "media", "shortcuts", "start:wmfdist.exe", "help"}, 0},
        {"client flow, Back from the directory page",
         {{"splashPage", Answer::Wait},
          {"installTypePage", Answer::Next, "networkClient"},
          {"welcomePage", Answer::Next},
          {"directoryPage", Answer::Back},
          {"welcomePage", Answer::Next},
          {"directoryPage", Answer::Next},
          {"copyProgressPage", Answer::Wait},
          {"finishPage", Answer::Finish}},
         {"splash", "installType", "welcome", "directory", "welcome", "directory", "copyProgress", "finish"},
         {"copy", "shortcuts", "help"}, 0},
    };
    // All cases share the fixture's options and temporary tree, so each case first removes
    // whatever the previous run installed and clears the recorded calls.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all on a path that does not exist removes nothing and raises no error, which is
        // the situation on the first case.
        fs::remove_all(options.settings.installRoot);
        fs::remove_all(tree / "drives");
        fs::remove_all(options.settings.autostartDir);
        started.clear();
        helpOpened.clear();
        const Outcome outcome = Run(c.steps);
        EXPECT_EQ(Pages(outcome.events).join(",").toStdString(), c.pages.join(",").toStdString());
        EXPECT_EQ(Work(outcome.events).join(",").toStdString(), c.work.join(",").toStdString());
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        // The help file of the medium is opened at the end of every run.
        EXPECT_EQ(helpOpened, std::vector<std::string>{(options.settings.medium / "help.chm").string() + " in " +
                                                       options.programFolder.string()});
        // A "copy" entry must go with an install root on disk. A "media" entry must go with both
        // the video folder on D and the autostart entry, so the client case, which has no media,
        // leaves neither.
        const bool copied = c.work.contains("copy");
        EXPECT_EQ(fs::exists(options.settings.installRoot), copied);
        EXPECT_EQ(fs::exists(tree / "drives/D/DVR_Media/video"), c.work.contains("media"));
        EXPECT_EQ(fs::exists(options.settings.autostartDir / "DVR.desktop"), c.work.contains("media"));
        // Strips the six-character "start:" prefix from each work entry to get the names the
        // redistributable callback should have recorded.
        std::vector<std::string> expectedStarts;
        for (const QString& w : c.work)
            if (w.startsWith("start:")) expectedStarts.push_back(w.mid(6).toStdString());
        EXPECT_EQ(started, expectedStarts);
    }
}

// A full recorder run with the NTSC and "ddAcc" choices, followed by a check that they appear in
// the installed ini as the values asserted below, together with the first media root entry.
TEST_F(SetupFlowTest, ChoicesReachTheInstallation) {
    Run({{"splashPage", Answer::Wait},
         {"installTypePage", Answer::Next},
         {"welcomePage", Answer::Next},
         {"driverPage", Answer::Next, "skipDriver"},
         {"directoryPage", Answer::Next},
         {"videoStandardPage", Answer::Next, "ntsc"},
         {"displayModePage", Answer::Next, "ddAcc"},
         {"copyProgressPage", Answer::Wait},
         {"finishPage", Answer::Finish},
         {"packetCapturePage", Answer::SkipCapture}});
    const platform::IniFile ini(options.settings.installRoot / "dvr.ini");
    EXPECT_EQ(ini.GetString("TVFORMAT", "format", ""), "1");
    EXPECT_EQ(ini.GetString("VIDEO", "showtype", ""), "0");
    EXPECT_EQ(ini.GetString("PATH", "root0", ""), "0D00000");
}

// Removing one program file from the medium makes copying fail for that file alone. The client
// flow is used because it has no driver page.
TEST_F(SetupFlowTest, FailuresAreShownOnTheFinishPageAndEndNonZero) {
    fs::remove(options.settings.medium / "KSV/Telvista.exe");
    QStringList problems;
    bool installedShown = true;
    SetupFlow flow(options);
    test::FlowScript script(flow, {{"splashPage", Answer::Wait},
                                   {"installTypePage", Answer::Next, "networkClient"},
                                   {"welcomePage", Answer::Next},
                                   {"directoryPage", Answer::Next},
                                   {"copyProgressPage", Answer::Wait},
                                   {"finishPage", Answer::Finish}});
    // Answers come from timers, so the finish page's widgets are still there when this slot reads
    // them. The result must be exactly one problem line naming the missing file, with neither
    // "installed" label visible.
    QObject::connect(&flow, &SetupFlow::pageShown, [&](SetupPage* page) {
        if (page->objectName() != "finishPage") return;
        problems = page->findChild<QPlainTextEdit*>("problems")->toPlainText().split('\n');
        installedShown = !page->findChild<QLabel*>("clientInstalled")->isHidden() ||
                         !page->findChild<QLabel*>("recorderInstalled")->isHidden();
    });
    flow.Start();
    ASSERT_TRUE(test::WaitForEnd(flow));
    EXPECT_EQ(flow.exitCode(), 1);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains("Telvista.exe")) << problems[0].toStdString();
    EXPECT_FALSE(installedShown);
}

// With no redistributable callback the flow handles the medium's file by itself. The file is a
// shell script that would create the marker if it were ever run.
TEST_F(SetupFlowTest, WindowsRedistributablesAreSkippedAndSaidSo) {
    // On the medium, but a Windows installer: never run, and the pages say so.
    const fs::path marker = tree / "ran";
    installer::test::WriteText(options.settings.medium / "wmfdist.exe", "#!/bin/sh\ntouch '" + marker.string() + "'\n", true);
    options.redistributable = nullptr;
    QString finishNote, captureNote;
    SetupFlow flow(options);
    test::FlowScript script(flow, {{"splashPage", Answer::Wait},
                                   {"installTypePage", Answer::Next},
                                   {"welcomePage", Answer::Next},
                                   {"driverPage", Answer::Next, "skipDriver"},
                                   {"directoryPage", Answer::Next},
                                   {"videoStandardPage", Answer::Next},
                                   {"displayModePage", Answer::Next},
                                   {"copyProgressPage", Answer::Wait},
                                   {"finishPage", Answer::Finish},
                                   {"packetCapturePage", Answer::Next}});
    // Only the finish and packet-capture pages carry a "skipped" label in this run. The ternary
    // sends any page other than finishPage to captureNote.
    QObject::connect(&flow, &SetupFlow::pageShown, [&](SetupPage* page) {
        auto* note = page->findChild<QLabel*>("skipped");
        if (note == nullptr) return;
        (page->objectName() == "finishPage" ? finishNote : captureNote) = note->text();
    });
    flow.Start();
    ASSERT_TRUE(test::WaitForEnd(flow));
    EXPECT_EQ(flow.exitCode(), 0);
    EXPECT_EQ(finishNote.toStdString(), "wmfdist.exe：Windows安装程序，本系统不运行，已跳过");
    EXPECT_EQ(captureNote.toStdString(), "WinPcap_4_1_1.exe：不在安装介质上，未安装");
    // Gives a process started in the background time to create the marker before the test checks
    // that it is absent.
    QTest::qWait(200);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(flow.report().ok());  // a skipped redistributable is no failure
}

// The medium's folder name holds a blank and a quote, so any fault in quoting the argument would
// change the logged path.
TEST_F(SetupFlowTest, HelpFileIsOpenedWithTheDesktopsOpenerInTheProgramFolder) {
    // An opener that notes its arguments and its folder; the help file's name holds a blank and a quote.
    options.settings.medium = tree / "medium 'x'";
    installer::test::WriteText(options.settings.medium / "help.chm", "help");
    options.helpOpener = tree / "bin/xdg-open";
    // The opener writes its working directory and then each argument on its own line into a
    // temporary file, then renames it, so the log appears complete or not at all.
    installer::test::WriteText(options.helpOpener, "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > \"$0.log.tmp\" && mv \"$0.log.tmp\" \"$0.log\"\n",
                               true);
    options.openHelp = nullptr;
    SetupFlow flow(options);
    test::FlowScript script(flow, {{"splashPage", Answer::Wait}, {"installTypePage", Answer::CancelConfirmed}});
    flow.Start();
    ASSERT_TRUE(test::WaitForEnd(flow));
    const fs::path log = options.helpOpener.string() + ".log";
    // Polls up to 300 times 10 ms (3 s), because the opener runs outside the event loop and may
    // finish after the flow has ended.
    for (int i = 0; i < 300 && !fs::exists(log); ++i) QTest::qWait(10);
    EXPECT_EQ(installer::test::ReadText(log),
              options.programFolder.string() + "\n" + (options.settings.medium / "help.chm").string() + "\n");
}

// Each run stops with a cancel on the directory page. The slot copies whatever of the three
// widgets each shown page has, so later pages overwrite earlier values.
TEST_F(SetupFlowTest, PagesShowTheirTextsForTheMode) {
    struct Seen {
        QString welcome, mediaFolder, programFolder;
        bool recorderInstalled = false, clientInstalled = false;
    };
    auto runAndLook = [&](bool client) {
        // The slot captures seen by reference. Its connection is removed when the flow, its
        // sender, is destroyed at the end of the lambda.
        Seen seen;
        SetupFlow flow(options);
        std::vector<ScriptStep> steps = {{"splashPage", Answer::Wait},
                                         {"installTypePage", Answer::Next, client ? "networkClient" : nullptr},
                                         {"welcomePage", Answer::Next}};
        // Only the recorder flow shows the driver page, so its answer is added only then.
        if (!client) steps.push_back({"driverPage", Answer::Next, "skipDriver"});
        steps.push_back({"directoryPage", Answer::CancelConfirmed});
        test::FlowScript script(flow, steps);
        QObject::connect(&flow, &SetupFlow::pageShown, [&](SetupPage* page) {
            if (auto* w = page->findChild<QLabel*>("welcomeText")) seen.welcome = w->text();
            if (auto* m = page->findChild<QLineEdit*>("mediaFolder")) seen.mediaFolder = m->text();
            if (auto* p = page->findChild<QLineEdit*>("programFolder")) seen.programFolder = p->text();
        });
        flow.Start();
        EXPECT_TRUE(test::WaitForEnd(flow));
        return seen;
    };
    const Seen recorder = runAndLook(false);
    EXPECT_TRUE(recorder.welcome.startsWith("欢迎使用硬盘录像系统安装程序"));
    // Both flows show the same two folders; D: is the largest drive.
    EXPECT_EQ(recorder.programFolder, "C:\\DVR");
    EXPECT_EQ(recorder.mediaFolder, "D:\\DVR_Media");
    const Seen client = runAndLook(true);
    EXPECT_TRUE(client.welcome.startsWith("欢迎使用网络监控制客户端安装程序"));
    EXPECT_EQ(client.mediaFolder, "D:\\DVR_Media");

    // Without any drive the media folder is named alone.
    options.driveSize = [](char) -> std::optional<std::uint64_t> { return std::nullopt; };
    // When every drive returns nullopt, no drive can be chosen, and the folder is given without a
    // drive prefix.
    EXPECT_EQ(runAndLook(true).mediaFolder, "DVR_Media");
}

}  // namespace
}  // namespace dvr::setup
