// The two installers of the DSP function table and the publication of finished tables.
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>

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
namespace avx = dsp::avx;
namespace avx2 = dsp::avx2;

// Slots both installers fill with the same portable routines.
void InstallSharedPortable(DspFunctionTable& t) {
  // InstallSharedPortable fills 21 of the 24 shared slots. Sad8x8, Sad16x16 and Idct8x8 are set by
  // each builder itself, because the compact and library portable routines for them differ.
  t.Yv12ToRgb32 = p::Yv12ToRgb32;
  t.Yv12ToRgb24 = p::Yv12ToRgb24;
  t.Dev16x16 = p::Dev16x16;
  t.DequantH263Intra = p::DequantH263Intra;
  t.QuantH263Inter = p::QuantH263Inter;
  t.DequantH263Inter = p::DequantH263Inter;
  t.QuantH263Intra = p::QuantH263Intra;
  t.AddResidual8x8 = p::AddResidual8x8;
  t.SubtractBlock8x8 = p::SubtractBlock8x8;
  t.Copy8To16 = p::Copy8To16;
  t.Copy16To8Clamped = p::Copy16To8Clamped;
  t.Copy8x8 = p::Copy8x8;
  t.HalfpelH16x16 = p::HalfpelH16x16;
  t.HalfpelV16x16 = p::HalfpelV16x16;
  t.HalfpelHv16x16 = p::HalfpelHv16x16;
  t.HalfpelH8x8 = p::HalfpelH8x8;
  t.HalfpelV8x8 = p::HalfpelV8x8;
  t.HalfpelHv8x8 = p::HalfpelHv8x8;
  t.Fdct8x8 = p::Fdct8x8;
  t.CodedBlockPattern = p::CodedBlockPattern;
  t.ResetMmxState = p::ResetMmxState;
}

// MMX routines both installers put into the shared slots (the SAD slots differ).
void InstallSharedMmx(DspFunctionTable& t) {
  // The MMX level replaces every shared slot InstallSharedPortable filled except
  // CodedBlockPattern, which keeps its portable routine until the SSE2 level. It also sets
  // Idct8x8, so with MMX both builders end up with the same inverse DCT.
  t.Yv12ToRgb32 = sse2_for_mmx::Yv12ToRgb32;
  t.Yv12ToRgb24 = sse2_for_mmx::Yv12ToRgb24;
  t.Dev16x16 = sse2_for_mmx::Dev16x16;
  t.DequantH263Intra = sse2_for_mmx::DequantH263Intra;
  t.DequantH263Inter = sse2_for_mmx::DequantH263Inter;
  t.QuantH263Intra = sse2_for_mmx::QuantH263Intra;
  t.QuantH263Inter = sse2_for_mmx::QuantH263Inter;
  t.AddResidual8x8 = sse2_for_mmx::AddResidual8x8;
  t.SubtractBlock8x8 = sse2_for_mmx::SubtractBlock8x8;
  t.Copy8To16 = sse2_for_mmx::Copy8To16;
  t.Copy16To8Clamped = sse2_for_mmx::Copy16To8Clamped;
  t.Copy8x8 = sse2_for_mmx::Copy8x8;
  t.HalfpelH16x16 = sse2_for_mmx::HalfpelH16x16;
  t.HalfpelV16x16 = sse2_for_mmx::HalfpelV16x16;
  t.HalfpelHv16x16 = sse2_for_mmx::HalfpelHv16x16;
  t.HalfpelH8x8 = sse2_for_mmx::HalfpelH8x8;
  t.HalfpelV8x8 = sse2_for_mmx::HalfpelV8x8;
  t.HalfpelHv8x8 = sse2_for_mmx::HalfpelHv8x8;
  t.Idct8x8 = sse2_for_mmx::Idct8x8;
  t.Fdct8x8 = sse2_for_mmx::Fdct8x8;
  t.ResetMmxState = sse2_for_mmx::ResetMmxState;
}

