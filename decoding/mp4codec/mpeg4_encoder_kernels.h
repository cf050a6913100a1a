// The MPEG-4 encoder's pixel and coefficient kernels. Each SSE2 routine has a portable twin that
// gives the same results (the tests compare them); the encoder runs the SSE2 forms.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace dvr {

// Inter levels with the H.263 quantiser's dead zone: |L| = floor((|c| - q/2) / 2q) with the sign of
// c, computed as ((2|c| - q) x m) >> 17 with m = 65536 / 2q + 1 (0 below the zone), so a value
// just below a step may come out one level up. The
// coefficients are those of a difference of 8-bit samples (|c| <= 2048). Returns 1 when a level
// is not zero.
int QuantiseInter(std::int16_t* levels, const std::int16_t* coeffs, int q);
int QuantiseInterPortable(std::int16_t* levels, const std::int16_t* coeffs, int q);

// The decoder's inverse quantisation of inter levels: (2q|L| + (q odd ? q : q - 1)) with the
// sign of L, limited to -2048..2047; 0 stays 0. The levels are the encoder's (2q|L| <= 65535).
void DequantiseInter(std::int16_t* coeffs, const std::int16_t* levels, int q);
void DequantiseInterPortable(std::int16_t* coeffs, const std::int16_t* levels, int q);

// src - pred of an 8x8 block into 16-bit values (pred null: src widened).
void SubtractBlock(std::int16_t* diff, const std::uint8_t* src, int srcStride, const std::uint8_t* pred,
                   int predStride);
void SubtractBlockPortable(std::int16_t* diff, const std::uint8_t* src, int srcStride, const std::uint8_t* pred,
                           int predStride);

// dst = pred + residual of an 8x8 block, limited to 0..255.
void AddResidual(std::uint8_t* dst, int dstStride, const std::uint8_t* pred, int predStride,
                 const std::int16_t* residual);
void AddResidualPortable(std::uint8_t* dst, int dstStride, const std::uint8_t* pred, int predStride,
                         const std::int16_t* residual);

inline void CopyBlock8(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride) {
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + r * dstStride),
                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + r * srcStride)));
}

// One row of the half-sample planes of rounding type 0 from a row and the row below it (each
// with one sample more than `count`): horizontal (a + b + 1) / 2, vertical (a + c + 1) / 2 and
// both (a + b + c + d + 2) / 4. `count` is a multiple of 16.
void InterpolateRow(std::uint8_t* h, std::uint8_t* v, std::uint8_t* hv, const std::uint8_t* row,
                    const std::uint8_t* below, int count);
void InterpolateRowPortable(std::uint8_t* h, std::uint8_t* v, std::uint8_t* hv, const std::uint8_t* row,
                            const std::uint8_t* below, int count);

// Sums of absolute differences of 16x16 and 8x8 blocks.
inline std::uint32_t Sad16(const std::uint8_t* a, int as, const std::uint8_t* b, int bs) {
  __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 16
  for (int r = 0; r < 16; ++r, a += as, b += bs)
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b))));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
}

inline std::uint32_t Sad8(const std::uint8_t* a, int as, const std::uint8_t* b, int bs) {
  __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int r = 0; r < 8; r += 2, a += 2 * as, b += 2 * bs) {
    const __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + as)));
    const __m128i y = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + bs)));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(x, y));
  }
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
}

std::uint32_t SadPortable(const std::uint8_t* a, int as, const std::uint8_t* b, int bs, int size);

}  // namespace dvr
