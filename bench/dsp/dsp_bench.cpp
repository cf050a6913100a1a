// Speed of the hot DSP routines: the inverse DCT, the 16x16 half-sample blocks, inverse
// quantisation and the YV12 to YUY2 conversion, portable against the SIMD routines (and the
// conversion against a memcpy of the same bytes). Prints each pair's ratio after the runs.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "decoding/dsp/dsp_variants.h"

namespace {

using namespace dvr;
namespace p = dsp::portable;
using u8 = std::uint8_t;

struct alignas(64) CoefficientBlock {
  std::array<std::int16_t, 64> v;
};

CoefficientBlock RandomBlock(int nonZero, int range) {
  std::mt19937 engine(5);
  CoefficientBlock b{};
  for (int i = 0; i < nonZero; ++i)
    b.v[engine() % 64] = static_cast<std::int16_t>(static_cast<int>(engine() % (2 * range)) - range);
  return b;
}

void BenchIdct(benchmark::State& state, BlockTransformFn fn) {
  const CoefficientBlock source = RandomBlock(12, 300);
  CoefficientBlock block;
  for (auto _ : state) {
    block = source;
    fn(block.v.data());
    benchmark::DoNotOptimize(block);
  }
}

struct HalfpelPicture {
  HalfpelPicture() : src(64 * 40) {
    std::mt19937 engine(9);
    for (u8& b : src) b = static_cast<u8>(engine());
  }
  std::vector<u8> src;
  alignas(64) u8 dst[16 * 16];
};

void BenchHalfpel(benchmark::State& state, CopyBlockFn fn) {
  HalfpelPicture pic;
  for (auto _ : state) {
    fn(pic.dst, pic.src.data() + 3, 16, 64);
    benchmark::DoNotOptimize(pic.dst);
  }
}

void BenchDequant(benchmark::State& state, QuantFn fn) {
  const CoefficientBlock levels = RandomBlock(20, 40);
  CoefficientBlock coeffs;
  for (auto _ : state) {
    fn(coeffs.v.data(), levels.v.data(), 7);
    benchmark::DoNotOptimize(coeffs);
  }
}

constexpr int kWidth = 704, kHeight = 576;

struct Picture {
  Picture() : y(kWidth * kHeight), u(kWidth * kHeight / 4), v(kWidth * kHeight / 4), out(kWidth * kHeight * 2) {
    std::mt19937 engine(2);
    for (auto* plane : {&y, &u, &v})
      for (u8& b : *plane) b = static_cast<u8>(engine());
  }
  std::vector<u8> y, u, v, out;
};

void BenchYuy2(benchmark::State& state, ConvertOutFn fn) {
  Picture pic;
  for (auto _ : state) {
    fn(pic.out.data(), 2 * kWidth, pic.y.data(), pic.u.data(), pic.v.data(), kWidth, kWidth / 2, kWidth, kHeight, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 2);
}

void BenchMemcpy(benchmark::State& state) {
  Picture pic;
  std::vector<u8> source(pic.out.size(), 1);
  for (auto _ : state) {
    std::memcpy(pic.out.data(), source.data(), source.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 2);
}

// Remembers each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("Idct8x8/portable_fixed", BenchIdct, p::Idct8x8);
  benchmark::RegisterBenchmark("Idct8x8/library_float", BenchIdct, p::LibIdct8x8);
  benchmark::RegisterBenchmark("Idct8x8/sse2", BenchIdct, dsp::sse2::Idct8x8);
  benchmark::RegisterBenchmark("HalfpelH16x16/portable", BenchHalfpel, p::HalfpelH16x16);
  benchmark::RegisterBenchmark("HalfpelH16x16/sse2", BenchHalfpel, dsp::sse2::LibHalfpelH16x16);
  benchmark::RegisterBenchmark("HalfpelH16x16/sse3", BenchHalfpel, dsp::sse3::HalfpelH16x16);
  benchmark::RegisterBenchmark("HalfpelV16x16/portable", BenchHalfpel, p::HalfpelV16x16);
  benchmark::RegisterBenchmark("HalfpelV16x16/sse2", BenchHalfpel, dsp::sse2::LibHalfpelV16x16);
  benchmark::RegisterBenchmark("HalfpelV16x16/sse3", BenchHalfpel, dsp::sse3::HalfpelV16x16);
  benchmark::RegisterBenchmark("HalfpelHv16x16/portable", BenchHalfpel, p::HalfpelHv16x16);
  benchmark::RegisterBenchmark("HalfpelHv16x16/sse2", BenchHalfpel, dsp::sse2::LibHalfpelHv16x16);
  benchmark::RegisterBenchmark("HalfpelHv16x16/sse3", BenchHalfpel, dsp::sse3::HalfpelHv16x16);
  benchmark::RegisterBenchmark("DequantH263Inter/portable", BenchDequant, p::DequantH263Inter);
  benchmark::RegisterBenchmark("DequantH263Inter/sse2", BenchDequant, dsp::sse2::DequantH263Inter);
  benchmark::RegisterBenchmark("DequantH263Intra/portable", BenchDequant, p::DequantH263Intra);
  benchmark::RegisterBenchmark("DequantH263Intra/sse2", BenchDequant, dsp::sse2::DequantH263Intra);
  benchmark::RegisterBenchmark("Yv12ToYuy2/portable", BenchYuy2, p::Yv12ToYuy2);
  benchmark::RegisterBenchmark("Yv12ToYuy2/mmx_level", BenchYuy2, dsp::mmx::Yv12ToYuy2);
  benchmark::RegisterBenchmark("Yv12ToYuy2/memcpy", BenchMemcpy);

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  struct Ratio {
    const char *slower, *faster;
  } ratios[] = {
      {"Idct8x8/portable_fixed", "Idct8x8/sse2"},       {"Idct8x8/library_float", "Idct8x8/sse2"},
      {"HalfpelH16x16/portable", "HalfpelH16x16/sse2"}, {"HalfpelH16x16/portable", "HalfpelH16x16/sse3"},
      {"HalfpelV16x16/portable", "HalfpelV16x16/sse2"}, {"HalfpelV16x16/portable", "HalfpelV16x16/sse3"},
      {"HalfpelHv16x16/portable", "HalfpelHv16x16/sse2"}, {"HalfpelHv16x16/portable", "HalfpelHv16x16/sse3"},
      {"DequantH263Inter/portable", "DequantH263Inter/sse2"}, {"DequantH263Intra/portable", "DequantH263Intra/sse2"},
      {"Yv12ToYuy2/portable", "Yv12ToYuy2/mmx_level"},  {"Yv12ToYuy2/mmx_level", "Yv12ToYuy2/memcpy"},
  };
  std::printf("\nratios (time of the first / time of the second):\n");
  for (const Ratio& r : ratios) {
    auto a = reporter.times.find(r.slower), b = reporter.times.find(r.faster);
    if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) continue;
    std::printf("  %-28s / %-28s %6.2f\n", r.slower, r.faster, a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}