// The MMX-ext level does not touch HalfpelHv16x16, QuantH263Intra or QuantH263Inter. The compact
// builder sets HalfpelHv16x16 itself; the library builder leaves it at the MMX routine.
void InstallSharedMmxExt(DspFunctionTable& t) {
  t.Dev16x16 = sse2_for_mmxext::Dev16x16;
  t.DequantH263Intra = sse2_for_mmxext::DequantH263Intra;
  t.DequantH263Inter = sse2_for_mmxext::DequantH263Inter;
  t.HalfpelH16x16 = sse2_for_mmxext::HalfpelH16x16;
  t.HalfpelV16x16 = sse2_for_mmxext::HalfpelV16x16;
  t.HalfpelH8x8 = sse2_for_mmxext::HalfpelH8x8;
  t.HalfpelV8x8 = sse2_for_mmxext::HalfpelV8x8;
  t.HalfpelHv8x8 = sse2_for_mmxext::HalfpelHv8x8;
  t.Idct8x8 = sse2_for_mmxext::Idct8x8;
  t.Fdct8x8 = sse2_for_mmxext::Fdct8x8;
}

// The SSE2 level replaces the quantisers, both DCTs and Dev16x16; the 16x16 half-pel slots are set
// separately by each builder.
void InstallSharedSse2(DspFunctionTable& t) {
  t.Dev16x16 = sse2::Dev16x16;
  t.DequantH263Intra = sse2::DequantH263Intra;
  t.DequantH263Inter = sse2::DequantH263Inter;
  t.QuantH263Intra = sse2::QuantH263Intra;
  t.QuantH263Inter = sse2::QuantH263Inter;
  t.Idct8x8 = sse2::Idct8x8;
  t.Fdct8x8 = sse2::Fdct8x8;
}

// A nonzero `flags` is returned unchanged, with no identification, so CPU_MMX|CPU_SSE2 gives
// exactly those two levels. With 0, one of the two identifiers runs, and a failed identification
// (found == 0) yields 0, meaning portable routines only.
std::int32_t FeaturesFor(std::int32_t flags, bool probed) {
  if (flags != 0) return flags;
  CpuInfo info{};
  const int found = probed ? IdentifyCpuProbed(&info) : IdentifyCpu(&info);
  return found ? info.usableFeatures : 0;
}

// What the processor has beyond the feature flags, asked once per process.
struct WiderRegisters {
  // Each flag stays false unless the call_once lambda in ProcessorWiderRegisters sets it.
  bool avx = false, avx2 = false, avx512 = false;
};

const WiderRegisters& ProcessorWiderRegisters() {
  static std::once_flag once;
  static WiderRegisters found;
  // call_once runs the query a single time even when both installers ask concurrently.
  // __builtin_cpu_init prepares the data that __builtin_cpu_supports reads, so it comes first.
  std::call_once(once, [] {
    __builtin_cpu_init();
    found.avx = __builtin_cpu_supports("avx");
    found.avx2 = __builtin_cpu_supports("avx2");
    found.avx512 = __builtin_cpu_supports("avx512f");
  });
  return found;
}

// The builds for wider registers over the SSE2 and SSE3 routines they compute bit for bit; the
// slots a lower level filled keep that level's routine (and results).
void UseWiderBuilds(DspFunctionTable& t, const WiderRegisters& cpu) {
  // A slot is replaced only when it holds exactly the SSE2 routine, so a table built from explicit
  // lower flags keeps its own routine. When the processor has AVX2, that build wins over the AVX
  // one.
  if (cpu.avx && t.Idct8x8 == sse2::Idct8x8) t.Idct8x8 = cpu.avx2 ? avx2::Idct8x8 : avx::Idct8x8;
  // Every replacement after this line needs AVX2.
  if (!cpu.avx2) return;
  if (t.Fdct8x8 == sse2::Fdct8x8) t.Fdct8x8 = avx2::Fdct8x8;
  // Only the compact SAD routines are matched here, so a library table keeps sse3::LibSad16x16 or
  // sse2::LibSad16x16.
  if (t.Sad16x16 == sse2::CompactSad16x16 || t.Sad16x16 == sse3::CompactSad16x16) t.Sad16x16 = avx2::CompactSad16x16;
  // The AVX-512 build is chosen only when the processor has AVX-512F and Mpeg4IdctHalvesProducts()
  // returns true; otherwise the AVX2 build is used.
  if (t.Mpeg4Idct8x8 == Mpeg4Idct8x8Sse2)
    t.Mpeg4Idct8x8 = cpu.avx512 && Mpeg4IdctHalvesProducts() ? Mpeg4Idct8x8Avx512 : Mpeg4Idct8x8Avx2;
}

