/*
 * Checks how DSP routines are chosen into a DspFunctionTable of function pointers.
 * BuildCompactDspTable and BuildLibraryDspTable each return a copy of the given table with their
 * own slots filled by the routine for the highest level the feature mask names, falling back slot
 * by slot to lower levels and to the portable routine. Some slots belong to both builders, and the
 * later call decides them. InitCompactDspTable and InitDspTable publish a table that
 * CurrentDspTable returns by reference; earlier tables stay valid, an equal table is reused, and
 * threads may call through tables while other installs run. Given mask 0, the installers identify
 * the processor and may pick AVX, AVX2 or AVX-512 builds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "decoding/dsp/cpu_info.h"
#include "decoding/dsp/dsp_table.h"
#include "decoding/dsp/dsp_variants.h"
#include "decoding/dsp/mpeg4_idct.h"

namespace dvr {
namespace {

namespace p = dsp::portable;
namespace sse2_for_mmx = dsp::sse2_for_mmx;
namespace sse2_for_mmxext = dsp::sse2_for_mmxext;
namespace sse2 = dsp::sse2;
namespace sse3 = dsp::sse3;

// 24 + 5 + 55 + 1 = 85; the compact builder fills 24 + 5 = 29 slots and the library builder 24 +
// 55 + 1 = 80, the counts checked below.
constexpr std::size_t kSlots = 85;  // 24 shared + 5 compact-only + 55 library-only + the MPEG-4 inverse DCT

// Views the table as an array of pointers by copying its bytes, which holds only because the table
// is exactly kSlots pointers, as the static_assert checks.
std::vector<void*> Slots(const DspFunctionTable& t) {
  std::vector<void*> slots(sizeof t / sizeof(void*));
  std::memcpy(slots.data(), &t, sizeof t);
  return slots;
}

// Both start from a value-initialised table, whose slots are null, so any slot the builder leaves
// alone stays null.
DspFunctionTable Compact(std::int32_t features) { return BuildCompactDspTable(DspFunctionTable{}, features); }
DspFunctionTable Library(std::int32_t features) { return BuildLibraryDspTable(DspFunctionTable{}, features); }

TEST(DspInstall, EverySlotFilledBeforeAndAfterInstallers) {
  static_assert(sizeof(DspFunctionTable) == kSlots * sizeof(void*));
  // Whatever table is current at this point must have every slot set.
  for (void* slot : Slots(CurrentDspTable())) EXPECT_NE(slot, nullptr);
  // Compact then library covers all 85 slots: 29 + 80 minus the 24 that both fill.
  const auto both = BuildLibraryDspTable(Compact(CPU_MMX | CPU_SSE2), CPU_MMX | CPU_SSE2);
  for (void* slot : Slots(both)) EXPECT_NE(slot, nullptr);
  // Each installer leaves the other's own slots empty in a fresh table.
  std::size_t compactFilled = 0, libraryFilled = 0;
  for (void* s : Slots(Compact(0))) compactFilled += s != nullptr;
  for (void* s : Slots(Library(0))) libraryFilled += s != nullptr;
  EXPECT_EQ(compactFilled, 29u);
  EXPECT_EQ(libraryFilled, 80u);
}

// With mask 0 every slot gets a portable routine, but the same slot can differ by builder: the
// compact Idct8x8 is p::Idct8x8 and the library one is p::LibIdct8x8.
TEST(DspInstall, PortableTables) {
  const auto c = Compact(0);
  EXPECT_EQ(c.Idct8x8, &p::Idct8x8);
  EXPECT_EQ(c.Sad16x16, &p::CompactSad16x16);
  EXPECT_EQ(c.ResetMmxState, &p::ResetMmxState);
  const auto l = Library(0);
  EXPECT_EQ(l.Idct8x8, &p::LibIdct8x8);
  EXPECT_EQ(l.Sad8x8, &p::LibSad8x8);
  EXPECT_EQ(l.Yv12ToYuy2, &p::Yv12ToYuy2);
  EXPECT_EQ(l.DecHalfpelHv16x16, &p::HalfpelHv16x16);
  EXPECT_EQ(l.Widen8To16LinearSecond, &p::Widen8To16Linear);
  EXPECT_EQ(l.Copy8To16Second, &p::Copy8To16);
  EXPECT_EQ(l.Mpeg4Idct8x8, &Mpeg4Idct8x8Portable);
}

// With MMX, a slot takes the sse2_for_mmx routine where one exists and keeps the portable one
// otherwise. The library's Copy16To8Unsigned slot gets the clamping routine, and both linear
// 16-to-8 slots share one routine.
TEST(DspInstall, MmxLevel) {
  const auto c = Compact(CPU_MMX);
  EXPECT_EQ(c.Sad8x8, &sse2_for_mmx::CompactSad8x8);
  EXPECT_EQ(c.Copy16x16, &sse2_for_mmx::Copy16x16);
  EXPECT_EQ(c.YuyvToYv12, &sse2_for_mmx::YuyvToYv12);
  EXPECT_EQ(c.CodedBlockPattern, &p::CodedBlockPattern);
  EXPECT_EQ(c.CopyBytes, &p::CopyBytes);
  EXPECT_EQ(c.ResetMmxState, &sse2_for_mmx::ResetMmxState);
  const auto l = Library(CPU_MMX);
  EXPECT_EQ(l.Sad16x16, &sse2_for_mmx::LibSad16x16);
  EXPECT_EQ(l.Idct8x8, &sse2_for_mmx::Idct8x8);
  EXPECT_EQ(l.Yv12ToYuy2, &sse2_for_mmx::Yv12ToYuy2);
  EXPECT_EQ(l.Yv12ToRgba, &p::Yv12ToRgba);
  EXPECT_EQ(l.Copy16To8Unsigned, &sse2_for_mmx::Copy16To8Clamped);
  EXPECT_EQ(l.Copy16To8ClampedLinear, &sse2_for_mmx::Copy16To8Linear);
  EXPECT_EQ(l.Copy16To8UnsignedLinear, &sse2_for_mmx::Copy16To8Linear);
  EXPECT_EQ(l.QuantDequantH263Inter, &p::QuantDequantH263Inter);
  EXPECT_EQ(l.MotionMask, &p::MotionMask);
  EXPECT_EQ(l.DecHalfpelHv16x16, &sse2_for_mmx::HalfpelHv16x16);
}

// Adding the MMX extensions replaces only the slots that have such a routine; the others keep the
// MMX choice.
TEST(DspInstall, MmxExtLevel) {
  const std::int32_t f = CPU_MMX | CPU_MMXEXT;
  const auto c = Compact(f);
  EXPECT_EQ(c.Sad8x8, &sse2_for_mmx::CompactSad8x8);  // the MMX routine serves both levels
  EXPECT_EQ(c.Sad16x16, &sse2_for_mmxext::CompactSad16x16);
  EXPECT_EQ(c.HalfpelHv16x16, &sse2_for_mmxext::HalfpelHv16x16);
  EXPECT_EQ(c.Copy8x8, &sse2_for_mmx::Copy8x8);
  const auto l = Library(f);
  EXPECT_EQ(l.Sad8x8, &sse2_for_mmxext::LibSad8x8);
  EXPECT_EQ(l.HalfpelHv16x16, &sse2_for_mmx::HalfpelHv16x16);  // no MMX-ext variant in the library
  EXPECT_EQ(l.HalfpelH16x16, &sse2_for_mmxext::HalfpelH16x16);
  EXPECT_EQ(l.DecHalfpelHv16x16, &sse2_for_mmx::HalfpelHv16x16);
  EXPECT_EQ(l.DecHalfpelV8x8, &sse2_for_mmxext::HalfpelV8x8);
  EXPECT_EQ(l.QuantH263Inter, &sse2_for_mmx::QuantH263Inter);
  EXPECT_EQ(l.Idct8x8, &sse2_for_mmxext::Idct8x8);
}

// Without SSE3, the SSE2 routines fill only the slots that have them. In the library table the
// shared 16x16 half-pel slots take the library's SSE2 builds, while the Dec slots keep the
// MMX-extension and MMX routines. CodedBlockPattern stays portable there, although the compact
// table takes the SSE2 one.
TEST(DspInstall, Sse2LevelWithoutSse3) {
  const std::int32_t f = CPU_MMX | CPU_MMXEXT | CPU_SSE2;
  const auto c = Compact(f);
  EXPECT_EQ(c.HalfpelH16x16, &sse2::HalfpelH16x16);
  EXPECT_EQ(c.CodedBlockPattern, &sse2::CodedBlockPattern);
  EXPECT_EQ(c.CopyBytes, &sse2::CopyBytes);
  EXPECT_EQ(c.CopySad16x16, &sse2::CopySad16x16);
  EXPECT_EQ(c.Sad8x8, &sse2_for_mmx::CompactSad8x8);
  const auto l = Library(f);
  // The shared 16x16 slots get the library's own SSE2 routines; the decoder's set none.
  EXPECT_EQ(l.HalfpelH16x16, &sse2::LibHalfpelH16x16);
  EXPECT_EQ(l.HalfpelHv16x16, &sse2::LibHalfpelHv16x16);
  EXPECT_EQ(l.DecHalfpelH16x16, &sse2_for_mmxext::HalfpelH16x16);
  EXPECT_EQ(l.DecHalfpelV16x16, &sse2_for_mmxext::HalfpelV16x16);
  EXPECT_EQ(l.DecHalfpelHv16x16, &sse2_for_mmx::HalfpelHv16x16);
  EXPECT_EQ(l.CodedBlockPattern, &p::CodedBlockPattern);
  EXPECT_EQ(l.Sad16x16, &sse2::LibSad16x16);
  EXPECT_EQ(l.Sad8x8, &sse2_for_mmxext::LibSad8x8);
  EXPECT_EQ(l.Idct8x8, &sse2::Idct8x8);
  EXPECT_EQ(l.Mpeg4Idct8x8, &Mpeg4Idct8x8Sse2);
  EXPECT_EQ(l.DequantH263Intra, &sse2::DequantH263Intra);
  EXPECT_EQ(l.FrameMean5, &sse2::FrameMean5);
  EXPECT_EQ(l.HalfpelH8x8, &sse2_for_mmxext::HalfpelH8x8);
}

// SSE3 does not imply the lower levels: with SSE3 alone, the slots that have an SSE3 routine take
// it and the rest fall back to portable. With every level set, the SSE3 routine wins wherever one
// exists.
TEST(DspInstall, Sse3LevelEvenWithoutLowerLevels) {
  const auto l = Library(CPU_SSE3);
  EXPECT_EQ(l.Sad16x16, &sse3::LibSad16x16);
  EXPECT_EQ(l.DecHalfpelHv16x16, &sse3::HalfpelHv16x16);
  EXPECT_EQ(l.HalfpelH8x8, &p::HalfpelH8x8);
  EXPECT_EQ(l.ResetMmxState, &p::ResetMmxState);
  const auto all = Library(CPU_MMX | CPU_MMXEXT | CPU_SSE2 | CPU_SSE3);
  EXPECT_EQ(all.HalfpelV16x16, &sse3::HalfpelV16x16);
  EXPECT_EQ(all.DecHalfpelH16x16, &sse3::HalfpelH16x16);
  EXPECT_EQ(Compact(CPU_SSE3).Sad16x16, &sse3::CompactSad16x16);
}

// Each builder writes all of its slots, so the later of the two decides the shared ones, while a
// slot only the earlier one fills is left as it was.
TEST(DspInstall, LastInstallerOwnsTheSharedSlots) {
  const std::int32_t f = 0;
  const auto libraryLast = BuildLibraryDspTable(Compact(f), f);
  EXPECT_EQ(libraryLast.Idct8x8, &p::LibIdct8x8);
  EXPECT_EQ(libraryLast.Sad16x16, &p::LibSad16x16);
  EXPECT_EQ(libraryLast.Yv12ToYuyv, &p::Yv12ToYuyv);  // compact-only slot stays
  const auto compactLast = BuildCompactDspTable(libraryLast, f);
  EXPECT_EQ(compactLast.Idct8x8, &p::Idct8x8);
  EXPECT_EQ(compactLast.DecHalfpelH8x8, &p::HalfpelH8x8);  // library-only slot stays
  // With every feature the slots the decoders read come out the same either way.
  const std::int32_t all = CPU_MMX | CPU_MMXEXT | CPU_SSE2 | CPU_SSE3;
  // Builds library over compact and compact over library, so the order's effect on the shared
  // slots can be compared.
  const auto a = BuildLibraryDspTable(Compact(all), all);
  const auto b = BuildCompactDspTable(Library(all), all);
  EXPECT_EQ(a.Idct8x8, b.Idct8x8);
  EXPECT_EQ(a.DequantH263Inter, b.DequantH263Inter);
  EXPECT_EQ(a.AddResidual8x8, b.AddResidual8x8);
  EXPECT_EQ(a.Copy8x8, b.Copy8x8);
}

// CurrentDspTable returns a reference to the table last published; a reference taken earlier still
// reads its own routines after a later install.
TEST(DspInstall, InstallersPublishWholeTablesThatStayValid) {
  InitCompactDspTable(CPU_MMX);
  const DspFunctionTable& compact = CurrentDspTable();
  EXPECT_EQ(compact.Idct8x8, &sse2_for_mmx::Idct8x8);
  InitDspTable(CPU_MMX);
  const DspFunctionTable& library = CurrentDspTable();
  EXPECT_EQ(library.Sad16x16, &sse2_for_mmx::LibSad16x16);
  // The table InitDspTable publishes also has the compact-only Yv12ToYuyv slot filled, with the
  // MMX routine.
  EXPECT_EQ(library.Yv12ToYuyv, &sse2_for_mmx::Yv12ToYuyv);
  // A decoder holding the earlier table keeps its routines.
  EXPECT_EQ(compact.Sad16x16, &sse2_for_mmx::CompactSad16x16);
  InitDspTable(CPU_MMX);
  EXPECT_EQ(&CurrentDspTable(), &library);  // equal tables are shared, not multiplied
  InitDspTable(CPU_MMX | CPU_MMXEXT | CPU_SSE2 | CPU_SSE3);  // named levels only: no wider builds
  EXPECT_EQ(CurrentDspTable().Idct8x8, &sse2::Idct8x8);
  EXPECT_EQ(CurrentDspTable().Mpeg4Idct8x8, &Mpeg4Idct8x8Sse2);
}

// Identifying the processor itself, the installers put the builds for the widest registers it
// has over the SSE2 and SSE3 routines: the table is the only place the choice is made.
TEST(DspInstall, ProcessorIdentifiedTablesTakeTheWidestBuilds) {
  // Initialises the processor data that __builtin_cpu_supports reads.
  __builtin_cpu_init();
  const bool avx = __builtin_cpu_supports("avx"), avx2 = __builtin_cpu_supports("avx2");
  // The AVX-512 MPEG-4 transform is expected only when Mpeg4IdctHalvesProducts also returns true.
  const bool avx512 = __builtin_cpu_supports("avx512f") && Mpeg4IdctHalvesProducts();
  // Mask 0: the installer identifies the processor itself.
  InitCompactDspTable(0);
  const DspFunctionTable& compact = CurrentDspTable();
  EXPECT_EQ(compact.Sad16x16, avx2 ? &dsp::avx2::CompactSad16x16 : &sse3::CompactSad16x16);
  // AVX2 is checked before AVX, so a processor with both gets the AVX2 inverse transform.
  EXPECT_EQ(compact.Idct8x8, avx2 ? &dsp::avx2::Idct8x8 : avx ? &dsp::avx::Idct8x8 : &sse2::Idct8x8);
  InitDspTable(0);
  const DspFunctionTable& library = CurrentDspTable();
  EXPECT_EQ(library.Idct8x8, avx2 ? &dsp::avx2::Idct8x8 : avx ? &dsp::avx::Idct8x8 : &sse2::Idct8x8);
  EXPECT_EQ(library.Fdct8x8, avx2 ? &dsp::avx2::Fdct8x8 : &sse2::Fdct8x8);
  EXPECT_EQ(library.Mpeg4Idct8x8, avx512 ? &Mpeg4Idct8x8Avx512 : avx2 ? &Mpeg4Idct8x8Avx2 : &Mpeg4Idct8x8Sse2);
  EXPECT_EQ(library.Sad16x16, &sse3::LibSad16x16);  // the library's own SAD has no wider build
  EXPECT_EQ(library.Sad8x8, &sse2_for_mmxext::LibSad8x8);     // a lower level's routine keeps its results
}

// Three decoder threads each keep a reference to the table current when they start, and call
// through it and through CurrentDspTable while the main thread publishes 400 tables. The slot of
// the held table must never change under them.
TEST(DspInstall, InstallWhileOtherThreadsDecode) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> decoders;
  std::atomic<int> blocks{0};
  for (int i = 0; i < 3; ++i) {
    decoders.emplace_back([&] {
      const DspFunctionTable& mine = CurrentDspTable();
      // Read once before the loop, so any later change to the held table's slot would show.
      const BlockTransformFn idct = mine.Idct8x8;
      while (!stop.load()) {
        // Reset on each iteration because the transform works in place: a DC of 64 with the rest
        // zero.
        alignas(64) std::int16_t block[64] = {64};
        CurrentDspTable().Idct8x8(block);
        mine.Idct8x8(block);
        EXPECT_EQ(mine.Idct8x8, idct);
        ++blocks;
      }
    });
  }
  // The library mask alternates between MMX and MMX with SSE2, so successive InitDspTable calls
  // ask for different tables.
  for (int i = 0; i < 200; ++i) {
    InitDspTable(i % 2 ? CPU_MMX | CPU_SSE2 : CPU_MMX);
    InitCompactDspTable(CPU_MMX | CPU_MMXEXT);
  }
  while (blocks.load() < 100) std::this_thread::yield();
  // Set only once the threads have run at least 100 blocks between them, so the test cannot end
  // before they decode.
  stop = true;
  for (auto& t : decoders) t.join();
}

}  // namespace
}  // namespace dvr
