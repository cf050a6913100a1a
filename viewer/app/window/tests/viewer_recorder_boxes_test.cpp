// The boxes that tell the user about a recorder: over the dialog that is open, one per recorder
// and condition however often it recurs, none for replies that answer no request; and a
// recorder that flaps costs the window thread nothing per reconnect.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <thread>

#include "viewer/app/panes/call_queue.h"
#include "viewer/app/settings/viewer_bitmaps.h"
#include "viewer/app/settings/viewer_strings.h"
#include "viewer/app/sites/connect_dialog.h"
#include "viewer/app/sites/operator_login_dialog.h"
#include "viewer/app/window/tests/recorder_window_fixture.h"

namespace dvr::viewer {
namespace {

// Boxes raised while a dialog is open belong to that dialog: they show over it and can be closed.
TEST_F(RecorderWindowTest, MessageBoxesOverADialogBelongToIt) {
  settings_.SetOperator("boss", HashOperatorPassword("right"));
  MakeWindow(false);
  bool boxOnDialog = false;
  bool boxVisible = false;
  Qt::WindowModality modality = Qt::NonModal;
  QRect dialogAt, okAt, cancelAt;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<OperatorLoginDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialogAt = QRect(dialog->pos(), dialog->size());
    okAt = dialog->findChild<QPushButton*>("ok")->geometry();
    cancelAt = dialog->findChild<QPushButton*>("cancel")->geometry();
    dialog->findChild<QLineEdit*>("user")->setText("boss");
    dialog->findChild<QLineEdit*>("password")->setText("wrong");
    dialog->findChild<QPushButton*>("ok")->click();
    if (auto* box = dialog->findChild<QMessageBox*>()) {
      boxOnDialog = box->parentWidget() == dialog;
      boxVisible = box->isVisible();
      modality = box->windowModality();
      EXPECT_EQ(box->text(), QString::fromUtf8(text::kOperatorLoginWrong));
      box->button(QMessageBox::Ok)->click();
    }
    dialog->reject();
  });
  EXPECT_FALSE(window_->RequestOperatorLogin());
  // The login's skin and place: 322 x 178 at 420/1000 of the 808 x 657 video area's width and
  // half its height, OK and Cancel at (78, 144) and (188, 144).
  EXPECT_EQ(dialogAt, QRect(339, 328, 322, 178));
  EXPECT_EQ(okAt.topLeft(), QPoint(78, 144));
  EXPECT_EQ(cancelAt.topLeft(), QPoint(188, 144));
  for (int id : {454, 455, 456}) EXPECT_TRUE(HasViewerBitmap(id)) << id;
  EXPECT_TRUE(boxOnDialog);
  EXPECT_TRUE(boxVisible);
  EXPECT_EQ(modality, Qt::WindowModal);

  // The Connect dialog's refusal, through the window's own command.
  window_->SetOperatorLoggedIn(true);
  boxOnDialog = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<ConnectDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialog->findChild<QPushButton*>("connect")->click();  // no address: refused
    if (auto* box = dialog->findChild<QMessageBox*>()) {
      boxOnDialog = box->parentWidget() == dialog;
      box->button(QMessageBox::Ok)->click();
    }
    dialog->reject();
  });
  ASSERT_TRUE(window_->RunCommand(kCmdConnect));
  EXPECT_TRUE(boxOnDialog);
  // Without a dialog open the box belongs to the window and holds nothing.
  window_->Notify("Warning", "plain");
  auto* box = window_->findChild<QMessageBox*>("messageBox");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  box->close();
}

