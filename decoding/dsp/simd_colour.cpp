// Colour-space routines of the MMX level.
//
// The packed-YUV routines give the portable routines' bytes; they work on the width raised to
// the next multiple of 16 and run at least one row group and one step, so the planes must hold
// whole groups of 16 pixels. The RGB output routines use the 6-bit fixed-point rule with 16-bit
// saturating steps, which can differ from the table-driven portable rule by a step or two.
// The RGB input routines give the portable bytes over the widened extent.
#include <algorithm>

#include "decoding/dsp/compact_planes.h"
#include "decoding/dsp/dsp_variants.h"
#include "decoding/dsp/simd_kernels.h"

namespace dvr::dsp::sse2_for_mmx {
namespace {

using namespace kernel;

int Widen16(int width) { return std::max(16, (width + 15) & ~15); }

struct Walk {
  int rowsDone;
  std::ptrdiff_t packedStart;
  int packedStep;
};

Walk MakeWalk(int height, int packedStride, int flip, int group) {
  const int groups = std::max(1, (height + group - 1) / group);
  Walk w{groups * group, 0, packedStride};
  if (flip) {
    w.packedStart = static_cast<std::ptrdiff_t>(height - 1) * packedStride;
    w.packedStep = -packedStride;
  }
  return w;
}

// One row of 16-pixel steps into Y0 U Y1 V (Uyvy: U Y0 V Y1).
template <bool Uyvy>
void PackRow(u8* out, const u8* y, const u8* u, const u8* v, int w16) {
  for (int x = 0; x < w16; x += 16) {
    const __m128i luma = LoadU(y + x);
    const __m128i chroma = _mm_unpacklo_epi8(Load8(u + x / 2), Load8(v + x / 2));
    if (Uyvy) {
      StoreU(out + 2 * x, _mm_unpacklo_epi8(chroma, luma));
      StoreU(out + 2 * x + 16, _mm_unpackhi_epi8(chroma, luma));
    } else {
      StoreU(out + 2 * x, _mm_unpacklo_epi8(luma, chroma));
      StoreU(out + 2 * x + 16, _mm_unpackhi_epi8(luma, chroma));
    }
  }
}

template <bool Uyvy>
void ToPacked(u8* packed, int packedStride, const u8* y, const u8* u, const u8* v, int yStride, int uvStride,
              int width, int height, int flip, bool interlaced) {
  const int group = interlaced ? 4 : 2;
  const Walk walk = MakeWalk(height, packedStride, flip, group);
  const int w16 = Widen16(width);
  u8* out = packed + walk.packedStart;
  for (int row = 0; row < walk.rowsDone; row += group) {
    for (int k = 0; k < group; ++k) {
      const int chromaRow = interlaced ? (k & 1) : 0;
      PackRow<Uyvy>(out + static_cast<std::ptrdiff_t>(k) * walk.packedStep, y + static_cast<std::ptrdiff_t>(k) * yStride,
                    u + static_cast<std::ptrdiff_t>(chromaRow) * uvStride,
                    v + static_cast<std::ptrdiff_t>(chromaRow) * uvStride, w16);
    }
    out += static_cast<std::ptrdiff_t>(group) * walk.packedStep;
    y += static_cast<std::ptrdiff_t>(group) * yStride;
    u += static_cast<std::ptrdiff_t>(group / 2) * uvStride;
    v += static_cast<std::ptrdiff_t>(group / 2) * uvStride;
  }
}

// Two packed rows sharing a chroma row into planar, 16 pixels per step; chroma rounds up.
template <bool Uyvy>
void UnpackRows(const u8* p, const u8* q, u8* y0, u8* y1, u8* u, u8* v, int w16) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  auto luma = [&](__m128i a) { return Uyvy ? _mm_srli_epi16(a, 8) : _mm_and_si128(a, low); };
  auto chroma = [&](__m128i a) { return Uyvy ? _mm_and_si128(a, low) : _mm_srli_epi16(a, 8); };
  for (int x = 0; x < w16; x += 16) {
    const __m128i p0 = LoadU(p + 2 * x), p1 = LoadU(p + 2 * x + 16);
    const __m128i q0 = LoadU(q + 2 * x), q1 = LoadU(q + 2 * x + 16);
    StoreU(y0 + x, _mm_packus_epi16(luma(p0), luma(p1)));
    StoreU(y1 + x, _mm_packus_epi16(luma(q0), luma(q1)));
    // Chroma bytes U V U V ... of both rows, averaged with rounding.
    const __m128i c = _mm_avg_epu8(_mm_packus_epi16(chroma(p0), chroma(p1)), _mm_packus_epi16(chroma(q0), chroma(q1)));
    const __m128i us = _mm_and_si128(c, low), vs = _mm_srli_epi16(c, 8);
    Store8(u + x / 2, _mm_packus_epi16(us, us));
    Store8(v + x / 2, _mm_packus_epi16(vs, vs));
  }
}

template <bool Uyvy>
void FromPacked(const u8* packed, int packedStride, u8* y, u8* u, u8* v, int yStride, int uvStride, int width,
                int height, int flip) {
  const Walk walk = MakeWalk(height, packedStride, flip, 2);
  const int w16 = Widen16(width);
  const u8* in = packed + walk.packedStart;
  for (int row = 0; row < walk.rowsDone; row += 2) {
    UnpackRows<Uyvy>(in, in + walk.packedStep, y, y + yStride, u, v, w16);
    in += 2 * static_cast<std::ptrdiff_t>(walk.packedStep);
    y += 2 * static_cast<std::ptrdiff_t>(yStride);
    u += uvStride;
    v += uvStride;
  }
}

// 6-bit fixed point: Y' = (Y - 16) x 74, U' = U - 128, V' = V - 128;
// R = (Y' + 102 V') >> 6, G = (Y' - 25 U' - 52 V') >> 6, B = (Y' + 129 U') >> 6, saturating.
struct Bgr8 {
  __m128i b, g, r;  // eight pixels each, in the low 8 bytes
};

Bgr8 ConvertEight(const u8* y, const u8* u, const u8* v) {
  const __m128i zero = _mm_setzero_si128();
  std::uint32_t u4 = 0, v4 = 0;
  std::memcpy(&u4, u, 4);
  std::memcpy(&v4, v, 4);
  const __m128i uu = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(u4)), _mm_cvtsi32_si128(static_cast<int>(u4)));
  const __m128i vv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v4)), _mm_cvtsi32_si128(static_cast<int>(v4)));
  const __m128i y16 = _mm_unpacklo_epi8(Load8(y), zero);
  const __m128i yp = _mm_mullo_epi16(_mm_sub_epi16(y16, _mm_set1_epi16(16)), _mm_set1_epi16(74));
  const __m128i up = _mm_sub_epi16(_mm_unpacklo_epi8(uu, zero), _mm_set1_epi16(128));
  const __m128i vp = _mm_sub_epi16(_mm_unpacklo_epi8(vv, zero), _mm_set1_epi16(128));
  const __m128i r = _mm_srai_epi16(_mm_adds_epi16(yp, _mm_mullo_epi16(vp, _mm_set1_epi16(102))), 6);
  const __m128i g = _mm_srai_epi16(
      _mm_subs_epi16(_mm_subs_epi16(yp, _mm_mullo_epi16(up, _mm_set1_epi16(25))), _mm_mullo_epi16(vp, _mm_set1_epi16(52))),
      6);
  const __m128i b = _mm_srai_epi16(_mm_adds_epi16(yp, _mm_mullo_epi16(up, _mm_set1_epi16(129))), 6);
  return {_mm_packus_epi16(b, b), _mm_packus_epi16(g, g), _mm_packus_epi16(r, r)};
}

