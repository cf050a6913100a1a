/*
 * Computes the 8x8 inverse DCT in single-precision floating point as two passes: each row's
 * coefficients weighted by the basis, then each column of that result. Results are rounded to
 * nearest and saturated to 16 bits. The basis is built once, behind a function-local static. The
 * SSE2 form keeps the portable form's order of multiplies and additions per output. It fills a
 * DC-only block with one value, and it skips zero rows and zero coefficients, whose terms would
 * add only zeros. SelectMpeg4Idct returns the SSE2 form.
 */
#include "decoding/mp4codec/mpeg4_idct.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dvr {
namespace {

// c[k][n] = s(k) cos((2n + 1) k pi / 16), s(0) = sqrt(1/8), s(k) = 1/2.
struct Basis {
  // Row-major, so &c[k][0] and &c[k][4] are 16-byte aligned four-lane halves for _mm_load_ps.
  alignas(16) float c[8][8];
  // Lets the column pass load one weight as a ready vector.
  alignas(16) float broadcast[8][8][4];  // c[k][n] in all four lanes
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
    return b;
  }();
  return basis;
}

// nearbyint rounds in the current rounding mode, to nearest by default, and the clamp saturates to
// 16 bits as the SSE2 pack does.
std::int16_t ToSample(float v) {
  return static_cast<std::int16_t>(std::clamp(std::nearbyint(v), -32768.0f, 32767.0f));
}

}  // namespace

// Example: only DC 64 gives 64 x 0.35355 x 0.35355, which is 8 in every sample.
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
    // Clears lane 0, the DC, and ORs in rows 1..7; if all are zero, only DC can be non-zero.
    __m128i rest = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
                                 _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
    for (int r = 1; r < 8; ++r)
      rest = _mm_or_si128(rest, _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(rest, _mm_setzero_si128())) == 0xFFFF) {
      const __m128 s = _mm_set_ss(b.c[0][0]);
      // Adds to zero before each product, as the passes accumulate from zero, so the float
      // rounding matches the full computation.
      const __m128 t = _mm_add_ss(_mm_setzero_ps(), _mm_mul_ss(_mm_set_ss(static_cast<float>(block[0])), s));
      const __m128 o = _mm_add_ss(_mm_setzero_ps(), _mm_mul_ss(s, t));
      // The conversion rounds in the current mode, and the saturating pack limits the value to 16
      // bits, like ToSample.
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
      // A zero coefficient adds only zero terms, so it is skipped.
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
      // rows[i] is the original row index k of the i-th non-zero row, so the weight is c[k][n].
      const __m128 w = _mm_load_ps(b.broadcast[rows[i]][n]);
      accLo = _mm_add_ps(accLo, _mm_mul_ps(w, lo[i]));
      accHi = _mm_add_ps(accHi, _mm_mul_ps(w, hi[i]));
    }
    const __m128i a = _mm_cvtps_epi32(accLo), c = _mm_cvtps_epi32(accHi);
    // The saturating pack to 16 bits matches ToSample's clamp.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * n), _mm_packs_epi32(a, c));
  }
}

Mpeg4IdctFn SelectMpeg4Idct() { return Mpeg4Idct8x8Sse2; }

}  // namespace dvr
