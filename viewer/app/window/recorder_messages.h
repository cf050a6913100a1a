// What the live channels tell the operator, without a flood. A recorder whose stream breaks
// every second, or that answers every reconnect (12.5 a second) with a head the viewer refuses,
// reports the same condition again and again: each pane and condition gets one message box, and
// while that box is open the repeats go to the status line with their count. The box goes when
// the user closes it or when the channel reports the condition over (its stream ran steadily
// again); the next report of the condition after that raises a new box.
// A stream that merely went down (closed or silent) shows in its pane and on the status line
// only. A stopped recording raises a box, and so does its resumption (which takes the place of
// the stop's box).
//
// Threads: the user-interface thread only (the channels' reports come through the window's call
// queue).
#pragma once

#include <QPointer>
#include <QWidget>
#include <QString>
#include <array>
#include <functional>

#include "viewer/app/panes/pane_grid.h"
#include "viewer/live/channel_notice.h"

class QLabel;

namespace dvr::viewer {

class ChannelMessages {
 public:
  // Raises a message for the user; returns the box when there is one to follow (null when the
  // message went elsewhere, as in tests that record messages: it counts as open until cleared).
  using RaiseBox = std::function<QWidget*(const QString& title, const QString& text)>;

  ChannelMessages(RaiseBox raise, QLabel* statusLine) : raise_(std::move(raise)), statusLine_(statusLine) {}

  void Report(int pane, const ChannelNotice& notice);
  // Boxes of the channels open now.
  int OpenBoxes() const;

 private:
  struct State {
    bool told = false;       // a message of this condition was raised and not yet cleared
    QPointer<QWidget> box;   // its box, while open (null: closed, or none to follow)
    bool followed = false;   // the message was a box that can be followed
    bool resumed = false;    // the box says the condition is over (a resumed recording)
    int repeats = 0;         // reports of the condition since it was last cleared
  };
  // A box the user closed is hidden at once (and deleted later).
  static bool Showing(const State& s) { return !s.box.isNull() && s.box->isVisible(); }
  bool IsOpen(const State& s) const { return s.told && (!s.followed || Showing(s)); }
  void Raise(State& s, const QString& text, bool resumed);
  void Close(State& s);
  void ShowStatus(const QString& text);

  RaiseBox raise_;
  QLabel* statusLine_;
  std::array<std::array<State, kChannelConditionCount>, kMaxPanes> states_;
};

}  // namespace dvr::viewer
