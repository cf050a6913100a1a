// SIMD block routines of the MMX, MMX-ext and SSE2 levels: copies, half-sample interpolation,
// sums of differences, residuals, the coded block pattern and the line transfers.
#include <algorithm>

#include "decoding/dsp/dsp_variants.h"
#include "decoding/dsp/simd_kernels.h"

namespace dvr::dsp {
namespace {

using namespace kernel;

// Sums the 256 pixels with psadbw against zero, takes the truncated mean as sum >> 8 and returns
// the summed absolute deviation from it. For example, 255 pixels of 10 and one of 20 give a sum of
// 2570, a mean of 10 and a result of 10.
std::uint32_t Dev16x16Kernel(const u8* src, int stride) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
#pragma GCC unroll 16
  for (int r = 0; r < 16; ++r) sum = _mm_add_epi64(sum, _mm_sad_epu8(LoadU(src + r * stride), zero));
  // The largest sum, 255 x 256 = 65280, shifts down to at most 255, so the mean always fits the
  // byte broadcast.
  const __m128i mean = _mm_set1_epi8(static_cast<char>(SumSad(sum) >> 8));
  __m128i dev = zero;
#pragma GCC unroll 16
  for (int r = 0; r < 16; ++r) dev = _mm_add_epi64(dev, _mm_sad_epu8(LoadU(src + r * stride), mean));
  return SumSad(dev);
}

// Copies the 16x16 current block into dst with rows 16 bytes apart while summing its absolute
// differences from ref. With AlignedStore, dst must be 16-byte aligned.
template <bool AlignedStore>
std::uint32_t CopySadKernel(u8* dst, const u8* cur, const u8* ref, int stride) {
  __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 16
  for (int r = 0; r < 16; ++r) {
    const __m128i c = LoadU(cur + r * stride);
    Store16<AlignedStore>(dst + 16 * r, c);
    // psadbw leaves two 64-bit partial sums per row; SumSad adds them at the end.
    acc = _mm_add_epi64(acc, _mm_sad_epu8(c, LoadU(ref + r * stride)));
  }
  return SumSad(acc);
}

// The prediction rows are widened to 16 bits and the residual is read as eight contiguous int16
// per row. packus clamps each sum to 0..255: a prediction of 250 plus 10 stores 255, and 5 minus
// 10 stores 0.
void AddResidualKernel(u8* dst, const u8* pred, const std::int16_t* residual, int dstStride, int predStride) {
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 16
  for (int r = 0; r < 8; ++r) {
    const __m128i p = _mm_unpacklo_epi8(Load8(pred + r * predStride), zero);
    // A 16-bit wrapping sum, then clamped: as the portable routine forms it.
    const __m128i s = _mm_add_epi16(p, LoadU(residual + 8 * r));
    Store8(dst + r * dstStride, _mm_packus_epi16(s, s));
  }
}

// Each row stores eight 16-bit differences a - b, each in -255..255, contiguous in diff.
void SubtractKernel(std::int16_t* diff, const u8* a, const u8* b, int aStride, int bStride) {
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 16
  for (int r = 0; r < 8; ++r) {
    const __m128i x = _mm_unpacklo_epi8(Load8(a + r * aStride), zero);
    const __m128i y = _mm_unpacklo_epi8(Load8(b + r * bStride), zero);
    StoreU(diff + 8 * r, _mm_sub_epi16(x, y));
  }
}

// Bytes are zero-extended; dstStride counts int16 elements, not bytes.
void Copy8To16Kernel(std::int16_t* dst, const u8* src, int dstStride, int srcStride) {
#pragma GCC unroll 16
  for (int r = 0; r < 8; ++r)
    StoreU(dst + r * dstStride, _mm_unpacklo_epi8(Load8(src + r * srcStride), _mm_setzero_si128()));
}

// srcStride counts int16 elements; packus saturates each value to 0..255.
void Copy16To8ClampedKernel(u8* dst, const std::int16_t* src, int dstStride, int srcStride) {
#pragma GCC unroll 16
  for (int r = 0; r < 8; ++r) {
    const __m128i v = LoadU(src + r * srcStride);
    Store8(dst + r * dstStride, _mm_packus_epi16(v, v));
  }
}

// Size 16 moves 16-byte rows; any other Size moves 8-byte rows, Size rows high.
template <int Size>
void CopyKernel(u8* dst, const u8* src, int dstStride, int srcStride) {
#pragma GCC unroll 16
  for (int r = 0; r < Size; ++r) {
    if constexpr (Size == 16) StoreU(dst + r * dstStride, LoadU(src + r * srcStride));
    else Store8(dst + r * dstStride, Load8(src + r * srcStride));
  }
}

}  // namespace