template <int Bytes>
void RgbRow(u8* out, const u8* y, const u8* u, const u8* v, int w) {
  for (int x = 0; x < w; x += 8) {
    const Bgr8 p = ConvertEight(y + x, u + x / 2, v + x / 2);
    if constexpr (Bytes == 4) {
      const __m128i bg = _mm_unpacklo_epi8(p.b, p.g);
      const __m128i r0 = _mm_unpacklo_epi8(p.r, _mm_setzero_si128());
      StoreU(out + 4 * x, _mm_unpacklo_epi16(bg, r0));
      StoreU(out + 4 * x + 16, _mm_unpackhi_epi16(bg, r0));
    } else {
      alignas(16) u8 b[16], g[16], r[16];
      StoreA(b, p.b);
      StoreA(g, p.g);
      StoreA(r, p.r);
      for (int i = 0; i < 8; ++i) {
        out[3 * (x + i)] = b[i];
        out[3 * (x + i) + 1] = g[i];
        out[3 * (x + i) + 2] = r[i];
      }
    }
  }
}

// Rows in pairs as the portable routine walks them, eight pixels per step.
template <int Bytes>
void ToRgb(u8* packed, int packedStride, const u8* y, const u8* u, const u8* v, int yStride, int uvStride, int width,
           int height, int flip) {
  const int w8 = (((width + 1) & ~1) + 7) & ~7;
  std::ptrdiff_t step = packedStride;
  u8* out = packed;
  if (flip) {
    out += static_cast<std::ptrdiff_t>(height - 1) * packedStride;
    step = -step;
  }
  for (int row = 0; row < height; ++row) {
    RgbRow<Bytes>(out + row * step, y + static_cast<std::ptrdiff_t>(row) * yStride,
                  u + static_cast<std::ptrdiff_t>(row / 2) * uvStride, v + static_cast<std::ptrdiff_t>(row / 2) * uvStride,
                  w8);
  }
}

}  // namespace