// The compact builder runs first and the library builder over it, both with features 0. The
// library's portable choices therefore end up in the shared slots (Sad8x8 = p::LibSad8x8, Idct8x8
// = p::LibIdct8x8), alongside each builder's own slots.
DspFunctionTable PortableBase() {
  DspFunctionTable t{};
  t = BuildCompactDspTable(t, 0);
  return BuildLibraryDspTable(t, 0);
}

// Published tables: never freed, never changed once published. Equal tables are shared, so
// their number stays bounded by the feature combinations.
std::mutex g_publishMutex;
// A std::list is used because push_back never moves existing elements, so pointers already handed
// out through g_current stay valid while new tables are added.
std::list<DspFunctionTable> g_published;
// This is null until FirstTable publishes the portable base.
std::atomic<const DspFunctionTable*> g_current{nullptr};

const DspFunctionTable* FirstTable() {
  // The function-local static is initialised once, thread-safely. The compare-exchange stores the
  // base only if g_current is still null, so it never overwrites a table already published.
  static const DspFunctionTable* first = [] {
    std::lock_guard lock(g_publishMutex);
    g_published.push_back(PortableBase());
    const DspFunctionTable* t = &g_published.back();
    const DspFunctionTable* expected = nullptr;
    g_current.compare_exchange_strong(expected, t, std::memory_order_acq_rel);
    return t;
  }();
  return first;
}

// The search compares the bytes of whole tables. Running InitDspTable(0) twice builds an identical
// table, so the second run reuses the stored one and the list does not grow. A duplicate is never
// pushed, so at most one entry matches.
const DspFunctionTable& Publish(const DspFunctionTable& table) {
  std::lock_guard lock(g_publishMutex);
  const DspFunctionTable* found = nullptr;
  for (const DspFunctionTable& t : g_published)
    if (std::memcmp(&t, &table, sizeof table) == 0) found = &t;
  if (!found) {
    g_published.push_back(table);
    found = &g_published.back();
  }
  // The store happens even for a table found in the list, so repeating an earlier install switches
  // back to that table. The release ordering pairs with the acquire loads, so readers see the
  // table's contents.
  g_current.store(found, std::memory_order_release);
  return *found;
}

// Installs on top of the current table; the lock keeps two installers from losing each
// other's slots.
template <class Build>
void Install(Build build) {
  // Calling FirstTable here makes g_current non-null before it is dereferenced below.
  FirstTable();
  // This is a static local of the template, so concurrent calls with the same build type read and
  // publish in turn.
  static std::mutex installMutex;
  std::lock_guard installLock(installMutex);
  // Building from the current table carries over the slots the other installer filled.
  const DspFunctionTable next = build(*g_current.load(std::memory_order_acquire));
  const DspFunctionTable& published = Publish(next);
  // The state reset runs through the table just published, on the installing thread.
  published.ResetMmxState();
}

}  // namespace

