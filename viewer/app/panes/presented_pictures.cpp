/*
 * Counts drawn and handed pane pictures within a time span taken from the environment, and prints
 * both counts at exit. One global record is built at static initialisation, so the span is
 * measured from program start. Surfaces call CountPresentedPicture on the window thread. Decoding
 * threads reach the atomic handed count through the HandedCount sink, which passes every call on
 * unchanged.
 */
#include "viewer/app/panes/presented_pictures.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace dvr::viewer {
namespace {

using Clock = std::chrono::steady_clock;

Clock::duration Seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

struct PresentedCount {
  bool on = false;
  Clock::time_point from;
  Clock::time_point until = Clock::time_point::max();
  long pictures = 0;                        // presented; window thread
  std::atomic<long> handed{0};              // handed to the panes; decoding threads
  std::array<uint64_t, kMaxPanes> drawn{};  // the generation each pane drew last

  PresentedCount() {
    const char* span = std::getenv("DVR_PRESENTED_PICTURES");
    if (!span) return;
    on = true;
    char* end = nullptr;
    // Example: "5,10" counts from 5 to 15 s after start. Without a comma, until stays at max and
    // the span has no end.
    from = Clock::now() + Seconds(std::strtod(span, &end));
    if (*end == ',') until = from + Seconds(std::atof(end + 1));
  }
  ~PresentedCount() {
    if (!on) return;
    // The end is clamped to until, and a negative span, from exiting before S, prints as 0.
    const double seconds = std::chrono::duration<double>(std::min(Clock::now(), until) - from).count();
    std::fprintf(stderr, "presented pictures: %ld of %ld handed to the panes in %.3f s\n", pictures, handed.load(),
                 seconds > 0 ? seconds : 0.0);
  }
  bool Counts() const {
    const Clock::time_point now = Clock::now();
    // The span is half-open, so a picture at exactly until is not counted.
    return now >= from && now < until;
  }
};

PresentedCount g_count;  // made at start: the span counts from there

class HandedCount final : public PaneSink {
 public:
  explicit HandedCount(PaneSink& panes) : panes_(panes) {}
  void Present(int pane, const PanePicture& picture) override {
    Count(pane);
    panes_.Present(pane, picture);
  }
  void PresentFrame(int pane, const PanePicture& picture, std::vector<uint8_t>& frame) override {
    Count(pane);
    panes_.PresentFrame(pane, picture, frame);
  }
  void FlushPresented() override { panes_.FlushPresented(); }
  void ChannelStopped(int pane) override { panes_.ChannelStopped(pane); }
  void StreamDown(int pane, std::string_view caption) override { panes_.StreamDown(pane, caption); }

 private:
  static void Count(int pane) {
    // Relaxed ordering suffices, since the total is only read by the destructor at exit.
    if (pane >= 0 && pane < kMaxPanes && g_count.Counts()) g_count.handed.fetch_add(1, std::memory_order_relaxed);
  }
  PaneSink& panes_;
};

}  // namespace

void CountPresentedPicture(const PaneDisplay& display, int pane) {
  if (!g_count.on) return;
  const uint64_t generation = display.generation[static_cast<size_t>(pane)];
  uint64_t& drawn = g_count.drawn[static_cast<size_t>(pane)];
  // A repaint of an unchanged pane, such as one caused by a resize, counts once per generation.
  if (drawn == generation) return;
  drawn = generation;
  if (g_count.Counts()) ++g_count.pictures;
}

std::unique_ptr<PaneSink> CountHandedPictures(PaneSink& panes) {
  if (!g_count.on) return nullptr;
  return std::make_unique<HandedCount>(panes);
}

}  // namespace dvr::viewer
