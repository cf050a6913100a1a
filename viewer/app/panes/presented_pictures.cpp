#include "viewer/app/panes/presented_pictures.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace dvr::viewer {
namespace {

using Clock = std::chrono::steady_clock;

struct PresentedCount {
  bool on = false;
  Clock::time_point from;
  long pictures = 0;
  std::array<uint64_t, kMaxPanes> drawn{};  // the generation each pane drew last

  PresentedCount() {
    const char* skip = std::getenv("DVR_PRESENTED_PICTURES");
    if (!skip) return;
    on = true;
    from = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::atof(skip)));
  }
  ~PresentedCount() {
    if (!on) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    std::fprintf(stderr, "presented pictures: %ld in %.3f s\n", pictures, seconds > 0 ? seconds : 0.0);
  }
};

PresentedCount g_count;  // made at start: the seconds to skip count from there

}  // namespace

void CountPresentedPicture(const PaneDisplay& display, int pane) {
  if (!g_count.on) return;
  const uint64_t generation = display.generation[static_cast<size_t>(pane)];
  uint64_t& drawn = g_count.drawn[static_cast<size_t>(pane)];
  if (drawn == generation) return;
  drawn = generation;
  if (Clock::now() >= g_count.from) ++g_count.pictures;
}

}  // namespace dvr::viewer
