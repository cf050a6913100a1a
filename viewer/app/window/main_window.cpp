#include "viewer/app/window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/paths.h"
#include "viewer/app/panes/call_queue.h"
#include "viewer/app/sites/camera_tree_items.h"
#include "viewer/app/sites/control_event_bridge.h"
#include "viewer/app/sites/connect_dialog.h"
#include "viewer/app/playback/local_playback.h"
#include "viewer/app/window/main_dialog.h"
#include "viewer/app/sites/operator_login_dialog.h"
#include "viewer/app/control/placement.h"
#include "viewer/app/control/ptz_panel.h"
#include "viewer/app/playback/remote_players.h"
#include "viewer/app/settings/settings_dialog.h"
#include "viewer/app/playback/still_commands.h"
#include "viewer/app/settings/viewer_bitmaps.h"
#include "viewer/app/settings/viewer_strings.h"

namespace dvr::viewer {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(const char* s) { return QString::fromUtf8(s); }

bool IsSite(const QTreeWidgetItem* item) { return item && item->data(0, kItemIsSiteRole).toBool(); }

// An item shows its state with an image, not with its text colour.
void SetStateImage(QTreeWidgetItem* item, int bitmap) {
  item->setIcon(0, QIcon(ViewerBitmap(bitmap, QSize(13, 16))));
  item->setData(0, kItemStateImageRole, bitmap);
}

// The layout buttons in the order of their pane counts 4, 9, 16, 25, 36.
constexpr int kLayoutButtons[] = {kCmdLayout4, kCmdLayout9, kCmdLayout16, kCmdLayout25, kCmdLayout36};
uint32_t ItemData(const QTreeWidgetItem* item) { return item ? item->data(0, kItemDataRole).toUInt() : 0; }

// The full-screen window: the video area moves into it and Escape brings it back.
class FullScreenWindow final : public QWidget {
 public:
  explicit FullScreenWindow(std::function<void()> leave) : leave_(std::move(leave)) {
    setObjectName("fullScreenWindow");
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape && leave_) leave_();
  }

 private:
  std::function<void()> leave_;
};

}  // namespace

MainWindow::MainWindow(ViewerSettings& settings, MainWindowOptions options, QWidget* parent)
    : QWidget(parent), settings_(settings), options_(std::move(options)), book_(settings_, nullptr) {
  setObjectName("mainWindow");
  setWindowTitle("Telvista");
  notify_ = options_.notify;
  dialogs_ = QtFileDialogs();
  std::string why;
  credentials_ = CredentialStore::Open(settings_.Path().parent_path(), &why);
  if (!credentials_) Notify("Warning", Q("Stored passwords cannot be read: " + why));
  book_.SetCredentialStore(Credentials());

  // Recorders accept only logins that carry the client id they were set up with.
  options_.control.clientId = ClientIdSetting(settings_.Ini());
  // What the panes showed and the recorders' records, as the settings keep them.
  const StartupSettings startup = options_.startup ? *options_.startup : settings_.LoadStartupSettings();
  for (int i = 0; i < kMaxPanes; ++i) {
    paneSources_[static_cast<size_t>(i)] = startup.paneSources[static_cast<size_t>(i)];
    const DeviceRecordSetting& d = startup.deviceRecords[static_cast<size_t>(i)];
    DeviceRecord record;
    record.host = d.host;
    record.rows = d.device;
    record.cols = d.switchCount;
    devices_.Set(i, record);
  }

  bridge_ = std::make_unique<ControlEventBridge>(
      this, ControlEventHandlers{
                [this](const ConnectionKey& k, const LoginContext& c, const LoginReply& r) {
                  LoginAnswered(k);
                  BuildCameraTree(k, c, r);
                },
                [this](const ConnectionKey& k, const LoginContext&, const LoginReply&) {
                  LoginAnswered(k);
                  Notify("Error", Q(text::kLoginRefused));
                },
                [this](const ConnectionKey& k, const std::string&) {
                  // The recorder closed the connection before it answered the login (unless a new
                  // connection to it has taken the lost one's place meanwhile).
                  const auto now = connections_->FirstWithHost(k.host, k.port);
                  if (now && now->IsAlive()) return;
                  if (loginsPending_.erase({k.host, k.port}) > 0) Notify("Error", Q(text::kConnectFailed));
                },
                [this](const ConnectionKey& k, const PresetNamesReply& r) { emit PresetNamesReceived(k, r); },
                [this](const ConnectionKey& k, const DeviceInfoReply& r) { emit DeviceInfoReceived(k, r); },
                [this](const ConnectionKey& k, const RecordingIndexReply& r) { emit RecordingIndexReceived(k, r); },
                [this](const ConnectionKey& k, const DayMaskReply& r) { emit DayMasksReceived(k, r); }});
  connections_ = std::make_unique<ConnectionTable>(*bridge_, options_.control, options_.reloginSettle);
  calls_ = new CallQueue(this);

  BuildWidgets();
  RegisterCommands();

  // Dialog start: the fast path unless the settings say GDI, then the first layout and the sites.
  settings_.SetDirectDrawSupport(true);
  if (settings_.Display() != "GDI" && !video_->SetDisplayMode(DisplayMode::Direct3D))
    TakeFastPathFallback("OpenGL is not available");
  connect(video_, &VideoArea::FastPathFailed, this, &MainWindow::TakeFastPathFallback);
  SetLayout(4);
  LoadSiteTree();
  dialog_ = std::make_unique<MainDialog>(*this, options_.screenWidth, options_.screenHeight);
  local_ = std::make_unique<LocalPlayback>(*this, *dialog_, options_.screenWidth, options_.screenHeight);
  RemotePlayers::Options remote;
  remote.sound = options_.sound;
  remote.decoders = options_.decoders;
  remote.ended = [this](int pane, int camera) {
    if (dialog_) emit dialog_->PlaybackEnded(pane, camera);
  };
  remotePlayback_ = std::make_unique<RemotePlayers>(*this, *calls_, std::move(remote));
}

