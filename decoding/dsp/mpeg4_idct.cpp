#include "decoding/dsp/mpeg4_idct.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dvr {
namespace {

// c[k][n] = s(k) cos((2n + 1) k pi / 16), s(0) = sqrt(1/8), s(k) = 1/2.
struct Basis {
  alignas(16) float c[8][8];
  alignas(16) float broadcast[8][8][4];  // c[k][n] in all four lanes
  alignas(64) float twice[8][16];          // c[k][.] twice
  alignas(64) float pairs[8][4][16];       // c[k][2m] in eight lanes, then c[k][2m + 1] in eight
  alignas(64) float quads[8][16];          // c[k][0..3] four times
  // c[k][7 - n] = (-1)^k c[k][n] exactly, in single precision as in the exact values: the sums of
  // outputs 4-7 can take the products of outputs 3-0 with their signs (see Mpeg4Idct8x8Avx512).
  bool mirrored;
};

const Basis& IdctBasis() {
  static const Basis basis = [] {
    Basis b{};
    for (int k = 0; k < 8; ++k)
      for (int n = 0; n < 8; ++n)
        b.c[k][n] = static_cast<float>((k == 0 ? std::sqrt(0.125) : 0.5) *
                                       std::cos((2 * n + 1) * k * std::numbers::pi / 16.0));
    for (int k = 0; k < 8; ++k)
      for (int n = 0; n < 8; ++n)
        for (int l = 0; l < 4; ++l) b.broadcast[k][n][l] = b.c[k][n];
    for (int k = 0; k < 8; ++k)
      for (int l = 0; l < 16; ++l) {
        b.twice[k][l] = b.c[k][l % 8];
        for (int m = 0; m < 4; ++m) b.pairs[k][m][l] = b.c[k][2 * m + l / 8];
        b.quads[k][l] = b.c[k][l % 4];
      }
    b.mirrored = true;
    for (int k = 0; k < 8; ++k)
      for (int n = 0; n < 8; ++n) b.mirrored = b.mirrored && b.c[k][7 - n] == ((k & 1) ? -b.c[k][n] : b.c[k][n]);
    return b;
  }();
  return basis;
}

std::int16_t ToSample(float v) {
  return static_cast<std::int16_t>(std::clamp(std::nearbyint(v), -32768.0f, 32767.0f));
}

}  // namespace

int Mpeg4IdctDcOnly(std::int16_t dc) {
  // Both passes' sums with one non-zero term: 0 + dc * c[0][0], then 0 + c[0][0] * that.
  const float c = IdctBasis().c[0][0];
  const float t = 0.0f + static_cast<float>(dc) * c;
  return ToSample(0.0f + c * t);
}

void Mpeg4Idct8x8Portable(std::int16_t* block) {
  const Basis& b = IdctBasis();
  float t[8][8];
  for (int r = 0; r < 8; ++r)
    for (int n = 0; n < 8; ++n) {
      float s = 0;
      for (int k = 0; k < 8; ++k) s += block[8 * r + k] * b.c[k][n];
      t[r][n] = s;
    }
  for (int c = 0; c < 8; ++c)
    for (int n = 0; n < 8; ++n) {
      float s = 0;
      for (int k = 0; k < 8; ++k) s += t[k][c] * b.c[k][n];
      block[8 * n + c] = ToSample(s);
    }
}

void Mpeg4Idct8x8Sse2(std::int16_t* block) {
  const Basis& b = IdctBasis();
  // A block with only its DC coefficient: one value everywhere, computed as the passes below
  // would compute it.
  {
    __m128i rest = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
                                 _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
    for (int r = 1; r < 8; ++r)
      rest = _mm_or_si128(rest, _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(rest, _mm_setzero_si128())) == 0xFFFF) {
      const __m128 s = _mm_set_ss(b.c[0][0]);
      const __m128 t = _mm_add_ss(_mm_setzero_ps(), _mm_mul_ss(_mm_set_ss(static_cast<float>(block[0])), s));
      const __m128 o = _mm_add_ss(_mm_setzero_ps(), _mm_mul_ss(s, t));
      const __m128i value = _mm_packs_epi32(_mm_cvtps_epi32(o), _mm_setzero_si128());
      const __m128i fill = _mm_set1_epi16(static_cast<std::int16_t>(_mm_extract_epi16(value, 0)));
      for (int r = 0; r < 8; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * r), fill);
      return;
    }
  }
  // Rows: t[r] = sum_k block[r][k] * c[k][.], two halves of four lanes. Rows of zeros give zeros
  // and are left out of the column pass (adding +0.0 changes no sum).
  __m128 lo[8], hi[8];
  int rows[8], count = 0;
  for (int r = 0; r < 8; ++r) {
    const __m128i coefficients = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(coefficients, _mm_setzero_si128())) == 0xFFFF) continue;
    __m128 accLo = _mm_setzero_ps(), accHi = _mm_setzero_ps();
    for (int k = 0; k < 8; ++k) {
      const std::int16_t v = block[8 * r + k];
      if (!v) continue;
      const __m128 x = _mm_set1_ps(static_cast<float>(v));
      accLo = _mm_add_ps(accLo, _mm_mul_ps(x, _mm_load_ps(&b.c[k][0])));
      accHi = _mm_add_ps(accHi, _mm_mul_ps(x, _mm_load_ps(&b.c[k][4])));
    }
    lo[count] = accLo;
    hi[count] = accHi;
    rows[count++] = r;
  }
  // Columns: out[n][.] = sum_k c[k][n] * t[k][.].
  for (int n = 0; n < 8; ++n) {
    __m128 accLo = _mm_setzero_ps(), accHi = _mm_setzero_ps();
    for (int i = 0; i < count; ++i) {
      const __m128 w = _mm_load_ps(b.broadcast[rows[i]][n]);
      accLo = _mm_add_ps(accLo, _mm_mul_ps(w, lo[i]));
      accHi = _mm_add_ps(accHi, _mm_mul_ps(w, hi[i]));
    }
    const __m128i a = _mm_cvtps_epi32(accLo), c = _mm_cvtps_epi32(accHi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * n), _mm_packs_epi32(a, c));
  }
}

