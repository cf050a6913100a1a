/*
 * Creates and looks up the camera tree's items, keeping everything about an item in column 0 data
 * roles. These roles hold whether it is a site, its site id, its port or packed camera data, and
 * the bitmap id of its state image. Site items are the top-level items and camera items are their
 * children, so both lookups scan only those two levels.
 */
#include "viewer/app/sites/site_tree.h"

#include <QTreeWidget>

#include "viewer/app/settings/viewer_bitmaps.h"
#include "viewer/app/sites/camera_tree_items.h"

namespace dvr::viewer {

bool IsSite(const QTreeWidgetItem* item) { return item && item->data(0, kItemIsSiteRole).toBool(); }

uint32_t ItemData(const QTreeWidgetItem* item) { return item ? item->data(0, kItemDataRole).toUInt() : 0; }

void SetStateImage(QTreeWidgetItem* item, int bitmap) {
  item->setIcon(0, QIcon(ViewerBitmap(bitmap, QSize(13, 16))));
  // The bitmap id is stored beside the icon so the item's current state can be read back from it.
  item->setData(0, kItemStateImageRole, bitmap);
}

QTreeWidgetItem* AddSiteItem(QTreeWidget* tree, const SiteRecord& site, uint32_t id) {
  auto* item = new QTreeWidgetItem(tree, QStringList{QString::fromStdString(SiteItemText(site.name, site.ip))});
  item->setData(0, kItemDataRole, site.port1);
  item->setData(0, kItemIsSiteRole, true);
  item->setData(0, kItemSiteIdRole, id);
  SetStateImage(item, kTreeImageSite);
  return item;
}

QTreeWidgetItem* FindSiteItem(const QTreeWidget* tree, uint32_t id) {
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree->topLevelItem(i);
    // The first top-level item with the id wins; camera items carry no site id and are never
    // looked at.
    if (item->data(0, kItemSiteIdRole).toUInt() == id) return item;
  }
  return nullptr;
}

int AddCameraItems(QTreeWidgetItem* site, const LoginReply& reply) {
  const auto items = CameraItemsFromLogin(reply);
  for (const CameraItem& c : items) {
    auto* item = new QTreeWidgetItem(site, QStringList{QString::fromStdString(c.text)});
    item->setData(0, kItemDataRole, c.data);
    item->setData(0, kItemIsSiteRole, false);
    SetStateImage(item, kTreeImageIdle);
  }
  return static_cast<int>(items.size());
}

QTreeWidgetItem* CameraItemOfPane(const QTreeWidget* tree, int pane) {
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* site = tree->topLevelItem(i);
    for (int j = 0; j < site->childCount(); ++j) {
      const uint32_t data = ItemData(site->child(j));
      // Only a playing camera counts, so an idle item whose packed pane matches is passed over;
      // the first match in tree order is returned.
      if (CameraPlaying(data) && CameraPane(data) == pane) return site->child(j);
    }
  }
  return nullptr;
}

}  // namespace dvr::viewer
