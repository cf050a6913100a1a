// The camera tree's items as widgets: a site item per recorder (its "name(ip)" text, control
// port, an id unique in this run and the site image) with a camera item per camera under it (its
// text, packed data and state image). The texts and the packed data are camera_tree_items.h.
//
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>

#include "viewer/protocol/control_events.h"
#include "viewer/protocol/replies.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace dvr::viewer {

// Item data roles of the camera tree.
constexpr int kItemDataRole = 0x0100;    // Qt::UserRole: site port1, or the packed camera data
constexpr int kItemIsSiteRole = 0x0101;  // bool
constexpr int kItemSiteIdRole = 0x0102;  // unique id of a site item (what a login carries back)
constexpr int kItemStateImageRole = 0x0103;  // bitmap id of the item's state image

// State images of the camera tree (13 x 16): a site, and a camera idle, playing or recording.
constexpr int kTreeImageSite = 424;
constexpr int kTreeImageIdle = 423;
constexpr int kTreeImagePlaying = 422;
constexpr int kTreeImageRecording = 425;

bool IsSite(const QTreeWidgetItem* item);
// The site's control port or the camera's packed data; 0 for no item.
uint32_t ItemData(const QTreeWidgetItem* item);
// An item shows its state with an image, not with its text colour.
void SetStateImage(QTreeWidgetItem* item, int bitmap);

QTreeWidgetItem* AddSiteItem(QTreeWidget* tree, const SiteRecord& site, uint32_t id);
// Null when no site item has this id (the site was deleted meanwhile).
QTreeWidgetItem* FindSiteItem(const QTreeWidget* tree, uint32_t id);
// The idle camera items of an accepted login under `site`; returns how many.
int AddCameraItems(QTreeWidgetItem* site, const LoginReply& reply);
// The camera item playing in `pane`; null when none does.
QTreeWidgetItem* CameraItemOfPane(const QTreeWidget* tree, int pane);

}  // namespace dvr::viewer
