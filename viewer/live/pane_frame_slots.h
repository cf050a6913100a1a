// The pane sink the viewer window uses: per pane one LatestPictureSlot (display/latest_picture.h)
// holding the pictures not yet taken. The decoding thread copies its picture into the slot (or,
// through PresentFrame, swaps its buffer with the slot's: the window's, the slot's and the
// channel's buffers then go round without a copy). One repaint request covers every pane: it is
// asked when a picture arrives and none is outstanding, and the window answers it by taking the
// next picture of every pane at once (TakeFresh) on its own thread.
// Batched pictures (a pump thread's tick) ask at FlushPresented, after the last of them, so a
// tick that shows 16 panes wakes the window once instead of 16 times. A slot keeps two pictures,
// taken oldest first: two that arrive between two paints (a tick that brought two records of a
// stream, a paint that came late) are both shown, one paint each. A third drops the oldest, so the
// window shows at most one picture behind the stream and nothing queues up further.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "display/latest_picture.h"
#include "viewer/live/pane_sink.h"

namespace dvr {

// A picture owned by the window side.
struct PaneFrame {
  std::vector<uint8_t> yuy2;
  int width = 0;
  int height = 0;
  std::string caption;
  bool recording = false;
  uint32_t date_time = 0;
  bool main_stream = false;
  bool stopped = false;  // the channel stopped: show the blank picture
  bool down = false;     // the stream is down: the blank picture with the caption
};

class PaneFrameSlots final : public PaneSink {
 public:
  static constexpr int kPaneCount = 36;

  // request_repaint() is called on a decoding thread when a pane has a new picture and no request
  // is outstanding; the window posts a call of TakeFresh to its own thread (for Qt: a queued
  // call).
  explicit PaneFrameSlots(std::function<void()> request_repaint);

  void Present(int pane, const PanePicture& picture) override;
  // Takes `frame` into the slot and hands back the buffer the slot held: no picture is copied.
  void PresentFrame(int pane, const PanePicture& picture, std::vector<uint8_t>& frame) override;
  void ChannelStopped(int pane) override;
  void StreamDown(int pane, std::string_view caption) override;
  void FlushPresented() override;

  // User-interface thread, answering a repaint request: swaps every pane's oldest waiting
  // picture into frames[pane] (panes past the span's end are left) and returns the panes taken,
  // bit `pane` set for each. A picture presented from here on asks for a repaint again; one still
  // waiting is the caller's to take after it has painted these.
  uint64_t TakeFresh(std::span<PaneFrame> frames);
  // User-interface thread: swaps the pane's oldest waiting picture into `out` (false when none
  // waits; `out` keeps the previous picture).
  bool Take(int pane, PaneFrame& out);

 private:
  struct Pane {
    LatestPictureSlot<PaneFrame, 2> slot;
    // What the window was last given for the pane is the down picture with this caption (the
    // slot's own frame may be an older one after a Take). Read and written only inside the
    // slot's Put and Publish, under its lock.
    bool down = false;
    std::string down_caption;
    void Note(const PaneFrame& f);
  };
  // Asks for a repaint unless `batched` (then FlushPresented asks).
  void Presented(bool batched);
  void AskRepaint();
  static void Describe(PaneFrame& f, const PanePicture& picture);
  Pane* At(int pane) { return pane >= 0 && pane < kPaneCount ? &panes_[pane] : nullptr; }

  std::function<void()> request_repaint_;
  std::atomic<bool> asked_{false};  // a request is outstanding: the window has not begun TakeFresh
  std::atomic<bool> held_{false};   // batched pictures wait for FlushPresented to ask
  Pane panes_[kPaneCount];
};

}  // namespace dvr
