/*
 * Checks processor identification in two settings: on the machine running the tests, and on a
 * FakeCpu whose CpuidSource answers CPUID from a table and records every leaf it is asked for.
 * IdentifyCpu fills a CpuInfo with two sets of feature bits: the raw bits the leaves report and
 * the subset counted usable. IdentifyCpuProbed also calls a probe for each candidate flag, in the
 * order MMX, MMX extensions, SSE, SSE2, SSE3, 3DNow!, and drops any flag whose probe reports a
 * fault. CpuNameFromSignature is checked against a vendor, family and model table. The
 * ProbeInstruction family is checked against a function that executes ud2, against the leading
 * bytes of each probe and against the real processor.
 */
#include "decoding/dsp/cpu_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "decoding/dsp/cpu_probe.h"

namespace dvr {
namespace {

// A processor made of a table of CPUID answers; records which leaves were asked.
struct FakeCpu {
  // Maps a CPUID leaf number to the registers it answers; MakeCpu fills leaves 0, 1, 0x80000000
  // and 0x80000001.
  std::map<std::uint32_t, CpuidRegs> leaves;
  // Holds every leaf the query callable was given, with duplicates collapsed, so a test can prove
  // a leaf was never read.
  std::set<std::uint32_t> asked;
  // Returned by the first callable; false models a processor without CPUID.
  bool hasCpuid = true;

