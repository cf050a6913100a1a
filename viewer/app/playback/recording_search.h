// The recording search of the site menu: "远程文件" asks the recorder which days hold recordings
// and opens the Date dialog; the chosen day logs in to the recorder when it is not connected,
// creates the time bar and asks for every camera's recording index; "显示文件" shows or hides the
// time bar. It also answers the end of a remote file (the camera's next recording) and, every few
// seconds, switches the CIF mode off when a live channel of the searched recorder has lost its
// stream, replaying the time bar at its line.
//
// Threads: the user-interface thread only. Recorder replies come queued through the window's
// RecorderReplies (parsed on the connection's thread); waiting for a search login is a timer,
// never a wait.
#pragma once

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer/app/panes/pane_grid.h"
#include "viewer/app/playback/date_dialog.h"
#include "viewer/app/settings/viewer_settings.h"
#include "viewer/live/live_display_state.h"
#include "viewer/protocol/control_events.h"

class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace dvr {
class ConnectionTable;
class ControlConnection;
class LiveChannel;
}

namespace dvr::viewer {

class CommandTable;
class RecorderReplies;
class RemotePlaybackControl;
class SiteBook;
class SiteLogins;
class TimeBar;
class VideoArea;

inline constexpr const char* kAddressConnected = "该地址已连接，请先断开该连接";  // string 73
inline constexpr const char* kGetRemoteFileFailed = "get remote file failed";

// The recorder and day being searched, with what a remote player needs for its pane.
struct SearchSite {
  std::string host;
  uint16_t controlPort = 0;
  uint16_t filePort = 0;  // control port + 2
  std::string dayText;    // "yy-mm-dd-00"
  std::map<int, std::string> cameraNames;  // camera number (1-based) -> its name in the tree
  // The names with camera 0 (number 1) first; cameras the recorder leaves out have empty names.
  std::vector<std::string> NamesByCamera() const;
};

struct RecordingSearchOptions {
  std::chrono::milliseconds searchLoginTimeout{8000};
  std::chrono::milliseconds cifCheckFirst{15000};
  std::chrono::milliseconds cifCheckEvery{5000};
};

// What the recording search takes from the window.
struct RecordingSearchHost {
  QWidget* window = nullptr;  // parent of the Date dialog and the time bar
  CommandTable* commands = nullptr;
  RecorderReplies* replies = nullptr;
  QTreeWidget* tree = nullptr;
  SiteBook* sites = nullptr;
  ConnectionTable* connections = nullptr;
  SiteLogins* logins = nullptr;
  PaneGrid* grid = nullptr;
  VideoArea* video = nullptr;
  LiveDisplayState* display = nullptr;
  // What every pane shows (recorder host, channel, control port).
  const std::array<PaneSource, kMaxPanes>* paneSources = nullptr;
  std::function<LiveChannel*(int pane)> liveChannelAt;
  // The remote file players (the window's own, or a test's stand-in).
  std::function<RemotePlaybackControl*()> remotePlayback;
  std::function<void(const QString& title, const QString& text)> notify;
};

class RecordingSearch final : public QObject {
  Q_OBJECT
 public:
  // `parent` goes before the window's connections and players do.
  RecordingSearch(RecordingSearchHost host, QObject* parent, int screenWidth, int screenHeight,
                  RecordingSearchOptions options = {});
  ~RecordingSearch() override;

  // Site menu "远程文件" on the tree's current item.
  void OpenRemoteFilesDialog();
  // The Date dialog's OK (posted, so the dialog has closed first).
  void OnDateChosen(const std::string& dayText);
  // RecordingIndexRequest for every camera item of the site, on the recorder's control connection.
  bool RequestRecordingIndexes(const std::string& host, uint16_t port, const std::string& dayText,
                               QTreeWidgetItem* siteItem);
  // Site menu "显示文件".
  void ToggleShowFiles();
  // Shows or hides the time bar for the selected pane's kind.
  void RefreshVisibility();
  // The site was disconnected: a search on it ends.
  void OnSiteDisconnected(const std::string& host, uint16_t port);
  // A remote player reached the end of its file.
  bool OnRemotePlaybackEnded(int pane, int camera);
  // The camera's remote player was closed elsewhere (its pane stopped): its box is cleared.
  void UncheckCamera(int camera);
  // The CIF check of the main dialog's second timer.
  void CheckCifMode();

  // Time-outs and the CIF check's period (tests shorten them); restarts the CIF check.
  void SetOptions(RecordingSearchOptions options);

  bool ShowFilesChecked() const { return showFiles_; }
  bool ShowFilesEnabled() const { return timeBar_ != nullptr; }
  TimeBar* Bar() const { return timeBar_.get(); }
  DateDialog* Dialog() const { return dialog_; }
  const std::optional<SearchSite>& Site() const { return site_; }

 signals:
  // A new time bar exists for this recorder and day (the remote players take host, file port and
  // camera names from it).
  void SearchSiteChosen(const dvr::viewer::SearchSite& site);

 private:
  void OnDayMasks(const ConnectionKey& key, const DayMaskReply& reply);
  void OnRecordingIndex(const ConnectionKey& key, const RecordingIndexReply& reply);
  void OnSearchLogin(const ConnectionKey& key, const LoginContext& login, const LoginReply& reply);
  void SearchLoginFailed(uint64_t serial);
  void ContinueSearch(QTreeWidgetItem* site, const std::string& dayText);
  void EndSearch();
  QTreeWidgetItem* SiteItem(uint32_t id) const;

  RecordingSearchHost host_;
  int screenWidth_;
  int screenHeight_;
  RecordingSearchOptions options_;
  QPointer<DateDialog> dialog_;
  uint32_t dialogSiteId_ = 0;
  std::string dialogHost_;
  uint16_t dialogPort_ = 0;
  uint32_t searchSiteId_ = 0;
  std::optional<SearchSite> site_;
  std::unique_ptr<TimeBar> timeBar_;
  uint64_t generation_ = 0;  // bumped by every time bar
  bool showFiles_ = false;
  // A search-mode login on its way: the site, the day, and which login it is.
  struct PendingLogin {
    uint32_t siteId = 0;
    std::string host;
    uint16_t port = 0;
    std::string dayText;
    uint64_t serial = 0;
  };
  std::optional<PendingLogin> pendingLogin_;
  uint64_t loginSerial_ = 0;
  // Index requests not answered yet, oldest first: a recorder answers them in order, so the first
  // pending request for a camera is the one an answer belongs to.
  struct PendingIndex {
    uint64_t generation = 0;
    uint16_t camera = 0;
  };
  std::string pendingHost_;
  uint16_t pendingPort_ = 0;
  std::weak_ptr<ControlConnection> pendingConnection_;
  std::deque<PendingIndex> pendingIndexes_;
  QTimer* cifTimer_ = nullptr;
};

}  // namespace dvr::viewer
