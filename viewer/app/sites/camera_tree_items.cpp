/*
 * Builds and takes apart the texts and data words of the camera tree items. ShowableName replaces
 * bytes of control and direction characters with U+FFFD. CameraItemText adds the "Cam NN--" head,
 * and CameraDisplayName takes it off again. Site texts are joined and split at their last '('.
 * PackCameraData packs a camera's bit fields, and the header's inline readers unpack them.
 */
#include "viewer/app/sites/camera_tree_items.h"

#include <cstdio>

namespace dvr::viewer {

std::string ShowableName(const std::string& name) {
  // U+FFFD, shown in the place of what would be invisible or would change what is around it.
  static const std::string kShown = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    // Reads past the end return 0, so a multibyte sequence cut off at the end matches no test and
    // its bytes are copied as they are.
    const auto b = [&](size_t k) { return i + k < name.size() ? static_cast<uint8_t>(name[i + k]) : 0; };
    const uint8_t c = b(0);
    if (c < 0x20 || c == 0x7F) {  // C0 controls: a newline would split the entry
      out += kShown;
      continue;
    }
    if (c == 0xC2 && b(1) >= 0x80 && b(1) <= 0x9F) {  // C1 controls
      out += kShown;
      // Together with the loop's ++i, this skips both bytes of the C1 sequence.
      ++i;
      continue;
    }
    // Direction controls: U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069 (a right-to-left
    // override shows "exe.evil" for "live.exe").
    const bool direction = (c == 0xD8 && b(1) == 0x9C) ||
                           (c == 0xE2 && b(1) == 0x80 && (b(2) == 0x8E || b(2) == 0x8F || (b(2) >= 0xAA && b(2) <= 0xAE))) ||
                           (c == 0xE2 && b(1) == 0x81 && b(2) >= 0xA6 && b(2) <= 0xA9);
    if (direction) {
      out += kShown;
      // U+061C takes two bytes, so one more is skipped; the others take three bytes, so two more
      // are skipped.
      i += c == 0xD8 ? 1 : 2;
      continue;
    }
    // Every other byte, invalid UTF-8 included, is copied unchanged.
    out += static_cast<char>(c);
  }
  return out;
}

std::string CameraItemText(int camera, const std::string& name) {
  char head[16];
  // %02d pads the number, so camera 7 named "Gate" gives "Cam 07--Gate", and with no name "Cam
  // 07--(Location)".
  std::snprintf(head, sizeof head, "Cam %02d--", camera);
  return std::string(head) + (name.empty() ? "(Location)" : ShowableName(name));
}

std::vector<CameraItem> CameraItemsFromLogin(const LoginReply& reply) {
  std::vector<CameraItem> items;
  // Cameras are numbered from 1, and the name of camera n is at index n-1. The loop stops once
  // kMaxCameras items are made, even if more cameras exist.
  for (int n = 1; n <= reply.CameraCount() && items.size() < static_cast<size_t>(kMaxCameras); ++n) {
    if (!reply.CameraExists(n)) continue;
    items.push_back(CameraItem{CameraItemText(n, reply.cameraNames[static_cast<size_t>(n - 1)]), static_cast<uint32_t>(n)});
  }
  return items;
}

std::string CameraDisplayName(const std::string& itemText) {
  // find returns the first "--", which is the one in the head, so a name that itself holds "--"
  // comes back whole.
  const size_t at = itemText.find("--");
  return at == std::string::npos ? itemText : itemText.substr(at + 2);
}

uint32_t PackCameraData(int channel, int pane, bool playing) {
  // The channel keeps 16 bits and the pane 7 (0..127); larger values wrap, so pane 130 is stored
  // as 2. For example, channel 3, pane 5, playing gives 0x850003.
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
