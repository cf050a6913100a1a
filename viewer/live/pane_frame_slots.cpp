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

void PaneFrameSlots::Presented(bool batched) {
  if (batched) {
    held_ = true;
  } else {
    AskRepaint();
  }
}

void PaneFrameSlots::FlushPresented() {
  if (held_.exchange(false)) AskRepaint();
}

void PaneFrameSlots::Pane::Note(const PaneFrame& f) {
  down = f.down;
  down_caption.assign(down ? f.caption : std::string());
}

// The slot has set the picture's bytes and size.
void PaneFrameSlots::Describe(PaneFrame& f, const PanePicture& picture) {
  f.caption.assign(picture.caption);
  f.recording = picture.recording;
  f.date_time = picture.date_time;
  f.main_stream = picture.main_stream;
  f.stopped = false;
  f.down = false;
}

void PaneFrameSlots::Present(int pane, const PanePicture& picture) {
  Pane* p = At(pane);
  if (p && p->slot.Put(kFirstProducer, picture.yuy2, picture.width, picture.height, [&](PaneFrame& f) {
        Describe(f, picture);
        p->Note(f);
      }))
    Presented(picture.batched);
}

void PaneFrameSlots::PresentFrame(int pane, const PanePicture& picture, std::vector<uint8_t>& frame) {
  Pane* p = At(pane);
  if (p && p->slot.PutFrame(kFirstProducer, frame, picture.yuy2, picture.width, picture.height, [&](PaneFrame& f) {
        Describe(f, picture);
        p->Note(f);
      }))
    Presented(picture.batched);
}

void PaneFrameSlots::StreamDown(int pane, std::string_view caption) {
  Pane* p = At(pane);
  if (p && p->slot.Publish(kFirstProducer, [&](PaneFrame& f) {
        // A stream that breaks again before any picture came: the pane already says so, and a
        // recorder that flaps would otherwise wake the window and repaint every pane per reconnect.
        if (p->down && p->down_caption == caption) return false;
        f.yuy2.clear();
        f.width = 0;
        f.height = 0;
        f.caption.assign(caption);
        f.recording = false;
        f.date_time = 0;
        f.main_stream = false;
        f.stopped = false;
        f.down = true;
        p->Note(f);
        return true;
      }))
    AskRepaint();
}

void PaneFrameSlots::ChannelStopped(int pane) {
  Pane* p = At(pane);
  if (p && p->slot.Publish(kFirstProducer, [&](PaneFrame& f) {
        f.stopped = true;
        f.down = false;
        f.recording = false;
        p->Note(f);
        return true;
      }))
    AskRepaint();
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
  Pane* p = At(pane);
  return p && p->slot.Take(out);
}

}  // namespace dvr