// True when every coefficient but the DC is zero: such a block is filled with the one value both
// passes give it (Mpeg4IdctDcOnly), as the SSE2 routine does.
static __attribute__((target("avx2"), always_inline)) inline bool FilledIfDcOnly(std::int16_t* block) {
  const __m256i* rows = reinterpret_cast<const __m256i*>(block);
  const __m256i ac = _mm256_and_si256(_mm256_loadu_si256(rows), _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1,
                                                                                   -1, -1, -1, -1, -1, -1, -1));
  const __m256i any = _mm256_or_si256(_mm256_or_si256(ac, _mm256_loadu_si256(rows + 1)),
                                      _mm256_or_si256(_mm256_loadu_si256(rows + 2), _mm256_loadu_si256(rows + 3)));
  if (!_mm256_testz_si256(any, any)) return false;
  const __m256i fill = _mm256_set1_epi16(static_cast<std::int16_t>(Mpeg4IdctDcOnly(block[0])));
  for (int r = 0; r < 8; r += 2) _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * r), fill);
  return true;
}

// The same sums as the SSE2 routine, eight lanes at a time: a row of the row pass and a row of the
// column pass are one register each. Every output is still the sum, in the order of k, of the
// products rounded to single precision (the file is built without contraction into fused
// multiply-adds). Zero coefficients and rows of zeros are not skipped but summed: a product with a
// zero is a zero, and adding a zero changes no sum (at most the sign of a zero sum, which rounds to
// the same integer). A fixed amount of work has no branches to mispredict, which costs less than
// the work a skip saves on the blocks of a busy picture (coefficients spread over most rows).
__attribute__((target("avx2"))) void Mpeg4Idct8x8Avx2(std::int16_t* block) {
  if (FilledIfDcOnly(block)) return;
  const Basis& b = IdctBasis();
  alignas(32) float x[64];
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r)
    _mm256_store_ps(x + 8 * r, _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r)))));
  // Rows, then columns row by row: out[n][.] += c[k][n] * t[k][.] for the rows k in order, where
  // t[k][.] = sum_j block[k][j] * c[j][.].
  __m256 out0 = _mm256_setzero_ps(), out1 = out0, out2 = out0, out3 = out0, out4 = out0, out5 = out0, out6 = out0,
         out7 = out0;
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    const float* in = x + 8 * r;
    __m256 t = _mm256_mul_ps(_mm256_broadcast_ss(&in[0]), _mm256_load_ps(b.c[0]));
#pragma GCC unroll 8
    for (int k = 1; k < 8; ++k) t = _mm256_add_ps(t, _mm256_mul_ps(_mm256_broadcast_ss(&in[k]), _mm256_load_ps(b.c[k])));
    const float* c = b.c[r];
#define DVR_COLUMN(n)                                                     \
  {                                                                       \
    const __m256 p = _mm256_mul_ps(_mm256_broadcast_ss(&c[n]), t);        \
    out##n = r == 0 ? p : _mm256_add_ps(out##n, p);                       \
  }
    DVR_COLUMN(0) DVR_COLUMN(1) DVR_COLUMN(2) DVR_COLUMN(3) DVR_COLUMN(4) DVR_COLUMN(5) DVR_COLUMN(6) DVR_COLUMN(7)
#undef DVR_COLUMN
  }
