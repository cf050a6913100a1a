#include "decoding/dsp/cpu_probe.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

#include "decoding/dsp/cpu_info.h"

namespace dvr {
namespace {

// One probe at a time: the SIGILL disposition is process-wide.
std::mutex g_probeMutex;
// The jump point of the probing thread. sigsetjmp with a saved mask: siglongjmp then unblocks
// SIGILL again, so a second faulting probe is caught like the first.
thread_local sigjmp_buf t_jumpPoint;
thread_local volatile sig_atomic_t t_probing = 0;

void OnIllegalInstruction(int sig) {
  if (t_probing) siglongjmp(t_jumpPoint, 1);
  // A fault outside a probe on another thread: behave as if no handler were set.
  std::signal(sig, SIG_DFL);
}

// Test instructions. Each is a naked function written in assembly: the compiler neither folds the
// instruction into a constant nor swaps it for another one, so the probe executes exactly the
// instruction of its extension. Only scratch registers are touched (mm0 is left with emms/femms).
__attribute__((naked)) void TestMmx() { asm("pxor %mm0, %mm0\n\temms\n\tret"); }
__attribute__((naked)) void TestMmxExt() { asm("pavgb %mm0, %mm0\n\temms\n\tret"); }
__attribute__((naked)) void TestSse() { asm("xorps %xmm0, %xmm0\n\tret"); }
__attribute__((naked)) void TestSse2() { asm("xorpd %xmm0, %xmm0\n\tret"); }
__attribute__((naked)) void TestSse3() { asm("haddpd %xmm0, %xmm0\n\tret"); }
__attribute__((naked)) void Test3dNow() { asm("pfrcp %mm0, %mm0\n\tfemms\n\tret"); }

}  // namespace

int ProbeInstruction(void (*test)()) {
  std::lock_guard lock(g_probeMutex);
  struct sigaction handler {};
  struct sigaction previous {};
  handler.sa_handler = &OnIllegalInstruction;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = 0;
  if (sigaction(SIGILL, &handler, &previous) != 0) return -1;

  volatile int ran = 0;
  t_probing = 1;
  if (sigsetjmp(t_jumpPoint, 1) == 0) {
    test();
    ran = 1;
  }
  t_probing = 0;
  sigaction(SIGILL, &previous, nullptr);
  return ran;
}

ProbeTest ProbeTestFor(std::int32_t flag) {
  switch (flag) {
    case CPU_MMX: return &TestMmx;
    case CPU_MMXEXT: return &TestMmxExt;
    case CPU_SSE: return &TestSse;
    case CPU_SSE2: return &TestSse2;
    case CPU_SSE3: return &TestSse3;
    case CPU_3DNOW: return &Test3dNow;
    default: return nullptr;
  }
}

int ProbeCpuInstruction(std::int32_t flag) {
  ProbeTest test = ProbeTestFor(flag);
  return test ? ProbeInstruction(test) : 0;
}

}  // namespace dvr
