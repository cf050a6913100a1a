/*
 * Builds the frameless main window (skin, video area, camera tree, command buttons and status
 * line), then wires the recorder control connections, live channels, local and remote players and
 * the main dialog to it. Construction order matters: each object gets pointers to the ones made
 * before it, and BuildFeatures runs last because the dialog and the players need the widgets,
 * tables and queue. Commands run through RunCommand, which puts the operator-login gate in front
 * of the CommandTable. A live pane is taken from the PaneGrid, opened through LiveChannels, and
 * recorded both in paneSources_ and in the camera item's packed data; stopping undoes all three.
 * Exit and closeEvent stop playback before they emit ExitRequested.
 */
#include "viewer/app/window/main_window.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QTreeWidget>

#include "viewer/app/panes/call_queue.h"
#include "viewer/app/playback/local_playback.h"
#include "viewer/app/playback/remote_players.h"
#include "viewer/app/playback/still_commands.h"
#include "display/still_writer.h"
#include "viewer/app/settings/bitmap_button.h"
#include "viewer/app/settings/settings_dialog.h"
#include "viewer/app/settings/viewer_strings.h"
#include "viewer/app/sites/camera_tree_items.h"
#include "viewer/app/sites/connect_dialog.h"
#include "viewer/app/sites/control_event_bridge.h"
#include "viewer/app/sites/operator_login_dialog.h"
#include "viewer/app/sites/site_logins.h"
#include "viewer/app/window/recorder_messages.h"
#include "viewer/app/window/command_buttons.h"
#include "viewer/app/window/full_screen_window.h"
#include "viewer/app/window/main_dialog.h"
#include "viewer/app/window/message_box.h"