#define DVR_STORE(n)                                                                            \
  {                                                                                             \
    const __m256i v = _mm256_cvtps_epi32(out##n);                                               \
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * n),                                 \
                     _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1))); \
  }
  DVR_STORE(0) DVR_STORE(1) DVR_STORE(2) DVR_STORE(3) DVR_STORE(4) DVR_STORE(5) DVR_STORE(6) DVR_STORE(7)
#undef DVR_STORE
}

// The same sums again with half the products. Output n and output 7 - n of a pass take the same
// products with the signs of the odd k turned (c[k][7 - n] = (-1)^k c[k][n], which holds exactly in
// single precision for this basis), and a product with its sign turned is exactly the product with
// the turned factor; so each product of outputs 0-3 is taken once and added into both sums, each
// sum still over every k in order. Row pass: four rows' outputs 0-3 in one register (lane 4i + j:
// row i, output j), their mirror (outputs 7-4) in another. Column pass: two output rows in one
// register (lanes 0-7 row n, lanes 8-15 row n + 1), the mirror sums giving rows 7 - n and 6 - n.
// (GCC 12 takes the AVX-512 headers' undefined start values for uninitialised variables.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx2,avx512f"))) void Mpeg4Idct8x8Avx512(std::int16_t* block) {
  if (FilledIfDcOnly(block)) return;
  const Basis& b = IdctBasis();
  // Rows 2q and 2q + 1 as floats, lanes 0-7 and 8-15.
  __m512 x[4];
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q)
    x[q] = _mm512_cvtepi32_ps(
        _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 16 * q))));
  // Row pass, rows 4g..4g+3: lo[g] lane 4i + j = t[4g + i][j], hi[g] lane 4i + j = t[4g + i][7 - j].
  __m512 lo[2], hi[2];
#pragma GCC unroll 2
  for (int g = 0; g < 2; ++g) {
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      // Coefficient k of each of the four rows, in that row's four lanes.
      const __m512i at = _mm512_set_epi32(24 + k, 24 + k, 24 + k, 24 + k, 16 + k, 16 + k, 16 + k, 16 + k, 8 + k, 8 + k,
                                          8 + k, 8 + k, k, k, k, k);
      const __m512 p = _mm512_mul_ps(_mm512_permutex2var_ps(x[2 * g], at, x[2 * g + 1]), _mm512_load_ps(b.quads[k]));
      if (k == 0) {
        lo[g] = p;
        hi[g] = p;
      } else {
        lo[g] = _mm512_add_ps(lo[g], p);
        hi[g] = k & 1 ? _mm512_sub_ps(hi[g], p) : _mm512_add_ps(hi[g], p);
      }
    }
  }
  // Column pass: row k of t (outputs 0-7) twice, then out[n][.] += c[k][n] t[k][.] for n 0-3 and
  // the mirror sums for 7-4, over k in order.
  __m512 a0 = _mm512_setzero_ps(), a1 = a0, m0 = a0, m1 = a0;
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    const int i = k & 3;
    const __m512i at = _mm512_set_epi32(16 + 4 * i, 17 + 4 * i, 18 + 4 * i, 19 + 4 * i, 3 + 4 * i, 2 + 4 * i,
                                        1 + 4 * i, 4 * i, 16 + 4 * i, 17 + 4 * i, 18 + 4 * i, 19 + 4 * i, 3 + 4 * i,
                                        2 + 4 * i, 1 + 4 * i, 4 * i);
    const __m512 row = _mm512_permutex2var_ps(lo[k / 4], at, hi[k / 4]);
    const __m512 p0 = _mm512_mul_ps(_mm512_load_ps(b.pairs[k][0]), row);
    const __m512 p1 = _mm512_mul_ps(_mm512_load_ps(b.pairs[k][1]), row);
    if (k == 0) {
      a0 = m0 = p0;
      a1 = m1 = p1;
    } else {
      a0 = _mm512_add_ps(a0, p0);
      a1 = _mm512_add_ps(a1, p1);
      m0 = k & 1 ? _mm512_sub_ps(m0, p0) : _mm512_add_ps(m0, p0);
      m1 = k & 1 ? _mm512_sub_ps(m1, p1) : _mm512_add_ps(m1, p1);
    }
  }
  // a0: rows 0, 1; a1: rows 2, 3; m1: rows 5, 4; m0: rows 7, 6.
#define DVR_PACK(v) _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(v))
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(block), DVR_PACK(a0));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 16), DVR_PACK(a1));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 32), _mm256_permute4x64_epi64(DVR_PACK(m1), 0x4E));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 48), _mm256_permute4x64_epi64(DVR_PACK(m0), 0x4E));
#undef DVR_PACK
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool Mpeg4IdctHalvesProducts() { return IdctBasis().mirrored; }

}  // namespace dvr
