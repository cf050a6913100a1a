// The MPEG-4 encoder's motion detector: which parts of each input picture changed against the
// one before, counted in groups of four luma samples, for the caller's motion record.
#include <cstring>

#include "decoding/mp4codec/mpeg4_encoder.h"

namespace dvr {

using u8 = std::uint8_t;

int DetectMotion(Mpeg4EncoderState* e, MotionRecord* record) {
  const Mpeg4DecoderState* s = &e->base;
  const int w = s->width, h = s->height;
  const u8* luma = s->current.planes[0];
  const int stride = s->current.strides[0];
  if (record && record->macroblockMap)
    std::memset(record->macroblockMap, 0, static_cast<std::size_t>(s->mbWidth) * s->mbHeight);
  int groups = 0, hits = 0;
  if (!e->haveMotionReference) {
    groups = kMotionFirstPictureGroups;
  } else {
    // One pass over the whole plane, rows and their padding alike (the routine's blocks of 32
    // bytes need not end with a row; the last few bytes it leaves keep their 0, unchanged).
    u8* mask = e->motionMask;
    s->dsp->MotionMask(mask, e->previousInput.planes[0], luma, stride, h, 15);
    const int depth = w >= 400 ? 3 : 1;  // rows above that must have changed alike
    const bool fullScan = record && record->macroblockMap;
    // A group: four adjacent mask bytes with the same non-zero direction.
    const auto group = [&](int r, int gx) -> int {
      const u8* m = mask + r * stride + 4 * gx;
      std::uint32_t v;
      std::memcpy(&v, m, 4);
      return (v == 0x01010101u || v == 0xFFFFFFFFu) ? m[0] : 0;
    };
    bool stop = false;
    for (int r = depth; r < h && !stop; ++r)
      for (int gx = 0; gx < w / 4; ++gx) {
        const int d = group(r, gx);
        if (!d) continue;
        bool alike = true;
        for (int k = 1; k <= depth && alike; ++k) alike = group(r - k, gx) == d;
        if (!alike) continue;
        ++groups;
        const int px = 4 * gx;
        bool inside = !record || record->regionCount <= 0 || !record->regions;
        for (int k = 0; !inside && k < record->regionCount; ++k) {
          const MotionRegion& g = record->regions[k];
          inside = px >= g.x && px + 4 <= g.x + g.width && r >= g.y && r < g.y + g.height;
        }
        if (!inside) continue;
        ++hits;
        if (fullScan) record->macroblockMap[(r / 16) * s->mbWidth + px / 16] = 1;
        if (record && !fullScan && hits > record->threshold && groups > 10) {
          stop = true;
          break;
        }
      }
  }
  e->haveMotionReference = 1;
  e->motionGroups = groups;
  if (record) record->hits = hits;
  return groups;
}

}  // namespace dvr