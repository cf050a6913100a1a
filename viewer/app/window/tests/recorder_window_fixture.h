// The main window against the recorder simulator: the set-up its tests share (a window on a
// temporary config folder, simulated recorders saved as sites, the boxes and reports it raised).
#pragma once

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPointer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/fixtures/recording_fixtures.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "viewer/app/sites/connect_dialog.h"
#include "viewer/app/tests/viewer_test_support.h"
#include "viewer/app/window/tests/dialog_connect.h"
#include "viewer/app/window/main_dialog.h"
#include "viewer/app/window/main_window.h"

namespace dvr::viewer {


class RecorderWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    settings_.SetDisplay("GDI");
  }
  void TearDown() override {
    window_.reset();
    for (auto& r : recorders_) r->Stop();
  }

  std::filesystem::path Live() {
    const auto live = config_.Root() / "live.dvr";
    if (!std::filesystem::exists(live)) {
      EXPECT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind("v2-h264"), live, 12), "");
    }
    return live;
  }

  sim::RecorderSimulator& StartRecorder(sim::SimulatorOptions o, sim::Pacing pacing = sim::Pacing::Fast) {
    o.pacing = pacing;
    recorders_.push_back(std::make_unique<sim::RecorderSimulator>(std::move(o)));
    EXPECT_EQ(recorders_.back()->Start(), SocketStatus::Ok);
    return *recorders_.back();
  }

  // A recorder streaming Live() on `cameras` cameras (with a fault on its stream port when
  // given), saved as the default site.
  sim::RecorderSimulator& StartDefaultRecorder(int cameras, sim::Pacing pacing = sim::Pacing::Fast,
                                               std::optional<sim::FaultPlan> streamFault = std::nullopt,
                                               const std::string& name = "Sim") {
    sim::SimulatorOptions o;
    o.live = Live();
    o.cameras = cameras;
    if (streamFault) o.faults[sim::SimPort::Stream] = *streamFault;
    auto& recorder = StartRecorder(o, pacing);
    SaveSite(name, recorder.ControlPort(), true);
    return recorder;
  }

  // Saves the recorder as a site of the book (the default site when asked).
  void SaveSite(const std::string& name, uint16_t port, bool isDefault) {
    ViewerSettings s;
    auto store = CredentialStore::Open(config_.Config());
    ASSERT_TRUE(store);
    SiteBook book(s, &*store);
    book.Load();
    ASSERT_TRUE(book.Save(SiteRecord{name, "127.0.0.1", "admin", "admin", port, port + 1, port + 2}));
    if (isDefault) s.SetDefaultSite("127.0.0.1", port);
  }

  MainWindow& MakeWindow(bool recordMessages = true) {
    MainWindowOptions o;
    o.videoArea = VideoAreaRect{};
    if (recordMessages)
      o.notify = [this](const QString& title, const QString& message) { messages_.push_back({title, message}); };
    o.reloginSettle = std::chrono::milliseconds(0);
    o.loginTimeout = loginTimeout_;
    o.streamHeadTimeout = headTimeout_;
    o.decoders = decoders_;
    window_ = std::make_unique<MainWindow>(settings_, o);
    window_->show();
    return *window_;
  }

  MainDialog& Dialog() { return *window_->findChild<MainDialog*>(); }

  // Message boxes of the window on screen now (followed: a box the window closes goes null).
  std::vector<QPointer<QMessageBox>> Boxes() const {
    std::vector<QPointer<QMessageBox>> boxes;
    for (QMessageBox* b : window_->findChildren<QMessageBox*>("messageBox"))
      if (b->isVisible()) boxes.push_back(b);
    return boxes;
  }

  int Told(const char* text) const {
    int n = 0;
    for (const auto& m : messages_) n += m.second == QString::fromUtf8(text);
    return n;
  }

  QString ConnectFromDialog(uint16_t port, const char* name = "Dialog") {
    ConnectRequest r;
    r.site = SiteRecord{name, "127.0.0.1", "admin", "admin", port, port + 1, port + 2};
    return test::ConnectFromDialogAndWait(*window_, r);
  }

  QTreeWidgetItem* Site(int i) const { return window_->Tree()->topLevelItem(i); }

  test::TempConfig config_;
  ViewerSettings settings_;
  std::chrono::milliseconds loginTimeout_{10000};
  std::chrono::milliseconds headTimeout_{5000};
  LiveDecoderFactory decoders_;  // empty: the viewer's decoders
  std::vector<std::unique_ptr<sim::RecorderSimulator>> recorders_;
  std::unique_ptr<MainWindow> window_;
  std::vector<std::pair<QString, QString>> messages_;
};

}  // namespace dvr::viewer