MainWindow::~MainWindow() {
  remotePlayback_.reset();
  StopAllLiveChannels();
}

void MainWindow::BuildWidgets() {
  const VideoAreaRect& a = options_.videoArea;
  resize(options_.screenWidth, options_.screenHeight);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0x20, 0x24, 0x2c));
  pal.setColor(QPalette::WindowText, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);

  video_ = new VideoArea(this);
  video_->setGeometry(a.left, a.top, a.width, a.height);
  connect(video_, &VideoArea::PaneClicked, this, [this](int pane) { display_.selected_pane = pane; });
  connect(video_, &VideoArea::PaneDoubleClicked, this, [this](int pane) {
    video_->SetSelectedPane(pane);
    RunCommand(kCmdEnlarge);
  });

  tree_ = new QTreeWidget(this);
  tree_->setObjectName("cameraTree");
  tree_->setHeaderHidden(true);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { OnTreeClicked(item); });
  connect(tree_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { OnTreeDoubleClicked(item); });
  connect(tree_, &QTreeWidget::customContextMenuRequested, this, &MainWindow::OnTreeContextMenu);

  // The side controls sit where the skin puts them (fixed on 1024 x 768, in thousandths of the
  // screen elsewhere).
  const int W = options_.screenWidth;
  const int H = options_.screenHeight;
  if (auto at = PlaceControl(kCtlTree, W, H)) tree_->setGeometry(at->x, at->y, at->width, at->height);
  // Each button shows its own image; the pressed look is what the command shows while it runs
  // (the connect and settings dialogs, the minimise click, the exit, an enlarged pane).
  struct ButtonDef {
    int id;
    int normal;
    int pressed;
    const char* name;
    const char* tip;  // null: no tooltip
  };
  const ButtonDef defs[] = {
      // A layout button shows its selected image while its layout is in use.
      {kCmdLayout4, 272, 201, "layout4", nullptr},
      {kCmdLayout9, 273, 202, "layout9", nullptr},
      {kCmdLayout16, 274, 198, "layout16", nullptr},
      {kCmdLayout25, 275, 448, "layout25", nullptr},
      {kCmdLayout36, 276, 446, "layout36", nullptr},
      {kCmdFullScreen, 277, 277, "fullScreen", text::kTipFullScreen},
      {kCmdConnect, 264, 265, "connect", text::kTipConnect},
      {kCmdSettings, 395, 396, "settings", text::kTipSettings},
      {kCmdEnlarge, 248, 249, "enlarge", nullptr},
      {kCmdExit, 193, 194, "exit", text::kTipExit},
      {kCmdMinimise, 269, 270, "minimise", text::kTipMinimise},
  };
  for (const ButtonDef& b : defs) {
    const ControlPlacement at = *PlaceControl(b.id, W, H);
    const QSize size(at.width, at.height);
    auto* button = new BitmapButton(ViewerBitmap(b.normal, size), ViewerBitmap(b.pressed, size), this);
    button->setObjectName(b.name);
    if (b.tip) button->setToolTip(Q(b.tip));
    button->setGeometry(at.x, at.y, at.width, at.height);
    const int id = b.id;
    connect(button, &BitmapButton::ReleasedByUser, this, [this, id] { RunCommand(id); });
    buttons_[id] = button;
  }
  // Buttons of later features go in a row under the video area.
  auto* buttons = new QWidget(this);
  buttons->setObjectName("buttonPanel");
  buttons->setGeometry(a.left, a.bottom + 4, a.width / 2, 28);
  buttonRow_ = new QHBoxLayout(buttons);
  buttonRow_->setContentsMargins(0, 0, 0, 0);
}