// The levels are applied in ascending order, each overwriting the ones below. For MMX|MMXEXT|SSE2,
// Sad16x16 ends as sse2::CompactSad16x16, while Sad8x8 stays sse2_for_mmx::CompactSad8x8 because
// no higher level sets it. The bits are tested independently of one another.
DspFunctionTable BuildCompactDspTable(const DspFunctionTable& base, std::int32_t features) {
  DspFunctionTable t = base;
  InstallSharedPortable(t);
  t.Sad8x8 = p::CompactSad8x8;
  t.Sad16x16 = p::CompactSad16x16;
  t.Idct8x8 = p::Idct8x8;
  t.Yv12ToYuyv = p::Yv12ToYuyv;
  t.YuyvToYv12 = p::YuyvToYv12;
  t.CopySad16x16 = p::CopySad16x16;
  t.Copy16x16 = p::Copy16x16;
  t.CopyBytes = p::CopyBytes;
  if (features & CPU_MMX) {
    InstallSharedMmx(t);
    t.Sad8x8 = sse2_for_mmx::CompactSad8x8;
    t.Sad16x16 = sse2_for_mmx::CompactSad16x16;
    t.Yv12ToYuyv = sse2_for_mmx::Yv12ToYuyv;
    t.YuyvToYv12 = sse2_for_mmx::YuyvToYv12;
    t.CopySad16x16 = sse2_for_mmx::CopySad16x16;
    t.Copy16x16 = sse2_for_mmx::Copy16x16;
  }
  if (features & CPU_MMXEXT) {
    InstallSharedMmxExt(t);
    t.Sad16x16 = sse2_for_mmxext::CompactSad16x16;
    t.HalfpelHv16x16 = sse2_for_mmxext::HalfpelHv16x16;
  }
  if (features & CPU_SSE2) {
    InstallSharedSse2(t);
    t.Sad16x16 = sse2::CompactSad16x16;
    t.CopySad16x16 = sse2::CopySad16x16;
    t.HalfpelH16x16 = sse2::HalfpelH16x16;
    t.HalfpelV16x16 = sse2::HalfpelV16x16;
    t.HalfpelHv16x16 = sse2::HalfpelHv16x16;
    t.CodedBlockPattern = sse2::CodedBlockPattern;
    t.CopyBytes = sse2::CopyBytes;
  }
  // The SSE3 level replaces only the 16x16 SAD and the three 16x16 half-pel slots.
  if (features & CPU_SSE3) {
    t.Sad16x16 = sse3::CompactSad16x16;
    t.HalfpelH16x16 = sse3::HalfpelH16x16;
    t.HalfpelV16x16 = sse3::HalfpelV16x16;
    t.HalfpelHv16x16 = sse3::HalfpelHv16x16;
  }
  return t;
}

