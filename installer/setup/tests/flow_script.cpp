/*
 * Drives a setup flow in tests from a list of scripted answers. Each page the flow shows takes the
 * next step, and a short delay later that step's radio click and button press or key press run on
 * the flow's current page. Confirmation boxes are found by polling the top-level widgets for a
 * visible box with a given object name. Order mismatches and missing boxes are gathered in
 * problems instead of failing at once, so the caller checks them after the run.
 */
#include "installer/setup/tests/flow_script.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace dvr::setup::test {

FlowScript::FlowScript(SetupFlow& flow, std::vector<ScriptStep> steps, std::filesystem::path screenshots,
                       QString prefix)
    : flow_(flow), steps_(std::move(steps)), screenshots_(std::move(screenshots)), prefix_(std::move(prefix)) {
    connect(&flow_, &SetupFlow::pageShown, this, &FlowScript::OnPage);
    // The driver installation's messages are read and closed with OK, as a user does.
    auto* messages = new QTimer(this);
    // Each tick records the text of every visible box named driverMessage and presses its OK
    // button.
    connect(messages, &QTimer::timeout, this, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || box->objectName() != "driverMessage" || !box->isVisible()) continue;
            driverMessages_ << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    messages->start(20);
}

void FlowScript::OnPage(SetupPage* page) {
    shown_ << page->objectName();
    // A page shown after the script has run out is reported and left unanswered.
    if (next_ >= steps_.size()) {
        problems_ << "no answer left for " + page->objectName();
        return;
    }
    // A page shown out of order is reported but still gets this step's answer, so one mismatch
    // does not stall the rest of the run.
    if (page->objectName() != steps_[next_].page)
        problems_ << QStringLiteral("step %1: expected %2, shown %3").arg(next_).arg(steps_[next_].page, page->objectName());
    // Taken now: a page that ends by itself may be gone before the answer's turn.
    const ScriptStep step = steps_[next_++];
    QPointer<SetupPage> guard(page);
    // The 30 ms delay lets the page show before it is grabbed and answered; the guard skips both
    // if the page has been destroyed by then.
    QTimer::singleShot(30, this, [this, guard, step] {
        if (!guard) return;
        if (!screenshots_.empty()) {
            std::filesystem::create_directories(screenshots_);
            guard->grab().save(QString::fromStdString((screenshots_ / (prefix_ + guard->objectName() + ".png").toStdString()).string()));
        }
        Perform(step);
    });
}

void FlowScript::AnswerBox(const char* boxName, bool ok, std::function<void()> after) {
    // The function holds a shared pointer to itself so that the pending retry timers keep it
    // alive. Setting it to null on success or on giving up breaks that cycle and turns any queued
    // retry into a no-op.
    auto attempt = std::make_shared<std::function<void(int)>>();
    *attempt = [this, boxName, ok, after, attempt](int tries) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || box->objectName() != boxName || !box->isVisible()) continue;
            box->button(ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
            if (after) QTimer::singleShot(20, this, after);
            *attempt = nullptr;
            return;
        }
        // With a retry every 10 ms, about 300 tries give the box roughly three seconds to appear
        // before it is reported missing.
        if (tries > 300) {
            problems_ << QStringLiteral("no %1 box").arg(boxName);
            *attempt = nullptr;
            return;
        }
        QTimer::singleShot(10, this, [attempt, tries] {
            if (*attempt) (*attempt)(tries + 1);
        });
    };
    (*attempt)(0);
}

// Runs the following step on a page that stays open, such as after an ignored Enter or a declined
// cancel, without waiting for pageShown.
void FlowScript::PerformNext() {
    if (next_ >= steps_.size()) return;
    Perform(steps_[next_++]);
}

void FlowScript::Perform(const ScriptStep& step) {
    // Acts on whatever page the flow shows now, not the page the step was taken for, and does
    // nothing when no page is shown.
    SetupPage* page = flow_.currentPage();
    if (page == nullptr) return;
    if (step.radio != nullptr) {
        auto* radio = page->findChild<QRadioButton*>(step.radio);
        if (radio == nullptr) problems_ << QStringLiteral("no radio %1").arg(step.radio);
        else radio->click();
    }
    auto click = [page](PageButton id) {
        if (HoverStatic* b = page->button(id)) QTest::mouseClick(b, Qt::LeftButton);
    };
    switch (step.answer) {
        case Answer::Wait: break;
        case Answer::Next: click(kNext); break;
        case Answer::Back: click(kBack); break;
        case Answer::Finish: click(kFinish); break;
        case Answer::Escape: QTest::keyClick(page, Qt::Key_Escape); break;
        case Answer::Enter: QTest::keyClick(page, Qt::Key_Return); break;
        case Answer::EnterIgnored:
            QTest::keyClick(page, Qt::Key_Return);
            // Enter leaves this page open, so the next step runs on the same page 20 ms later.
            QTimer::singleShot(20, this, &FlowScript::PerformNext);
            break;
        case Answer::CancelConfirmed:
            click(kCancel);
            AnswerBox("confirmCancel", true, nullptr);
            break;
        case Answer::CancelThenStay:
            click(kCancel);
            AnswerBox("confirmCancel", false, [this] { PerformNext(); });
            break;
        case Answer::SkipCapture:
            click(kCancel);
            AnswerBox("confirmSkipCapture", true, nullptr);
            break;
    }
}

bool WaitForEnd(SetupFlow& flow, int ms) {
    QElapsedTimer clock;
    clock.start();
    // Keeps processing events until the flow ends, and returns false once the time limit has
    // passed.
    while (!flow.ended()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    // Let the last page go away.
    QCoreApplication::processEvents();
    return true;
}

std::filesystem::path ArtifactFolder() { return std::filesystem::path(DVR_BINARY_DIR) / "test-artifacts" / "setup"; }

}  // namespace dvr::setup::test

namespace dvr::setup::test {

QApplication& App() {
    static int argc = 1;
    static char name[] = "setup-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the platform plugin must outlive every widget, and the process ends anyway.
    static QApplication* app = [] {
        // A platform already set in QT_QPA_PLATFORM is kept; otherwise the offscreen platform lets
        // the widgets run without a display.
        if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return std::make_unique<QApplication>(argc, argv).release();
    }();
    return *app;
}

}  // namespace dvr::setup::test
