#include "viewer/app/window/channel_messages.h"

#include <QLabel>

namespace dvr::viewer {

void ChannelMessages::Report(int pane, const ChannelNotice& notice) {
  if (pane < 0 || pane >= kMaxPanes) return;
  State& s = states_[static_cast<size_t>(pane)][static_cast<size_t>(notice.condition)];
  const QString text = QString("pane %1: %2").arg(pane + 1).arg(QString::fromStdString(notice.text));
  if (notice.cleared) {
    Close(s);
    s.repeats = 0;
    ShowStatus(text);
    // A recording that resumes is told as its stop was; other conditions just end.
    if (notice.condition == ChannelCondition::kRecording) Raise(s, text, true);
    return;
  }
  ++s.repeats;
  const QString counted = s.repeats > 1 ? QString("%1 (%2 times)").arg(text).arg(s.repeats) : text;
  ShowStatus(counted);
  if (notice.condition == ChannelCondition::kStreamDown) return;  // the pane shows it
  if (IsOpen(s) && !s.resumed) return;
  // A box of a resumed recording gives way to the next stop's.
  Close(s);
  Raise(s, text, false);
}

int ChannelMessages::OpenBoxes() const {
  int n = 0;
  for (const auto& pane : states_)
    for (const State& s : pane) n += s.followed && Showing(s);
  return n;
}

void ChannelMessages::Raise(State& s, const QString& text, bool resumed) {
  s.box = raise_("Warning", text);
  s.followed = !s.box.isNull();
  s.told = true;
  s.resumed = resumed;
}

void ChannelMessages::Close(State& s) {
  if (QWidget* box = s.box.data()) box->close();
  s = State{.repeats = s.repeats};
}

void ChannelMessages::ShowStatus(const QString& text) {
  if (statusLine_) statusLine_->setText(text);
}

}  // namespace dvr::viewer