DspFunctionTable BuildLibraryDspTable(const DspFunctionTable& base, std::int32_t features) {
  DspFunctionTable t = base;
  InstallSharedPortable(t);
  t.Sad8x8 = p::LibSad8x8;
  t.Sad16x16 = p::LibSad16x16;
  t.Idct8x8 = p::LibIdct8x8;
  // The decoder's half-pel set starts with the same routines as the shared half-pel slots and
  // diverges by level. At SSE2 the shared 16x16 slots take sse2::LibHalfpel*, while these keep
  // their MMX or MMX-ext routines until SSE3 sets both sets to the same sse3 routines.
  t.DecHalfpelH8x8 = p::HalfpelH8x8;
  t.DecHalfpelV8x8 = p::HalfpelV8x8;
  t.DecHalfpelHv8x8 = p::HalfpelHv8x8;
  t.DecHalfpelH16x16 = p::HalfpelH16x16;
  t.DecHalfpelV16x16 = p::HalfpelV16x16;
  t.DecHalfpelHv16x16 = p::HalfpelHv16x16;
  t.QuantDequantH263Inter = p::QuantDequantH263Inter;
  t.Mpeg4Idct8x8 = Mpeg4Idct8x8Portable;
  t.Copy16To8ClampedLinear = p::Copy16To8ClampedLinear;
  t.Copy16To8Unsigned = p::Copy16To8Unsigned;
  t.Widen8To16Linear = p::Widen8To16Linear;
  // In this builder each "Second" slot receives the same routine as its twin at every level.
  t.Widen8To16LinearSecond = p::Widen8To16Linear;
  t.Copy8To16Second = p::Copy8To16;
  t.Copy16To8UnsignedLinear = p::Copy16To8UnsignedLinear;
  t.FrameSumAdd = p::FrameSumAdd;
  t.FrameSumSubtract = p::FrameSumSubtract;
  t.FrameSumSlide = p::FrameSumSlide;
  t.FrameMean4 = p::FrameMean4;
  t.FrameMean5 = p::FrameMean5;
  t.FrameSlideMean5 = p::FrameSlideMean5;
  t.MotionMask = p::MotionMask;
  t.Yv12ToYuy2 = p::Yv12ToYuy2;
  t.Yv12ToUyvy = p::Yv12ToUyvy;
  t.Yv12ToRgba = p::Yv12ToRgba;
  t.Yv12ToArgb = p::Yv12ToArgb;
  t.Yv12ToAbgr = p::Yv12ToAbgr;
  t.Yv12ToRgb565 = p::Yv12ToRgb565;
  t.Yv12ToRgb555 = p::Yv12ToRgb555;
  t.Yuy2ToYv12 = p::Yuy2ToYv12;
  t.UyvyToYv12 = p::UyvyToYv12;
  t.Rgb24ToYv12 = p::Rgb24ToYv12;
  t.RgbaToYv12 = p::RgbaToYv12;
  t.Rgb32ToYv12 = p::Rgb32ToYv12;
  t.ArgbToYv12 = p::ArgbToYv12;
  t.AbgrToYv12 = p::AbgrToYv12;
  t.Rgb565ToYv12 = p::Rgb565ToYv12;
  t.Rgb555ToYv12 = p::Rgb555ToYv12;
  t.Yv12ToYuy2Interlaced = p::Yv12ToYuy2Interlaced;
  t.Yv12ToUyvyInterlaced = p::Yv12ToUyvyInterlaced;
  t.Yv12ToRgb24Interlaced = p::Yv12ToRgb24Interlaced;
  t.Yv12ToRgbaInterlaced = p::Yv12ToRgbaInterlaced;
  t.Yv12ToRgb32Interlaced = p::Yv12ToRgb32Interlaced;
  t.Yv12ToArgbInterlaced = p::Yv12ToArgbInterlaced;
  t.Yv12ToAbgrInterlaced = p::Yv12ToAbgrInterlaced;
  t.Yv12ToRgb565Interlaced = p::Yv12ToRgb565Interlaced;
  t.Yv12ToRgb555Interlaced = p::Yv12ToRgb555Interlaced;
  t.Yuy2ToYv12Interlaced = p::Yuy2ToYv12Interlaced;
  t.UyvyToYv12Interlaced = p::UyvyToYv12Interlaced;
  t.Rgb24ToYv12Interlaced = p::Rgb24ToYv12Interlaced;
  t.RgbaToYv12Interlaced = p::RgbaToYv12Interlaced;
  t.Rgb32ToYv12Interlaced = p::Rgb32ToYv12Interlaced;
  t.ArgbToYv12Interlaced = p::ArgbToYv12Interlaced;
  t.AbgrToYv12Interlaced = p::AbgrToYv12Interlaced;
  t.Rgb565ToYv12Interlaced = p::Rgb565ToYv12Interlaced;
  t.Rgb555ToYv12Interlaced = p::Rgb555ToYv12Interlaced;
  t.Yv12Copy = p::Yv12Copy;
  if (features & CPU_MMX) {
    InstallSharedMmx(t);
    t.Sad8x8 = sse2_for_mmx::LibSad8x8;
    t.Sad16x16 = sse2_for_mmx::LibSad16x16;
    t.DecHalfpelH8x8 = sse2_for_mmx::HalfpelH8x8;
    t.DecHalfpelV8x8 = sse2_for_mmx::HalfpelV8x8;
    t.DecHalfpelHv8x8 = sse2_for_mmx::HalfpelHv8x8;
    t.DecHalfpelH16x16 = sse2_for_mmx::HalfpelH16x16;
    t.DecHalfpelV16x16 = sse2_for_mmx::HalfpelV16x16;
    t.DecHalfpelHv16x16 = sse2_for_mmx::HalfpelHv16x16;
    // Both linear narrowing slots share sse2_for_mmx::Copy16To8Linear at this level, and
    // Copy16To8Unsigned takes the clamping block routine.
    t.Copy16To8ClampedLinear = sse2_for_mmx::Copy16To8Linear;
    t.Copy16To8Unsigned = sse2_for_mmx::Copy16To8Clamped;
    t.Widen8To16Linear = sse2_for_mmx::Widen8To16Linear;
    t.Widen8To16LinearSecond = sse2_for_mmx::Widen8To16Linear;
    t.Copy8To16Second = sse2_for_mmx::Copy8To16;
    t.Copy16To8UnsignedLinear = sse2_for_mmx::Copy16To8Linear;
    t.Yv12ToYuy2 = sse2_for_mmx::Yv12ToYuy2;
    t.Yv12ToUyvy = sse2_for_mmx::Yv12ToUyvy;
    t.Yv12ToYuy2Interlaced = sse2_for_mmx::Yv12ToYuy2Interlaced;
    t.Yv12ToUyvyInterlaced = sse2_for_mmx::Yv12ToUyvyInterlaced;
    t.Yuy2ToYv12 = sse2_for_mmx::Yuy2ToYv12;
    t.UyvyToYv12 = sse2_for_mmx::UyvyToYv12;
    t.Rgb24ToYv12 = sse2_for_mmx::Rgb24ToYv12;
    t.Rgb32ToYv12 = sse2_for_mmx::Rgb32ToYv12;
  }
  // DecHalfpelHv16x16 is not set here, so it keeps sse2_for_mmx::HalfpelHv16x16 until SSE3.
  if (features & CPU_MMXEXT) {
    InstallSharedMmxExt(t);
    t.Sad8x8 = sse2_for_mmxext::LibSad8x8;
    t.Sad16x16 = sse2_for_mmxext::LibSad16x16;
    t.DecHalfpelH8x8 = sse2_for_mmxext::HalfpelH8x8;
    t.DecHalfpelV8x8 = sse2_for_mmxext::HalfpelV8x8;
    t.DecHalfpelHv8x8 = sse2_for_mmxext::HalfpelHv8x8;
    t.DecHalfpelH16x16 = sse2_for_mmxext::HalfpelH16x16;
    t.DecHalfpelV16x16 = sse2_for_mmxext::HalfpelV16x16;
  }
  if (features & CPU_SSE2) {
    InstallSharedSse2(t);
    // This is the only place the SSE2 MPEG-4 inverse DCT is installed; UseWiderBuilds replaces the
    // slot only when it holds this routine.
    t.Mpeg4Idct8x8 = Mpeg4Idct8x8Sse2;
    t.Sad16x16 = sse2::LibSad16x16;
    t.HalfpelH16x16 = sse2::LibHalfpelH16x16;
    t.HalfpelV16x16 = sse2::LibHalfpelV16x16;
    t.HalfpelHv16x16 = sse2::LibHalfpelHv16x16;
    t.FrameSumAdd = sse2::FrameSumAdd;
    t.FrameSumSubtract = sse2::FrameSumSubtract;
    t.FrameSumSlide = sse2::FrameSumSlide;
    t.FrameMean4 = sse2::FrameMean4;
    t.FrameMean5 = sse2::FrameMean5;
    t.FrameSlideMean5 = sse2::FrameSlideMean5;
    t.MotionMask = sse2::MotionMask;
  }
  if (features & CPU_SSE3) {
    t.Sad16x16 = sse3::LibSad16x16;
    t.HalfpelH16x16 = sse3::HalfpelH16x16;
    t.HalfpelV16x16 = sse3::HalfpelV16x16;
    t.HalfpelHv16x16 = sse3::HalfpelHv16x16;
    t.DecHalfpelH16x16 = sse3::HalfpelH16x16;
    t.DecHalfpelV16x16 = sse3::HalfpelV16x16;
    t.DecHalfpelHv16x16 = sse3::HalfpelHv16x16;
  }
  return t;
}