// A recorder in trouble on every camera, faster than any real one: a stream that breaks every
// 60 ms, reconnects answered with a head of 0 x 0, records of absurd length. The window keeps one
// box per recorder and condition, naming its panes (none for a stream that merely went down: its
// pane shows it), the repeats go to the status line, and what the channels keep of their attempts
// stays small. Once the user closes the box, the next report of the condition raises one again.
TEST_F(RecorderWindowTest, ARecorderInTroubleRaisesOneBoxPerRecorderAndCondition) {
  struct Case {
    sim::Fault fault;
    int after;
    size_t boxes;
    const char* says;  // in every box
  } cases[] = {
      {sim::Fault::BreakEvery, 60, 0, ""},
      {sim::Fault::BadHead, 2, 1, "picture size 0 x 0"},
      {sim::Fault::AbsurdLength, 1, 1, "is broken"},
  };
  constexpr int kCameras = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::FaultName(c.fault));
    auto& recorder = StartDefaultRecorder(kCameras, sim::Pacing::RealTime, sim::FaultPlan{c.fault, c.after},
                                          "Sim" + std::to_string(int(c.fault)));
    MakeWindow(false);
    ASSERT_TRUE(window_->ConnectDefaultSite());
    ASSERT_TRUE(test::WaitUntil([&] { return window_->Grid().PanesInUse() == kCameras; }, 10000));
    for (int round = 0; round < 2; ++round) {
      // Many reports per camera.
      const int seen = recorder.Connections(sim::SimPort::Stream);
      ASSERT_TRUE(
          test::WaitUntil([&] { return recorder.Connections(sim::SimPort::Stream) >= seen + 5 * kCameras; }, 30000));
      const auto boxes = Boxes();
      EXPECT_EQ(boxes.size(), c.boxes) << round;
      for (QMessageBox* b : boxes) {
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->text().contains(c.says)) << b->text().toStdString();
        EXPECT_TRUE(b->text().startsWith("panes 1, 2, 3, 4: ")) << b->text().toStdString();
      }
      // More of the same: the same boxes stay, no other comes.
      const int later = recorder.Connections(sim::SimPort::Stream);
      ASSERT_TRUE(test::WaitUntil([&] { return recorder.Connections(sim::SimPort::Stream) >= later + 8; }, 30000));
      EXPECT_EQ(Boxes(), boxes);
      EXPECT_TRUE(window_->StatusLine()->text().contains("times")) << window_->StatusLine()->text().toStdString();
      for (int pane = 0; pane < kCameras; ++pane) {
        ASSERT_NE(window_->LiveChannelAt(pane), nullptr);
        EXPECT_LE(window_->LiveChannelAt(pane)->ConnectAttempts().size(), LiveChannel::kAttemptsKept);
      }
      // The user closes them.
      for (QMessageBox* b : boxes)
        if (b) b->close();
    }
    EXPECT_EQ(window_->Grid().Kind(0), PaneKind::Live);  // still trying
    window_.reset();
    recorder.Stop();
  }
}

