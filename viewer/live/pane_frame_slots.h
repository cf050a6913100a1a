// The pane sink the viewer window uses: per pane one slot holding the latest picture. A decode
// thread copies its picture into the slot (or, through PresentFrame, swaps its buffer with the
// slot's: the window's, the slot's and the channel's buffers then go round without a copy) and,
// when the window has taken the previous one, asks once for a repaint; the window takes the picture on its own thread when it paints. Pictures
// that arrive faster than the window paints replace each other; nothing queues up.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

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

  // request_repaint(pane) is called on the decode thread; the window posts a repaint of that pane
  // to its own thread (for Qt: QMetaObject::invokeMethod with Qt::QueuedConnection).
  explicit PaneFrameSlots(std::function<void(int pane)> request_repaint);

  void Present(int pane, const PanePicture& picture) override;
  // Takes `frame` into the slot and hands back the buffer the slot held: no picture is copied.
  void PresentFrame(int pane, const PanePicture& picture, std::vector<uint8_t>& frame) override;
  void ChannelStopped(int pane) override;
  void StreamDown(int pane, std::string_view caption) override;

  // User-interface thread: swaps the latest picture of the pane into `out` when there is a new
  // one since the last Take (false otherwise; `out` keeps the previous picture).
  bool Take(int pane, PaneFrame& out);

 private:
  struct Slot {
    std::mutex mutex;
    PaneFrame latest;
    bool fresh = false;
  };
  void Publish(int pane, const std::function<void(PaneFrame&)>& fill);
  static void SetPicture(PaneFrame& f, const PanePicture& picture);

  std::function<void(int)> request_repaint_;
  Slot slots_[kPaneCount];
};

}  // namespace dvr
