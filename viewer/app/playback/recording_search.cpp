/*
 * The site menu's remote-file search runs through these methods. OpenRemoteFilesDialog asks a
 * connected recorder for today's day masks and opens the Date dialog. The chosen day is posted to
 * OnDateChosen, which continues at once on a live connection or starts a search-mode login and
 * waits for OnSearchLogin or a timeout. ContinueSearch replaces the time bar, bumps generation_
 * and asks every camera for its recording index. OnRecordingIndex matches each answer to the
 * oldest pending request for its camera and passes only current-generation blocks to the bar. A
 * self-rearming single-shot timer drives CheckCifMode.
 */
#include "viewer/app/playback/recording_search.h"

#include <QDateTime>
#include <QTimer>
#include <QTreeWidget>

#include "viewer/app/control/command_table.h"
#include "viewer/app/panes/video_area.h"
#include "viewer/app/playback/date_dialog.h"
#include "viewer/app/playback/remote_playback.h"
#include "viewer/app/playback/time_bar.h"
#include "viewer/app/sites/camera_tree_items.h"
#include "viewer/app/sites/recorder_replies.h"
#include "viewer/app/sites/site_book.h"
#include "viewer/app/sites/site_logins.h"
#include "viewer/app/sites/site_tree.h"
#include "viewer/live/live_channel.h"
#include "viewer/protocol/connection_table.h"
#include "viewer/protocol/control_connection.h"