// A recorder that flaps: every stream connection gets its head and half a record, then closes,
// and the 4 panes reconnect as fast as they retry. Over a fixed number of reconnects the panes
// keep saying the stream is down without a repaint or a wake-up of the video area per reconnect
// (the window thread stays free); the reports still count on the status line. When the streams
// run again the pictures come back, and the next break shows in the panes again. Reports that
// pile up while the window thread is busy wait as one per pane, counted.
TEST_F(RecorderWindowTest, AFlappingRecorderCostsTheVideoAreaNothingPerReconnect) {
  // Window-thread work done for the video area: paints of its picture surface, wake-ups of its
  // call queue.
  struct Counter : QObject {
    QWidget* video = nullptr;
    int paints = 0;
    int wakeUps = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
      const bool ofVideo = o->parent() == video;
      if (ofVideo && e->type() == QEvent::Paint) ++paints;
      if (ofVideo && e->type() == QEvent::MetaCall && qobject_cast<CallQueue*>(o)) ++wakeUps;
      return false;
    }
  };
  constexpr int kCameras = 4;
  auto& recorder =
      StartDefaultRecorder(kCameras, sim::Pacing::RealTime, sim::FaultPlan{sim::Fault::CloseMidRecord, 0});
  MakeWindow(false);
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Grid().PanesInUse() == kCameras; }, 10000));
  const auto& frames = window_->Video()->Display().frames;
  const auto allDown = [&] {
    for (int k = 0; k < kCameras; ++k)
      if (!frames[size_t(k)].down) return false;
    return true;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(test::WaitUntil(allDown, 30000));
    Counter counter;
    counter.video = window_->Video();
    test::App().installEventFilter(&counter);
    const int seen = recorder.Connections(sim::SimPort::Stream);
    constexpr int kReconnects = 200;
    ASSERT_TRUE(test::WaitUntil([&] { return recorder.Connections(sim::SimPort::Stream) >= seen + kReconnects; },
                                60000));
    test::App().removeEventFilter(&counter);
    EXPECT_LE(counter.paints, 1);
    EXPECT_LE(counter.wakeUps, 1);
    EXPECT_TRUE(allDown());
    EXPECT_EQ(frames[0].caption, "Camera 01");
    EXPECT_TRUE(window_->StatusLine()->text().contains("times")) << window_->StatusLine()->text().toStdString();

    // The recorder streams again (each connection for a while): every pane shows pictures; then
    // it flaps once more.
    recorder.SetFault(sim::SimPort::Stream, sim::FaultPlan{sim::Fault::BreakEvery, 1500});
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          for (int k = 0; k < kCameras; ++k)
            if (!window_->Video()->Display().HasPicture(k)) return false;
          return true;
        },
        30000));
    recorder.SetFault(sim::SimPort::Stream, sim::FaultPlan{sim::Fault::CloseMidRecord, 0});
  }

  // The window thread is held while the panes reconnect 100 times, then the recorder goes: what
  // waits for the window is one report per pane (and a repaint request), and the status line
  // counts every stream that ended, each in one report.
  ASSERT_TRUE(test::WaitUntil(allDown, 30000));
  const auto waiting = [&] {
    size_t n = 0;
    for (const CallQueue* q : window_->findChildren<CallQueue*>()) n += q->Waiting();
    return n;
  };
  const int held = recorder.Connections(sim::SimPort::Stream);
  for (int polls = 0; polls < 6000 && recorder.Connections(sim::SimPort::Stream) < held + 100; ++polls)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LE(waiting(), size_t(kCameras) + 1);
  recorder.Stop();
  // A connection the recorder took but sent no head on before it went was no stream.
  const int streams = recorder.Connections(sim::SimPort::Stream);
  const auto count = [&] {
    const QRegularExpressionMatch m = QRegularExpression(R"(\((\d+) times\))").match(window_->StatusLine()->text());
    return m.hasMatch() ? m.captured(1).toInt() : 0;
  };
  EXPECT_TRUE(test::WaitUntil([&] { return count() >= streams - kCameras; }, 10000))
      << count() << " < " << streams << ": " << window_->StatusLine()->text().toStdString();
  EXPECT_LE(count(), streams);
}

// A recorder that accepts the login and then floods replies that answer no request (refused
// logins, day masks, device information): none reaches the user as a box; they are dropped and
// counted on the status line, and the camera tree is built as usual.
TEST_F(RecorderWindowTest, RepliesThatAnswerNoRequestAreDroppedAndCounted) {
  sim::SimulatorOptions o;
  o.cameras = 1;
  o.faults[sim::SimPort::Control] = sim::FaultPlan{sim::Fault::StrayReplies, 3000};
  auto& recorder = StartRecorder(o);
  SaveSite("Sim", recorder.ControlPort(), true);
  settings_.SetAutoPlay(false);
  MakeWindow(false);
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil(
      [&] { return window_->StatusLine()->text().contains("3000 replies that answered no request"); }, 20000))
      << window_->StatusLine()->text().toStdString();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Site(0)->childCount(), 1);
  const auto connection = window_->Connections().FirstWithHost("127.0.0.1", recorder.ControlPort());
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->StrayReplies(), 3000u);
}

// Logins the recorder refuses, one after another: one box for the recorder while it is open,
// the repeats counted on the status line; a box the user closed comes back at the next one.
TEST_F(RecorderWindowTest, RefusedLoginsOfOneRecorderShareOneBox) {
  auto& recorder = StartRecorder({});
  MakeWindow(false);
  ConnectRequest r;
  r.site = SiteRecord{"Wrong", "127.0.0.1", "admin", "wrong", recorder.ControlPort(), 0, 0};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(test::ConnectFromDialogAndWait(*window_, r), "");
  ASSERT_TRUE(test::WaitUntil([&] { return window_->StatusLine()->text().contains("(3 times)"); }, 10000))
      << window_->StatusLine()->text().toStdString();
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->text(), QString::fromUtf8(text::kLoginRefused));
  boxes[0]->close();
  ASSERT_EQ(test::ConnectFromDialogAndWait(*window_, r), "");
  ASSERT_TRUE(test::WaitUntil([&] { return Boxes().size() == 1; }, 10000));
  EXPECT_EQ(recorder.LoginsRefused(), 4);
}

}  // namespace
}  // namespace dvr::viewer
