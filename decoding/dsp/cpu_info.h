// Processor identification for the DSP table installers.
//
// The installers pick pixel and coefficient routines by the x86 extensions the processor offers.
// CPUID reports them; the probed form also executes one instruction of each extension under an
// illegal-instruction trap, so a processor (or a virtual machine) that claims more than it runs
// still gets routines it can execute. CPUID and the probe are passed in, so tests can stand in
// for any processor.
#pragma once

#include <cstdint>
#include <functional>

namespace dvr {

// The system's own bit set of x86 extensions (not the CPUID bit positions).
enum CpuFeatureFlags : std::int32_t {
  CPU_TSC = 0x2,
  CPU_MMX = 0x4,
  CPU_SSE = 0x8,
  CPU_SSE2 = 0x10,
  CPU_SSE3 = 0x20,
  CPU_3DNOW = 0x40,
  CPU_3DNOWEXT = 0x80,
  CPU_MMXEXT = 0x100,
};

// What IdentifyCpu keeps of the raw features: MMX, SSE, SSE2, SSE3, 3DNow!, MMX extensions.
inline constexpr std::int32_t kCpuTrustedFeatureMask = 0x17C;

struct CpuInfo {
  char vendor[13];
  char name[31];
  std::int32_t family;
  std::int32_t model;
  std::int32_t stepping;
  std::int32_t rawFeatures;
  std::int32_t usableFeatures;
};

struct CpuidRegs {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Where CPUID answers come from: the processor, or a table in a test.
struct CpuidSource {
  std::function<bool()> hasCpuid;
  std::function<CpuidRegs(std::uint32_t leaf)> query;
};

// The processor's own CPUID instruction.
const CpuidSource& HardwareCpuid();

// Runs the test instruction of one feature flag: 1 it ran, 0 it faulted, -1 no trap could be set.
using CpuProbe = std::function<int(std::int32_t flag)>;

bool HasCpuid(const CpuidSource& cpuid);
void ReadCpuVendor(const CpuidSource& cpuid, char out[12]);
std::uint32_t ReadCpuSignature(const CpuidSource& cpuid);
std::int32_t ReadCpuFeatures(const CpuidSource& cpuid);

// Writes the processor name for a 12-character vendor text, or writes nothing.
void CpuNameFromSignature(std::int32_t family, std::int32_t model, const char* vendor, char* name);

// 0 without CPUID (info untouched), else 1; fills info when it is not null.
int IdentifyCpu(CpuInfo* info, const CpuidSource& cpuid = HardwareCpuid());
int IdentifyCpuProbed(CpuInfo* info, const CpuidSource& cpuid = HardwareCpuid(), const CpuProbe& probe = {});

}  // namespace dvr
