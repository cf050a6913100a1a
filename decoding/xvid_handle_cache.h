// xvidcore decoders closed at a picture size, kept for the next open at that size. A new xvidcore
// decoder allocates and clears its pictures when it reads its first layer header (31 MB at 1080p,
// 60-240 ms on memory the process has not touched yet); a kept one is only primed again. An
// enlarged pane that shrinks back and is enlarged again, a stream that reconnects or a player's
// trial decoder followed by the real one thus pay for the clearing once.
// Bounded: the last kKeptHandles closed are kept, the oldest destroyed beyond that; all are freed
// when an allocation fails (memory is short) and by ReleaseCachedXvidHandles at exit.
// Thread-safe: decoders open and close on any thread.
#pragma once

#include <cstdint>

namespace dvr {

inline constexpr int kKeptHandles = 2;

// A kept xvidcore decoder whose pictures are width x height, now the caller's; null when none.
void* TakeCachedXvidHandle(int width, int height);
// Keeps a decoder that holds no picture back, its pictures width x height; the oldest kept one
// is destroyed when kKeptHandles are kept already.
void KeepXvidHandle(void* handle, int width, int height);
// Destroys every kept decoder.
void ReleaseCachedXvidHandles();
// Opens served by a kept decoder since the process started.
std::uint64_t XvidHandlesReused();

}  // namespace dvr
