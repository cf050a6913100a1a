/*
 * Identifies the x86 processor from CPUID answers taken through a CpuidSource. ReadRaw gathers the
 * vendor, the signature and the feature bits mapped to CPU_* flags. IdentifyCpu keeps the features
 * under kCpuTrustedFeatureMask, while IdentifyCpuProbed keeps those whose test instruction did not
 * fault. FillRecord then splits the signature and writes vendor and name into CpuInfo.
 */
#include "decoding/dsp/cpu_info.h"

#include <cpuid.h>

#include <cstring>

#include "decoding/dsp/cpu_probe.h"

namespace dvr {
namespace {

// Compares exactly 12 bytes, so neither text needs a terminator.
bool SameVendor(const char* a, const char* b) { return std::memcmp(a, b, 12) == 0; }

void SetName(char* name, const char* text) {
  // At most 30 characters plus the terminator at index 30 fit in name[31].
  std::strncpy(name, text, 30);
  name[30] = '\0';
}

// Returns null for families other than 4 to 6, which leaves the name as it was; for example,
// family 5 model 8 gives K6-2.
const char* AmdName(std::int32_t family, std::int32_t model) {
  switch (family) {
    case 4: return "AMD Am486";
    case 5:
      if (model <= 3) return "AMD K5";
      if (model <= 5) return "AMD Unknown";
      if (model <= 7) return "AMD K6";
      if (model == 8) return "AMD K6-2";
      return "AMD K6-3";
    case 6: return "AMD ATHLON";
    default: return nullptr;
  }
}

const char* IntelName(std::int32_t family, std::int32_t model) {
  switch (family) {
    case 4:
      switch (model) {
        case 0: case 1: return "INTEL 486DX";
        case 2: return "INTEL 486SX";
        case 3: return "INTEL 486DX2";
        case 4: return "INTEL 486SL";
        case 5: return "INTEL 486SX2";
        case 7: return "INTEL 486DX2E";
        case 8: return "INTEL 486DX4";
        default: return "Unknown";
      }
    case 5:
      if (model >= 1 && model <= 3) return "INTEL Pentium";
      if (model == 4) return "INTEL Pentium-MMX";
      return "Unknown";
    case 6:
      switch (model) {
        case 1: return "INTEL Pentium-Pro";
        case 3: case 5: return "INTEL Pentium-II";
        case 6: return "INTEL Celeron";
        case 7: return "INTEL Pentium-III";
        default: return "Unknown";
      }
    default: return nullptr;
  }
}

struct RawCpu {
  char vendor[12];
  std::uint32_t signature;
  std::int32_t features;
};

RawCpu ReadRaw(const CpuidSource& cpuid) {
  RawCpu raw{};
  ReadCpuVendor(cpuid, raw.vendor);
  raw.signature = ReadCpuSignature(cpuid);
  raw.features = ReadCpuFeatures(cpuid);
  return raw;
}

void FillRecord(CpuInfo* info, const RawCpu& raw, std::int32_t usable) {
  // Zeroing first leaves name an empty string when CpuNameFromSignature writes nothing.
  std::memset(info, 0, sizeof *info);
  // Bits 8-11 hold the family, 4-7 the model and 0-3 the stepping. Signature 0x673 gives family 6,
  // model 7, stepping 3, which is named Pentium-III for GenuineIntel.
  info->family = static_cast<std::int32_t>((raw.signature >> 8) & 0xF);
  info->model = static_cast<std::int32_t>((raw.signature >> 4) & 0xF);
  info->stepping = static_cast<std::int32_t>(raw.signature & 0xF);
  std::memcpy(info->vendor, raw.vendor, 12);
  info->vendor[12] = '\0';
  info->rawFeatures = raw.features;
  info->usableFeatures = usable;
  CpuNameFromSignature(info->family, info->model, info->vendor, info->name);
}

}  // namespace

const CpuidSource& HardwareCpuid() {
  static const CpuidSource source{
      [] { return __get_cpuid_max(0, nullptr) != 0; },
      [](std::uint32_t leaf) {
        CpuidRegs r;
        __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
        return r;
      }};
  return source;
}

// A source without a hasCpuid function counts as having no CPUID.
bool HasCpuid(const CpuidSource& cpuid) { return cpuid.hasCpuid && cpuid.hasCpuid(); }

void ReadCpuVendor(const CpuidSource& cpuid, char out[12]) {
  CpuidRegs r = cpuid.query(0);
  // The vendor text comes in EBX, EDX, ECX order.
  std::memcpy(out, &r.ebx, 4);
  std::memcpy(out + 4, &r.edx, 4);
  std::memcpy(out + 8, &r.ecx, 4);
}

std::uint32_t ReadCpuSignature(const CpuidSource& cpuid) { return cpuid.query(1).eax; }

std::int32_t ReadCpuFeatures(const CpuidSource& cpuid) {
  CpuidRegs basic = cpuid.query(1);
  std::int32_t flags = 0;
  if (basic.edx & (1u << 4)) flags |= CPU_TSC;
  if (basic.edx & (1u << 23)) flags |= CPU_MMX;
  // Every SSE processor has the integer MMX extensions too.
  if (basic.edx & (1u << 25)) flags |= CPU_SSE | CPU_MMXEXT;
  if (basic.edx & (1u << 26)) flags |= CPU_SSE2;
  if (basic.ecx & 1u) flags |= CPU_SSE3;
  // Leaf 0x80000001 is asked only when the highest extended leaf lies above 0x80000000.
  if (cpuid.query(0x80000000u).eax > 0x80000000u) {
    CpuidRegs ext = cpuid.query(0x80000001u);
    if (ext.edx & (1u << 31)) flags |= CPU_3DNOW;
    if (ext.edx & (1u << 30)) flags |= CPU_3DNOWEXT;
    // MMXEXT may already be set from the SSE bit; OR keeps either source.
    if (ext.edx & (1u << 22)) flags |= CPU_MMXEXT;
  }
  return flags;
}

void CpuNameFromSignature(std::int32_t family, std::int32_t model, const char* vendor, char* name) {
  const char* text = nullptr;
  if (SameVendor(vendor, "AuthenticAMD")) {
    text = AmdName(family, model);
  } else if (SameVendor(vendor, "GenuineIntel")) {
    text = IntelName(family, model);
  } else {
    text = "Unknown";
  }
  if (text) SetName(name, text);
}

int IdentifyCpu(CpuInfo* info, const CpuidSource& cpuid) {
  if (!HasCpuid(cpuid)) return 0;
  RawCpu raw = ReadRaw(cpuid);
  // The mask 0x17C drops CPU_TSC (0x2) and CPU_3DNOWEXT (0x80); for example, raw 0x1FE leaves
  // 0x17C.
  if (info) FillRecord(info, raw, raw.features & kCpuTrustedFeatureMask);
  return 1;
}

int IdentifyCpuProbed(CpuInfo* info, const CpuidSource& cpuid, const CpuProbe& probe) {
  if (!HasCpuid(cpuid)) return 0;
  RawCpu raw = ReadRaw(cpuid);
  std::int32_t usable = 0;
  // A probe that cannot set its trap (-1) counts as passed: the flag is trusted as reported.
  for (std::int32_t flag : {CPU_MMX, CPU_MMXEXT, CPU_SSE, CPU_SSE2, CPU_SSE3, CPU_3DNOW}) {
    if ((raw.features & flag) == 0) continue;
    // An empty probe falls back to ProbeCpuInstruction.
    int ran = probe ? probe(flag) : ProbeCpuInstruction(flag);
    // Only a result of 0 leaves the flag out.
    if (ran != 0) usable |= flag;
  }
  if (info) FillRecord(info, raw, usable);
  return 1;
}

}  // namespace dvr