namespace dvr::viewer {
namespace {

// Two overloads so both std::string and C string literals turn into QString; the literal is read
// as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(const char* s) { return QString::fromUtf8(s); }

// The key RecorderMessages groups reports under, e.g. host "dvr1" and port 5000 give "dvr1:5000".
std::string RecorderName(const std::string& host, int controlPort) { return host + ":" + std::to_string(controlPort); }

// The status line changes at most this often (a flapping recorder reports thousands of times a
// minute; each change repaints the line over the window's skin).
constexpr std::chrono::milliseconds kStatusEvery{250};

// The layout buttons in the order of their pane counts 4, 9, 16, 25, 36.
constexpr int kLayoutButtons[] = {kCmdLayout4, kCmdLayout9, kCmdLayout16, kCmdLayout25, kCmdLayout36};

}  // namespace

// Members are built in dependency order: the credential store, then startup state, the reply
// relay, the control bridge, the call queue, the connection table and the logins, then widgets,
// messages, live channels and commands, and finally the features.
MainWindow::MainWindow(ViewerSettings& settings, MainWindowOptions options, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      options_(std::move(options)),
      skin_(options_.screenWidth, options_.screenHeight, options_.videoArea),
      book_(settings_, nullptr),
      defaultSiteRetry_(options_.defaultSiteRetry) {
  setObjectName("mainWindow");
  setWindowTitle("Telvista");
  // The window fills the screen's free area with its own exit and minimise buttons: a title bar
  // from the window manager would push its bottom rows off the screen.
  setWindowFlag(Qt::FramelessWindowHint);
  // When set, every notice goes to this callback and no message box is raised.
  notify_ = options_.notify;
  dialogs_ = QtFileDialogs();
  std::string why;
  // The store sits in the settings file's directory; if it cannot be opened the window still
  // starts and only warns.
  credentials_ = CredentialStore::Open(settings_.Path().parent_path(), &why);
  if (!credentials_) Notify("Warning", Q("Stored passwords cannot be read: " + why));
  // book_ was built without a store, so it gets one here, after the attempt to open it.
  book_.SetCredentialStore(Credentials());

  // Recorders accept only logins that carry the client id they were set up with.
  options_.control.clientId = ClientIdSetting(settings_.Ini());
  // What the panes showed and the recorders' records, as the settings keep them.
  const StartupSettings startup = options_.startup ? *options_.startup : settings_.LoadStartupSettings();
  // Each of the kMaxPanes slots takes its pane source and its device record; the record's rows and
  // cols come from the setting's device and switchCount fields.
  for (int i = 0; i < kMaxPanes; ++i) {
    paneSources_[static_cast<size_t>(i)] = startup.paneSources[static_cast<size_t>(i)];
    const DeviceRecordSetting& d = startup.deviceRecords[static_cast<size_t>(i)];
    DeviceRecord record;
    record.host = d.host;
    record.rows = d.device;
    record.cols = d.switchCount;
    devices_.Set(i, record);
  }

  // Parented to the window, so Qt deletes it with the window.
  replies_ = new RecorderReplies(this);
  // Replies are only relayed as signals, so those handlers capture this pointer rather than the
  // window.
  RecorderReplies* replies = replies_;
  // The handlers for login accepted, login refused, connection lost and stray replies dereference
  // logins_ and messages_, which are created further down; the bridge must not deliver an event
  // before the constructor has finished.
  bridge_ = std::make_unique<ControlEventBridge>(
      this, ControlEventHandlers{
                [this](const ConnectionKey& k, const LoginContext& c, const LoginReply& r) {
                  logins_->Answered(k);
                  // A successful login clears an earlier refusal report for the same recorder, so
                  // that report is not shown again.
                  messages_->Clear(RecorderName(k.host, k.port), ControlCondition::kLoginRefused);
                  BuildCameraTree(k, c, r);
                },
                [this](const ConnectionKey& k, const LoginContext&, const LoginReply&) {
                  logins_->Answered(k);
                  // Refusals are reported under the recorder's name and condition, which lets
                  // RecorderMessages follow their repeats.
                  messages_->Report(RecorderName(k.host, k.port), ControlCondition::kLoginRefused, "Error",
                                    Q(text::kLoginRefused));
                },
                [this](const ConnectionKey& k, const std::string&) { logins_->ConnectionLost(k); },
                [replies](const ConnectionKey& k, const PresetNamesReply& r) { emit replies->PresetNamesReceived(k, r); },
                [replies](const ConnectionKey& k, const DeviceInfoReply& r) { emit replies->DeviceInfoReceived(k, r); },
                [replies](const ConnectionKey& k, const RecordingIndexReply& r) {
                  emit replies->RecordingIndexReceived(k, r);
                },
                [replies](const ConnectionKey& k, const DayMaskReply& r) { emit replies->DayMasksReceived(k, r); },
                [this](const ConnectionKey& k, uint64_t count) {
                  messages_->StrayReplies(RecorderName(k.host, k.port), count);
                },
                [this](const ConnectionKey& k) { return connections_->Holds(k); }});
  // Must exist before the connection table: its post lambda captures calls_ by value, and a later
  // creation would leave it capturing null.
  calls_ = new CallQueue(this);
  // Connects run off this thread; their results come back through the window's queue.
  connections_ = std::make_unique<ConnectionTable>(
      *bridge_, options_.control, options_.reloginSettle,
      [calls = calls_](std::function<void()> call) { calls->Post(std::move(call)); });
  logins_ = std::make_unique<SiteLogins>(
      *connections_, options_.loginTimeout, [this](const QString& t, const QString& m) { Notify(t, m); }, nullptr);
  // Snapshot files and printouts are written off this thread; what fails comes back here.
  stillWriter_ = std::make_unique<StillWriter>(
      [this](const std::string& why) { calls_->Post([this, why] { Notify("Error", Q(why)); }); },
      [this](const std::string& note) { calls_->Post([this, note] { statusLine_->setText(Q(note)); }); });

  // RecorderMessages needs statusLine_ and LiveChannels needs video_, so the widgets come first.
  BuildWidgets();
  // A recorder's message goes where the window's messages go; a box is followed so that its
  // repeats do not raise another.
  messages_ = std::make_unique<RecorderMessages>(
      [this](const QString& t, const QString& m) -> QWidget* {
        // The returned box lets RecorderMessages follow it; with a notice callback there is no
        // box, so null is returned.
        if (notify_) {
          notify_(t, m);
          return nullptr;
        }
        return ShowMessageBox(this, t, m);
      },
      statusLine_, kStatusEvery);
  live_ = std::make_unique<LiveChannels>(LiveChannels::Seams{
      .sink = &video_->Slots(), .display = &display_, .sound = options_.sound, .decoders = options_.decoders,
      .headTimeout = options_.streamHeadTimeout, .silenceTimeout = options_.streamSilenceTimeout,
      .connections = connections_.get(), .calls = calls_, .stills = stillWriter_.get(),
      .notify = [this](const QString& t, const QString& m) { Notify(t, m); },
      .report = [this](const std::string& recorder, int pane, const ChannelNotice& n, int times) {
        // Forwards a channel notice together with how many times it occurred.
        messages_->Report(recorder, pane, n, times);
      },
      .openFailed = [this](int pane) { OnChannelOpenFailed(pane); }});
  // The window's commands are registered here; the main dialog adds its own to the same table
  // later, in BuildFeatures.
  RegisterCommands();

  // Dialog start: OpenGL unless the settings say otherwise, then the first layout and the sites.
  settings_.SetDirectDrawSupport(true);
  SetDisplayMode(settings_.Display());
  connect(video_, &VideoArea::OpenGlFailed, this, &MainWindow::TakeFastPathFallback);
  // The first call always applies because layoutApplied_ is still false: 4 panes give a 2 x 2
  // grid.
  SetLayout(4);
  LoadSiteTree();
  // Last, because the dialog and players take pointers to everything built above.
  BuildFeatures();
}

// Remote players go first, then live channels are stopped while live_, video_ and the tree still
// exist; the members are destroyed afterwards.
MainWindow::~MainWindow() {
  remotePlayback_.reset();
  StopAllLiveChannels();
}

// The bundle the local players use for snapshots; its lambdas look up the pane's source or live
// channel at the time of the call.
StillHost MainWindow::Stills() {
  return StillHost{.window = this,
                   .dialogs = &dialogs_,
                   .settings = &settings_,
                   .writer = stillWriter_.get(),
                   .stillSourceOf = [this](int pane) { return StillSourceOf(pane); },
                   .liveChannelAt = [this](int pane) { return LiveChannelAt(pane); }};
}

// Order: the main dialog first, then the local players, whose context-pane and end lambdas capture
// the dialog, then the remote players.
void MainWindow::BuildFeatures() {
  const auto notify = [this](const QString& t, const QString& m) { Notify(t, m); };
  const auto runCommand = [this](int id) { RunCommand(id); };
  // Looks up RemotePlayback() when called, so the remote players created at the end of this
  // function are already visible to it.
  const auto remotePlayback = [this] { return RemotePlayback(); };
  const auto liveChannelAt = [this](int pane) { return LiveChannelAt(pane); };
  const int W = options_.screenWidth;
  const int H = options_.screenHeight;

  RecordingSearchHost search{.window = this, .commands = &commands_, .replies = replies_, .tree = tree_,
                             .sites = &book_, .connections = connections_.get(), .logins = logins_.get(),
                             .grid = &grid_, .video = video_, .display = &display_, .paneSources = &paneSources_,
                             .liveChannelAt = liveChannelAt, .remotePlayback = remotePlayback, .notify = notify};
  // localPlayers dereferences local_, which is made after the dialog, so the dialog must not call
  // it from its constructor.
  dialog_ = std::make_unique<MainDialog>(
      MainDialogHost{.window = this, .commands = &commands_, .replies = replies_, .tree = tree_,
                     .connections = connections_.get(), .devices = &devices_, .settings = &settings_,
                     .grid = &grid_, .video = video_, .display = &display_, .paneSources = &paneSources_,
                     .videoArea = options_.videoArea, .runCommand = runCommand, .notify = notify,
                     .setLayout = [this](int paneCount) { SetLayout(paneCount); },
                     .toggleEnlarged = [this](int pane, bool toMain) { ToggleEnlarged(pane, toMain); },
                     .isFullScreen = [this] { return IsFullScreen(); },
                     .setDisplayMode = [this](const std::string& mode) { SetDisplayMode(mode); },
                     .stopLiveCamera = [this](QTreeWidgetItem* camera) { StopLiveCamera(camera); },
                     .stopLiveChannel = [this](int pane) { StopLiveChannel(pane); },
                     .localPlayers = [this]() -> LocalPlayback& { return *local_; },
                     .remotePlayback = remotePlayback,
                     .search = std::move(search)},
      W, H);
  // A raw pointer for lambdas; it is valid as long as dialog_ holds the dialog.
  MainDialog* dialog = dialog_.get();

  local_ = std::make_unique<LocalPlayback>(
      LocalPlaybackHost{.window = this, .commands = &commands_, .grid = &grid_, .video = video_,
                        .display = &display_, .sound = options_.sound, .decoders = options_.decoders,
                        .dialogs = &dialogs_, .runCommand = runCommand,
                        .allocatePane = [this] { return AllocatePane(); },
                        .leaveEnlarged = [this] { ToggleEnlarged(0); },
                        .isFullScreen = [this] { return IsFullScreen(); },
                        .notify = notify,
                        .contextPane = [dialog] { return dialog->ContextPane(); },
                        .playbackEnded = [dialog](int pane) { emit dialog->PlaybackEnded(pane, 0); },
                        .stills = Stills()},
      W, H);
  // The local players' ends come through the main dialog's queued signal, after its own handling.
  LocalPlayback* local = local_.get();
  // The queued connection lets the player's end handling run from the event loop, not inside the
  // call that emitted the signal.
  connect(dialog, &MainDialog::PlaybackEnded, local, [local](int pane, int) { local->OnPlaybackEnded(pane); },
          Qt::QueuedConnection);

  RemotePlayers::Options remote;
  remote.sound = options_.sound;
  remote.decoders = options_.decoders;
  // The end is dropped once dialog_ is empty.
  remote.ended = [this](int pane, int camera) {
    if (dialog_) emit dialog_->PlaybackEnded(pane, camera);
  };
  remotePlayback_ = std::make_unique<RemotePlayers>(
      RemotePlayersHost{.grid = &grid_, .video = video_, .display = &display_, .settings = &settings_,
                        .allocatePane = [this] { return AllocatePane(); },
                        .notify = notify,
                        .showCifMode = [dialog](bool on) { dialog->CifButton()->SetReleased(!on); }},
      *calls_, std::move(remote));
}

void MainWindow::BuildWidgets() {
  const VideoAreaRect& a = options_.videoArea;
  resize(options_.screenWidth, options_.screenHeight);
  QPalette pal = palette();
  // Qt fills the background with this colour before paintEvent draws the skin.
  pal.setColor(QPalette::Window, QColor(0x20, 0x24, 0x2c));
  pal.setColor(QPalette::WindowText, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);

  video_ = new VideoArea(this);
  video_->setGeometry(a.left, a.top, a.width, a.height);
  // A single click only records the selection in the display state; a double click selects the
  // pane and runs Enlarge through the gate.
  connect(video_, &VideoArea::PaneClicked, this, [this](int pane) { display_.selected_pane = pane; });
  connect(video_, &VideoArea::PaneDoubleClicked, this, [this](int pane) {
    video_->SetSelectedPane(pane);
    RunCommand(kCmdEnlarge);
  });

  tree_ = new QTreeWidget(this);
  tree_->setObjectName("cameraTree");
  tree_->setHeaderHidden(true);
  // A right click emits customContextMenuRequested, which goes to OnTreeContextMenu.
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { OnTreeClicked(item); });
  connect(tree_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { OnTreeDoubleClicked(item); });
  connect(tree_, &QTreeWidget::customContextMenuRequested, this, &MainWindow::OnTreeContextMenu);

  // The side controls sit where the skin puts them (fixed on 1024 x 768, in thousandths of the
  // screen elsewhere).
  const int W = options_.screenWidth;
  const int H = options_.screenHeight;
  // Without a placement for the tree it keeps Qt's default geometry.
  if (auto at = PlaceControl(kCtlTree, W, H)) tree_->setGeometry(at->x, at->y, at->width, at->height);
  // Every button's click goes through RunCommand, so gated buttons ask for the operator login.
  buttons_ = MakeCommandButtons(this, W, H, [this](int id) { RunCommand(id); });
  // Buttons of later features go in a row under the video area.
  auto* buttons = new QWidget(this);
  buttons->setObjectName("buttonPanel");
  // A strip 28 pixels high, 4 below the video area, over its left half; e.g. an 800-wide area
  // gives a 400-wide strip, and the status line starts 408 from the area's left with width 392.
  buttons->setGeometry(a.left, a.bottom + 4, a.width / 2, 28);
  buttonRow_ = new QHBoxLayout(buttons);
  buttonRow_->setContentsMargins(0, 0, 0, 0);
  // The live channels' latest report, beside the buttons.
  statusLine_ = new QLabel(this);
  statusLine_->setObjectName("statusLine");
  statusLine_->setGeometry(a.left + a.width / 2 + 8, a.bottom + 4, a.width / 2 - 8, 28);
  // Report text is shown as plain text, never as rich text.
  statusLine_->setTextFormat(Qt::PlainText);
}

void MainWindow::RegisterCommands() {
  commands_.Add(kCmdExit, [this] { Exit(); });
  commands_.Add(kCmdMinimise, [this] {
    // The click shows for a moment; a timer brings the normal look back, the window does not wait.
    ShowPressed(kCmdMinimise, true);
    QTimer::singleShot(100, this, [this] { ShowPressed(kCmdMinimise, false); });
    showMinimized();
  });
  commands_.Add(kCmdConnect, [this] {
    ConnectDialog dialog(settings_, Credentials(), book_,
                         [this](const ConnectRequest& r, std::function<void(const QString&)> done) {
                           ConnectFromDialog(r, std::move(done));
                         },
                         [this](const QString& t, const QString& m) { Notify(t, m); }, this);
    // The button looks pressed for as long as the modal dialog is open.
    ShowPressed(kCmdConnect, true);
    dialog.exec();
    ShowPressed(kCmdConnect, false);
  });
  commands_.Add(kCmdSettings, [this] {
    SettingsDialog::Hooks hooks;
    hooks.displayModeChanged = [this](const std::string& mode) { SetDisplayMode(mode); };
    // Saving new operator credentials ends the current login, so the next gated command asks
    // again.
    hooks.operatorCredentialsSaved = [this] { operatorLoggedIn_ = false; };
    hooks.warn = [this](const QString& t, const QString& m) { Notify(t, m); };
    SettingsDialog dialog(settings_, hooks, this);
    ShowPressed(kCmdSettings, true);
    dialog.exec();
    ShowPressed(kCmdSettings, false);
  });
  const std::pair<int, int> layouts[] = {
      {kCmdLayout4, 4}, {kCmdLayout9, 9}, {kCmdLayout16, 16}, {kCmdLayout25, 25}, {kCmdLayout36, 36}};
  for (auto [id, count] : layouts) {
    // count is copied explicitly because a structured binding cannot be captured by a lambda
    // before C++20.
    commands_.Add(id, [this, count = count] {
      // Leaves the enlarged view first, so the new layout is shown as a grid.
      if (display_.enlarged) ToggleEnlarged(0);
      SetLayout(count);
    });
  }
  commands_.Add(kCmdFullScreen, [this] { EnterFullScreen(); });
  commands_.Add(kCmdLeaveFullScreen, [this] { LeaveFullScreen(); });
  // When a pane is already enlarged, ToggleEnlarged ignores the pane and returns to the grid.
  commands_.Add(kCmdEnlarge, [this] { ToggleEnlarged(video_->SelectedPane()); });
  commands_.Add(kCmdStreamPlay, [this] { StartLiveCamera(CurrentItem(), false); });
  commands_.Add(kCmdStreamPlayRecord, [this] {
    // Recording is refused while the selected pane is in use.
    if (grid_.Kind(video_->SelectedPane()) != PaneKind::Free) {
      Notify("Warning", Q(text::kStopPlayingFirst));
      return;
    }
    StartLiveCamera(CurrentItem(), true);
  });
  commands_.Add(kCmdStreamStop, [this] { StopLiveCamera(CurrentItem()); });
  commands_.Add(kCmdSiteDelete, [this] { DeleteSite(CurrentItem()); });
  commands_.Add(kCmdSitePlayAll, [this] {
    PlayAllCameras(CurrentItem());
  });
  commands_.Add(kCmdSiteDefault, [this] { SetDefaultSite(CurrentItem()); });
}

void MainWindow::Exit() {
  ShowPressed(kCmdExit, true);
  StopAllLiveChannels();
  emit ExitRequested();
}

BitmapButton* MainWindow::CommandButton(int id) const {
  const auto it = buttons_.find(id);
  // Null for a command without a button, so ShowPressed then does nothing.
  return it == buttons_.end() ? nullptr : it->second;
}

void MainWindow::ShowPressed(int id, bool pressed) {
  // Buttons keep a released state, so pressed is passed negated.
  if (BitmapButton* b = CommandButton(id)) b->SetReleased(!pressed);
}

// False for an unknown id or a refused login; once given, the login holds until the operator
// credentials are saved again.
bool MainWindow::RunCommand(int id) {
  if (!commands_.Has(id)) return false;
  if (commands_.IsGated(id) && !operatorLoggedIn_ && !RequestOperatorLogin()) return false;
  return commands_.Run(id);
}

bool MainWindow::RequestOperatorLogin() {
  bool ok;
  if (loginPrompt_) {
    // When set, loginPrompt_ replaces the login dialog.
    ok = loginPrompt_();
  } else {
    // At 420/1000 of the video area's width and half its height.
    const QPoint at(options_.videoArea.width * 420 / 1000, options_.videoArea.height / 2);
    OperatorLoginDialog dialog(settings_, [this](const QString& t, const QString& m) { Notify(t, m); }, this, at);
    ok = dialog.exec() == QDialog::Accepted;
  }
  if (ok) operatorLoggedIn_ = true;
  return ok;
}

void MainWindow::Notify(const QString& title, const QString& message) const {
  if (notify_) {
    notify_(title, message);
    return;
  }
  // Notify is const, but the message box needs a non-const parent.
  ShowMessageBox(const_cast<MainWindow*>(this), title, message);
}

// Null when the pane has no live channel.
LiveChannel* MainWindow::LiveChannelAt(int pane) const { return live_->At(pane); }

// ---- panes and live channels ----

int MainWindow::AllocatePane() {
  // Allocation happens in the grid, so an enlarged pane is left first.
  if (display_.enlarged) ToggleEnlarged(0);
  const PaneGrid::Allocation a = grid_.AllocatePane();
  // When the grid grows, the layout follows with the new square, e.g. 3 per side gives 9 panes.
  if (a.grew) SetLayout(a.panesPerSide * a.panesPerSide);
  return a.pane;
}

bool MainWindow::StartLiveCamera(QTreeWidgetItem* camera, bool record) {
  // Refuses a null item, a site and a camera that is already playing.
  if (!camera || IsSite(camera) || CameraPlaying(ItemData(camera))) return false;
  if (grid_.PanesInUse() >= kMaxPanes) {
    Notify("Warning", Q(text::kNoFreePane));
    return false;
  }
  const int pane = AllocatePane();
  // A negative pane means allocation failed.
  if (pane < 0) return false;
  video_->SetSelectedPane(pane);
  display_.selected_pane = pane;

  // The host comes from the site item's text, the control port from its item data, and the channel
  // from the camera's packed data.
  QTreeWidgetItem* site = camera->parent();
  const std::string host = SiteItemHost(site->text(0).toStdString());
  const int controlPort = static_cast<int>(ItemData(site));
  const int channel = CameraChannel(ItemData(camera));

  if (!live_->Open(pane, host, controlPort, channel, CameraDisplayName(camera->text(0).toStdString()), record,
                   settings_.RecordDisk())) {
    // The pane goes back to Free, so a failed open does not keep a pane busy.
    grid_.SetKind(pane, PaneKind::Free);
    return false;
  }
  grid_.SetKind(pane, PaneKind::Live);
  // Pane source and camera data are written only after a successful open; the camera's data packs
  // channel, pane and the playing flag, which StopLiveCamera and CameraItemOfPane read back.
  paneSources_[static_cast<size_t>(pane)] = PaneSource{host, channel, controlPort};
  camera->setData(0, kItemDataRole, PackCameraData(channel, pane, true));
  SetStateImage(camera, record ? kTreeImageRecording : kTreeImagePlaying);
  return true;
}

void MainWindow::OnChannelOpenFailed(int pane) {
  // When a tree camera shows the pane, stopping through it also resets its data and icon.
  if (QTreeWidgetItem* camera = CameraItemOfPane(tree_, pane)) {
    StopLiveCamera(camera);
  } else {
    StopLiveChannel(pane);
  }
}

void MainWindow::StopLiveChannel(int pane) {
  // False means nothing was open on the pane, so the grid, sources and picture stay as they are.
  if (!live_->Stop(pane)) return;
  grid_.SetKind(pane, PaneKind::Free);
  paneSources_[static_cast<size_t>(pane)] = PaneSource{};
  video_->ClearPane(pane);
}

void MainWindow::StopLiveCamera(QTreeWidgetItem* camera) {
  if (!camera || IsSite(camera) || !CameraPlaying(ItemData(camera))) return;
  // The pane is read back from the camera's packed data.
  const int pane = CameraPane(ItemData(camera));
  // Leaving the enlarged view first brings the grid back before the pane is cleared.
  if (display_.enlarged) ToggleEnlarged(0);
  StopLiveChannel(pane);
  // Resets the packed data to pane 0 and not playing, keeping the channel.
  camera->setData(0, kItemDataRole, PackCameraData(CameraChannel(ItemData(camera)), 0, false));
  SetStateImage(camera, kTreeImageIdle);
}

void MainWindow::StopAllLiveChannels() {
  for (int k = 0; k < kMaxPanes; ++k) {
    // Only panes with a live channel are touched; their tree items are reset before the channel
    // stops.
    if (!live_->At(k)) continue;
    if (QTreeWidgetItem* camera = CameraItemOfPane(tree_, k)) {
      camera->setData(0, kItemDataRole, PackCameraData(CameraChannel(ItemData(camera)), 0, false));
      SetStateImage(camera, kTreeImageIdle);
    }
    StopLiveChannel(k);
  }
}

// Returns 1 when the layout is applied and 0 for an unsupported count or no change.
int MainWindow::SetLayout(int paneCount) {
  if (!IsLayoutPaneCount(paneCount)) return 0;
  int n = 2;
  while (n * n < paneCount) ++n;
  // Skips only when the grid and the video area already have n per side and a layout was applied
  // before.
  if (n == grid_.PanesPerSide() && video_->PanesPerSide() == n && layoutApplied_) return 0;
  layoutApplied_ = true;
  const int oldCount = grid_.PaneCount();
  grid_.SetPanesPerSide(n);
  video_->SetPanesPerSide(n);
  // Button k stands for k + 2 panes per side; only the matching one shows pressed.
  for (int k = 0; k < 5; ++k) ShowPressed(kLayoutButtons[k], k + 2 == n);
  // Sound stops when shrinking drops its pane: e.g. the audio pane 12 while going from 16 to 9
  // panes gives 12 >= 9 and 16 > 9, so it is set to -1.
  if (display_.audio_pane.load() >= paneCount && oldCount > paneCount) display_.audio_pane = -1;
  return 1;
}

void MainWindow::SwitchPaneStream(int pane, bool toMain) {
  if (LiveChannel* c = LiveChannelAt(pane)) c->SwitchStream(toMain);
}

// While enlarged, any call returns to the grid and switches the formerly enlarged pane back to its
// sub stream; otherwise the pane must lie in the current grid.
void MainWindow::ToggleEnlarged(int pane, bool toMain) {
  if (display_.enlarged) {
    const int was = video_->EnlargedPane();
    display_.enlarged = false;
    video_->SetEnlargedPane(-1);
    SwitchPaneStream(was, false);
    ShowPressed(kCmdEnlarge, false);
    return;
  }
  if (pane < 0 || pane >= grid_.PaneCount()) return;
  display_.selected_pane = pane;
  display_.enlarged = true;
  video_->SetSelectedPane(pane);
  video_->SetEnlargedPane(pane);
  ShowPressed(kCmdEnlarge, true);
  SwitchPaneStream(pane, toMain);
}

void MainWindow::EnterFullScreen() {
  if (fullScreen_) return;
  // The grid comes back in full screen: every live channel wants its sub stream again, without a
  // request to the recorder.
  if (display_.enlarged) {
    display_.enlarged = false;
    video_->SetEnlargedPane(-1);
    ShowPressed(kCmdEnlarge, false);
  }
  for (int k = 0; k < kMaxPanes; ++k)
    if (LiveChannel* channel = live_->At(k)) channel->SwitchStream(false, false);
  // The full-screen window calls LeaveFullScreen when it is left; it is not deleted on close,
  // since LeaveFullScreen hides and deletes it.
  auto* window = new FullScreenWindow([this] { LeaveFullScreen(); });
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  // The video area is moved into the full-screen window's layout and comes back in
  // LeaveFullScreen.
  window->layout()->addWidget(video_);
  window->setGeometry(0, 0, options_.screenWidth, options_.screenHeight);
  window->show();
  window->setFocus();
  fullScreenWindow_ = window;
  fullScreen_ = true;
}

void MainWindow::LeaveFullScreen() {
  if (!fullScreen_) return;
  // Reparenting hides a widget in Qt, so the geometry is restored and the area shown again.
  video_->setParent(this);
  const VideoAreaRect& a = options_.videoArea;
  video_->setGeometry(a.left, a.top, a.width, a.height);
  video_->show();
  fullScreenWindow_->hide();
  // Deleted later because LeaveFullScreen can run from the full-screen window's own callback.
  fullScreenWindow_->deleteLater();
  fullScreenWindow_ = nullptr;
  fullScreen_ = false;
}

// Returns 1 when a drawing path is set and 0 after falling back; the enlarged view is left first.
int MainWindow::SetDisplayMode(const std::string& mode) {
  if (display_.enlarged) ToggleEnlarged(0);
  // The settings' words: "DIRECTDRAW" asks for OpenGL, anything else for the painter.
  if (mode != "DIRECTDRAW") {
    video_->SetDisplayMode(DisplayMode::Painter);
    return 1;
  }
  const DrawingChoice choice = video_->UseOpenGlWhereItPays();
  // The fallback is taken only when neither OpenGL nor the software rasteriser is available;
  // otherwise the status line shows the choice's reason.
  if (!choice.openGl && !choice.softwareRasteriser) {
    TakeFastPathFallback("OpenGL is not available");
    return 0;
  }
  statusLine_->setText(QString::fromStdString(choice.why));
  return 1;
}

void MainWindow::TakeFastPathFallback(const QString& why) {
  // The settings are made to remember the painter path and no OpenGL support, and the reason goes
  // to stderr.
  settings_.SetDisplay("GDI");
  settings_.SetDirectDrawSupport(false);
  std::fprintf(stderr, "Telvista: the OpenGL display path does not start (%s); drawing with QPainter\n",
               why.toUtf8().constData());
  Notify("Warning", Q(text::kDisplayUnsupported));
}

void MainWindow::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  // Each widget child gets this window's filter, so eventFilter sees a time bar when it is added.
  if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  const bool shown = event->type() == QEvent::Show;
  // The status line is hidden while a child named "timeBar" is shown and comes back when it is
  // hidden or destroyed; UniqueConnection keeps repeated shows from stacking connections.
  if ((shown || event->type() == QEvent::Hide) && statusLine_ && watched->objectName() == "timeBar") {
    statusLine_->setVisible(!shown);
    if (shown) connect(watched, &QObject::destroyed, statusLine_, &QWidget::show, Qt::UniqueConnection);
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  skin_.Paint(painter);
}

PaneStillSource* MainWindow::StillSourceOf(int pane) const {
  if (grid_.Kind(pane) == PaneKind::Remote) {
    auto* remote = dynamic_cast<RemotePlayers*>(remotePlayback_.get());
    return remote ? remote->StillSourceOfPane(pane) : nullptr;
  }
  return local_ ? local_->PaneAt(pane) : nullptr;
}

void MainWindow::closeEvent(QCloseEvent* e) {
  // Local players stop first, then live channels, before the exit request; the close is always
  // accepted.
  if (local_) local_->StopAll();
  StopAllLiveChannels();
  emit ExitRequested();
  e->accept();
}

}  // namespace dvr::viewer