void Yv12ToYuy2(u8* p, int ps, const u8* y, const u8* u, const u8* v, int ys, int uvs, int w, int h, int flip) {
  ToPacked<false>(p, ps, y, u, v, ys, uvs, w, h, flip, false);
}
void Yv12ToUyvy(u8* p, int ps, const u8* y, const u8* u, const u8* v, int ys, int uvs, int w, int h, int flip) {
  ToPacked<true>(p, ps, y, u, v, ys, uvs, w, h, flip, false);
}
void Yv12ToYuy2Interlaced(u8* p, int ps, const u8* y, const u8* u, const u8* v, int ys, int uvs, int w, int h,
                          int flip) {
  ToPacked<false>(p, ps, y, u, v, ys, uvs, w, h, flip, true);
}
void Yv12ToUyvyInterlaced(u8* p, int ps, const u8* y, const u8* u, const u8* v, int ys, int uvs, int w, int h,
                          int flip) {
  ToPacked<true>(p, ps, y, u, v, ys, uvs, w, h, flip, true);
}
void Yuy2ToYv12(const u8* p, int ps, u8* y, u8* u, u8* v, int ys, int uvs, int w, int h, int flip) {
  FromPacked<false>(p, ps, y, u, v, ys, uvs, w, h, flip);
}
void UyvyToYv12(const u8* p, int ps, u8* y, u8* u, u8* v, int ys, int uvs, int w, int h, int flip) {
  FromPacked<true>(p, ps, y, u, v, ys, uvs, w, h, flip);
}
// The RGB input routines compute per pixel pair; only their extent is the MMX level's.
void Rgb24ToYv12(const u8* p, int ps, u8* y, u8* u, u8* v, int ys, int uvs, int w, int h, int flip) {
  portable::Rgb24ToYv12(p, ps, y, u, v, ys, uvs, Widen16(w), std::max(h, 1), flip);
}
void Rgb32ToYv12(const u8* p, int ps, u8* y, u8* u, u8* v, int ys, int uvs, int w, int h, int flip) {
  portable::Rgb32ToYv12(p, ps, y, u, v, ys, uvs, Widen16(w), std::max(h, 1), flip);
}
void Yv12ToRgb32(u8* p, int ps, const u8* y, const u8* u, const u8* v, int ys, int uvs, int w, int h, int flip) {
  ToRgb<4>(p, ps, y, u, v, ys, uvs, w, h, flip);
}
void Yv12ToRgb24(u8* p, int ps, const u8* y, const u8* u, const u8* v, int ys, int uvs, int w, int h, int flip) {
  ToRgb<3>(p, ps, y, u, v, ys, uvs, w, h, flip);
}

