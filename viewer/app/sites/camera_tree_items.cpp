#include "viewer/app/sites/camera_tree_items.h"

#include <cstdio>

namespace dvr::viewer {

std::string CameraItemText(int camera, const std::string& name) {
  char head[16];
  std::snprintf(head, sizeof head, "Cam %02d--", camera);
  return std::string(head) + (name.empty() ? "(Location)" : name);
}

std::vector<CameraItem> CameraItemsFromLogin(const LoginReply& reply) {
  std::vector<CameraItem> items;
  for (int n = 1; n <= reply.CameraCount() && items.size() < static_cast<size_t>(kMaxCameras); ++n) {
    if (!reply.CameraExists(n)) continue;
    items.push_back(CameraItem{CameraItemText(n, reply.cameraNames[static_cast<size_t>(n - 1)]), static_cast<uint32_t>(n)});
  }
  return items;
}

std::string CameraDisplayName(const std::string& itemText) {
  const size_t at = itemText.find("--");
  return at == std::string::npos ? itemText : itemText.substr(at + 2);
}

uint32_t PackCameraData(int channel, int pane, bool playing) {
  return (static_cast<uint32_t>(channel) & 0xFFFF) | ((static_cast<uint32_t>(pane) & 0x7F) << 16) |
         (playing ? kCameraPlayingBit : 0);
}

std::string SiteItemText(const std::string& name, const std::string& ip) { return name + "(" + ip + ")"; }

std::string SiteItemHost(const std::string& text) {
  const size_t open = text.rfind('(');
  if (open == std::string::npos) return {};
  std::string host = text.substr(open + 1);
  if (!host.empty() && host.back() == ')') host.pop_back();
  return host;
}

std::string SiteItemName(const std::string& text) {
  const size_t open = text.rfind('(');
  return open == std::string::npos ? text : text.substr(0, open);
}

}  // namespace dvr::viewer
