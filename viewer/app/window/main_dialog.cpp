/*
 * Connects the main window's pane, PTZ, sound, CIF and site-tree controls to the command table and
 * shows their menus. The constructor builds the PTZ controller and panel, the extra bitmap buttons
 * and decorations, registers the command handlers, and connects video-area signals and recorder
 * replies. Handlers then act through the host's callbacks and pointers. Pane commands act on
 * contextPane_, which PaneMenuFor sets when a pane menu is built, while PTZ buttons use the
 * selected or last clicked pane. Preset names and device outputs arrive asynchronously and are
 * cached per recorder until its site is disconnected.
 */
#include "viewer/app/window/main_dialog.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QWindow>

#include "viewer/app/control/layout_commands.h"
#include "viewer/app/control/placement.h"
#include "viewer/app/control/ptz_panel.h"
#include "viewer/app/panes/video_area.h"
#include "viewer/app/playback/local_playback.h"
#include "viewer/app/playback/remote_players.h"
#include "viewer/app/playback/transport_strip.h"
#include "viewer/app/settings/viewer_bitmaps.h"
#include "viewer/app/settings/viewer_strings.h"
#include "viewer/app/sites/camera_tree_items.h"
#include "viewer/app/sites/device_records.h"
#include "viewer/app/sites/recorder_replies.h"
#include "viewer/app/sites/site_tree.h"