// The compact decoder's contiguous buffers: eight pixels per step, width divisible by 8.
void Yv12ToYuyv(const u8* src, u8* dst, int width, int height) {
  const CompactPlanes planes = CompactPlaneLayout(width, height);
  const u8* u = src + planes.uOffset;
  const u8* v = src + planes.vOffset;
  for (int r = 0; r < height; ++r) {
    const u8* y = src + static_cast<std::ptrdiff_t>(r) * width;
    const u8* ur = u + static_cast<std::ptrdiff_t>(r / 2) * (width / 2);
    const u8* vr = v + static_cast<std::ptrdiff_t>(r / 2) * (width / 2);
    u8* out = dst + static_cast<std::ptrdiff_t>(r) * 2 * width;
    for (int x = 0; x + 8 <= width; x += 8) {
      std::uint32_t u4 = 0, v4 = 0;
      std::memcpy(&u4, ur + x / 2, 4);
      std::memcpy(&v4, vr + x / 2, 4);
      const __m128i chroma =
          _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(u4)), _mm_cvtsi32_si128(static_cast<int>(v4)));
      StoreU(out + 2 * x, _mm_unpacklo_epi8(Load8(y + x), chroma));
    }
  }
}

// The reverse with rounded chroma means, (row0 + row1 + 1) >> 1.
void YuyvToYv12(u8* dst, const u8* src, int width, int height) {
  const CompactPlanes planes = CompactPlaneLayout(width, height);
  u8* u = dst + planes.uOffset;
  u8* v = dst + planes.vOffset;
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (int r = 0; r + 1 < height; r += 2) {
    const u8* p = src + static_cast<std::ptrdiff_t>(r) * 2 * width;
    const u8* q = p + 2 * width;
    u8* y0 = dst + static_cast<std::ptrdiff_t>(r) * width;
    u8* ur = u + static_cast<std::ptrdiff_t>(r / 2) * (width / 2);
    u8* vr = v + static_cast<std::ptrdiff_t>(r / 2) * (width / 2);
    for (int x = 0; x + 8 <= width; x += 8) {
      const __m128i a = LoadU(p + 2 * x), b = LoadU(q + 2 * x);
      const __m128i ya = _mm_and_si128(a, low), yb = _mm_and_si128(b, low);
      Store8(y0 + x, _mm_packus_epi16(ya, ya));
      Store8(y0 + width + x, _mm_packus_epi16(yb, yb));
      const __m128i c = _mm_avg_epu8(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));  // U V U V in 16-bit lanes
      const __m128i cc = _mm_packus_epi16(c, c);  // U V U V ... bytes
      const __m128i us = _mm_and_si128(cc, low), vs = _mm_srli_epi16(cc, 8);
      const int u4 = _mm_cvtsi128_si32(_mm_packus_epi16(us, us));
      const int v4 = _mm_cvtsi128_si32(_mm_packus_epi16(vs, vs));
      std::memcpy(ur + x / 2, &u4, 4);
      std::memcpy(vr + x / 2, &v4, 4);
    }
  }
}

}  // namespace dvr::dsp::sse2_for_mmx
