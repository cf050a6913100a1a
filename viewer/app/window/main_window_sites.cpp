// The main window's sites and camera tree: connecting sites (the default one at start, tried
// again while its recorder is down), building the tree from an accepted login, playing a site's
// cameras, and the tree's clicks and menus.
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "viewer/app/settings/viewer_strings.h"
#include "viewer/app/sites/camera_tree_items.h"
#include "viewer/app/sites/site_logins.h"
#include "viewer/app/window/main_dialog.h"
#include "viewer/app/window/main_window.h"

namespace dvr::viewer {
namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

}  // namespace

QTreeWidgetItem* MainWindow::AddSiteItem(const SiteRecord& site) { return viewer::AddSiteItem(tree_, site, nextSiteId_++); }

QTreeWidgetItem* MainWindow::FindSiteItemById(uint32_t id) const { return FindSiteItem(tree_, id); }

void MainWindow::LoadSiteTree() {
  book_.Load();
  for (const SiteRecord& s : book_.Sites()) AddSiteItem(s);
}

QTreeWidgetItem* MainWindow::CurrentItem() const { return tree_->currentItem(); }

void MainWindow::ConnectSite(SiteRecord site, QTreeWidgetItem* item, LoginMode mode, std::function<void(bool)> done) {
  logins_->Connect(std::move(site), item ? item->data(0, kItemSiteIdRole).toUInt() : 0, mode, std::move(done));
}

void MainWindow::ConnectFromDialog(const ConnectRequest& request, std::function<void(const QString&)> done) {
  logins_->ConnectFromDialog(request, std::move(done));
}

QTreeWidgetItem* MainWindow::DefaultSiteItem() const {
  const std::string host = settings_.DefaultHost();
  const int port = settings_.DefaultPort();
  if (host.empty()) return nullptr;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree_->topLevelItem(i);
    if (SiteItemHost(item->text(0).toStdString()) == host && static_cast<int>(ItemData(item)) == port) return item;
  }
  return nullptr;
}

bool MainWindow::ConnectDefaultSite() {
  QTreeWidgetItem* item = DefaultSiteItem();
  if (!item) return false;
  const SiteRecord* site = book_.Find(SiteItemName(item->text(0).toStdString()));
  if (!site) return false;
  ConnectSite(*site, item, LoginMode::Tree, [this](bool sent) { DefaultSiteConnected(sent); });
  return true;
}

void MainWindow::DefaultSiteConnected(bool sent) {
  if (sent) {
    defaultSiteRetry_ = options_.defaultSiteRetry;
    return;
  }
  // A recorder that is down at start (or refuses the connection) is told once and tried again,
  // less often the longer it stays down, until it answers or the site is connected otherwise.
  if (defaultSiteRetry_ == options_.defaultSiteRetry) Notify("Error", Q(text::kConnectFailed));
  QTimer::singleShot(defaultSiteRetry_, this, [this] {
    QTreeWidgetItem* now = DefaultSiteItem();
    if (now && now->childCount() == 0) ConnectDefaultSite();
  });
  defaultSiteRetry_ = std::min(defaultSiteRetry_ * 2, std::max(options_.defaultSiteRetry, kDefaultSiteRetryMost));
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
    emit replies_->SearchLoginAccepted(key, login, reply);
    return;
  }
  if (built) return;

  QTreeWidgetItem* root = nullptr;
  if (login.mode != LoginMode::ConnectDialog && login.treeItem) root = FindSiteItemById(static_cast<uint32_t>(login.treeItem));
  if (!root) root = AddSiteItem(login.site);
  // A login sent again on a re-created connection finds its cameras in place.
  if (root->childCount() > 0) return;

  const int cameras = AddCameraItems(root, reply);
  root->setExpanded(true);
  if (login.saveSite) SaveSite(login.site);
  emit replies_->CameraTreeBuilt(root->text(0), cameras, key.port);
  if (settings_.AutoPlay()) {
    AutoPlayCameras(root, cameras);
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
  ConnectSite(*site, item, LoginMode::Tree, [this](bool sent) {
    if (!sent) Notify("Error", Q(text::kConnectFailed));
  });
}

void MainWindow::OnTreeContextMenu(const QPoint& pos) {
  QTreeWidgetItem* item = tree_->itemAt(pos);
  if (!item) return;
  tree_->setCurrentItem(item);
  dialog_->ShowTreeMenu(item, tree_->viewport()->mapToGlobal(pos));
}

}  // namespace dvr::viewer
