/*
 * Reads and writes the viewer's settings through one IniFile, one call per value, so each getter
 * reads the file again and each setter writes at once and returns whether the write succeeded.
 * LoadStartupSettings gathers the per-pane [IP<i>] and [SRC] keys into one struct for start-up.
 * Flags are kept as text, "TRUE"/"FALSE" or "1"/"0". The eight recent addresses go out in a single
 * read and write, and PushRecentAddress reorders that list before it is stored.
 */
#include "viewer/app/settings/viewer_settings.h"

#include <algorithm>
#include <cctype>

#include "platform/paths.h"

namespace dvr::viewer {

ViewerSettings::ViewerSettings() : ini_(platform::ConfigFilePath(kFileName)) {}
ViewerSettings::ViewerSettings(std::filesystem::path file) : ini_(std::move(file)) {}

// For each pane i from 0 to kMaxPanes - 1, the device record comes from section "IP<i>" and the
// pane source from keys "ip<i>" and "id<i>" of [SRC]. For example, pane 3 reads [IP3] and SRC
// ip3/id3. The last GetString argument is the buffer size the header speaks of.
StartupSettings ViewerSettings::LoadStartupSettings() const {
  StartupSettings s;
  s.checkCif = CheckCif();
  for (int i = 0; i < kMaxPanes; ++i) {
    const std::string section = "IP" + std::to_string(i);
    s.deviceRecords[i].host = ini_.GetString(section, "ip", "", 24);
    s.deviceRecords[i].device = ini_.GetInt(section, "device", 0);
    s.deviceRecords[i].switchCount = ini_.GetInt(section, "switch", 0);
    s.paneSources[i].host = ini_.GetString("SRC", "ip" + std::to_string(i), "", 20);
    s.paneSources[i].channel = ini_.GetInt("SRC", "id" + std::to_string(i), 0);
  }
  return s;
}

int ViewerSettings::CheckCif() const { return ini_.GetInt("PLAY", "checkcif", 0); }
// Any nonzero value is written as "1", so SetCheckCif(5) reads back as 1.
bool ViewerSettings::SetCheckCif(int on) { return ini_.SetString("PLAY", "checkcif", on ? "1" : "0"); }
// Only the exact text "FALSE" turns this off; an empty value or "false" in lower case reads as
// true.
bool ViewerSettings::AutoPlay() const { return ini_.GetString("PLAY", "AUTOPLAY", "TRUE", 8) != "FALSE"; }
bool ViewerSettings::SetAutoPlay(bool on) { return ini_.SetString("PLAY", "AUTOPLAY", on ? "TRUE" : "FALSE"); }
std::string ViewerSettings::Display() const { return ini_.GetString("PLAY", "DISPLAY", "DIRECTDRAW", 16); }
bool ViewerSettings::SetDisplay(const std::string& mode) { return ini_.SetString("PLAY", "DISPLAY", mode); }
bool ViewerSettings::DirectDrawSupport() const {
  return ini_.GetString("PLAY", "DIRECTDRAWSUPPORT", "TRUE", 16) != "FALSE";
}
bool ViewerSettings::SetDirectDrawSupport(bool on) {
  return ini_.SetString("PLAY", "DIRECTDRAWSUPPORT", on ? "TRUE" : "FALSE");
}

char ViewerSettings::RecordDisk() const {
  const std::string v = ini_.GetString("RECORD", "DISK", "C", 4);
  // The cast to unsigned char keeps toupper defined for bytes above 127. Only the first character
  // counts, upper-cased, so "d:\\" gives 'D'.
  const char c = v.empty() ? 'C' : static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
  // A letter outside C..H, or an empty value, falls back to 'C'; for example, "B" gives 'C'.
  return c >= 'C' && c <= 'H' ? c : 'C';
}
// The letter is written as given, with no range check; RecordDisk narrows it to C..H when it is
// read.
bool ViewerSettings::SetRecordDisk(char letter) { return ini_.SetString("RECORD", "DISK", std::string(1, letter)); }
std::string ViewerSettings::PathRoot() const { return ini_.GetString("PATH", "root", "E:\\", 36); }

std::string ViewerSettings::DefaultHost() const { return ini_.GetString("DEFAULT", "ip", "", 128); }
int ViewerSettings::DefaultPort() const { return ini_.GetInt("DEFAULT", "port", 0); }
bool ViewerSettings::SetDefaultSite(const std::string& host, int port) {
  // With an empty host both keys are written empty. Because && stops early, the port is not
  // written when the host write fails.
  if (host.empty()) return ini_.SetString("DEFAULT", "ip", "") && ini_.SetString("DEFAULT", "port", "");
  return ini_.SetString("DEFAULT", "ip", host) && ini_.SetInt("DEFAULT", "port", port);
}

std::string ViewerSettings::OperatorUser() const { return ini_.GetString("USER", "username", "", 128); }
std::string ViewerSettings::OperatorPasswordField() const { return ini_.GetString("USER", "psw", "", 128); }
bool ViewerSettings::SetOperator(const std::string& user, const std::string& passwordField) {
  return ini_.SetString("USER", "username", user) && ini_.SetString("USER", "psw", passwordField);
}
bool ViewerSettings::SetOperatorPasswordField(const std::string& passwordField) {
  return ini_.SetString("USER", "psw", passwordField);
}

std::array<std::string, 8> ViewerSettings::RecentAddresses() const {
  std::array<std::string, 8> list;
  for (int i = 0; i < 8; ++i) list[i] = ini_.GetString("NETWORK", "ip" + std::to_string(i), "", 20);
  return list;
}
bool ViewerSettings::SetRecentAddresses(const std::array<std::string, 8>& list) {
  // One Read, eight Sets and one Write store all eight keys together. Empty entries are written as
  // empty values.
  platform::IniDocument doc = ini_.Read();
  for (int i = 0; i < 8; ++i) doc.Set("NETWORK", "ip" + std::to_string(i), list[i]);
  return ini_.Write(doc);
}
std::string ViewerSettings::NetworkUser() const { return ini_.GetString("NETWORK", "user", "", 20); }
// Only the value 1 disables the box; any other number leaves it enabled.
bool ViewerSettings::AddressBoxDisabled() const { return ini_.GetInt("NETWORK", "isdy", 0) == 1; }
bool ViewerSettings::SetNetworkClosed(const std::string& protectedPassword) {
  // Writing isdy "0" enables the address box the next time the dialog opens.
  return ini_.SetString("NETWORK", "isdy", "0") && ini_.SetString("NETWORK", "password", protectedPassword);
}
std::string ViewerSettings::NetworkPasswordField() const { return ini_.GetString("NETWORK", "password", ""); }
bool ViewerSettings::SetNetworkPorts(int streamPort, int filePort) {
  return ini_.SetInt("NETWORK", "streamport", streamPort) && ini_.SetInt("NETWORK", "fileport", filePort);
}

std::array<std::string, 8> PushRecentAddress(std::array<std::string, 8> list, const std::string& address) {
  if (address.empty()) return list;
  auto it = std::find(list.begin(), list.end(), address);
  // `end` is the old place of the address, or the last slot when the address is new. std::find
  // stops at the first copy, so only that copy is removed.
  const auto end = it == list.end() ? list.end() - 1 : it;
  // Shifts [begin, end) down one slot, which overwrites the old place or drops the last entry. For
  // example, pushing "c" onto {a,b,c,…} gives {c,a,b,…}, and pushing a new "x" loses the old
  // eighth entry.
  std::move_backward(list.begin(), end, end + 1);
  list[0] = address;
  return list;
}

}  // namespace dvr::viewer
