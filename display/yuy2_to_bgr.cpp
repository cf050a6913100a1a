#include "display/yuy2_to_bgr.h"

#include <vector>

namespace dvr {
namespace {

// The rule's terms for a pixel's chroma, exact in integers: with U = u - 128 and V = v - 128,
// floor(1.772 U), floor(-0.34414 U - 0.71414 V) and floor(1.402 V). A colour is then
// Y + its term, limited to 0..255: truncating toward zero and flooring differ only below 0, where
// both limit to 0.
struct ChromaTerms {
  int b, g, r;
};

// n / d rounded down, for |n| below 1024 d (and 1024 d well inside an int).
constexpr int FloorDiv(int n, int d) {
  return static_cast<int>(static_cast<unsigned>(n + 1024 * d) / static_cast<unsigned>(d)) - 1024;
}

inline ChromaTerms Terms(int u, int v) {
  const int U = u - 128, V = v - 128;
  return {FloorDiv(1772 * U, 1000), FloorDiv(-(34414 * U + 71414 * V), 100000), FloorDiv(1402 * V, 1000)};
}

inline std::uint8_t Limit(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The rule's terms and limits as tables, for the painter, which converts every picture it draws:
// a pixel costs a few loads instead of three divisions and three comparisons. Built once from
// Terms, so the tables hold the exact rule.
class TermTables {
 public:
  TermTables() {
    for (int c = 0; c < 256; ++c) {
      b_[c] = static_cast<std::int16_t>(Terms(c, 128).b);
      r_[c] = static_cast<std::int16_t>(Terms(128, c).r);
    }
    for (int u = 0; u < 256; ++u)
      for (int v = 0; v < 256; ++v) g_[u << 8 | v] = static_cast<std::int16_t>(Terms(u, v).g);
    for (int i = 0; i < kLimitSize; ++i) limit_[i] = Limit(i - kLimitOffset);
  }
  std::uint32_t Rgb32(int y, int u, int v) const {
    const std::uint8_t* l = limit_ + kLimitOffset + y;
    return 0xFF000000u | std::uint32_t{l[r_[v]]} << 16 | std::uint32_t{l[g_[u << 8 | v]]} << 8 | l[b_[u]];
  }

 private:
  // Y + a term lies in -227..481.
  static constexpr int kLimitOffset = 256;
  static constexpr int kLimitSize = 256 + 512 + 256;
  std::int16_t b_[256], r_[256], g_[256 * 256];
  std::uint8_t limit_[kLimitSize];
};

const TermTables& Tables() {
  static const TermTables tables;
  return tables;
}

// Source index of each of `to` destination places over `from` source places: the nearest one
// to the destination place's centre.
std::vector<int> NearestSources(int from, int to) {
  std::vector<int> at(static_cast<std::size_t>(to));
  for (int i = 0; i < to; ++i)
    at[static_cast<std::size_t>(i)] =
        static_cast<int>((2 * static_cast<long long>(i) + 1) * from / (2 * static_cast<long long>(to)));
  return at;
}

}  // namespace

void ConvertYuy2ToBgr24(const uint8_t* yuy2, int width, int height, uint8_t* dst, int dstStride, bool bottomUp) {
  for (int row = 0; row < height; ++row) {
    const uint8_t* in = yuy2 + static_cast<long>(row) * width * 2;
    uint8_t* out = dst + static_cast<long>(bottomUp ? height - 1 - row : row) * dstStride;
    for (int x = 0; x + 1 < width; x += 2, in += 4, out += 6) {
      const ChromaTerms t = Terms(in[1], in[3]);
      out[0] = Limit(in[0] + t.b);
      out[1] = Limit(in[0] + t.g);
      out[2] = Limit(in[0] + t.r);
      out[3] = Limit(in[2] + t.b);
      out[4] = Limit(in[2] + t.g);
      out[5] = Limit(in[2] + t.r);
    }
  }
}

void ConvertYuy2ToRgb32Scaled(const uint8_t* yuy2, int width, int height, uint8_t* dst, int dstStride, int dstWidth,
                              int dstHeight) {
  if (width < 2 || height < 1 || dstWidth < 1 || dstHeight < 1) return;
  const int whole = width & ~1;  // the pixels of whole pairs: an odd last pixel has no chroma
  const std::vector<int> rows = NearestSources(height, dstHeight);
  const std::vector<int> columns = dstWidth == width && whole == width ? std::vector<int>{}
                                                                        : NearestSources(whole, dstWidth);
  const TermTables& t = Tables();
  for (int row = 0; row < dstHeight; ++row) {
    const uint8_t* in = yuy2 + static_cast<long>(rows[static_cast<std::size_t>(row)]) * width * 2;
    auto* out = reinterpret_cast<std::uint32_t*>(dst + static_cast<long>(row) * dstStride);
    if (columns.empty()) {
      for (int x = 0; x + 1 < width; x += 2, in += 4, out += 2) {
        out[0] = t.Rgb32(in[0], in[1], in[3]);
        out[1] = t.Rgb32(in[2], in[1], in[3]);
      }
      continue;
    }
    for (int x = 0; x < dstWidth; ++x) {
      const int sx = columns[static_cast<std::size_t>(x)];
      const uint8_t* pair = in + 4 * (sx / 2);
      out[x] = t.Rgb32(in[2 * sx], pair[1], pair[3]);
    }
  }
}

}  // namespace dvr
