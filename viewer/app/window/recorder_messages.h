// What the recorders' conditions tell the operator, without a flood. A recorder whose streams
// break every second, that answers every reconnect (12.5 a second, on each of its cameras) with a
// head the viewer refuses, or that refuses login after login, reports the same condition again and
// again: each recorder and condition gets one message box, naming the panes that reported it, and
// while that box is open the repeats go to the status line with their count. The box goes when the
// user closes it or when every pane that reported the condition reports it over (its stream ran
// steadily again); the next report of the condition after that raises a new box.
// A stream that merely went down (closed or silent) shows in its pane and on the status line
// only. A stopped recording raises a box, and so does its resumption (which takes the place of
// the stop's box). Replies of a recorder that answer no request are counted on the status line.
//
// Memory is bounded by the recorders and conditions, whatever the number of reports.
// Threads: the user-interface thread only (the channels' reports come through the window's call
// queue, the recorders' replies through the control-event bridge).
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "viewer/live/channel_notice.h"

class QLabel;
class QTimer;

namespace dvr::viewer {

// Conditions of a recorder's control port, numbered after the live channels' own.
enum class ControlCondition { kLoginRefused = kChannelConditionCount };

class RecorderMessages {
 public:
  // Raises a message for the user; returns the box when there is one to follow (null when the
  // message went elsewhere, as in tests that record messages: it counts as open until cleared).
  using RaiseBox = std::function<QWidget*(const QString& title, const QString& text)>;

  // `statusEvery`: the status line changes at most this often; what comes between shows at the end
  // of the interval, the latest only (a recorder that flaps reports thousands of times a minute).
  RecorderMessages(RaiseBox raise, QLabel* statusLine, std::chrono::milliseconds statusEvery = {});
  ~RecorderMessages();

  // A live channel's report, `times` times in a row; `recorder` names the recorder whose stream
  // the pane shows.
  void Report(const std::string& recorder, int pane, const ChannelNotice& notice, int times = 1);
  // A condition of the recorder's control port (its text is the whole message), and its end.
  void Report(const std::string& recorder, ControlCondition condition, const QString& title, const QString& text);
  void Clear(const std::string& recorder, ControlCondition condition);
  // The recorder sent `count` replies so far that answered no request.
  void StrayReplies(const std::string& recorder, uint64_t count);
  // Boxes of the recorders open now.
  int OpenBoxes() const;

 private:
  struct State {
    bool told = false;       // a message of this condition was raised and not yet cleared
    QPointer<QWidget> box;   // its box, while open (null: closed, or none to follow)
    bool followed = false;   // the message was a box that can be followed
    bool resumed = false;    // the box says the condition is over (a resumed recording)
    int repeats = 0;         // reports of the condition since it was last cleared
    std::set<int> panes;     // panes that reported it since it was last cleared
    QString said;            // what the first of them said, as the box shows it
  };
  // A box the user closed is hidden at once (and deleted later).
  static bool Showing(const State& s) { return !s.box.isNull() && s.box->isVisible(); }
  bool IsOpen(const State& s) const { return s.told && (!s.followed || Showing(s)); }
  void Raise(State& s, const QString& title, const QString& text, bool resumed);
  void Close(State& s);
  void ShowStatus(const QString& text);

  RaiseBox raise_;
  QLabel* statusLine_;
  QPointer<QTimer> statusTimer_;  // running: the interval since the last change has not ended
  QString pendingStatus_;
  bool statusPending_ = false;
  std::map<std::pair<std::string, int>, State> states_;
};

}  // namespace dvr::viewer
