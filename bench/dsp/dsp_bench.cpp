// Speed of the hot DSP routines at the build's own optimisation level: the inverse DCT and SAD
// 16x16 against FFmpeg's (its default inverse DCT, as libavcodec's decoders pick it, and
// libavutil's pixelutils SAD), the SIMD routines against their portable twins, and the YV12 to
// YUY2 conversion against a memcpy of the bytes it writes, warm (in cache) and streaming (a
// working set far larger than the caches). Every comparison alternates rounds of the two sides
// and quotes medians; each ends in a ratio line (time of ours / time of the other).
// Both sides of a comparison get the same inputs (FFmpeg's transform the same coefficients in its
// own order) and are called the same way: through a function pointer, one call per block, the
// data warm. The "/table" rows run the routine the installers put into the slot on this
// processor (the AVX or AVX2 build where it has them), the other rows the named build directly.
// Usage: dsp_bench [rounds [idct|sad|quant|yuy2]]
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avdct.h>
#include <libavutil/mem.h>
#include <libavutil/pixelutils.h>
}

#include "bench/common/side_by_side.h"
#include "decoding/dsp/dsp_variants.h"

namespace {

using namespace dvr;
namespace p = dsp::portable;
using u8 = std::uint8_t;

int g_rounds = 15;
volatile std::uint32_t g_sink;

void Compare(const char* ours, const char* other, const std::function<void()>& a, const std::function<void()>& b,
             const char* target = nullptr, double limit = 0) {
  const bench::SideBySide r = bench::Alternate(g_rounds, a, b);
  std::printf("%-34s %9.3f ms   %-34s %9.3f ms\n", ours, r.oursMs, other, r.theirsMs);
  if (target) {
    bench::PrintRatio(ours, other, r.ratio, target, r.ratio <= limit);
  } else {
    std::printf("ratio  %-44s vs %-34s %6.3fx\n", ours, other, r.ratio);
  }
}

// --- inverse DCT -------------------------------------------------------------------------------

struct alignas(64) Block {
  std::array<std::int16_t, 64> v;
};

// Blocks as a decoder meets them: `kind` 0 DC only, 1 a few low-frequency coefficients (the
// common inter block), 2 dense (intra blocks at a fine quantiser).
std::vector<Block> Blocks(int kind) {
  std::mt19937 rng(5 + kind);
  std::vector<Block> blocks(256);
  for (Block& b : blocks) {
    b.v.fill(0);
    b.v[0] = static_cast<std::int16_t>(static_cast<int>(rng() % 2000) - 1000);
    if (kind == 0) continue;
    const int count = kind == 1 ? 6 : 40;
    const int span = kind == 1 ? 4 : 8;
    for (int i = 0; i < count; ++i) {
      const int row = static_cast<int>(rng() % span), column = static_cast<int>(rng() % span);
      b.v[8 * row + column] = static_cast<std::int16_t>(static_cast<int>(rng() % 400) - 200);
    }
  }
  return blocks;
}

constexpr int kTransformsPerRound = 200'000;

std::function<void()> RunTransform(const std::vector<Block>& source, void (*fn)(std::int16_t*)) {
  return [&source, fn] {
    Block work;
    for (int i = 0; i < kTransformsPerRound; ++i) {
      work = source[i & 255];
      fn(work.v.data());
      g_sink = g_sink + static_cast<std::uint32_t>(work.v[i & 63]);
    }
  };
}

AVDCT* g_ffmpegDct = nullptr;

// The same coefficients in the positions FFmpeg's transform reads them from.
std::vector<Block> Permuted(const std::vector<Block>& blocks) {
  std::vector<Block> out(blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    for (int i = 0; i < 64; ++i) out[b].v[g_ffmpegDct->idct_permutation[i]] = blocks[b].v[i];
  }
  return out;
}

// The compact decoder's table as the processor gets it (its Idct8x8 is the library's too).
const DspFunctionTable& CompactTable() {
  static const DspFunctionTable& table = []() -> const DspFunctionTable& {
    InitCompactDspTable(0);
    return CurrentDspTable();
  }();
  return table;
}

void TransformBenches() {
  g_ffmpegDct = avcodec_dct_alloc();
  const bool haveFfmpeg = g_ffmpegDct && avcodec_dct_init(g_ffmpegDct) == 0 && g_ffmpegDct->idct;
  const char* kinds[] = {"DC only", "sparse", "dense"};
  for (int kind = 0; kind < 3; ++kind) {
    const auto blocks = Blocks(kind);
    std::printf("-- Idct8x8, %s blocks, %d per round\n", kinds[kind], kTransformsPerRound);
    if (haveFfmpeg) {
      const auto theirs = Permuted(blocks);
      Compare("Idct8x8/table", "FFmpeg default idct", RunTransform(blocks, CompactTable().Idct8x8),
              RunTransform(theirs, g_ffmpegDct->idct), "<= 1.00", 1.0);
    }
    Compare("Idct8x8/sse2", "Idct8x8/sse2 kernel (mmx slot)", RunTransform(blocks, dsp::sse2::Idct8x8),
            RunTransform(blocks, dsp::sse2_for_mmx::Idct8x8));
    Compare("Idct8x8/avx2", "Idct8x8/sse2 kernel (mmx slot)", RunTransform(blocks, dsp::avx2::Idct8x8),
            RunTransform(blocks, dsp::sse2_for_mmx::Idct8x8));
    Compare("Idct8x8/sse2", "Idct8x8/portable_fixed", RunTransform(blocks, dsp::sse2::Idct8x8),
            RunTransform(blocks, p::Idct8x8));
    Compare("Idct8x8/sse2", "Idct8x8/library_float", RunTransform(blocks, dsp::sse2::Idct8x8),
            RunTransform(blocks, p::LibIdct8x8));
  }
  if (!haveFfmpeg) std::printf("libavcodec offers no inverse DCT here: no anchor for Idct8x8\n");
  av_free(g_ffmpegDct);
}

// --- SAD and half-sample blocks -------------------------------------------------------------

constexpr int kPictureStride = 704;
constexpr int kBlocksPerRound = 400'000;

struct SadPicture {
  SadPicture() : ref(kPictureStride * 80), cur(static_cast<u8*>(av_malloc(kPictureStride * 80))) {
    std::mt19937 rng(9);
    for (u8& b : ref) b = static_cast<u8>(rng());
    for (int i = 0; i < kPictureStride * 80; ++i) cur[i] = static_cast<u8>(rng());
  }
  ~SadPicture() { av_free(cur); }
  std::vector<u8> ref;
  u8* cur;  // 16-byte aligned
};

// Offsets that walk the reference picture like a motion search: every alignment.
int RefOffset(int i) { return (i * 37) % (kPictureStride * 60 - 16); }

void SadBenches() {
  SadPicture pic;
  const av_pixelutils_sad_fn pixelutils = av_pixelutils_get_sad_fn(4, 4, 1, nullptr);  // first block aligned
  auto ours = [&](SadFn fn) {
    return [&pic, fn] {
      std::uint32_t sum = 0;
      for (int i = 0; i < kBlocksPerRound; ++i) sum += fn(pic.cur + (i & 7) * 64, pic.ref.data() + RefOffset(i), kPictureStride, 0);
      g_sink = sum;
    };
  };
  std::printf("-- Sad16x16, %d blocks per round\n", kBlocksPerRound);
  if (pixelutils) {
    auto theirs = [&] {
      std::uint32_t sum = 0;
      for (int i = 0; i < kBlocksPerRound; ++i)
        sum += pixelutils(pic.cur + (i & 7) * 64, kPictureStride, pic.ref.data() + RefOffset(i), kPictureStride);
      g_sink = sum;
    };
    Compare("LibSad16x16/sse2", "FFmpeg pixelutils sad16x16", ours(dsp::sse2::LibSad16x16), theirs,
            "<= 1.00", 1.0);
    Compare("LibSad16x16/sse3", "FFmpeg pixelutils sad16x16", ours(dsp::sse3::LibSad16x16), theirs,
            "<= 1.00", 1.0);
    // The same code on both sides: how far from 1.000 a ratio strays by the machine alone, the scale
    // on which to read the two lines above.
    Compare("FFmpeg pixelutils sad16x16", "FFmpeg pixelutils sad16x16 again", theirs, theirs);
    // The compact convention: the current block's rows 16 bytes apart.
    auto compact = [&](SadFn fn) {
      return [&pic, fn] {
        std::uint32_t sum = 0;
        for (int i = 0; i < kBlocksPerRound; ++i) sum += fn(pic.cur + (i & 7) * 256, pic.ref.data() + RefOffset(i), kPictureStride, 0);
        g_sink = sum;
      };
    };
    auto theirsCompact = [&] {
      std::uint32_t sum = 0;
      for (int i = 0; i < kBlocksPerRound; ++i)
        sum += pixelutils(pic.cur + (i & 7) * 256, 16, pic.ref.data() + RefOffset(i), kPictureStride);
      g_sink = sum;
    };
    Compare("CompactSad16x16/table", "FFmpeg pixelutils sad16x16", compact(CompactTable().Sad16x16), theirsCompact,
            "<= 1.00", 1.0);
    Compare("CompactSad16x16/sse2", "FFmpeg pixelutils sad16x16", compact(dsp::sse2::CompactSad16x16), theirsCompact,
            "<= 1.00", 1.0);
    Compare("CompactSad16x16/sse3", "FFmpeg pixelutils sad16x16", compact(dsp::sse3::CompactSad16x16), theirsCompact,
            "<= 1.00", 1.0);
  } else {
    std::printf("libavutil has no pixelutils SAD here: no anchor for Sad16x16\n");
  }
  Compare("LibSad16x16/sse2", "LibSad16x16/portable", ours(dsp::sse2::LibSad16x16),
          ours(p::LibSad16x16));

  alignas(64) static u8 dst[16 * 16 * 8];
  auto halfpel = [&](CopyBlockFn fn) {
    return [&pic, fn] {
      for (int i = 0; i < kBlocksPerRound; ++i) fn(dst + (i & 7) * 256, pic.ref.data() + RefOffset(i), 16, kPictureStride);
      g_sink = dst[5];
    };
  };
  std::printf("-- half-sample 16x16 blocks, %d per round\n", kBlocksPerRound);
  Compare("HalfpelH16x16/sse2", "HalfpelH16x16/portable", halfpel(dsp::sse2::HalfpelH16x16), halfpel(p::HalfpelH16x16));
  Compare("HalfpelH16x16/sse3", "HalfpelH16x16/portable", halfpel(dsp::sse3::HalfpelH16x16), halfpel(p::HalfpelH16x16));
  Compare("HalfpelV16x16/sse2", "HalfpelV16x16/portable", halfpel(dsp::sse2::HalfpelV16x16), halfpel(p::HalfpelV16x16));
  Compare("HalfpelV16x16/sse3", "HalfpelV16x16/portable", halfpel(dsp::sse3::HalfpelV16x16), halfpel(p::HalfpelV16x16));
  Compare("HalfpelHv16x16/sse2", "HalfpelHv16x16/portable", halfpel(dsp::sse2::HalfpelHv16x16),
          halfpel(p::HalfpelHv16x16));
  Compare("HalfpelHv16x16/sse3", "HalfpelHv16x16/portable", halfpel(dsp::sse3::HalfpelHv16x16),
          halfpel(p::HalfpelHv16x16));
}

// --- inverse quantisation ---------------------------------------------------------------------

void QuantBenches() {
  std::vector<Block> levels = Blocks(2);
  auto run = [&](QuantFn fn) {
    return [&levels, fn] {
      Block out;
      for (int i = 0; i < kTransformsPerRound; ++i) {
        fn(out.v.data(), levels[i & 255].v.data(), 7);
        g_sink = g_sink + static_cast<std::uint32_t>(out.v[i & 63]);
      }
    };
  };
  std::printf("-- H.263 inverse quantisation, %d blocks per round\n", kTransformsPerRound);
  Compare("DequantH263Inter/sse2", "DequantH263Inter/portable", run(dsp::sse2::DequantH263Inter),
          run(p::DequantH263Inter));
  Compare("DequantH263Intra/sse2", "DequantH263Intra/portable", run(dsp::sse2::DequantH263Intra),
          run(p::DequantH263Intra));
}

// --- YV12 to YUY2 ---------------------------------------------------------------------------------

constexpr int kWidth = 704, kHeight = 576;

struct Picture {
  explicit Picture(std::mt19937& rng)
      : y(kWidth * kHeight), u(kWidth * kHeight / 4), v(kWidth * kHeight / 4), out(kWidth * kHeight * 2),
        copySource(kWidth * kHeight * 2) {
    for (auto* plane : {&y, &u, &v, &copySource})
      for (u8& b : *plane) b = static_cast<u8>(rng());
  }
  std::vector<u8> y, u, v, out, copySource;
};

void ConversionBenches() {
  std::mt19937 rng(2);
  // Warm: one picture over and over, in the caches. Streaming: 48 pictures (about 100 MB with
  // their outputs) in turn, so every picture comes from memory and goes back to it.
  for (const int count : {1, 48}) {
    std::vector<Picture> pictures;
    pictures.reserve(count);
    for (int i = 0; i < count; ++i) pictures.emplace_back(rng);
    const int perRound = count == 1 ? 400 : 96;
    auto convert = [&](ConvertOutFn fn) {
      return [&pictures, perRound, fn] {
        for (int i = 0; i < perRound; ++i) {
          Picture& pic = pictures[i % pictures.size()];
          fn(pic.out.data(), 2 * kWidth, pic.y.data(), pic.u.data(), pic.v.data(), kWidth, kWidth / 2, kWidth,
             kHeight, 0);
        }
        g_sink = pictures[0].out[7];
      };
    };
    auto copy = [&pictures, perRound] {
      for (int i = 0; i < perRound; ++i) {
        Picture& pic = pictures[i % pictures.size()];
        std::memcpy(pic.out.data(), pic.copySource.data(), pic.out.size());
      }
      g_sink = pictures[0].out[7];
    };
    std::printf("-- Yv12ToYuy2 %dx%d, %s, %d pictures per round\n", kWidth, kHeight,
                count == 1 ? "warm" : "streaming", perRound);
    Compare("Yv12ToYuy2/mmx_level", "Yv12ToYuy2/portable", convert(dsp::sse2_for_mmx::Yv12ToYuy2), convert(p::Yv12ToYuy2));
    Compare("Yv12ToYuy2/mmx_level", "memcpy of the output bytes", convert(dsp::sse2_for_mmx::Yv12ToYuy2), copy,
            count == 1 ? nullptr : "<= 1.20", 1.2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_rounds = std::max(1, std::atoi(argv[1]));
  const std::string only = argc > 2 ? argv[2] : "";
  std::printf("dsp_bench: %d alternating rounds per comparison, medians\n", g_rounds);
  if (only.empty() || only == "idct") TransformBenches();
  if (only.empty() || only == "sad") SadBenches();
  if (only.empty() || only == "quant") QuantBenches();
  if (only.empty() || only == "yuy2") ConversionBenches();
  return 0;
}