// --- MMX level -----------------------------------------------------------------------------
namespace sse2_for_mmx {
// Compact convention: the current block has rows 16 bytes apart.
std::uint32_t CompactSad8x8(const u8* cur, const u8* ref, int stride3, int) {
  // The reference steps by stride3; the fourth argument is ignored.
  return Sad<8, false>(cur, ref, 16, stride3);
}
std::uint32_t CompactSad16x16(const u8* cur, const u8* ref, int stride3, int) {
  return Sad<16, false>(cur, ref, 16, stride3);
}
// Library convention of the SIMD routines: both blocks step by the third argument.
std::uint32_t LibSad8x8(const u8* cur, const u8* ref, int stride3, int) {
  return Sad<8, false>(cur, ref, stride3, stride3);
}
std::uint32_t LibSad16x16(const u8* cur, const u8* ref, int stride3, int) {
  return Sad<16, false>(cur, ref, stride3, stride3);
}
std::uint32_t Dev16x16(const u8* src, int stride) { return Dev16x16Kernel(src, stride); }
// dst takes unaligned stores at this level.
std::uint32_t CopySad16x16(u8* dst, const u8* cur, const u8* ref, int stride) {
  return CopySadKernel<false>(dst, cur, ref, stride);
}
void AddResidual8x8(u8* dst, const u8* pred, const std::int16_t* residual, int dstStride, int predStride) {
  AddResidualKernel(dst, pred, residual, dstStride, predStride);
}
void SubtractBlock8x8(std::int16_t* diff, const u8* a, const u8* b, int aStride, int bStride) {
  SubtractKernel(diff, a, b, aStride, bStride);
}
void Copy8To16(std::int16_t* dst, const u8* src, int dstStride, int srcStride) {
  Copy8To16Kernel(dst, src, dstStride, srcStride);
}
void Copy16To8Clamped(u8* dst, const std::int16_t* src, int dstStride, int srcStride) {
  Copy16To8ClampedKernel(dst, src, dstStride, srcStride);
}
void Copy8x8(u8* d, const u8* s, int ds, int ss) { CopyKernel<8>(d, s, ds, ss); }
void Copy16x16(u8* d, const u8* s, int ds, int ss) { CopyKernel<16>(d, s, ds, ss); }
// Kind 0 averages each pixel with its right neighbour and reads one byte past each row; kind 1
// averages with the row below and reads one extra row; kind 2 does both. Every average rounds up.
void HalfpelH16x16(u8* d, const u8* s, int ds, int ss) { Halfpel<0, 16, false>(d, s, ds, ss); }
void HalfpelV16x16(u8* d, const u8* s, int ds, int ss) { Halfpel<1, 16, false>(d, s, ds, ss); }
void HalfpelHv16x16(u8* d, const u8* s, int ds, int ss) { Halfpel<2, 16, false>(d, s, ds, ss); }
void HalfpelH8x8(u8* d, const u8* s, int ds, int ss) { Halfpel<0, 8, false>(d, s, ds, ss); }
void HalfpelV8x8(u8* d, const u8* s, int ds, int ss) { Halfpel<1, 8, false>(d, s, ds, ss); }
void HalfpelHv8x8(u8* d, const u8* s, int ds, int ss) { Halfpel<2, 8, false>(d, s, ds, ss); }

// None of this platform's routines leaves the MMX state behind; emms is still cheap and keeps
// the slot's promise for any code that does.
void ResetMmxState() { _mm_empty(); }

// Whole groups of 16 elements only; a shorter tail is left alone.
void Copy16To8Linear(u8* dst, const std::int16_t* src, int count) {
  // The pair of loads covers 16 int16 values, and packus clamps them into 16 bytes. A count of 40
  // writes elements 0..31 and leaves 32..39 unchanged.
  for (int i = 0; i + 16 <= count; i += 16)
    StoreU(dst + i, _mm_packus_epi16(LoadU(src + i), LoadU(src + i + 8)));
}
void Widen8To16Linear(std::int16_t* dst, const u8* src, int count) {
  const __m128i zero = _mm_setzero_si128();
  // Each 16 source bytes become two stores of eight zero-extended values, so a count of 20
  // converts only the first 16.
  for (int i = 0; i + 16 <= count; i += 16) {
    const __m128i v = LoadU(src + i);
    StoreU(dst + i, _mm_unpacklo_epi8(v, zero));
    StoreU(dst + i + 8, _mm_unpackhi_epi8(v, zero));
  }
}
}  // namespace sse2_for_mmx

