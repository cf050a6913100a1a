/*
 * Initialises xvidcore once per process and picks the YUY2 routine: the SSE2 one when the build
 * has SSE2, the portable one otherwise. Each decoded picture is then converted through that
 * routine, with the luma selector turned into a shift code. InstalledPlayerYuy2Routine runs the
 * one-time initialisation itself, so FinishPlayerXvidPicture works even if InitPlayerXvidCore was
 * never called.
 */
#include "decoding/xvid_output_stage.h"

#include <xvid.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "decoding/yuy2_conversion.h"

namespace dvr {
namespace {

std::atomic<PlayerYuy2Routine> g_routine{nullptr};

}  // namespace

PlayerYuy2Routine PlayerYuy2RoutineFor(PlayerYuy2Variant v) {
  return v == PlayerYuy2Variant::Sse2 ? &yuy2::FastAdjustSse2 : &yuy2::FastAdjustPortable;
}

void InitPlayerXvidCore() {
  static std::once_flag once;
  std::call_once(once, [] {
    xvid_gbl_init_t init{};
    init.version = XVID_VERSION;
    init.cpu_flags = 0;  // xvidcore detects the processor itself
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    g_routine = PlayerYuy2RoutineFor(yuy2::HaveSse2() ? PlayerYuy2Variant::Sse2 : PlayerYuy2Variant::Portable);
  });
}

PlayerYuy2Routine InstalledPlayerYuy2Routine() {
  InitPlayerXvidCore();
  return g_routine.load();
}

int PlayerLumaShift(int selector) {
  const int v = std::clamp(selector, -255, 255);
  const int a = std::abs(v);
  int digits = 0;
  while ((a >> digits) != 0) ++digits;
  const int magnitude = digits - 1;  // -1 for v = 0
  return v < 0 ? -magnitude : magnitude;
}

// Negative shifts map to codes above 8: shift -2 becomes code 10 (right by 2), and selector 0's
// shift -1 becomes 9.
int PlayerLumaShiftCode(int shift) { return shift >= 0 ? shift : 8 - shift; }

void FinishPlayerXvidPicture(const XvidPlanes& planes, int width, int height, std::uint8_t* out, int dstStride,
                             int selector, int offset, PlayerYuy2Routine routine) {
  if (!out || !planes.y || !planes.u || !planes.v || width <= 0 || height <= 0) return;
  if (!routine) routine = InstalledPlayerYuy2Routine();
  routine(out, dstStride, planes.y, planes.u, planes.v, planes.yStride, planes.uvStride, width, height,
          PlayerLumaShiftCode(PlayerLumaShift(selector)), offset);
}

}  // namespace dvr