void MainWindow::RegisterCommands() {
  commands_.Add(kCmdExit, [this] {
    ShowPressed(kCmdExit, true);
    StopAllLiveChannels();
    emit ExitRequested();
  });
  commands_.Add(kCmdMinimise, [this] {
    // The click shows for a moment; a timer brings the normal look back, the window does not wait.
    ShowPressed(kCmdMinimise, true);
    QTimer::singleShot(100, this, [this] { ShowPressed(kCmdMinimise, false); });
    showMinimized();
  });
  commands_.Add(kCmdConnect, [this] {
    ConnectDialog dialog(settings_, Credentials(), book_, [this](const ConnectRequest& r) { return ConnectFromDialog(r); },
                         [this](const QString& t, const QString& m) { Notify(t, m); }, this);
    ShowPressed(kCmdConnect, true);
    dialog.exec();
    ShowPressed(kCmdConnect, false);
  });
  commands_.Add(kCmdSettings, [this] {
    SettingsDialog::Hooks hooks;
    hooks.displayModeChanged = [this](const std::string& mode) { SetDisplayMode(mode); };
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
    commands_.Add(id, [this, count = count] {
      if (display_.enlarged) ToggleEnlarged(0);
      SetLayout(count);
    });
  }
  commands_.Add(kCmdFullScreen, [this] { EnterFullScreen(); });
  commands_.Add(kCmdLeaveFullScreen, [this] { LeaveFullScreen(); });
  commands_.Add(kCmdEnlarge, [this] { ToggleEnlarged(video_->SelectedPane()); });
  commands_.Add(kCmdStreamPlay, [this] { StartLiveCamera(CurrentItem(), false); });
  commands_.Add(kCmdStreamPlayRecord, [this] {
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

BitmapButton* MainWindow::CommandButton(int id) const {
  const auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

void MainWindow::ShowPressed(int id, bool pressed) {
  if (BitmapButton* b = CommandButton(id)) b->SetReleased(!pressed);
}

bool MainWindow::RunCommand(int id) {
  if (!commands_.Has(id)) return false;
  if (commands_.IsGated(id) && !operatorLoggedIn_ && !RequestOperatorLogin()) return false;
  return commands_.Run(id);
}

bool MainWindow::RequestOperatorLogin() {
  bool ok;
  if (loginPrompt_) {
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
  // Over an open dialog (the operator login, Connect, settings) the box belongs to that dialog:
  // it shows above it and holds it until closed, so it can always be read and closed. Otherwise
  // it is never modal: a start-up warning must not stop an unattended display.
  QWidget* dialog = QApplication::activeModalWidget();
  auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok,
                              dialog ? dialog : const_cast<MainWindow*>(this));
  box->setObjectName("messageBox");
  box->setAttribute(Qt::WA_DeleteOnClose);
  if (dialog) {
    box->setWindowModality(Qt::WindowModal);
  } else {
    box->setModal(false);
  }
  box->show();
}

LiveChannel* MainWindow::LiveChannelAt(int pane) const {
  return pane >= 0 && pane < kMaxPanes ? live_[static_cast<size_t>(pane)].get() : nullptr;
}

// ---- sites and the tree ----

QTreeWidgetItem* MainWindow::AddSiteItem(const SiteRecord& site) {
  auto* item = new QTreeWidgetItem(tree_, QStringList{Q(SiteItemText(site.name, site.ip))});
  item->setData(0, kItemDataRole, site.port1);
  item->setData(0, kItemIsSiteRole, true);
  item->setData(0, kItemSiteIdRole, nextSiteId_++);
  SetStateImage(item, kTreeImageSite);
  return item;
}

QTreeWidgetItem* MainWindow::FindSiteItemById(uint32_t id) const {
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree_->topLevelItem(i);
    if (item->data(0, kItemSiteIdRole).toUInt() == id) return item;
  }
  return nullptr;
}

void MainWindow::LoadSiteTree() {
  book_.Load();
  for (const SiteRecord& s : book_.Sites()) AddSiteItem(s);
}

QTreeWidgetItem* MainWindow::CurrentItem() const { return tree_->currentItem(); }

bool MainWindow::ConnectSite(SiteRecord site, QTreeWidgetItem* item, LoginMode mode) {
  const auto ensured = connections_->Ensure(site.ip, static_cast<uint16_t>(site.port1));
  if (ensured.index < 0) return false;
  site.port2 = site.port1 + 1;
  site.port3 = site.port1 + 2;
  auto connection = connections_->At(ensured.index);
  if (!connection) return false;
  LoginContext login;
  login.site = site;
  login.saveSite = false;
  login.treeItem = item ? item->data(0, kItemSiteIdRole).toUInt() : 0;
  login.mode = mode;
  return SendLogin(*connection, login);
}

bool MainWindow::SendLogin(ControlConnection& connection, const LoginContext& login) {
  if (!connection.SendLogin(login)) return false;
  // A recorder that accepts the connection but never answers would otherwise leave the user with
  // nothing at all: after the time-out the connection counts as failed.
  const std::pair<std::string, uint16_t> key{connection.Host(), connection.Port()};
  const uint64_t serial = ++loginSerial_;
  loginsPending_[key] = serial;
  QTimer::singleShot(options_.loginTimeout, this, [this, key, serial] {
    const auto it = loginsPending_.find(key);
    if (it == loginsPending_.end() || it->second != serial) return;
    loginsPending_.erase(it);
    Notify("Error", Q(text::kConnectFailed));
  });
  return true;
}

void MainWindow::LoginAnswered(const ConnectionKey& key) { loginsPending_.erase({key.host, key.port}); }

QString MainWindow::ConnectFromDialog(const ConnectRequest& request) {
  SocketStatus status = SocketStatus::Ok;
  const int index = connections_->OpenAny(request.site.ip, static_cast<uint16_t>(request.site.port1), &status);
  auto connection = index >= 0 ? connections_->At(index) : nullptr;
  if (!connection) return Q(text::kConnectFailed);
  LoginContext login;
  login.site = request.site;
  login.saveSite = request.saveSite;
  login.mode = LoginMode::ConnectDialog;
  if (!SendLogin(*connection, login)) return Q(text::kConnectFailed);
  // The device information is asked for a moment after the login; a timer keeps that order
  // without holding the window.
  std::weak_ptr<ControlConnection> weak = connection;
  QTimer::singleShot(100, this, [weak] {
    if (auto c = weak.lock()) c->RequestDeviceInfo();
  });
  return {};
}

bool MainWindow::ConnectDefaultSite() {
  const std::string host = settings_.DefaultHost();
  const int port = settings_.DefaultPort();
  if (host.empty()) return false;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree_->topLevelItem(i);
    const std::string text = item->text(0).toStdString();
    if (SiteItemHost(text) != host || static_cast<int>(ItemData(item)) != port) continue;
    const SiteRecord* site = book_.Find(SiteItemName(text));
    if (!site) return false;
    return ConnectSite(*site, item, LoginMode::Tree);
  }
  return false;
}

void MainWindow::BuildCameraTree(const ConnectionKey& key, const LoginContext& login, const LoginReply& reply) {
  // The recorder's cameras are in the tree already when a record of an accepted login to it is
  // kept (a second login from the Connect dialog, a login sent again on a re-created
  // connection): the record is replaced and nothing else changes.
  const DeviceRecord* known = devices_.Find(key.host, key.port);
  const bool built = known && known->address != 0;
  DeviceRecord record;
  record.host = key.host;
  record.address = key.address;
  record.port = key.port;
  record.rows = reply.rows;
  record.cols = reply.cols;
  devices_.Store(record);
  if (login.mode == LoginMode::RecordingSearch) {  // the recording search keeps its own list
    emit SearchLoginAccepted(key, login, reply);
    return;
  }
  if (built) return;

  QTreeWidgetItem* root = nullptr;
  if (login.mode != LoginMode::ConnectDialog && login.treeItem) root = FindSiteItemById(static_cast<uint32_t>(login.treeItem));
  if (!root) root = AddSiteItem(login.site);
  // A login sent again on a re-created connection finds its cameras in place.
  if (root->childCount() > 0) return;

  const auto items = CameraItemsFromLogin(reply);
  for (const CameraItem& c : items) {
    auto* item = new QTreeWidgetItem(root, QStringList{Q(c.text)});
    item->setData(0, kItemDataRole, c.data);
    item->setData(0, kItemIsSiteRole, false);
    SetStateImage(item, kTreeImageIdle);
  }
  root->setExpanded(true);
  if (login.saveSite) SaveSite(login.site);
  emit CameraTreeBuilt(root->text(0), static_cast<int>(items.size()), key.port);
  if (settings_.AutoPlay()) {
    AutoPlayCameras(root, static_cast<int>(items.size()));
    tree_->setCurrentItem(root);
  }
}

void MainWindow::AutoPlayCameras(QTreeWidgetItem* root, int cameras) {
  if (!root) return;
  const int n = AutoPlayPanesPerSide(cameras, grid_.PanesInUse(), grid_.PanesPerSide());
  if (n != grid_.PanesPerSide()) SetLayout(n * n);
  for (int i = 0; i < root->childCount(); ++i) {
    QTreeWidgetItem* camera = root->child(i);
    if (CameraPlaying(ItemData(camera))) continue;
    tree_->setCurrentItem(camera);
    if (!StartLiveCamera(camera, false)) break;
  }
  video_->SetSelectedPane(0);
  display_.selected_pane = 0;
}

void MainWindow::PlayAllCameras(QTreeWidgetItem* site) {
  if (!IsSite(site)) return;
  // The pane the run begins with is taken first (it leaves an enlarged pane, and grows a full
  // layout).
  if (grid_.PanesInUse() < kMaxPanes) {
    const int pane = AllocatePane();
    if (pane >= 0) {
      video_->SetSelectedPane(pane);
      display_.selected_pane = pane;
    }
  }
  PlayNextCamera(site->text(0), 0);
}

void MainWindow::PlayNextCamera(const QString& siteText, int index) {
  // The site is looked up again on every step: it may have been disconnected in the pause.
  QTreeWidgetItem* site = nullptr;
  for (int i = 0; i < tree_->topLevelItemCount() && !site; ++i) {
    if (tree_->topLevelItem(i)->text(0) == siteText) site = tree_->topLevelItem(i);
  }
  if (!site) return;
  for (; index < site->childCount(); ++index) {
    QTreeWidgetItem* camera = site->child(index);
    tree_->setCurrentItem(camera);
    if (CameraPlaying(ItemData(camera))) continue;
    if (!StartLiveCamera(camera, false)) return;
    QTimer::singleShot(100, this, [this, siteText, next = index + 1] { PlayNextCamera(siteText, next); });
    return;
  }
}

bool MainWindow::SaveSite(const SiteRecord& site) {
  if (!book_.Save(site)) {
    Notify("warning", Q(text::kSiteBookFull));
    return false;
  }
  return true;
}

bool MainWindow::DeleteSite(QTreeWidgetItem* siteItem, std::function<bool(const QString&)> confirm) {
  if (!IsSite(siteItem)) return false;
  const QString question = Q(text::kDeleteSitePrompt) + siteItem->text(0);
  const bool yes = confirm ? confirm(question)
                           : QMessageBox::warning(this, "Warning!", question, QMessageBox::Yes | QMessageBox::No) ==
                                 QMessageBox::Yes;
  if (!yes) return false;
  if (siteItem->childCount() > 0) {
    Notify("warming", Q(text::kDeleteConnectedSite));
    return false;
  }
  const std::string name = SiteItemName(siteItem->text(0).toStdString());
  delete siteItem;
  const int index = book_.FindByName(name);
  return index >= 0 && book_.Delete(index);
}

void MainWindow::SetDefaultSite(QTreeWidgetItem* siteItem) {
  if (!IsSite(siteItem)) return;
  const std::string host = SiteItemHost(siteItem->text(0).toStdString());
  const int port = static_cast<int>(ItemData(siteItem));
  if (settings_.DefaultHost() == host && settings_.DefaultPort() == port) {
    settings_.SetDefaultSite("", 0);
  } else {
    settings_.SetDefaultSite(host, port);
  }
}

void MainWindow::OnTreeClicked(QTreeWidgetItem* item) {
  if (!item || IsSite(item)) return;
  // Playing from the tree is a user's action: it needs the operator login too.
  if (!operatorLoggedIn_ && !RequestOperatorLogin()) return;
  if (CameraPlaying(ItemData(item))) {
    StopLiveCamera(item);
  } else {
    StartLiveCamera(item, false);
  }
}

void MainWindow::OnTreeDoubleClicked(QTreeWidgetItem* item) {
  if (!IsSite(item)) return;
  if (!operatorLoggedIn_ && !RequestOperatorLogin()) return;
  const SiteRecord* site = book_.Find(SiteItemName(item->text(0).toStdString()));
  if (!site) return;
  if (!ConnectSite(*site, item, LoginMode::Tree)) Notify("Error", Q(text::kConnectFailed));
}

void MainWindow::OnTreeContextMenu(const QPoint& pos) {
  QTreeWidgetItem* item = tree_->itemAt(pos);
  if (!item) return;
  tree_->setCurrentItem(item);
  dialog_->ShowTreeMenu(item, tree_->viewport()->mapToGlobal(pos));
}

// ---- panes and live channels ----

QTreeWidgetItem* MainWindow::CameraItemForPane(int pane) const {
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* site = tree_->topLevelItem(i);
    for (int j = 0; j < site->childCount(); ++j) {
      const uint32_t data = ItemData(site->child(j));
      if (CameraPlaying(data) && CameraPane(data) == pane) return site->child(j);
    }
  }
  return nullptr;
}

int MainWindow::AllocatePane() {
  if (display_.enlarged) ToggleEnlarged(0);
  const PaneGrid::Allocation a = grid_.AllocatePane();
  if (a.grew) SetLayout(a.panesPerSide * a.panesPerSide);
  return a.pane;
}

bool MainWindow::StartLiveCamera(QTreeWidgetItem* camera, bool record) {
  if (!camera || IsSite(camera) || CameraPlaying(ItemData(camera))) return false;
  if (grid_.PanesInUse() >= kMaxPanes) {
    Notify("Warning", Q(text::kNoFreePane));
    return false;
  }
  const int pane = AllocatePane();
  if (pane < 0) return false;
  video_->SetSelectedPane(pane);
  display_.selected_pane = pane;

  QTreeWidgetItem* site = camera->parent();
  const std::string host = SiteItemHost(site->text(0).toStdString());
  const int controlPort = static_cast<int>(ItemData(site));
  const int channel = CameraChannel(ItemData(camera));

  LiveChannelSetup setup;
  setup.pane = pane;
  setup.host = host;
  setup.stream_port = static_cast<uint16_t>(controlPort + 1);
  setup.channel = channel;
  setup.display_name = CameraDisplayName(camera->text(0).toStdString());
  setup.record = record;
  setup.record_disk = settings_.RecordDisk();
  setup.sink = &video_->Slots();
  setup.display = &display_;
  setup.sound = options_.sound;
  setup.decoders = options_.decoders;
  setup.head_timeout_ms = static_cast<int>(options_.streamHeadTimeout.count());
  ConnectionTable* table = connections_.get();
  setup.send_stream_switch = [table, host, controlPort](uint32_t streamId, bool toMain) {
    const auto connections = table->ForUse(host, static_cast<uint16_t>(controlPort));
    return !connections.empty() && connections.front()->SendStreamSwitch(streamId, toMain);
  };
  // The channel's threads reach the window through its call queue only.
  CallQueue* calls = calls_;
  // The channel connects on its own thread; when that first connection fails the pane is freed.
  const uint64_t generation = ++paneGeneration_[static_cast<size_t>(pane)];
  setup.open_failed = [this, calls, generation](int p) {
    calls->Post([this, p, generation] { OnChannelOpenFailed(p, generation); });
  };
  // A snapshot asked for on a live pane is written by the channel's decode thread.
  setup.snapshot = [this, calls, folder = LiveSnapshotFolder()](int p, const uint8_t* yuy2, int w, int h) {
    const std::string why = SaveFrameSnapshot(yuy2, w, h, folder);
    if (!why.empty()) calls->Post([this, p, why] { Notify("Warning", Q("channel " + std::to_string(p + 1) + ": " + why)); });
  };
  setup.report = [this, calls](int p, const std::string& message) {
    calls->Post([this, p, message] { Notify("Warning", Q("channel " + std::to_string(p + 1) + ": " + message)); });
  };

  live_[static_cast<size_t>(pane)].reset();
  auto channelObject = std::make_unique<LiveChannel>(std::move(setup));
  if (!channelObject->Open()) {
    channelObject->Stop();
    grid_.SetKind(pane, PaneKind::Free);
    return false;
  }
  live_[static_cast<size_t>(pane)] = std::move(channelObject);
  grid_.SetKind(pane, PaneKind::Live);
  paneSources_[static_cast<size_t>(pane)] = PaneSource{host, channel, controlPort};
  camera->setData(0, kItemDataRole, PackCameraData(channel, pane, true));
  SetStateImage(camera, record ? kTreeImageRecording : kTreeImagePlaying);
  return true;
}

void MainWindow::OnChannelOpenFailed(int pane, uint64_t generation) {
  if (pane < 0 || pane >= kMaxPanes || paneGeneration_[static_cast<size_t>(pane)] != generation) return;
  if (QTreeWidgetItem* camera = CameraItemForPane(pane)) {
    StopLiveCamera(camera);
  } else {
    StopLiveChannel(pane);
  }
}

void MainWindow::StopLiveChannel(int pane) {
  if (pane < 0 || pane >= kMaxPanes || !live_[static_cast<size_t>(pane)]) return;
  live_[static_cast<size_t>(pane)]->Stop();
  live_[static_cast<size_t>(pane)].reset();
  grid_.SetKind(pane, PaneKind::Free);
  paneSources_[static_cast<size_t>(pane)] = PaneSource{};
  video_->ClearPane(pane);
}

void MainWindow::StopLiveCamera(QTreeWidgetItem* camera) {
  if (!camera || IsSite(camera) || !CameraPlaying(ItemData(camera))) return;
  const int pane = CameraPane(ItemData(camera));
  if (display_.enlarged) ToggleEnlarged(0);
  StopLiveChannel(pane);
  camera->setData(0, kItemDataRole, PackCameraData(CameraChannel(ItemData(camera)), 0, false));
  SetStateImage(camera, kTreeImageIdle);
}

void MainWindow::StopAllLiveChannels() {
  for (int k = 0; k < kMaxPanes; ++k) {
    if (!live_[static_cast<size_t>(k)]) continue;
    if (QTreeWidgetItem* camera = CameraItemForPane(k)) {
      camera->setData(0, kItemDataRole, PackCameraData(CameraChannel(ItemData(camera)), 0, false));
      SetStateImage(camera, kTreeImageIdle);
    }
    StopLiveChannel(k);
  }
}

int MainWindow::SetLayout(int paneCount) {
  if (!IsLayoutPaneCount(paneCount)) return 0;
  int n = 2;
  while (n * n < paneCount) ++n;
  if (n == grid_.PanesPerSide() && video_->PanesPerSide() == n && layoutApplied_) return 0;
  layoutApplied_ = true;
  const int oldCount = grid_.PaneCount();
  grid_.SetPanesPerSide(n);
  video_->SetPanesPerSide(n);
  for (int k = 0; k < 5; ++k) ShowPressed(kLayoutButtons[k], k + 2 == n);
  if (display_.audio_pane.load() >= paneCount && oldCount > paneCount) display_.audio_pane = -1;
  return 1;
}

void MainWindow::SwitchPaneStream(int pane, bool toMain) {
  if (LiveChannel* c = LiveChannelAt(pane)) c->SwitchStream(toMain);
}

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
  for (auto& channel : live_)
    if (channel) channel->SwitchStream(false, false);
  auto* window = new FullScreenWindow([this] { LeaveFullScreen(); });
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->layout()->addWidget(video_);
  window->setGeometry(0, 0, options_.screenWidth, options_.screenHeight);
  window->show();
  window->setFocus();
  fullScreenWindow_ = window;
  fullScreen_ = true;
}

void MainWindow::LeaveFullScreen() {
  if (!fullScreen_) return;
  video_->setParent(this);
  const VideoAreaRect& a = options_.videoArea;
  video_->setGeometry(a.left, a.top, a.width, a.height);
  video_->show();
  fullScreenWindow_->hide();
  fullScreenWindow_->deleteLater();
  fullScreenWindow_ = nullptr;
  fullScreen_ = false;
}

int MainWindow::SetDisplayMode(const std::string& mode) {
  if (display_.enlarged) ToggleEnlarged(0);
  if (mode != "DIRECTDRAW") {
    video_->SetDisplayMode(DisplayMode::Gdi);
    return 1;
  }
  if (!video_->SetDisplayMode(DisplayMode::Direct3D)) {
    TakeFastPathFallback("OpenGL is not available");
    return 0;
  }
  return 1;
}

void MainWindow::TakeFastPathFallback(const QString& why) {
  settings_.SetDisplay("GDI");
  settings_.SetDirectDrawSupport(false);
  std::fprintf(stderr, "Telvista: the OpenGL display path does not start (%s); drawing with QPainter\n",
               why.toUtf8().constData());
  Notify("Warning", Q(text::kDisplayUnsupported));
}

void MainWindow::paintEvent(QPaintEvent*) {
  if (skin_.empty()) {
    for (const SkinPiece& piece : SkinPieces(options_.screenWidth, options_.screenHeight)) {
      skin_.emplace_back(piece, ViewerBitmap(piece.bitmap, QSize(piece.width, piece.height)));
    }
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (const auto& [piece, picture] : skin_) {
    if (piece.stretched) {
      painter.drawPixmap(QRect(piece.x, piece.y, piece.width, piece.height), picture);
    } else {
      painter.drawPixmap(piece.x, piece.y, picture);
    }
  }
}

PaneStillSource* MainWindow::StillSourceOf(int pane) const {
  if (grid_.Kind(pane) == PaneKind::Remote) {
    auto* remote = dynamic_cast<RemotePlayers*>(remotePlayback_.get());
    return remote ? remote->StillSourceOfPane(pane) : nullptr;
  }
  return local_ ? local_->PaneAt(pane) : nullptr;
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (local_) local_->StopAll();
  StopAllLiveChannels();
  emit ExitRequested();
  e->accept();
}

}  // namespace dvr::viewer