const DspFunctionTable& CurrentDspTable() {
  // The pointer is null only before any install or earlier call. FirstTable then publishes the
  // portable base, and list elements are never removed, so the reference stays valid.
  const DspFunctionTable* t = g_current.load(std::memory_order_acquire);
  return t ? *t : *FirstTable();
}

// Flags other than 0 name the feature set to use, and the table keeps exactly those levels'
// routines; 0 asks the processor, which also brings its builds for wider registers.
void InitCompactDspTable(std::int32_t flags) {
  // With nonzero flags the wider builds are skipped, so the table holds exactly the named levels'
  // routines. The compact installer identifies the processor with IdentifyCpu rather than the
  // probed variant.
  const std::int32_t features = FeaturesFor(flags, false);
  // The lambda captures by reference, which is sound because Install calls it before returning.
  Install([&](const DspFunctionTable& base) {
    DspFunctionTable t = BuildCompactDspTable(base, features);
    if (flags == 0) UseWiderBuilds(t, ProcessorWiderRegisters());
    return t;
  });
}

void InitDspTable(std::int32_t flags) {
  // The library installer identifies the processor with IdentifyCpuProbed; otherwise it follows
  // the same steps as InitCompactDspTable.
  const std::int32_t features = FeaturesFor(flags, true);
  Install([&](const DspFunctionTable& base) {
    DspFunctionTable t = BuildLibraryDspTable(base, features);
    if (flags == 0) UseWiderBuilds(t, ProcessorWiderRegisters());
    return t;
  });
}

}  // namespace dvr
