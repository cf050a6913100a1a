// The viewer's settings file zuvevave.ini in the config folder: every section and key the viewer
// reads or writes, with its default and buffer size, in this one class. Values are read from the
// file each time (other copies of the program may have written it) and written at once.
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "platform/ini_file.h"
#include "viewer/app/panes/pane_grid.h"

namespace dvr::viewer {

// What a live pane shows: recorder host and channel ([SRC] gives them at start), and the
// recorder's control port once a camera plays there (0 when not known: [SRC] keeps none).
struct PaneSource {
  std::string host;
  int channel = 0;
  int port = 0;
};

// A recorder's last accepted login, as [IP%d] keeps it.
struct DeviceRecordSetting {
  std::string host;
  int device = 0;
  int switchCount = 0;
};

struct StartupSettings {
  int checkCif = 0;
  std::array<PaneSource, kMaxPanes> paneSources;
  std::array<DeviceRecordSetting, kMaxPanes> deviceRecords;
};

class ViewerSettings {
 public:
  static constexpr const char* kFileName = "zuvevave.ini";
  // The file in the config folder.
  ViewerSettings();
  explicit ViewerSettings(std::filesystem::path file);

  const std::filesystem::path& Path() const { return ini_.path(); }

  StartupSettings LoadStartupSettings() const;

  // [PLAY]
  int CheckCif() const;
  bool SetCheckCif(int on);
  bool AutoPlay() const;  // anything but "FALSE"
  bool SetAutoPlay(bool on);
  std::string Display() const;  // "DIRECTDRAW" or "GDI"
  bool SetDisplay(const std::string& mode);
  bool DirectDrawSupport() const;  // anything but "FALSE"
  bool SetDirectDrawSupport(bool on);

  // [RECORD] DISK, one letter C..H.
  char RecordDisk() const;
  bool SetRecordDisk(char letter);
  // [PATH] root
  std::string PathRoot() const;

  // [DEFAULT]
  std::string DefaultHost() const;
  int DefaultPort() const;
  bool SetDefaultSite(const std::string& host, int port);  // empty host clears both
  // [USER]
  std::string OperatorUser() const;
  std::string OperatorPasswordField() const;  // hash, or an older plain value
  bool SetOperator(const std::string& user, const std::string& passwordField);
  bool SetOperatorPasswordField(const std::string& passwordField);

  // [NETWORK] of the Connect dialog
  std::array<std::string, 8> RecentAddresses() const;
  bool SetRecentAddresses(const std::array<std::string, 8>& list);
  std::string NetworkUser() const;
  bool AddressBoxDisabled() const;  // isdy = 1
  bool SetNetworkClosed(const std::string& protectedPassword);  // isdy "0" and the password
  std::string NetworkPasswordField() const;
  bool SetNetworkPorts(int streamPort, int filePort);

  platform::IniFile& Ini() { return ini_; }
  const platform::IniFile& Ini() const { return ini_; }

 private:
  platform::IniFile ini_;
};

// Moves `address` to the front of the recent-address list: entries before its old place move one
// down; an address not in the list pushes the last one out. An empty address changes nothing.
std::array<std::string, 8> PushRecentAddress(std::array<std::string, 8> list, const std::string& address);

}  // namespace dvr::viewer
