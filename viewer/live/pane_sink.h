// Where a pane's pictures leave the engine. The thread that decodes them (a live pump, a file
// player's play or decode thread) hands each picture to its pane's sink; the sink keeps it and
// asks the window for a repaint, and the window paints it later on the user-interface thread (on
// the OpenGL surface or the painter one alike). No worker thread ever paints.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace dvr {

// One decoded picture as the decoding thread offers it; the pointers live only during the call.
struct PanePicture {
  const uint8_t* yuy2 = nullptr;  // width x height pixels, 2 bytes each (Y0 U Y1 V), rows 2 x width
  int width = 0;
  int height = 0;
  std::string_view caption;  // the channel's display name, drawn at the top left
  bool recording = false;    // draw "REC" at the top right
  uint32_t date_time = 0;    // PackedDateTime of the picture
  // A main-stream picture of an enlarged two-stream pane: no digits were burnt in, the renderer
  // draws the date and time as text ("%02d-%02d-%02d %02d:%02d:%02d") at the bottom right.
  bool main_stream = false;
  // More pictures follow on this thread (a pump thread's tick): the sink may hold its repaint
  // request until FlushPresented, so that the window wakes once for all of them.
  bool batched = false;
};

class PaneSink {
 public:
  virtual ~PaneSink() = default;
  // Called on the decoding thread: copy what is needed and return quickly; never paint here.
  virtual void Present(int pane, const PanePicture& picture) = 0;
  // As Present, for a picture that lies at the start of `frame`, a buffer the caller decodes into
  // and may give away: a sink that keeps pictures can take the buffer instead of copying it and
  // leave another one in its place (of any size, even empty; the caller sizes it again before
  // its next picture). By default the picture is copied by Present and `frame` stays.
  virtual void PresentFrame(int pane, const PanePicture& picture, std::vector<uint8_t>& frame) {
    (void)frame;
    Present(pane, picture);
  }
  // The batch of pictures presented with `batched` is over: a repaint they still wait for is
  // asked now. Called on the presenting thread.
  virtual void FlushPresented() {}
  // The channel of the pane stopped (the pane shows the blank picture).
  virtual void ChannelStopped(int pane) = 0;
  // The stream of the pane's channel broke and the channel is reconnecting: the pane shows the
  // blank picture with the caption instead of the last picture. Pictures after the reconnect
  // replace it.
  virtual void StreamDown(int pane, std::string_view caption) {
    (void)pane;
    (void)caption;
  }
};

}  // namespace dvr
