// The texts and item data of the camera tree, apart from the tree widget: a site item reads
// "name(ip)" and holds its control port; a camera item reads "Cam NN--name" and packs its channel
// (bits 0-15), the pane showing it (bits 16-22) and a playing flag (bit 23).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/protocol/replies.h"

namespace dvr::viewer {

struct CameraItem {
  std::string text;
  uint32_t data = 0;
};

constexpr uint32_t kCameraPlayingBit = 1u << 23;

// The camera items of an accepted login, in camera order, skipping cameras the channel mask
// leaves out; at most 36.
std::vector<CameraItem> CameraItemsFromLogin(const LoginReply& reply);
// A recorder's camera name comes to the tree and the pane captions with its control and
// direction characters each shown as U+FFFD.
std::string CameraItemText(int camera, const std::string& name);
std::string ShowableName(const std::string& name);
// The part of a camera item's text after "--", the name its pane shows.
std::string CameraDisplayName(const std::string& itemText);

uint32_t PackCameraData(int channel, int pane, bool playing);
inline int CameraChannel(uint32_t data) { return static_cast<int>(data & 0xFFFF); }
inline int CameraPane(uint32_t data) { return static_cast<int>((data >> 16) & 0x7F); }
inline bool CameraPlaying(uint32_t data) { return (data & kCameraPlayingBit) != 0; }

std::string SiteItemText(const std::string& name, const std::string& ip);
// The host of a site item: after the last '(' without the final ')'.
std::string SiteItemHost(const std::string& text);
// The site name: before the last '('.
std::string SiteItemName(const std::string& text);

}  // namespace dvr::viewer
