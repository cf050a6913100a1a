#include "viewer/live/pane_frame_slots.h"

#include <utility>

namespace dvr {

static_assert(PaneFrameSlots::kPaneCount <= 64, "TakeFresh tells the panes taken in 64 bits");

PaneFrameSlots::PaneFrameSlots(std::function<void()> request_repaint)
    : request_repaint_(std::move(request_repaint)) {}

void PaneFrameSlots::AskRepaint() {
  // One request at a time: the window takes every new picture when it answers.
  if (!asked_.exchange(true) && request_repaint_) request_repaint_();
}

template <typename Fill>
void PaneFrameSlots::Publish(int pane, bool batched, const Fill& fill) {
  if (pane < 0 || pane >= kPaneCount) return;
  Slot& slot = slots_[pane];
  {
    std::lock_guard lock(slot.mutex);
    if (slot.count == 2) {
      // The window is two pictures behind: the oldest goes, its buffer takes the new one.
      std::swap(slot.waiting[0], slot.waiting[1]);
      slot.count = 1;
    }
    PaneFrame& f = slot.waiting[slot.count++];
    fill(f);
    slot.down = f.down;
    slot.down_caption.assign(slot.down ? f.caption : std::string());
  }
  if (batched) {
    held_ = true;
  } else {
    AskRepaint();
  }
}

void PaneFrameSlots::FlushPresented() {
  if (held_.exchange(false)) AskRepaint();
}

void PaneFrameSlots::SetPicture(PaneFrame& f, const PanePicture& picture) {
  f.width = picture.width;
  f.height = picture.height;
  f.caption.assign(picture.caption);
  f.recording = picture.recording;
  f.date_time = picture.date_time;
  f.main_stream = picture.main_stream;
  f.stopped = false;
  f.down = false;
}

void PaneFrameSlots::Present(int pane, const PanePicture& picture) {
  Publish(pane, picture.batched, [&](PaneFrame& f) {
    const size_t bytes = size_t(picture.width) * size_t(picture.height) * 2;
    f.yuy2.assign(picture.yuy2, picture.yuy2 + bytes);
    SetPicture(f, picture);
  });
}

void PaneFrameSlots::PresentFrame(int pane, const PanePicture& picture, std::vector<uint8_t>& frame) {
  const size_t bytes = size_t(picture.width) * size_t(picture.height) * 2;
  if (picture.yuy2 != frame.data() || frame.size() < bytes) {
    Present(pane, picture);
    return;
  }
  Publish(pane, picture.batched, [&](PaneFrame& f) {
    f.yuy2.swap(frame);
    // The window sees exactly the picture's bytes; shrinking keeps the buffer.
    f.yuy2.resize(bytes);
    SetPicture(f, picture);
  });
}

void PaneFrameSlots::StreamDown(int pane, std::string_view caption) {
  if (pane < 0 || pane >= kPaneCount) return;
  {
    // A stream that breaks again before any picture came: the pane already says so, and a
    // recorder that flaps would otherwise wake the window and repaint every pane per reconnect.
    Slot& slot = slots_[pane];
    std::lock_guard lock(slot.mutex);
    if (slot.down && slot.down_caption == caption) return;
  }
  Publish(pane, false, [&](PaneFrame& f) {
    f.yuy2.clear();
    f.width = 0;
    f.height = 0;
    f.caption.assign(caption);
    f.recording = false;
    f.date_time = 0;
    f.main_stream = false;
    f.stopped = false;
    f.down = true;
  });
}

void PaneFrameSlots::ChannelStopped(int pane) {
  Publish(pane, false, [](PaneFrame& f) {
    f.stopped = true;
    f.down = false;
    f.recording = false;
  });
}

uint64_t PaneFrameSlots::TakeFresh(std::span<PaneFrame> frames) {
  // Cleared before the slots are looked at: a picture that arrives after its slot was passed
  // asks again.
  asked_ = false;
  uint64_t taken = 0;
  for (int pane = 0; pane < kPaneCount && size_t(pane) < frames.size(); ++pane)
    if (Take(pane, frames[size_t(pane)])) taken |= uint64_t(1) << pane;
  return taken;
}

bool PaneFrameSlots::Take(int pane, PaneFrame& out) {
  if (pane < 0 || pane >= kPaneCount) return false;
  Slot& slot = slots_[pane];
  std::lock_guard lock(slot.mutex);
  if (slot.count == 0) return false;
  // The window's previous buffer goes behind the picture still waiting, if one is.
  std::swap(out, slot.waiting[0]);
  if (--slot.count == 1) {
    std::swap(slot.waiting[0], slot.waiting[1]);
  } else {
    // None waits: the buffer two waiting pictures left over goes, and three go round again.
    std::vector<uint8_t>().swap(slot.waiting[1].yuy2);
  }
  return true;
}

}  // namespace dvr
