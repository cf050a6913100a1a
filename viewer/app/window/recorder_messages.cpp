/*
 * Turns recorders' channel and control reports into status-line text and warning boxes, with one
 * state per recorder and condition so the panes of one recorder share a box. Each state counts
 * repeats, keeps the panes that have the condition and what was said, and holds the box that Raise
 * opens through the supplied function. Status texts are throttled: while the timer runs a new text
 * is held, and only the latest appears when it fires.
 */
#include "viewer/app/window/recorder_messages.h"

#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <algorithm>

namespace dvr::viewer {
namespace {

// With 3 repeats "lost" becomes "lost (3 times)"; a count of 0 or 1 leaves the text unchanged.
QString Counted(const QString& text, int repeats) {
  return repeats > 1 ? QString("%1 (%2 times)").arg(text).arg(repeats) : text;
}

// Panes are counted from 0 but shown from 1: the set {0, 2} reads "panes 1, 3".
QString PanesText(const std::set<int>& panes) {
  QStringList numbers;
  for (int p : panes) numbers << QString::number(p + 1);
  return (panes.size() > 1 ? "panes " : "pane ") + numbers.join(", ");
}

}  // namespace

RecorderMessages::RecorderMessages(RaiseBox raise, QLabel* statusLine, std::chrono::milliseconds statusEvery)
    : raise_(std::move(raise)), statusLine_(statusLine) {
  // Without an interval or a status line no timer exists, so ShowStatus writes every text at once.
  if (statusEvery.count() <= 0 || !statusLine_) return;
  statusTimer_ = new QTimer(statusLine_);
  statusTimer_->setSingleShot(true);
  statusTimer_->setInterval(statusEvery);
  // Only the newest held text is shown, and the timer restarts; with nothing held it stops, so the
  // next text shows at once.
  QObject::connect(statusTimer_, &QTimer::timeout, statusLine_, [this] {
    if (!statusPending_) return;
    statusPending_ = false;
    statusLine_->setText(pendingStatus_);
    statusTimer_->start();
  });
}

RecorderMessages::~RecorderMessages() { delete statusTimer_; }

void RecorderMessages::Report(const std::string& recorder, int pane, const ChannelNotice& notice, int times) {
  State& s = states_[{recorder, static_cast<int>(notice.condition)}];
  const QString said = QString::fromStdString(notice.text);
  const QString text = QString("pane %1: %2").arg(pane + 1).arg(said);
  if (notice.cleared) {
    ShowStatus(text);
    s.panes.erase(pane);
    // The box stays while another pane of the recorder still has the condition.
    if (!s.panes.empty()) return;
    Close(s);
    s.repeats = 0;
    // A recording that resumes is told as its stop was; other conditions just end.
    if (notice.condition == ChannelCondition::kRecording) Raise(s, "Warning", text, true);
    return;
  }
  s.repeats += std::max(times, 1);
  ShowStatus(Counted(text, s.repeats));
  if (notice.condition == ChannelCondition::kStreamDown) return;  // the pane shows it
  const bool newPane = s.panes.insert(pane).second;
  if (IsOpen(s) && !s.resumed) {
    // The open box names every pane that reported the condition.
    if (!newPane) return;
    if (auto* box = qobject_cast<QMessageBox*>(s.box.data())) box->setText(PanesText(s.panes) + ": " + s.said);
    return;
  }
  // A box of a resumed recording gives way to the next stop's.
  Close(s);
  s.said = said;
  Raise(s, "Warning", PanesText(s.panes) + ": " + said, false);
}

void RecorderMessages::Report(const std::string& recorder, ControlCondition condition, const QString& title,
                              const QString& text) {
  State& s = states_[{recorder, static_cast<int>(condition)}];
  // Control conditions have no panes: while their box is open, repeats only raise the count on the
  // status line.
  ++s.repeats;
  ShowStatus(Counted(QString::fromStdString(recorder) + ": " + text, s.repeats));
  if (IsOpen(s)) return;
  Close(s);
  Raise(s, title, text, false);
}

void RecorderMessages::Clear(const std::string& recorder, ControlCondition condition) {
  const auto it = states_.find({recorder, static_cast<int>(condition)});
  // Clearing resets the count, so the next report of this condition shows no "(n times)".
  if (it == states_.end()) return;
  Close(it->second);
  it->second.repeats = 0;
}

void RecorderMessages::StrayReplies(const std::string& recorder, uint64_t count) {
  ShowStatus(QString("%1: %2 replies that answered no request were dropped")
                 .arg(QString::fromStdString(recorder))
                 .arg(count));
}

int RecorderMessages::OpenBoxes() const {
  int n = 0;
  for (const auto& [key, s] : states_) n += s.followed && Showing(s);
  return n;
}

void RecorderMessages::Raise(State& s, const QString& title, const QString& text, bool resumed) {
  s.box = raise_(title, text);
  // followed stays false when the raise function returned no box, so OpenBoxes leaves this state
  // out.
  s.followed = !s.box.isNull();
  s.told = true;
  s.resumed = resumed;
}

void RecorderMessages::Close(State& s) {
  if (QWidget* box = s.box.data()) box->close();
  // The count, the panes and the said text survive closing, because the next Raise or pane update
  // still needs them.
  State next;
  next.repeats = s.repeats;
  next.panes = std::move(s.panes);
  next.said = std::move(s.said);
  s = std::move(next);
}

void RecorderMessages::ShowStatus(const QString& text) {
  if (!statusLine_) return;
  if (statusTimer_ && statusTimer_->isActive()) {
    pendingStatus_ = text;
    statusPending_ = true;
    return;
  }
  statusLine_->setText(text);
  if (statusTimer_) statusTimer_->start();
}

}  // namespace dvr::viewer
