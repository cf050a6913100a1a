// Entry points with a build per processor generation (sse2::Idct8x8, sse2::Fdct8x8, sse2:: and
// sse3::CompactSad16x16). Each is a GNU indirect function: the dynamic loader runs its resolver
// once, when it binds the symbol, and the resolver returns the build for this processor; calls,
// through the DSP table or direct, then go straight to that build and pay nothing for the choice.
// The table's own processor levels stay as they are (the level a slot is filled at), and the
// installers and their tests see one address per entry point.
//
// Internal to the DSP folder. ThreadSanitizer cannot run a resolver (it runs before the
// sanitizer's own start-up): that build has no dispatch and keeps the SSE2 build. The resolvers
// run before any sanitizer is ready, so none of their code is instrumented.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DVR_DSP_NO_DISPATCH
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(DVR_DSP_NO_DISPATCH) || !defined(__x86_64__)
#define DVR_DSP_DISPATCH 0
#else
#define DVR_DSP_DISPATCH 1
#endif
#undef DVR_DSP_NO_DISPATCH

#define DVR_DSP_RESOLVER __attribute__((no_sanitize("address", "undefined"), used))
