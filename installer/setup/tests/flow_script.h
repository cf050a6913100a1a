// Drives the installer's pages the way a user does: for each page shown, in order, one scripted
// answer (a picture button, a radio button and Next, Escape, Enter, or a cancel with its
// confirmation answered). Answers run from timers, so the flow runs in the ordinary event loop.
#pragma once

#include "installer/setup/setup_flow.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <vector>

namespace dvr::setup::test {

enum class Answer {
    Wait,           // the page ends by itself (splash, copy progress)
    Next,
    Back,
    Finish,
    CancelConfirmed,
    CancelThenStay,  // Cancel, then Cancel in the confirmation: the page stays; the next answer is for it too
    Escape,
    Enter,
    EnterIgnored,    // Enter on a page that keeps it: the page stays
    SkipCapture,     // the packet-capture page's Cancel, with OK in its warning
};

struct ScriptStep {
    const char* page;       // the objectName the page must have
    Answer answer;
    const char* radio = nullptr;  // checked before the answer
};

class FlowScript : public QObject {
    Q_OBJECT
public:
    // Grabs of every page shown go to `screenshots` (as <prefix><page>.png) when it is not empty.
    FlowScript(SetupFlow& flow, std::vector<ScriptStep> steps, std::filesystem::path screenshots = {},
               QString prefix = {});

    // The pages shown, in order, and what went wrong with the script.
    const QStringList& shown() const { return shown_; }
    const QStringList& problems() const { return problems_; }
    bool done() const { return next_ >= steps_.size(); }
    // The driver installation's messages, answered with OK.
    const QStringList& driverMessages() const { return driverMessages_; }

private:
    void OnPage(SetupPage* page);
    void Perform(const ScriptStep& step);
    void PerformNext();
    void AnswerBox(const char* boxName, bool ok, std::function<void()> after);

    SetupFlow& flow_;
    std::vector<ScriptStep> steps_;
    size_t next_ = 0;
    std::filesystem::path screenshots_;
    QString prefix_;
    QStringList shown_;
    QStringList problems_;
    QStringList driverMessages_;
};

// Runs the event loop until `flow` has ended or `ms` have passed; false on the time-out.
bool WaitForEnd(SetupFlow& flow, int ms = 20000);

// The folder for the test's pictures, below the build folder.
std::filesystem::path ArtifactFolder();

}  // namespace dvr::setup::test

class QApplication;
namespace dvr::setup::test {
// The one application object of a test program (offscreen unless QT_QPA_PLATFORM says otherwise).
QApplication& App();
}  // namespace dvr::setup::test
