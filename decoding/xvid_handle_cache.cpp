/*
 * Keeps closed xvidcore decoder handles in one process-wide deque under a mutex, with the newest
 * at the back. Take searches from newest to oldest for a matching size and hands the handle to the
 * caller. Keep appends a handle and evicts from the front once more than kKeptHandles are held.
 * Release empties the deque. Handles are destroyed with XVID_DEC_DESTROY only after the lock is
 * released, so a slow destroy never blocks Take or Keep on another thread.
 */
#include "decoding/xvid_handle_cache.h"

#include <xvid.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace dvr {
namespace {

struct Kept {
  void* handle;
  int width;
  int height;
};

class HandleCache {
 public:
  ~HandleCache() { Release(); }

  void* Take(int width, int height) {
    std::lock_guard lock(mutex_);
    // The latest first: its memory is the likeliest still in the caches.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
      if (it->width != width || it->height != height) continue;
      void* handle = it->handle;
      // std::next(it).base() is the forward iterator to the element `it` points at. For example,
      // with kept [A, B] and B matching, it is end() - 1, which is B.
      kept_.erase(std::next(it).base());
      ++reused_;
      return handle;
    }
    return nullptr;
  }

  void Keep(void* handle, int width, int height) {
    void* oldest = nullptr;
    {
      std::lock_guard lock(mutex_);
      kept_.push_back({handle, width, height});
      // With kKeptHandles = 2, a third Keep grows the deque to 3, and the front handle, the
      // oldest, is destroyed.
      if (int(kept_.size()) > kKeptHandles) {
        oldest = kept_.front().handle;
        kept_.pop_front();
      }
    }
    if (oldest) xvid_decore(oldest, XVID_DEC_DESTROY, nullptr, nullptr);
  }

  void Release() {
    std::deque<Kept> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(kept_);
    }
    for (const Kept& k : all) xvid_decore(k.handle, XVID_DEC_DESTROY, nullptr, nullptr);
  }

  std::uint64_t Reused() const { return reused_.load(); }

 private:
  std::mutex mutex_;
  std::deque<Kept> kept_;
  // Atomic so that Reused can read it without taking the mutex.
  std::atomic<std::uint64_t> reused_{0};
};

HandleCache& Cache() {
  static HandleCache cache;
  return cache;
}

}  // namespace

void* TakeCachedXvidHandle(int width, int height) { return Cache().Take(width, height); }
void KeepXvidHandle(void* handle, int width, int height) { Cache().Keep(handle, width, height); }
void ReleaseCachedXvidHandles() { Cache().Release(); }
std::uint64_t XvidHandlesReused() { return Cache().Reused(); }

}  // namespace dvr