  // Both callables capture this, so the FakeCpu must outlive every use of the source, and changes
  // made to it are seen by later queries.
  CpuidSource Source() {
    return {[this] { return hasCpuid; },
            [this](std::uint32_t leaf) {
              asked.insert(leaf);
              auto it = leaves.find(leaf);
              // A leaf missing from the table answers CpuidRegs{}.
              return it == leaves.end() ? CpuidRegs{} : it->second;
            }};
  }
};

// Lays out leaf 0 as CPUID does: the 12 vendor bytes go in ebx, edx, ecx order, so "GenuineIntel"
// puts "Genu" in ebx, "ineI" in edx and "ntel" in ecx. Setting eax = 1 reports leaf 1 as the
// highest standard leaf. The vendor string must have at least 12 bytes.
CpuidRegs VendorRegs(const char* vendor) {
  CpuidRegs r;
  r.eax = 1;
  std::memcpy(&r.ebx, vendor, 4);
  std::memcpy(&r.edx, vendor + 4, 4);
  std::memcpy(&r.ecx, vendor + 8, 4);
  return r;
}

// Leaf 1 gets the signature in eax and the feature words in ecx and edx; 0x0673 gives stepping 3,
// model 7 and family 6, as the feature test expects. maxExtended is what leaf 0x80000000 reports
// as the highest extended leaf, and extEdx is the edx of leaf 0x80000001.
FakeCpu MakeCpu(const char* vendor, std::uint32_t signature, std::uint32_t edx1, std::uint32_t ecx1,
                std::uint32_t maxExtended = 0, std::uint32_t extEdx = 0) {
  FakeCpu cpu;
  cpu.leaves[0] = VendorRegs(vendor);
  cpu.leaves[1] = {signature, 0, ecx1, edx1};
  cpu.leaves[0x80000000u] = {maxExtended, 0, 0, 0};
  cpu.leaves[0x80000001u] = {0, 0, 0, extEdx};
  return cpu;
}

// Bit positions in leaf 1 edx for the time-stamp counter, MMX, SSE and SSE2.
constexpr std::uint32_t kEdxTsc = 1u << 4, kEdxMmx = 1u << 23, kEdxSse = 1u << 25, kEdxSse2 = 1u << 26;

TEST(CpuIdentification, ThisMachineHasMmxSseSse2) {
  // The unary + turns each captureless lambda into a plain function pointer, giving the
  // initializer list one element type; the lambdas wrap the one-argument forms that read the real
  // processor.
  for (auto identify : {+[](CpuInfo* i) { return IdentifyCpu(i); }, +[](CpuInfo* i) { return IdentifyCpuProbed(i); }}) {
    CpuInfo info{};
    ASSERT_EQ(identify(&info), 1);
    // The MMX extensions are expected alongside SSE because identification reports them whenever
    // SSE is present, as the first fake case shows.
    const std::int32_t wanted = CPU_MMX | CPU_SSE | CPU_SSE2 | CPU_MMXEXT;
    EXPECT_EQ(info.usableFeatures & wanted, wanted);
    EXPECT_EQ(info.rawFeatures & wanted, wanted);
    EXPECT_EQ(std::strlen(info.vendor), 12u);
  }
}

// Every case uses signature 0x0673 and varies only the feature words; raw is what the leaves
// report and usable is what identification keeps. The cases show SSE implying the MMX extensions,
// and extended edx bit 22 giving the extensions on their own. Extended bits 31 and 30 give 3DNow!
// and its extensions, but only 3DNow! is usable, TSC is never usable, and leaf 1 ecx bit 0 gives
// SSE3.
TEST(CpuIdentification, FeatureBitsFromFakeCpuid) {
  struct Case {
    const char* what;
    std::uint32_t edx1, ecx1, maxExt, extEdx;
    std::int32_t raw, usable;
  } cases[] = {
      {"SSE brings the MMX extensions", kEdxMmx | kEdxSse, 0, 0, 0, CPU_MMX | CPU_SSE | CPU_MMXEXT,
       CPU_MMX | CPU_SSE | CPU_MMXEXT},
      {"AMD extended MMX bit alone", kEdxMmx, 0, 0x80000001u, 1u << 22, CPU_MMX | CPU_MMXEXT, CPU_MMX | CPU_MMXEXT},
      {"TSC and 3DNow! extensions never usable", kEdxTsc | kEdxMmx, 0, 0x80000008u, (1u << 31) | (1u << 30),
       CPU_TSC | CPU_MMX | CPU_3DNOW | CPU_3DNOWEXT, CPU_MMX | CPU_3DNOW},
      {"SSE2 and SSE3", kEdxMmx | kEdxSse | kEdxSse2, 1, 0, 0, CPU_MMX | CPU_SSE | CPU_SSE2 | CPU_SSE3 | CPU_MMXEXT,
       CPU_MMX | CPU_SSE | CPU_SSE2 | CPU_SSE3 | CPU_MMXEXT},
  };
  for (const Case& c : cases) {
    FakeCpu cpu = MakeCpu("GenuineIntel", 0x0673, c.edx1, c.ecx1, c.maxExt, c.extEdx);
    CpuInfo info{};
    ASSERT_EQ(IdentifyCpu(&info, cpu.Source()), 1) << c.what;
    EXPECT_EQ(info.rawFeatures, c.raw) << c.what;
    EXPECT_EQ(info.usableFeatures, c.usable) << c.what;
    EXPECT_EQ(info.family, 6);
    EXPECT_EQ(info.model, 7);
    EXPECT_EQ(info.stepping, 3);
    EXPECT_STREQ(info.vendor, "GenuineIntel");
  }
}

// A maxExtended equal to 0x80000000 means there is no extended leaf above the base. Leaf
// 0x80000001 is then not asked for, even though its edx would set every bit, and the asked set
// proves it.
TEST(CpuIdentification, ExtendedLeafReadOnlyAboveItsBase) {
  FakeCpu cpu = MakeCpu("AuthenticAMD", 0x0600, kEdxMmx, 0, 0x80000000u, 0xFFFFFFFFu);
  CpuInfo info{};
  ASSERT_EQ(IdentifyCpu(&info, cpu.Source()), 1);
  EXPECT_EQ(info.rawFeatures & (CPU_3DNOW | CPU_3DNOWEXT | CPU_MMXEXT), 0);
  EXPECT_EQ(cpu.asked.count(0x80000001u), 0u);
}

TEST(CpuIdentification, NoCpuidLeavesRecordAloneNullRecordStillAnswers) {
  FakeCpu none = MakeCpu("GenuineIntel", 0x0673, kEdxMmx, 0);
  none.hasCpuid = false;
  CpuInfo info{};
  // Filling every byte with 0x5A makes any write to the record visible; family still reading
  // 0x5A5A5A5A shows that neither call touched it.
  std::memset(&info, 0x5A, sizeof info);
  EXPECT_EQ(IdentifyCpu(&info, none.Source()), 0);
  // This probe would pass every flag, so the 0 comes from the missing CPUID alone.
  EXPECT_EQ(IdentifyCpuProbed(&info, none.Source(), [](std::int32_t) { return 1; }), 0);
  EXPECT_EQ(info.family, 0x5A5A5A5A);

  FakeCpu cpu = MakeCpu("GenuineIntel", 0x0673, kEdxMmx | kEdxSse, 0);
  int probes = 0;
  EXPECT_EQ(IdentifyCpu(nullptr, cpu.Source()), 1);
  // The comma expression counts the call and returns 1; there are three calls because MMX and SSE
  // are reported and SSE brings the MMX extensions.
  EXPECT_EQ(IdentifyCpuProbed(nullptr, cpu.Source(), [&](std::int32_t) { return ++probes, 1; }), 1);
  EXPECT_EQ(probes, 3);  // MMX, MMX extensions, SSE: the probes run without a record too
}

// A probe result of 1 or -1 keeps the flag usable and 0 removes it, so SSE2 is dropped while SSE3
// stays. TSC and the 3DNow! extensions are never probed, yet they remain in the raw bits.
TEST(CpuIdentification, ProbedKeepsOnlyFlagsThatRan) {
  FakeCpu cpu = MakeCpu("GenuineIntel", 0x0673, kEdxTsc | kEdxMmx | kEdxSse | kEdxSse2, 1, 0x80000001u,
                        (1u << 31) | (1u << 30));
  std::vector<std::int32_t> order;
  CpuInfo info{};
  auto probe = [&](std::int32_t flag) {
    order.push_back(flag);
    if (flag == CPU_SSE2) return 0;   // faulted
    if (flag == CPU_SSE3) return -1;  // no trap: trusted
    return 1;
  };
  ASSERT_EQ(IdentifyCpuProbed(&info, cpu.Source(), probe), 1);
  EXPECT_EQ(order, (std::vector<std::int32_t>{CPU_MMX, CPU_MMXEXT, CPU_SSE, CPU_SSE2, CPU_SSE3, CPU_3DNOW}));
  EXPECT_EQ(info.usableFeatures, CPU_MMX | CPU_MMXEXT | CPU_SSE | CPU_SSE3 | CPU_3DNOW);
  EXPECT_EQ(info.rawFeatures & (CPU_TSC | CPU_3DNOWEXT), CPU_TSC | CPU_3DNOWEXT);
}

TEST(CpuIdentification, NamesByVendorFamilyModel) {
  struct Case {
    const char* vendor;
    int family, model;
    const char* name;
  } cases[] = {
      {"AuthenticAMD", 4, 9, "AMD Am486"},     {"AuthenticAMD", 5, 3, "AMD K5"},
      {"AuthenticAMD", 5, 5, "AMD Unknown"},   {"AuthenticAMD", 5, 7, "AMD K6"},
      {"AuthenticAMD", 5, 8, "AMD K6-2"},      {"AuthenticAMD", 5, 12, "AMD K6-3"},
      {"AuthenticAMD", 6, 10, "AMD ATHLON"},   {"AuthenticAMD", 15, 1, ""},
      {"GenuineIntel", 4, 1, "INTEL 486DX"},   {"GenuineIntel", 4, 2, "INTEL 486SX"},
      {"GenuineIntel", 4, 3, "INTEL 486DX2"},  {"GenuineIntel", 4, 4, "INTEL 486SL"},
      {"GenuineIntel", 4, 5, "INTEL 486SX2"},  {"GenuineIntel", 4, 6, "Unknown"},
      {"GenuineIntel", 4, 7, "INTEL 486DX2E"}, {"GenuineIntel", 4, 8, "INTEL 486DX4"},
      {"GenuineIntel", 5, 0, "Unknown"},       {"GenuineIntel", 5, 2, "INTEL Pentium"},
      {"GenuineIntel", 5, 4, "INTEL Pentium-MMX"}, {"GenuineIntel", 5, 5, "Unknown"},
      {"GenuineIntel", 6, 1, "INTEL Pentium-Pro"}, {"GenuineIntel", 6, 5, "INTEL Pentium-II"},
      {"GenuineIntel", 6, 6, "INTEL Celeron"}, {"GenuineIntel", 6, 7, "INTEL Pentium-III"},
      {"GenuineIntel", 6, 15, "Unknown"},      {"GenuineIntel", 7, 0, ""},
      {"CyrixInstead", 5, 2, "Unknown"},
  };
  for (const Case& c : cases) {
    // Zeroed, so the empty expected names hold whether the call writes an empty string or nothing
    // at all.
    char name[31] = {};
    CpuNameFromSignature(c.family, c.model, c.vendor, name);
    EXPECT_STREQ(name, c.name) << c.vendor << " " << c.family << "/" << c.model;
  }
}

// ud2: the instruction every x86 processor refuses with SIGILL.
__attribute__((naked)) void ExecuteIllegalInstruction() { asm("ud2\n\tret"); }
// A probe target that returns normally, for the success path.
void DoNothing() {}

// ProbeInstruction answers 0 when the called code faults and 1 when it returns; two faults in a
// row followed by a clean run show that fault handling recovers for the next call. TSC has no
// probe: ProbeTestFor gives nullptr and ProbeCpuInstruction answers 0.
TEST(CpuProbe, TwoFaultingProbesInARowAreSurvived) {
  EXPECT_EQ(ProbeInstruction(&ExecuteIllegalInstruction), 0);
  EXPECT_EQ(ProbeInstruction(&ExecuteIllegalInstruction), 0);
  EXPECT_EQ(ProbeInstruction(&DoNothing), 1);
  EXPECT_EQ(ProbeCpuInstruction(CPU_TSC), 0);
  EXPECT_EQ(ProbeTestFor(CPU_TSC), nullptr);
}

// The probe functions as linked into this optimised program begin with their extension's
// instruction: an optimiser that folds or replaces the instruction fails here.
TEST(CpuProbe, EachProbeStartsWithItsExtensionsInstruction) {
  struct Case {
    std::int32_t flag;
    const char* what;
    std::vector<std::uint8_t> code;
  } cases[] = {
      {CPU_MMX, "pxor mm0,mm0; emms", {0x0F, 0xEF, 0xC0, 0x0F, 0x77}},
      {CPU_MMXEXT, "pavgb mm0,mm0; emms", {0x0F, 0xE0, 0xC0, 0x0F, 0x77}},
      {CPU_SSE, "xorps xmm0,xmm0", {0x0F, 0x57, 0xC0, 0xC3}},
      {CPU_SSE2, "xorpd xmm0,xmm0", {0x66, 0x0F, 0x57, 0xC0, 0xC3}},
      {CPU_SSE3, "haddpd xmm0,xmm0", {0x66, 0x0F, 0x7C, 0xC0, 0xC3}},
      {CPU_3DNOW, "pfrcp mm0,mm0; femms", {0x0F, 0x0F, 0xC0, 0x96, 0x0F, 0x0E}},
  };
  for (const Case& c : cases) {
    // Reads the probe function's own machine code through its address; only the first code.size()
    // bytes are compared.
    ProbeTest test = ProbeTestFor(c.flag);
    ASSERT_NE(test, nullptr) << c.what;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(test);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + c.code.size()), c.code) << c.what;
  }
}

// The real probes against what this processor reports: an extension it has runs, one it lacks
// faults and is reported absent (no x86-64 processor made today executes 3DNow!).
TEST(CpuProbe, RealProbesAgreeWithThisProcessor) {
  CpuInfo info{};
  ASSERT_EQ(IdentifyCpu(&info), 1);
  int faulting = 0;
  // A flag the processor reports must probe as 1 and a flag it lacks as 0; faulting counts the
  // lacking ones.
  for (std::int32_t flag : {CPU_MMX, CPU_MMXEXT, CPU_SSE, CPU_SSE2, CPU_SSE3, CPU_3DNOW}) {
    const bool reported = (info.rawFeatures & flag) != 0;
    EXPECT_EQ(ProbeCpuInstruction(flag), reported ? 1 : 0) << "flag " << flag;
    faulting += reported ? 0 : 1;
  }
  // With nothing lacking, the signal path ran only on ud2, so the test is marked skipped rather
  // than passed.
  if (faulting == 0) GTEST_SKIP() << "this processor executes every probed extension; the trap path ran only on ud2";
}

}  // namespace
}  // namespace dvr
