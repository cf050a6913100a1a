// Portable colour-space conversions between planar 4:2:0 and the packed picture formats.
#include <algorithm>
#include <cstring>

#include "decoding/dsp/colour_tables.h"
#include "decoding/dsp/compact_planes.h"
#include "decoding/dsp/dsp_variants.h"

namespace dvr::dsp::portable {
namespace {

using u8 = std::uint8_t;

u8 Clamp255(int v) { return static_cast<u8>(std::clamp(v, 0, 255)); }

// Walks the row groups of one conversion: pairs of rows (progressive) or groups of four
// (interlaced, where chroma row 0 serves rows 0 and 2 and chroma row 1 rows 1 and 3). The
// packed side is walked bottom-up when flipped; the planar side always top-down.
struct Frame {
  // Rounded up to even because the row routines work on pixel pairs: 7 becomes (7 + 1) & ~1 = 8,
  // and 8 stays 8.
  int width;  // raised to even
  int height;
  // Rows handled per step: 2 progressive, 4 interlaced. Chroma advances group / 2 rows per step.
  int group;
  // Signed step between packed rows; it is negative when flipped.
  int packedStep;
  std::ptrdiff_t packedStart;
};

Frame MakeFrame(int width, int height, int packedStride, int flip, bool interlaced) {
  // Unflipped, the packed side starts at offset 0 and steps forward by one stride per row.
  Frame f{(width + 1) & ~1, height, interlaced ? 4 : 2, packedStride, 0};
  if (flip) {
    // Flipped, the walk starts at the last packed row: height 4 with stride 100 starts at 300 and
    // steps by -100.
    f.packedStart = static_cast<std::ptrdiff_t>(height - 1) * packedStride;
    f.packedStep = -packedStride;
  }
  return f;
}

// --- output: planar to packed -------------------------------------------------------------

struct Chroma {
  int bu, guv, rv;
};

Chroma LookUpChroma(u8 u, u8 v) {
  // Both green terms are summed once here, because the two pixels of a pair share one U and one V.
  return {BlueFromUTable[u], GreenFromUTable[u] + GreenFromVTable[v], RedFromVTable[v]};
}

// B, G, R and A are byte offsets inside a pixel of Bytes bytes. A negative A means the format has
// no fourth byte; otherwise that byte is written as 0.
template <int B, int G, int R, int A, int Bytes>
struct RgbBytes {
  static void Row(u8* out, const u8* y, const u8* u, const u8* v, int w) {
    for (int x = 0; x < w; x += 2) {
      const Chroma c = LookUpChroma(u[x / 2], v[x / 2]);
      for (int i = 0; i < 2; ++i) {
        const int l = LumaScaleTable[y[x + i]];
        u8* p = out + (x + i) * Bytes;
        // Each sum is shifted right 13 bits and then clamped, so a negative sum ends up as 0.
        p[B] = Clamp255((l + c.bu) >> 13);
        p[G] = Clamp255((l - c.guv) >> 13);
        p[R] = Clamp255((l + c.rv) >> 13);
        if constexpr (A >= 0) p[A] = 0;
      }
    }
  }
};

// 16-bit formats carry the bits lost by packing along the row (three bits per component).
template <bool Is565>
struct Rgb16 {
  static void Row(u8* out, const u8* y, const u8* u, const u8* v, int w) {
    int cb = 0, cg = 0, cr = 0;
    for (int x = 0; x < w; x += 2) {
      const Chroma c = LookUpChroma(u[x / 2], v[x / 2]);
      for (int i = 0; i < 2; ++i) {
        const int l = LumaScaleTable[y[x + i]];
        // Each component keeps an unclamped running value. The low three bits of the previous
        // pixel's value are added into the next one: if cb was 13, then 13 & 7 = 5 carries over.
        cb = (cb & 7) + ((l + c.bu) >> 13);
        cg = (cg & 7) + ((l - c.guv) >> 13);
        cr = (cr & 7) + ((l + c.rv) >> 13);
        const int b = std::clamp(cb, 0, 255), g = std::clamp(cg, 0, 255), r = std::clamp(cr, 0, 255);
        // In 565, red goes to bits 11-15, green's top six bits to 5-10 and blue's top five to 0-4,
        // so r = 255 with g = b = 0 gives 0xF800. In 555, red goes to bits 10-14 and green to 5-9.
        const int pixel = Is565 ? ((r << 8) & 0xF800) | ((g << 3) & 0x07E0) | (b >> 3)
                                : ((r << 7) & 0x7C00) | ((g << 2) & 0x03E0) | (b >> 3);
        // The 16-bit pixel is stored low byte first.
        out[2 * (x + i)] = static_cast<u8>(pixel);
        out[2 * (x + i) + 1] = static_cast<u8>(pixel >> 8);
      }
    }
  }
};

// Packed 4:2:2: offsets of Y0, U, Y1, V inside a pixel pair.
template <int Y0, int U, int Y1, int V>
struct Packed422 {
  static void Row(u8* out, const u8* y, const u8* u, const u8* v, int w) {
    for (int x = 0; x < w; x += 2) {
      // A pixel pair takes four bytes, so pair x / 2 starts at byte 2 * x.
      u8* p = out + 2 * x;
      p[Y0] = y[x];
      p[U] = u[x / 2];
      p[Y1] = y[x + 1];
      p[V] = v[x / 2];
    }
  }
};

template <class Format>
void ConvertOut(u8* packed, int packedStride, const u8* y, const u8* u, const u8* v, int yStride, int uvStride,
                int width, int height, int flip, bool interlaced) {
  const Frame f = MakeFrame(width, height, packedStride, flip, interlaced);
  u8* out = packed + f.packedStart;
  // Each group reads group rows of luma, then moves luma and the packed side by group rows and
  // chroma by group / 2 rows: one row progressive, two interlaced.
  for (int row = 0; row < f.height; row += f.group) {
    for (int k = 0; k < f.group; ++k) {
      // Progressive rows 0 and 1 share chroma row 0. Interlaced rows 0 and 2 take chroma row 0,
      // and rows 1 and 3 take chroma row 1.
      const int chromaRow = interlaced ? (k & 1) : 0;
      Format::Row(out + static_cast<std::ptrdiff_t>(k) * f.packedStep, y + static_cast<std::ptrdiff_t>(k) * yStride,
                  u + static_cast<std::ptrdiff_t>(chromaRow) * uvStride,
                  v + static_cast<std::ptrdiff_t>(chromaRow) * uvStride, f.width);
    }
    out += static_cast<std::ptrdiff_t>(f.group) * f.packedStep;
    y += static_cast<std::ptrdiff_t>(f.group) * yStride;
    u += static_cast<std::ptrdiff_t>(f.group / 2) * uvStride;
    v += static_cast<std::ptrdiff_t>(f.group / 2) * uvStride;
  }
}

// --- input: packed to planar ---------------------------------------------------------------

struct Rgb {
  int r, g, b;
};

template <int B, int G, int R, int Bytes>
struct RgbReader {
  static Rgb At(const u8* row, int x) {
    const u8* p = row + x * Bytes;
    return {p[R], p[G], p[B]};
  }
};

template <bool Is565>
struct Rgb16Reader {
  static Rgb At(const u8* row, int x) {
    const int pixel = row[2 * x] | (row[2 * x + 1] << 8);
    // Widens each 5- or 6-bit field into the top bits of a byte and leaves the low bits zero, so
    // full red 0xF800 reads as 248, not 255.
    if (Is565) return {(pixel >> 8) & 0xF8, (pixel >> 3) & 0xFC, (pixel << 3) & 0xF8};
    return {(pixel >> 7) & 0xF8, (pixel >> 2) & 0xF8, (pixel << 3) & 0xF8};
  }
};

// Integer weights over 256 plus an offset of 16. White gives (220 * 255) >> 8 = 219, plus 16 =
// 235; black gives 16.
u8 LumaOf(Rgb p) { return static_cast<u8>(((66 * p.r + 129 * p.g + 25 * p.b) >> 8) + 16); }

template <class Reader>
struct RgbIn {
  // Two packed rows that share one chroma row.
  static void Rows(const u8* row0, const u8* row1, u8* y0, u8* y1, u8* u, u8* v, int w) {
    for (int x = 0; x < w; x += 2) {
      const Rgb p[4] = {Reader::At(row0, x), Reader::At(row0, x + 1), Reader::At(row1, x), Reader::At(row1, x + 1)};
      y0[x] = LumaOf(p[0]);
      y0[x + 1] = LumaOf(p[1]);
      y1[x] = LumaOf(p[2]);
      y1[x + 1] = LumaOf(p[3]);
      // Chroma comes from the sum of the four pixels. The shift by 10 divides by 256 for the
      // weights and by 4 for the average. Grey 128 gives r4 = g4 = b4 = 512, and the weights
      // cancel (112 - 38 - 74 = 0), so U = V = 128.
      int r4 = 0, g4 = 0, b4 = 0;
      for (const Rgb& q : p) r4 += q.r, g4 += q.g, b4 += q.b;
      u[x / 2] = static_cast<u8>(((112 * b4 - 38 * r4 - 74 * g4) >> 10) + 128);
      v[x / 2] = static_cast<u8>(((112 * r4 - 94 * g4 - 18 * b4) >> 10) + 128);
    }
  }
};

template <int Y0, int U, int Y1, int V>
struct Packed422In {
  static void Rows(const u8* row0, const u8* row1, u8* y0, u8* y1, u8* u, u8* v, int w) {
    for (int x = 0; x < w; x += 2) {
      const u8* p = row0 + 2 * x;
      const u8* q = row1 + 2 * x;
      y0[x] = p[Y0];
      y0[x + 1] = p[Y1];
      y1[x] = q[Y0];
      y1[x + 1] = q[Y1];
      // The two rows' chroma is averaged with halves rounded up: 10 and 11 give 11.
      u[x / 2] = static_cast<u8>((p[U] + q[U] + 1) >> 1);
      v[x / 2] = static_cast<u8>((p[V] + q[V] + 1) >> 1);
    }
  }
};

template <class Format>
void ConvertIn(const u8* packed, int packedStride, u8* y, u8* u, u8* v, int yStride, int uvStride, int width,
               int height, int flip, bool interlaced) {
  const Frame f = MakeFrame(width, height, packedStride, flip, interlaced);
  const u8* in = packed + f.packedStart;
  // Both lambdas capture by reference, so they follow in and y as the loop advances them.
  auto packedRow = [&](int k) { return in + static_cast<std::ptrdiff_t>(k) * f.packedStep; };
  auto lumaRow = [&](int k) { return y + static_cast<std::ptrdiff_t>(k) * yStride; };
  for (int row = 0; row < f.height; row += f.group) {
    // In an interlaced group of four, rows 0 and 2 write chroma row 0 and rows 1 and 3 write
    // chroma row 1.
    if (interlaced) {
      // Each field keeps its own chroma: rows 0 and 2, then rows 1 and 3.
      Format::Rows(packedRow(0), packedRow(2), lumaRow(0), lumaRow(2), u, v, f.width);
      Format::Rows(packedRow(1), packedRow(3), lumaRow(1), lumaRow(3), u + uvStride, v + uvStride, f.width);
    } else {
      Format::Rows(packedRow(0), packedRow(1), lumaRow(0), lumaRow(1), u, v, f.width);
    }
    in += static_cast<std::ptrdiff_t>(f.group) * f.packedStep;
    y += static_cast<std::ptrdiff_t>(f.group) * yStride;
    u += static_cast<std::ptrdiff_t>(f.group / 2) * uvStride;
    v += static_cast<std::ptrdiff_t>(f.group / 2) * uvStride;
  }
}

using Yuy2Out = Packed422<0, 1, 2, 3>;
using UyvyOut = Packed422<1, 0, 3, 2>;
using Rgb24Out = RgbBytes<0, 1, 2, -1, 3>;
using RgbaOut = RgbBytes<2, 1, 0, 3, 4>;
using Rgb32Out = RgbBytes<0, 1, 2, 3, 4>;
using ArgbOut = RgbBytes<3, 2, 1, 0, 4>;
using AbgrOut = RgbBytes<1, 2, 3, 0, 4>;
using Yuy2In = Packed422In<0, 1, 2, 3>;
using UyvyIn = Packed422In<1, 0, 3, 2>;
using Rgb24In = RgbIn<RgbReader<0, 1, 2, 3>>;
using RgbaIn = RgbIn<RgbReader<2, 1, 0, 4>>;
using Rgb32In = RgbIn<RgbReader<0, 1, 2, 4>>;
using ArgbIn = RgbIn<RgbReader<3, 2, 1, 4>>;
using AbgrIn = RgbIn<RgbReader<1, 2, 3, 4>>;

}  // namespace

#define DVR_OUT(name, format, interlaced)                                                                  \
  void name(u8* packed, int packedStride, const u8* y, const u8* u, const u8* v, int yStride, int uvStride, \
            int width, int height, int flip) {                                                             \
    ConvertOut<format>(packed, packedStride, y, u, v, yStride, uvStride, width, height, flip, interlaced);  \
  }
#define DVR_IN(name, format, interlaced)                                                                     \
  void name(const u8* packed, int packedStride, u8* y, u8* u, u8* v, int yStride, int uvStride, int width,  \
            int height, int flip) {                                                                          \
    ConvertIn<format>(packed, packedStride, y, u, v, yStride, uvStride, width, height, flip, interlaced);     \
  }

DVR_OUT(Yv12ToYuy2, Yuy2Out, false)
DVR_OUT(Yv12ToUyvy, UyvyOut, false)
DVR_OUT(Yv12ToRgb24, Rgb24Out, false)
DVR_OUT(Yv12ToRgba, RgbaOut, false)
DVR_OUT(Yv12ToRgb32, Rgb32Out, false)
DVR_OUT(Yv12ToArgb, ArgbOut, false)
DVR_OUT(Yv12ToAbgr, AbgrOut, false)
DVR_OUT(Yv12ToRgb565, Rgb16<true>, false)
DVR_OUT(Yv12ToRgb555, Rgb16<false>, false)
DVR_OUT(Yv12ToYuy2Interlaced, Yuy2Out, true)
DVR_OUT(Yv12ToUyvyInterlaced, UyvyOut, true)
DVR_OUT(Yv12ToRgb24Interlaced, Rgb24Out, true)
DVR_OUT(Yv12ToRgbaInterlaced, RgbaOut, true)
DVR_OUT(Yv12ToRgb32Interlaced, Rgb32Out, true)
DVR_OUT(Yv12ToArgbInterlaced, ArgbOut, true)
DVR_OUT(Yv12ToAbgrInterlaced, AbgrOut, true)
DVR_OUT(Yv12ToRgb565Interlaced, Rgb16<true>, true)
DVR_OUT(Yv12ToRgb555Interlaced, Rgb16<false>, true)
DVR_IN(Yuy2ToYv12, Yuy2In, false)
DVR_IN(UyvyToYv12, UyvyIn, false)
DVR_IN(Rgb24ToYv12, Rgb24In, false)
DVR_IN(RgbaToYv12, RgbaIn, false)
DVR_IN(Rgb32ToYv12, Rgb32In, false)
DVR_IN(ArgbToYv12, ArgbIn, false)
DVR_IN(AbgrToYv12, AbgrIn, false)
DVR_IN(Rgb565ToYv12, RgbIn<Rgb16Reader<true>>, false)
DVR_IN(Rgb555ToYv12, RgbIn<Rgb16Reader<false>>, false)
DVR_IN(Yuy2ToYv12Interlaced, Yuy2In, true)
DVR_IN(UyvyToYv12Interlaced, UyvyIn, true)
DVR_IN(Rgb24ToYv12Interlaced, Rgb24In, true)
DVR_IN(RgbaToYv12Interlaced, RgbaIn, true)
DVR_IN(Rgb32ToYv12Interlaced, Rgb32In, true)
DVR_IN(ArgbToYv12Interlaced, ArgbIn, true)
DVR_IN(AbgrToYv12Interlaced, AbgrIn, true)
DVR_IN(Rgb565ToYv12Interlaced, RgbIn<Rgb16Reader<true>>, true)
DVR_IN(Rgb555ToYv12Interlaced, RgbIn<Rgb16Reader<false>>, true)

#undef DVR_OUT
#undef DVR_IN

void Yv12Copy(u8* dstY, u8* dstU, u8* dstV, int dstYStride, int dstUvStride, const u8* srcY, const u8* srcU,
              const u8* srcV, int srcYStride, int srcUvStride, int width, int height, int flip) {
  // Chroma sizes truncate: width 7 copies 3 chroma bytes per row.
  const int halfWidth = width / 2, halfHeight = height / 2;
  if (flip) {
    // Flipped, each source plane is read from its last row upward with negated strides, while the
    // destination is still written top-down.
    srcY += static_cast<std::ptrdiff_t>(height - 1) * srcYStride;
    srcU += static_cast<std::ptrdiff_t>(halfHeight - 1) * srcUvStride;
    srcV += static_cast<std::ptrdiff_t>(halfHeight - 1) * srcUvStride;
    srcYStride = -srcYStride;
    srcUvStride = -srcUvStride;
  }
  auto copyPlane = [](u8* dst, int dstStride, const u8* src, int srcStride, int w, int h) {
    for (int r = 0; r < h; ++r)
      std::memcpy(dst + static_cast<std::ptrdiff_t>(r) * dstStride, src + static_cast<std::ptrdiff_t>(r) * srcStride,
                  static_cast<std::size_t>(w));
  };
  copyPlane(dstY, dstYStride, srcY, srcYStride, width, height);
  copyPlane(dstU, dstUvStride, srcU, srcUvStride, halfWidth, halfHeight);
  copyPlane(dstV, dstUvStride, srcV, srcUvStride, halfWidth, halfHeight);
}

void Yv12ToYuyv(const u8* src, u8* dst, int width, int height) {
  // The buffer is compact: luma rows have a stride of width, and the chroma planes have a stride
  // of width / 2 at the offsets CompactPlaneLayout gives.
  const CompactPlanes planes = CompactPlaneLayout(width, height);
  const u8* u = src + planes.uOffset;
  const u8* v = src + planes.vOffset;
  for (int r = 0; r < height; ++r) {
    const u8* y = src + static_cast<std::ptrdiff_t>(r) * width;
    // r / 2 makes luma rows 0 and 1 share chroma row 0.
    const u8* ur = u + static_cast<std::ptrdiff_t>(r / 2) * (width / 2);
    const u8* vr = v + static_cast<std::ptrdiff_t>(r / 2) * (width / 2);
    // Each packed row is 2 * width bytes. Only an even count of pixels is written, so width 7
    // writes 6 pixels.
    Yuy2Out::Row(dst + static_cast<std::ptrdiff_t>(r) * 2 * width, y, ur, vr, width & ~1);
  }
}

void YuyvToYv12(u8* dst, const u8* src, int width, int height) {
  const CompactPlanes planes = CompactPlaneLayout(width, height);
  u8* u = dst + planes.uOffset;
  u8* v = dst + planes.vOffset;
  // Works on two rows at a time; when height is odd, the last row is not read.
  for (int r = 0; r + 1 < height; r += 2) {
    const u8* p = src + static_cast<std::ptrdiff_t>(r) * 2 * width;
    const u8* q = p + 2 * width;
    u8* y0 = dst + static_cast<std::ptrdiff_t>(r) * width;
    u8* ur = u + static_cast<std::ptrdiff_t>(r / 2) * (width / 2);
    u8* vr = v + static_cast<std::ptrdiff_t>(r / 2) * (width / 2);
    for (int x = 0; x + 1 < width; x += 2) {
      // In each four-byte pair, luma sits at even offsets, U at 2x + 1 and V at 2x + 3. y0[width +
      // x] is the next luma row, since the luma stride is width.
      y0[x] = p[2 * x];
      y0[x + 1] = p[2 * x + 2];
      y0[width + x] = q[2 * x];
      y0[width + x + 1] = q[2 * x + 2];
      // This chroma average truncates, so 10 and 11 give 10.
      ur[x / 2] = static_cast<u8>((p[2 * x + 1] + q[2 * x + 1]) >> 1);
      vr[x / 2] = static_cast<u8>((p[2 * x + 3] + q[2 * x + 3]) >> 1);
    }
  }
}

}  // namespace dvr::dsp::portable
