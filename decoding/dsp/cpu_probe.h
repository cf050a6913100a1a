// Executing one instruction of an x86 extension under an illegal-instruction trap.
//
// A processor can report an extension through CPUID that it (or the hypervisor under it) does
// not execute. The probe runs the extension's test instruction with a SIGILL handler in place
// and reports whether it ran; the process survives a faulting instruction.
#pragma once

#include <cstdint>

namespace dvr {

// 1 when the test instruction of `flag` ran, 0 when it faulted, -1 when no handler could be
// installed. Defined for CPU_MMX, CPU_MMXEXT, CPU_SSE, CPU_SSE2, CPU_SSE3 and CPU_3DNOW;
// other flags give 0.
int ProbeCpuInstruction(std::int32_t flag);

using ProbeTest = void (*)();

// The mechanism under ProbeCpuInstruction: runs `test` under the trap, same results.
int ProbeInstruction(ProbeTest test);

// The function whose first instruction is the test instruction of `flag` (the instruction, then
// the MMX state cleanup where it used MMX registers, then ret); nullptr for flags without one.
ProbeTest ProbeTestFor(std::int32_t flag);

}  // namespace dvr
