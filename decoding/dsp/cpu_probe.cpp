#include "decoding/dsp/cpu_probe.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

#include <emmintrin.h>
#include <mm3dnow.h>
#include <mmintrin.h>
#include <pmmintrin.h>
#include <xmmintrin.h>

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

// Test instructions. Their results go to volatile storage so the compiler keeps them.
volatile long long g_sink64;
volatile double g_sinkDouble;
volatile float g_sinkFloat;

void TestMmx() {
  __m64 a = _mm_cvtsi64_m64(g_sink64);
  g_sink64 = _mm_cvtm64_si64(_mm_xor_si64(a, a));
  _mm_empty();
}

void TestMmxExt() {
  __m64 a = _mm_cvtsi64_m64(g_sink64);
  g_sink64 = _mm_cvtm64_si64(_mm_avg_pu8(a, a));
  _mm_empty();
}

void TestSse() {
  __m128 a = _mm_set1_ps(g_sinkFloat);
  g_sinkFloat = _mm_cvtss_f32(_mm_xor_ps(a, a));
}

void TestSse2() {
  __m128d a = _mm_set1_pd(g_sinkDouble);
  g_sinkDouble = _mm_cvtsd_f64(_mm_xor_pd(a, a));
}

__attribute__((target("sse3"))) void TestSse3() {
  __m128d a = _mm_set1_pd(g_sinkDouble);
  __m128d b = _mm_set1_pd(g_sinkDouble + 1.0);
  g_sinkDouble = _mm_cvtsd_f64(_mm_hadd_pd(a, b));
}

// pfrcp mm0, mm0; femms leaves the MMX state afterwards.
__attribute__((target("3dnow"))) void Test3dNow() {
  __m64 a = _mm_cvtsi64_m64(g_sink64);
  g_sink64 = _mm_cvtm64_si64(_m_pfrcp(a));
  _m_femms();
}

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

int ProbeCpuInstruction(std::int32_t flag) {
  switch (flag) {
    case CPU_MMX: return ProbeInstruction(&TestMmx);
    case CPU_MMXEXT: return ProbeInstruction(&TestMmxExt);
    case CPU_SSE: return ProbeInstruction(&TestSse);
    case CPU_SSE2: return ProbeInstruction(&TestSse2);
    case CPU_SSE3: return ProbeInstruction(&TestSse3);
    case CPU_3DNOW: return ProbeInstruction(&Test3dNow);
    default: return 0;
  }
}

}  // namespace dvr