namespace dvr::viewer {
namespace {

// Bitmap ids for the two looks of the toggle-C button and for the two hidden decorations.
constexpr int kToggleCClearBitmap = 397;
constexpr int kToggleCSetBitmap = 398;
constexpr int kPrintBitmap = 371;
constexpr int kSnapshotBitmap = 256;

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The window is the QObject parent, so Qt deletes this object along with the window.
MainDialog::MainDialog(MainDialogHost host, int screenWidth, int screenHeight)
    : QObject(host.window), host_(std::move(host)), audio_(host_.display->audio_pane) {
  // The controller gets TargetOf as a callback, so each PTZ command resolves its pane from the
  // pane sources current at that moment.
  ptz_ = std::make_unique<PtzController>(*host_.connections, [this](int pane) { return TargetOf(pane); });
  BuildButtons(screenWidth, screenHeight);
  RegisterCommands();
  // The search is parented to this object, so Qt deletes it along with this object.
  search_ = new RecordingSearch(host_.search, this, screenWidth, screenHeight);
  // The players the time bar makes play the files of the site it searches. The time bar takes
  // the strip's place, so the local transport controls go.
  connect(search_, &RecordingSearch::SearchSiteChosen, this, [this](const SearchSite& site) {
    // Only RemotePlayers learn the site; with any other remote playback the strip still hides.
    if (RemotePlayers* players = RemotePlayersOfWindow()) players->SetSearchSite(site.host, site.controlPort, site.NamesByCamera());
    host_.localPlayers().Strip().Hide();
  });
  // This must follow BuildButtons because it dereferences sound_. It sets the sound button's look
  // from the starting audio pane.
  SyncAudioPanes();

  VideoArea* video = host_.video;
  connect(video, &VideoArea::PaneClicked, this, &MainDialog::OnPaneClicked);
  connect(video, &VideoArea::PaneContextMenu, this, &MainDialog::OnPaneContextMenu);
  // The connection is queued, so the mode change runs from the event loop after the emitting code
  // has returned.
  connect(this, &MainDialog::DisplayModeRequested, this,
          [this](const QString& mode) { host_.setDisplayMode(mode.toStdString()); }, Qt::QueuedConnection);
  connect(this, &MainDialog::PlaybackEnded, this, &MainDialog::OnPlaybackEnded, Qt::QueuedConnection);
  connect(host_.replies, &RecorderReplies::PresetNamesReceived, this,
          [this](const ConnectionKey& key, const PresetNamesReply& reply) { presets_.Store(key.host, key.port, reply); });
  connect(host_.replies, &RecorderReplies::DeviceInfoReceived, this,
          [this](const ConnectionKey& key, const DeviceInfoReply& reply) { outputs_.Store(key.host, key.port, reply); });
  // The outputs of a recorder are asked for once its cameras are in the tree, however it was
  // connected, so the pane menus can list them.
  connect(host_.replies, &RecorderReplies::CameraTreeBuilt, this, [this](const QString& siteText, int, int port) {
    const std::string host = SiteItemHost(siteText.toStdString());
    // The site text is reduced to its host. Device info is asked of the first connection with that
    // host and port, and nothing is asked when there is none.
    if (auto c = host_.connections->FirstWithHost(host, static_cast<uint16_t>(port))) c->RequestDeviceInfo();
  });
  // The filter exists only for the drag strip handled in eventFilter.
  host_.window->installEventFilter(this);
}

MainDialog::~MainDialog() = default;

void MainDialog::BuildButtons(int W, int H) {
  // The panel is given callbacks rather than pane numbers, so it reads the selected and last
  // clicked pane each time it acts.
  panel_ = new PtzPanel(host_.window, W, H, *ptz_, [this] { return SelectedPane(); }, [this] { return lastClickedPane_; });
  // Reparenting moves ownership to this object, so the panel is deleted along with it.
  panel_->setParent(this);

  auto place = [&](int id, int normal, int pressed, const char* name) {
    const ControlPlacement at = *PlaceControl(id, W, H);
    const QSize size(at.width, at.height);
    auto* b = new BitmapButton(ViewerBitmap(normal, size), ViewerBitmap(pressed, size), host_.window);
    b->setObjectName(name);
    b->setGeometry(at.x, at.y, at.width, at.height);
    // Visibility comes from the placement, so a control can have a place and still be hidden on a
    // given screen size.
    b->setVisible(at.visible);
    // A release goes through host_.runCommand and so reaches the same handlers RegisterCommands
    // adds.
    connect(b, &BitmapButton::ReleasedByUser, this, [this, id] { host_.runCommand(id); });
    return b;
  };
  // Button 1093 shows its state with one of two images; the sound button shows on or off.
  toggleC_ = place(kCmdPtzToggleC, kToggleCClearBitmap, kToggleCSetBitmap, "ptzToggleC");
  toggleC_->setToolTip(QString::fromUtf8(text::kTipToggleC));
  sound_ = place(kCmdSound, kSoundOffBitmap, kSoundOnBitmap, "sound");
  // The CIF button shows CIF off until it is switched on.
  cif_ = place(kCmdCif, kCifOffBitmap, kCifOnBitmap, "cif");
  cif_->setToolTip(QStringLiteral("CIF"));

  // The skin's decoration pictures round the PTZ panel (on the 1024-wide screen the skin picture
  // carries them): the pad behind the direction cross, the focus, iris and zoom labels, the plates
  // behind the toggles; they lie under the buttons. 1185 and 1186 repeat the print and snapshot
  // images and stay hidden.
  auto decoration = [&](int id, int bitmap, std::optional<ControlPlacement> at) {
    auto* d = new QLabel(host_.window);
    d->setObjectName(QStringLiteral("decoration%1").arg(id));
    d->setAttribute(Qt::WA_TransparentForMouseEvents);
    // With no placement the label gets a zero rectangle and stays hidden, and its bitmap is loaded
    // with an empty size.
    const ControlPlacement p = at.value_or(ControlPlacement{0, 0, 0, 0, false});
    d->setPixmap(ViewerBitmap(bitmap, at ? QSize(p.width, p.height) : QSize()));
    d->setGeometry(p.x, p.y, p.width, p.height);
    d->setVisible(p.visible);
    // Lowering puts the label beneath the window's other children, the buttons above included.
    d->lower();
  };
  // In this range each control id is also its bitmap id.
  for (int id = kCtlDecoration1179; id <= kCtlDecoration1184; ++id) decoration(id, id, PlaceControl(id, W, H));
  decoration(1185, kPrintBitmap, std::nullopt);
  decoration(1186, kSnapshotBitmap, std::nullopt);
}

std::optional<PtzTarget> MainDialog::TargetOf(int pane) const {
  // What the pane shows (or showed when the viewer last ran, from the settings' [SRC]).
  if (pane < 0 || pane >= kMaxPanes) return std::nullopt;
  const PaneSource& source = (*host_.paneSources)[static_cast<size_t>(pane)];
  // A pane with no host, or with a channel outside 1..65535, has no target because the channel is
  // narrowed to 16 bits. For example, channel 0 or channel 70000 both give nullopt.
  if (source.host.empty() || source.channel < 1 || source.channel > 0xFFFF) return std::nullopt;
  return PtzTarget{source.host, static_cast<uint16_t>(source.channel), static_cast<uint16_t>(source.port)};
}

int MainDialog::SelectedPane() const { return host_.display->selected_pane.load(); }

void MainDialog::SyncAudioPanes() {
  // The audio model is resized to the current pane count first, so a layout change is seen before
  // the audio pane is read.
  audio_.SetPaneCount(host_.grid->PaneCount());
  // The button shows released while no pane plays sound (audio pane -1).
  sound_->SetReleased(audio_.AudioPane() < 0);
}

void MainDialog::RegisterCommands() {
  CommandTable& c = *host_.commands;
  // The layout commands cover 2 to 6 panes per side, i.e. 4, 9, 16, 25 and 36 panes.
  for (int n = 2; n <= 6; ++n) c.Add(LayoutCommandId(n), [this, n] { RunLayout(n); });
  // The enlarge button acts on the last clicked pane and follows the stream setting. Zoom from the
  // pane menu acts on the context pane and always asks for the main stream.
  c.Add(kCmdEnlarge, [this] { Enlarge(lastClickedPane_, true); });
  c.Add(kCmdPaneZoom, [this] { Enlarge(contextPane_, false); });
  c.Add(kCmdPaneStop, [this] { StopContextPane(); });
  c.Add(kCmdSound, [this] {
    SyncAudioPanes();
    // Its bottom at the button's top, 25 pixels in from the button's left edge.
    ShowMenu(audio_.Model(), sound_->mapToGlobal(QPoint(25, 0)), true);
  });
  // Every id from kAudioMuteId up to one before kAudioPaneBase + kMaxPanes gets the same handler,
  // and the audio model decides what each id means.
  for (int id = kAudioMuteId; id < kAudioPaneBase + kMaxPanes; ++id)
    c.Add(id, [this, id] {
      SyncAudioPanes();
      audio_.Run(id);
      sound_->SetReleased(audio_.AudioPane() < 0);
    });
  c.Add(kCmdPtzToggleC, [this] {
    const int pane = SelectedPane();
    ptz_->FlipToggleC(pane);
    // The button shows pressed while toggle C is set for the selected pane.
    toggleC_->SetReleased(!ptz_->Toggles().C(pane));
  });
  for (int o = 0; o < kMenuOutputIds; ++o) {
    c.Add(kCmdPaneOutputBase + o, [this, o] {
      // A pane with no PTZ target toggles nothing.
      if (auto t = TargetOf(contextPane_))
        ToggleOutputForPane(*host_.connections, outputs_, t->host, t->port, contextPane_, o);
    });
    c.Add(kCmdCameraOutputBase + o, [this, o] {
      QTreeWidgetItem* camera = host_.tree->currentItem();
      // Only an item with a parent that is not a site counts as a camera. Its host comes from the
      // parent's text and its port from the parent's item data.
      if (!camera || IsSite(camera) || !camera->parent()) return;
      const std::string host = SiteItemHost(camera->parent()->text(0).toStdString());
      const int port = static_cast<int>(ItemData(camera->parent()));
      ToggleOutputForCamera(*host_.connections, outputs_, host, port, CameraChannel(ItemData(camera)), contextPane_, o);
    });
  }
  // Each preset index is zero-based and is sent for the context pane.
  for (int p = 0; p < kMenuPresetIds; ++p) c.Add(kCmdPresetBase + p, [this, p] { ptz_->GotoPreset(contextPane_, p); });
  c.Add(kCmdPresetTour, [this] { ptz_->PresetTour(contextPane_); });
  c.Add(kCmdSiteStopAll, [this] { StopAllCameras(host_.tree->currentItem()); });
  // File players: play or pause by the kind of player in the pane; "录像" and the CIF button of
  // the remote ones (the CIF button not while a copy is written: a restart would end it).
  c.Add(kCmdPanePlay, [this] {
    // Local panes toggle their local player, and remote panes go through RemotePlayers. Live and
    // free panes ignore the command.
    if (host_.grid->Kind(contextPane_) == PaneKind::Local) {
      host_.localPlayers().TogglePlayPause(contextPane_);
      return;
    }
    if (host_.grid->Kind(contextPane_) != PaneKind::Remote) return;
    if (RemotePlayers* r = RemotePlayersOfWindow()) r->PlayPausePane(contextPane_);
  });
  c.Add(kCmdPaneRecord, [this] {
    if (host_.grid->Kind(contextPane_) != PaneKind::Remote) return;
    if (RemotePlayers* r = RemotePlayersOfWindow()) r->ToggleRecording(contextPane_);
  });
  c.Add(kCmdCif, [this] {
    RemotePlaybackControl* r = host_.remotePlayback();
    // Nothing happens when there is no remote playback.
    if (!r || r->CopiesRunning() > 0) return;
    r->SetCifMode(!r->CifMode());
  });
  c.Add(kCmdSiteDisconnect, [this] { Disconnect(host_.tree->currentItem()); });
}

void MainDialog::RunLayout(int perSide) {
  std::array<bool, kMaxPanes> occupied{};
  // A pane counts as occupied whenever its kind is anything but Free.
  for (int k = 0; k < kMaxPanes; ++k) occupied[static_cast<size_t>(k)] = host_.grid->Kind(k) != PaneKind::Free;
  const LayoutDecision d =
      DecideLayout(perSide, host_.grid->PanesPerSide(), host_.display->enlarged.load(), occupied);
  // Refuse shows the decision's caption and text, Apply changes the layout, and any other kind
  // does nothing.
  if (d.kind == LayoutDecision::Kind::Refuse) {
    host_.notify(Q(d.caption), Q(d.text));
    return;
  }
  if (d.kind != LayoutDecision::Kind::Apply) return;
  // The pane count is perSide squared, e.g. 3 per side gives 9 panes.
  host_.setLayout(perSide * perSide);
  // After a layout change the selection goes back to pane 0 in both the video area and the shared
  // display state. The last click point is set to (1,1), just inside the first pane.
  host_.video->SetSelectedPane(0);
  host_.display->selected_pane = 0;
  lastClickedPane_ = 0;
  lastClickPoint_ = QPoint(1, 1);
  // The pane count has changed, so the audio model is resized again.
  SyncAudioPanes();
}

void MainDialog::Enlarge(int pane, bool followStreamSetting) {
  if (host_.display->enlarged.load()) {
    // While a pane is enlarged, either command restores the grid whatever pane it names.
    host_.toggleEnlarged(0, true);
    return;
  }
  // Out-of-range or free panes are not enlarged, e.g. pane 9 in a 3x3 grid of 9 panes.
  if (pane < 0 || pane >= host_.grid->PaneCount() || host_.grid->Kind(pane) == PaneKind::Free) return;
  // A double click keeps the sub stream when [PLAY] checkcif asks for it; zoom always takes the main one.
  const bool toMain = !(followStreamSetting && host_.settings->CheckCif() == 1);
  host_.toggleEnlarged(pane, toMain);
}

// The cast gives null when there is no remote playback or it is another kind.
RemotePlayers* MainDialog::RemotePlayersOfWindow() const { return dynamic_cast<RemotePlayers*>(host_.remotePlayback()); }

void MainDialog::StopContextPane() {
  const int pane = contextPane_;
  if (host_.grid->Kind(pane) == PaneKind::Remote) {
    if (RemotePlayers* r = RemotePlayersOfWindow()) r->StopPane(pane);
    return;
  }
  if (host_.grid->Kind(pane) == PaneKind::Local) {
    host_.localPlayers().StopLocalPlayer(pane);
    return;
  }
  if (host_.grid->Kind(pane) != PaneKind::Live) return;  // file players stop themselves when they land
  // A live pane is stopped through its tree camera when there is one, so the tree follows the
  // pane. Without one, the channel is stopped directly.
  if (QTreeWidgetItem* camera = CameraItemOfPane(host_.tree, pane)) {
    host_.tree->setCurrentItem(camera);
    host_.stopLiveCamera(camera);
    return;
  }
  host_.stopLiveChannel(pane);
}

void MainDialog::StopAllCameras(QTreeWidgetItem* site) {
  if (!IsSite(site)) return;
  QTreeWidget* tree = host_.tree;
  // Each camera is made the current item as it is stopped, and the site is left current at the
  // end.
  for (int j = 0; j < site->childCount(); ++j) {
    tree->setCurrentItem(site->child(j));
    host_.stopLiveCamera(site->child(j));
  }
  tree->setCurrentItem(site);
}

void MainDialog::Disconnect(QTreeWidgetItem* site) {
  if (!IsSite(site)) return;
  const std::string host = SiteItemHost(site->text(0).toStdString());
  const int port = static_cast<int>(ItemData(site));
  // The order is: cameras stopped, the search told, the connection removed, the cached devices,
  // presets and outputs for this host and port cleared.
  StopAllCameras(site);
  search_->OnSiteDisconnected(host, static_cast<uint16_t>(port));
  const int index = host_.connections->Find(host, static_cast<uint16_t>(port));
  if (index >= 0) host_.connections->Remove(index);
  host_.devices->Clear(host, port);
  presets_.Clear(host, port);
  outputs_.Clear(host, port);
  // The children are detached and deleted; the site item itself stays in the tree.
  qDeleteAll(site->takeChildren());
}

void MainDialog::OnPaneClicked(int pane) {
  // Clicks are ignored while a pane is enlarged, so the last clicked pane keeps pointing into the
  // grid.
  if (host_.display->enlarged.load()) return;
  lastClickedPane_ = pane;
  // The click point is taken from the cursor when the signal is handled and mapped into video-area
  // coordinates.
  lastClickPoint_ = host_.video->mapFromGlobal(QCursor::pos());
  toggleC_->SetReleased(!ptz_->Toggles().C(pane));
  panel_->ShowTogglesFor(pane);
}

MenuModel MainDialog::PaneMenuFor(int pane) {
  // Full screen has its own menu and leaves contextPane_ as it was.
  if (host_.isFullScreen()) return FullScreenMenu();
  // While a pane is enlarged, the menu is for the selected pane whichever pane was clicked.
  contextPane_ = host_.display->enlarged.load() ? SelectedPane() : pane;
  switch (host_.grid->Kind(contextPane_)) {
    case PaneKind::Live: {
      const auto t = TargetOf(contextPane_);
      if (!t) return {};
      // Preset names are looked up by the zero-based channel.
      return LivePaneMenu(contextPane_, outputs_.Find(t->host, t->port), presets_.Names(t->host, t->port, t->channel - 1),
                          true);
    }
    case PaneKind::Remote: {
      const RemotePlayers* r = RemotePlayersOfWindow();
      const RemoteFilePlayer* p = r ? r->PlayerOfPane(contextPane_) : nullptr;
      // With no player in the pane, the menu is built as if it were playing and not recording.
      if (!p) return playerMenu_.ForRemote(PlayerState::Playing, false);
      // Any state other than playing or paused maps to Stopped.
      const PlayerState state = p->State() == RemoteFilePlayer::kPlaying  ? PlayerState::Playing
                                : p->State() == RemoteFilePlayer::kPaused ? PlayerState::Paused
                                                                          : PlayerState::Stopped;
      return playerMenu_.ForRemote(state, p->Recording());
    }
    case PaneKind::Local: {
      MenuModel menu = playerMenu_.ForLocal(host_.localPlayers().MenuState(contextPane_));
      host_.localPlayers().MarkFastFactor(menu);
      return menu;
    }
    case PaneKind::Free: break;
  }
  return {};
}

MenuModel MainDialog::TreeMenuFor(QTreeWidgetItem* item) {
  if (!item) return {};
  if (IsSite(item)) {
    // The site is the default only when both its host and its port match the settings.
    const bool isDefault = host_.settings->DefaultHost() == SiteItemHost(item->text(0).toStdString()) &&
                           host_.settings->DefaultPort() == static_cast<int>(ItemData(item));
    return SiteItemMenu(item->childCount() > 0, isDefault, search_->ShowFilesChecked(), true);
  }
  // An item without a parent is looked up with an empty host and port 0.
  const std::string host = item->parent() ? SiteItemHost(item->parent()->text(0).toStdString()) : std::string();
  const int port = item->parent() ? static_cast<int>(ItemData(item->parent())) : 0;
  return CameraItemMenu(CameraPlaying(ItemData(item)), outputs_.Find(host, port), contextPane_);
}

void MainDialog::ShowTreeMenu(QTreeWidgetItem* item, QPoint globalPos) {
  const MenuModel menu = TreeMenuFor(item);
  if (!menu.empty()) ShowMenu(menu, globalPos);
}

void MainDialog::OnPaneContextMenu(int pane, QPoint globalPos) {
  const MenuModel menu = PaneMenuFor(pane);
  if (!menu.empty()) ShowMenu(menu, globalPos);
}

void MainDialog::ShowMenu(const MenuModel& model, QPoint globalPos, bool above) {
  QMenu menu(host_.window);
  FillQMenu(menu, model, [this](int id) { host_.runCommand(id); });
  // The position is lifted before the presenter check, so a presenter receives the lifted position
  // too.
  if (above) globalPos.ry() -= menu.sizeHint().height();
  // When a presenter is set, it gets the model and position instead of the menu's modal exec.
  if (presenter_) {
    presenter_(model, globalPos);
    return;
  }
  menu.exec(globalPos);
}

void MainDialog::OnPlaybackEnded(int pane, int camera) {
  // An ended playback first leaves the enlarged view.
  if (host_.display->enlarged.load()) host_.toggleEnlarged(0, true);
  // A remote file ended: the camera's next recording follows, else its pane shows it has ended.
  if (host_.grid->Kind(pane) == PaneKind::Remote && !search_->OnRemotePlaybackEnded(pane, camera))
    host_.video->update();
}

bool MainDialog::eventFilter(QObject* watched, QEvent* event) {
  QWidget* window = host_.window;
  // The filter sees only presses on the window itself, not those delivered to its child widgets.
  if (watched == window && event->type() == QEvent::MouseButtonPress) {
    auto* e = static_cast<QMouseEvent*>(event);
    const VideoAreaRect& a = host_.videoArea;
    const QPoint p = e->position().toPoint();
    // The strip above the video area drags the window, which then stays on top.
    if (e->button() == Qt::LeftButton && p.x() < a.right && p.y() < a.top) {
      ++drags_;
      if (QWindow* w = window->windowHandle()) w->startSystemMove();
      // Changing a window flag hides a shown widget in Qt, so the window is shown again. The flag
      // is set only once.
      if (!(window->windowFlags() & Qt::WindowStaysOnTopHint)) {
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        window->show();
      }
      // Returning true consumes the press.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace dvr::viewer