namespace dvr::viewer {
namespace {

// Unanswered index requests kept at most (a recorder that never answers cannot grow the list).
constexpr size_t kMaxPendingIndexes = 4 * kTimeBarSlots;

// The site item's text carries its host, ItemData its control port, and kItemSiteIdRole the id
// that SiteItem later uses to find the item again in the tree.
std::string HostOf(const QTreeWidgetItem* site) { return SiteItemHost(site->text(0).toStdString()); }
uint16_t PortOf(const QTreeWidgetItem* site) { return static_cast<uint16_t>(ItemData(site)); }
uint32_t IdOf(const QTreeWidgetItem* site) { return site->data(0, kItemSiteIdRole).toUInt(); }

// The Date dialog and the day-mask request both start from the UTC date, not the local one.
QDate TodayUtc() { return QDateTime::currentDateTimeUtc().date(); }

}  // namespace

std::vector<std::string> SearchSite::NamesByCamera() const {
  // The vector is as long as the highest camera number, which is the map's last key because
  // std::map keeps its keys sorted. For example, {1:"A", 3:"C"} gives {"A", "", "C"}.
  std::vector<std::string> names(cameraNames.empty() ? 0 : static_cast<size_t>(cameraNames.rbegin()->first));
  for (const auto& [number, name] : cameraNames)
    if (number >= 1) names[static_cast<size_t>(number - 1)] = name;
  return names;
}

RecordingSearch::RecordingSearch(RecordingSearchHost host, QObject* parent, int screenWidth, int screenHeight,
                                 RecordingSearchOptions options)
    : QObject(parent), host_(std::move(host)), screenWidth_(screenWidth), screenHeight_(screenHeight), options_(options) {
  CommandTable& c = *host_.commands;
  c.Add(kCmdSiteRemoteFiles, [this] { OpenRemoteFilesDialog(); });
  c.Add(kCmdSiteShowFiles, [this] { ToggleShowFiles(); });
  connect(host_.replies, &RecorderReplies::DayMasksReceived, this, &RecordingSearch::OnDayMasks);
  connect(host_.replies, &RecorderReplies::RecordingIndexReceived, this, &RecordingSearch::OnRecordingIndex);
  connect(host_.replies, &RecorderReplies::SearchLoginAccepted, this, &RecordingSearch::OnSearchLogin);
  connect(host_.video, &VideoArea::PaneClicked, this, [this](int) { RefreshVisibility(); });
  // The timer is single-shot and is restarted inside its own handler. The first check therefore
  // comes after cifCheckFirst, and each later one after cifCheckEvery.
  cifTimer_ = new QTimer(this);
  cifTimer_->setSingleShot(true);
  connect(cifTimer_, &QTimer::timeout, this, [this] {
    CheckCifMode();
    cifTimer_->start(options_.cifCheckEvery);
  });
  cifTimer_->start(options_.cifCheckFirst);
}

RecordingSearch::~RecordingSearch() {
  // The players belong to the window; at the end of the program they go with it.
  timeBar_.reset();
  delete dialog_.data();
}

void RecordingSearch::SetOptions(RecordingSearchOptions options) {
  options_ = options;
  cifTimer_->start(options_.cifCheckFirst);
}

// An id of 0, or a site removed from the tree meanwhile, gives null, and the callers stop there.
QTreeWidgetItem* RecordingSearch::SiteItem(uint32_t id) const { return id ? FindSiteItem(host_.tree, id) : nullptr; }

void RecordingSearch::OpenRemoteFilesDialog() {
  QTreeWidgetItem* site = host_.tree->currentItem();
  if (!IsSite(site)) return;
  const std::string host = HostOf(site);
  const uint16_t port = PortOf(site);
  const QDate today = TodayUtc();
  // A site with camera children is connected, so today's masks are requested. A childless site
  // that still has a connection is refused. A childless site with no connection gets the dialog
  // without masks and logs in once a day is chosen.
  if (site->childCount() > 0) {
    if (auto c = host_.connections->FirstWithHost(host, port))
      c->RequestDayMasks(CalendarDate{today.year(), today.month(), today.day()});
  } else if (host_.connections->Find(host, port) >= 0) {
    host_.notify("Error", QString::fromUtf8(kAddressConnected));
    return;
  }
  // Only one Date dialog exists at a time. The id, host and port recorded here tell OnDayMasks and
  // the OK handler which site this dialog belongs to.
  delete dialog_.data();
  dialog_ = new DateDialog(host_.window, today);
  dialog_->setAttribute(Qt::WA_DeleteOnClose);
  dialogSiteId_ = IdOf(site);
  dialogHost_ = host;
  dialogPort_ = port;
  connect(dialog_, &DateDialog::DateChosen, this, [this](const QString& dayText) {
    searchSiteId_ = dialogSiteId_;
    // The main window's private message: handled once the dialog has closed.
    const std::string day = dayText.toStdString();
    QMetaObject::invokeMethod(this, [this, day] { OnDateChosen(day); }, Qt::QueuedConnection);
  });
  dialog_->show();
}

void RecordingSearch::OnDayMasks(const ConnectionKey& key, const DayMaskReply& reply) {
  // Masks are taken only while the dialog is open and only from its own recorder.
  if (!dialog_ || key.host != dialogHost_ || key.port != dialogPort_) return;
  dialog_->SetDayMasks(reply.masks);
}

void RecordingSearch::OnDateChosen(const std::string& dayText) {
  QTreeWidgetItem* site = SiteItem(searchSiteId_);
  if (!site) return;
  const auto connection = host_.connections->Lookup(HostOf(site), PortOf(site));
  if (site->childCount() > 0 && connection && connection->IsAlive()) {
    ContinueSearch(site, dayText);
    return;
  }
  // Not connected, or the recorder has gone since: log in for the search, and go on when the
  // recorder answers (the cameras come with the answer when the tree has none).
  const SiteRecord* record = host_.sites->Find(SiteItemName(site->text(0).toStdString()));
  if (!record) return;
  // Every login gets a new serial. The send-failure callback and the timeout both carry it, so a
  // timeout left over from an earlier login, or one firing after OnSearchLogin has cleared the
  // pending login, does nothing.
  const uint64_t serial = ++loginSerial_;
  pendingLogin_ = PendingLogin{IdOf(site), HostOf(site), PortOf(site), dayText, serial};
  host_.logins->Connect(*record, IdOf(site), LoginMode::RecordingSearch, [this, serial](bool sent) {
    if (!sent) SearchLoginFailed(serial);
  });
  QTimer::singleShot(options_.searchLoginTimeout, this, [this, serial] { SearchLoginFailed(serial); });
}

void RecordingSearch::SearchLoginFailed(uint64_t serial) {
  if (!pendingLogin_ || pendingLogin_->serial != serial) return;
  pendingLogin_.reset();
  host_.notify("Error", QString::fromUtf8(kGetRemoteFileFailed));
}

void RecordingSearch::OnSearchLogin(const ConnectionKey& key, const LoginContext& login, const LoginReply& reply) {
  if (!pendingLogin_ || key.host != pendingLogin_->host || key.port != pendingLogin_->port) return;
  // The pending login is copied first, because resetting it below would destroy the day text still
  // needed.
  const PendingLogin pending = *pendingLogin_;
  QTreeWidgetItem* site = SiteItem(pending.siteId);
  if (!site || login.treeItem != pending.siteId) return;
  pendingLogin_.reset();
  // Camera items come from the login reply only when the tree has none; if there are still none
  // afterwards, the search fails.
  if (site->childCount() == 0) {
    AddCameraItems(site, reply);
    site->setExpanded(false);
  }
  if (site->childCount() == 0) {
    host_.notify("Error", QString::fromUtf8(kGetRemoteFileFailed));
    return;
  }
  ContinueSearch(site, pending.dayText);
}

void RecordingSearch::ContinueSearch(QTreeWidgetItem* site, const std::string& dayText) {
  // The old bar's players are closed before a new bar replaces it.
  EndSearch();
  SearchSite s;
  s.host = HostOf(site);
  s.controlPort = PortOf(site);
  // For example, control port 5000 gives file port 5002.
  s.filePort = static_cast<uint16_t>(s.controlPort + 2);
  s.dayText = dayText;
  for (int i = 0; i < site->childCount(); ++i) {
    const QTreeWidgetItem* camera = site->child(i);
    s.cameraNames[CameraChannel(ItemData(camera))] = CameraDisplayName(camera->text(0).toStdString());
  }
  site_ = s;
  // generation_ is bumped before any request, so every index requested for this bar carries the
  // new generation.
  ++generation_;
  timeBar_ = std::make_unique<TimeBar>(
      host_.window, site->childCount(), dayText, host_.remotePlayback, host_.notify,
      TimeBarGeometry(screenWidth_, screenHeight_));
  showFiles_ = true;
  emit SearchSiteChosen(s);
  RequestRecordingIndexes(s.host, s.controlPort, dayText, site);
}

bool RecordingSearch::RequestRecordingIndexes(const std::string& host, uint16_t port, const std::string& dayText,
                                              QTreeWidgetItem* siteItem) {
  // The connection was alive a moment ago (or has just answered the search login); a recorder
  // gone since answers nothing, and the time bar stays empty.
  auto connection = host_.connections->Lookup(host, port);
  if (!connection || !siteItem) return false;
  // Answers still due on another connection (or recorder) will never come.
  if (pendingConnection_.lock() != connection || pendingHost_ != host || pendingPort_ != port) pendingIndexes_.clear();
  pendingConnection_ = connection;
  pendingHost_ = host;
  pendingPort_ = port;
  bool sent = false;
  for (int i = 0; i < siteItem->childCount(); ++i) {
    const int channel = CameraChannel(ItemData(siteItem->child(i)));
    // Channels outside 1..kMaxCameras are skipped. A failed send stops the remaining cameras. Past
    // kMaxPendingIndexes, the oldest entries are dropped.
    if (channel < 1 || channel > kMaxCameras) continue;
    if (!connection->RequestRecordingIndex(dayText, static_cast<uint16_t>(channel))) break;
    pendingIndexes_.push_back({generation_, static_cast<uint16_t>(channel)});
    while (pendingIndexes_.size() > kMaxPendingIndexes) pendingIndexes_.pop_front();
    sent = true;
  }
  return sent;
}

void RecordingSearch::OnRecordingIndex(const ConnectionKey& key, const RecordingIndexReply& reply) {
  // Answers from any recorder other than the one last asked are ignored.
  if (key.host != pendingHost_ || key.port != pendingPort_) return;
  RecordingIndexReply current;
  for (const RecordingIndexBlock& block : reply.blocks) {
    auto it = std::find_if(pendingIndexes_.begin(), pendingIndexes_.end(),
                           [&](const PendingIndex& p) { return p.camera == block.camera; });
    if (it == pendingIndexes_.end()) continue;  // nobody asked
    const bool forThisBar = it->generation == generation_;
    // The matched entry is removed even when it is stale, so the next answer for that camera meets
    // the next request. For example, with {gen1, cam2} and {gen2, cam2} pending, the first cam2
    // block is dropped and the second one loads.
    pendingIndexes_.erase(it);
    // Answers for a time bar that has been replaced meanwhile are dropped.
    if (forThisBar) current.blocks.push_back(block);
  }
  if (timeBar_ && !current.blocks.empty()) timeBar_->LoadIndex(current);
}

void RecordingSearch::EndSearch() {
  if (!timeBar_) return;
  timeBar_->CloseAllPlayers();
  timeBar_.reset();
  // Clearing site_ stops CheckCifMode and OnSiteDisconnected from matching the old recorder.
  site_.reset();
}

void RecordingSearch::ToggleShowFiles() {
  if (!timeBar_) return;
  showFiles_ = !showFiles_;
  // Hiding the bar also closes its players, while showing it again starts nothing.
  if (!showFiles_) timeBar_->CloseAllPlayers();
  timeBar_->setVisible(showFiles_);
}

void RecordingSearch::RefreshVisibility() {
  if (!timeBar_) return;
  const int pane = host_.display->selected_pane.load();
  // A remote pane always shows the bar and a local pane always hides it. Any other pane follows
  // the "显示文件" check.
  switch (host_.grid->Kind(pane)) {
    case PaneKind::Remote: timeBar_->setVisible(true); break;
    case PaneKind::Local: timeBar_->setVisible(false); break;
    default: timeBar_->setVisible(showFiles_); break;
  }
}

void RecordingSearch::OnSiteDisconnected(const std::string& host, uint16_t port) {
  if (site_ && site_->host == host && site_->controlPort == port) {
    EndSearch();
    // The check is cleared as well, so ShowFilesChecked no longer reports a bar that is gone.
    showFiles_ = false;
  }
  // Dropping the pending login makes its later timeout or reply do nothing.
  if (pendingLogin_ && pendingLogin_->host == host && pendingLogin_->port == port) pendingLogin_.reset();
}

bool RecordingSearch::OnRemotePlaybackEnded(int /*pane*/, int camera) {
  // Without a time bar the end of a file plays nothing further.
  return timeBar_ && timeBar_->PlayNextSpan(camera);
}

void RecordingSearch::UncheckCamera(int camera) {
  if (timeBar_) timeBar_->UncheckCamera(camera);
}

void RecordingSearch::CheckCifMode() {
  RemotePlaybackControl* remote = host_.remotePlayback();
  if (!timeBar_ || !site_ || !remote) return;
  const PaneGrid& grid = *host_.grid;
  bool remotePane = false;
  // The check runs only when at least one pane is remote.
  for (int p = 0; p < kMaxPanes && !remotePane; ++p) remotePane = grid.Kind(p) == PaneKind::Remote;
  if (!remotePane) return;
  // A live channel of the searched recorder that has lost its stream: the remote files go back to
  // full size and play again from the line.
  for (int p = 0; p < kMaxPanes; ++p) {
    if (grid.Kind(p) != PaneKind::Live) continue;
    LiveChannel* live = host_.liveChannelAt(p);
    if (!live || live->IsConnected() || (*host_.paneSources)[static_cast<size_t>(p)].host != site_->host) continue;
    if (remote->CifMode()) {
      remote->SetCifMode(false);
      timeBar_->ReplayAtPosition();
    }
    // Only the first disconnected live pane of the searched host counts, whether or not CIF was
    // on.
    return;
  }
}

}  // namespace dvr::viewer