// --- MMX-ext level -------------------------------------------------------------------------
namespace sse2_for_mmxext {
std::uint32_t CompactSad16x16(const u8* cur, const u8* ref, int stride3, int) {
  return Sad<16, false>(cur, ref, 16, stride3);
}
std::uint32_t LibSad8x8(const u8* cur, const u8* ref, int stride3, int) {
  return Sad<8, false>(cur, ref, stride3, stride3);
}
std::uint32_t LibSad16x16(const u8* cur, const u8* ref, int stride3, int) {
  return Sad<16, false>(cur, ref, stride3, stride3);
}
std::uint32_t Dev16x16(const u8* src, int stride) { return Dev16x16Kernel(src, stride); }
void HalfpelH16x16(u8* d, const u8* s, int ds, int ss) { Halfpel<0, 16, false>(d, s, ds, ss); }
void HalfpelV16x16(u8* d, const u8* s, int ds, int ss) { Halfpel<1, 16, false>(d, s, ds, ss); }
void HalfpelHv16x16(u8* d, const u8* s, int ds, int ss) { Halfpel<2, 16, false>(d, s, ds, ss); }
void HalfpelH8x8(u8* d, const u8* s, int ds, int ss) { Halfpel<0, 8, false>(d, s, ds, ss); }
void HalfpelV8x8(u8* d, const u8* s, int ds, int ss) { Halfpel<1, 8, false>(d, s, ds, ss); }
void HalfpelHv8x8(u8* d, const u8* s, int ds, int ss) { Halfpel<2, 8, false>(d, s, ds, ss); }
}  // namespace sse2_for_mmxext

// --- SSE2 level ----------------------------------------------------------------------------
namespace sse2 {
std::uint32_t CompactSad16x16(const u8* cur, const u8* ref, int stride3, int) {
  // The compact current block is read with movdqu, so it needs no alignment.
  return Sad16UnalignedCur(cur, ref, 16, stride3);
}
std::uint32_t LibSad16x16(const u8* cur, const u8* ref, int stride3, int) {
  // The current block must be 16-byte aligned, and so must every row: psadbw reads it straight
  // from memory.
  return Sad16AlignedCur(cur, ref, stride3, stride3);
}
std::uint32_t Dev16x16(const u8* src, int stride) { return Dev16x16Kernel(src, stride); }
std::uint32_t CopySad16x16(u8* dst, const u8* cur, const u8* ref, int stride) {
  // dst must be 16-byte aligned for the aligned stores.
  return CopySadKernel<true>(dst, cur, ref, stride);
}
// Aligned stores: dst and ds must keep every destination row 16-byte aligned.
void HalfpelH16x16(u8* d, const u8* s, int ds, int ss) { Halfpel<0, 16, true>(d, s, ds, ss); }
void HalfpelV16x16(u8* d, const u8* s, int ds, int ss) { Halfpel<1, 16, true>(d, s, ds, ss); }
void HalfpelHv16x16(u8* d, const u8* s, int ds, int ss) { Halfpel<2, 16, true>(d, s, ds, ss); }
void LibHalfpelH16x16(u8* d, const u8* s, int ds, int ss) { Halfpel<0, 16, true>(d, s, ds, ss); }
void LibHalfpelV16x16(u8* d, const u8* s, int ds, int ss) { Halfpel<1, 16, true>(d, s, ds, ss); }
void LibHalfpelHv16x16(u8* d, const u8* s, int ds, int ss) { Halfpel<2, 16, true>(d, s, ds, ss); }

// Scans six consecutive 8x8 blocks of 64 coefficients. Bit 5 - i is set when block i has any
// nonzero coefficient other than its first one. If only block 0 has one, the result is 32.
std::uint32_t CodedBlockPattern(const std::int16_t* blocks) {
  // _mm_set_epi16 lists the highest lane first, so the final 0 masks lane 0, the block's first
  // coefficient.
  const __m128i noDc = _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0);
  std::uint32_t pattern = 0;
  for (int i = 0; i < 6; ++i) {
    const std::int16_t* block = blocks + 64 * i;
    __m128i any = _mm_and_si128(LoadU(block), noDc);
    // ORs the remaining seven rows into the masked first row, so a lane stays zero only if that
    // column is zero in every row.
    for (int r = 1; r < 8; ++r) any = _mm_or_si128(any, LoadU(block + 8 * r));
    // cmpeq marks zero lanes with all ones; a movemask of 0xFFFF means all eight lanes are zero,
    // so the block is left out.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF) pattern |= 1u << (5 - i);
  }
  return pattern;
}

// Whole blocks of 128 bytes only.
void CopyBytes(void* dst, const void* src, std::uint32_t count) {
  auto* d = static_cast<u8*>(dst);
  const auto* s = static_cast<const u8*>(src);
  // Only count / 128 full blocks are copied. A count of 300 copies 256 bytes and leaves the last
  // 44 unchanged.
  for (std::uint32_t block = 0; block < count / 128; ++block, d += 128, s += 128) {
    __m128i v[8];
    // The whole 128-byte block is loaded into eight registers before any of it is stored.
    for (int i = 0; i < 8; ++i) v[i] = LoadU(s + 16 * i);
    for (int i = 0; i < 8; ++i) StoreU(d + 16 * i, v[i]);
  }
}
}  // namespace sse2

}  // namespace dvr::dsp
