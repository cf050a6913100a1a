// The latest pictures a worker thread produced (a file player's reader, a live channel's pump),
// held for the window thread that paints, saves and prints them. The worker puts each picture in
// under the slot's lock, copying its bytes or handing its own buffer over by a swap; the window
// takes them out on its own thread, oldest first, copying or swapping its buffer in. A slot keeps
// up to `kDepth` pictures the window has not taken: one more drops the oldest, so the window is
// never more than kDepth - 1 pictures behind and nothing queues up further. Neither side holds
// the lock longer than one picture's copy.
//
// A slot takes the pictures of one producer at a time: Accept(serial) drops the pictures held and
// refuses every other serial's, so a producer being retired may still finish a picture harmlessly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace dvr {

// The serial a slot takes until Accept names another.
inline constexpr std::uint64_t kFirstProducer = 0;

// A picture as a window keeps it: YUY2 bytes (width x height x 2), the record's date and time, and
// the slot's generation it was copied at.
struct StillPicture {
  std::vector<std::uint8_t> yuy2;
  int width = 0;
  int height = 0;
  std::uint32_t dateTime = 0;
  std::uint64_t generation = 0;  // 0: none yet
};

// `Picture` has at least `yuy2` (a byte vector), `width` and `height`; what else a program keeps
// with its picture (a date, a caption) the producer writes through the `describe` of its Put.
template <typename Picture, int kDepth = 1>
class LatestPictureSlot {
  static_assert(kDepth >= 1);

 public:
  struct NoDescription {
    void operator()(Picture&) const {}
  };

  // Window thread: pictures of `serial` only from now on; those held are dropped.
  void Accept(std::uint64_t serial) {
    std::lock_guard lock(mutex_);
    accepted_ = serial;
    for (Picture& p : held_) {
      p.width = p.height = 0;
      p.yuy2.clear();
    }
    ++generation_;
    waiting_ = 0;
  }

  // Worker thread: copies the picture's bytes in and lets `describe(Picture&)` set the rest, under
  // the lock. False, and nothing changes, for another producer's picture or one without bytes.
  template <typename Describe = NoDescription>
  bool Put(std::uint64_t serial, const std::uint8_t* yuy2, int width, int height, const Describe& describe = {}) {
    if (!yuy2 || width <= 0 || height <= 0) return false;
    const std::size_t bytes = Bytes(width, height);
    return Publish(serial, [&](Picture& p) {
      p.yuy2.assign(yuy2, yuy2 + bytes);
      SizeAndDescribe(p, width, height, describe);
      return true;
    });
  }

  // As Put, for a picture that lies at the start of `frame`, a buffer the worker decodes into: the
  // slot takes `frame` and leaves a buffer it held in its place (of any size, even empty), so the
  // worker's, the slot's and the window's buffers go round without a copy. A picture anywhere
  // else is copied, and `frame` stays.
  template <typename Describe = NoDescription>
  bool PutFrame(std::uint64_t serial, std::vector<std::uint8_t>& frame, const std::uint8_t* yuy2, int width,
                int height, const Describe& describe = {}) {
    if (!yuy2 || width <= 0 || height <= 0) return false;
    const std::size_t bytes = Bytes(width, height);
    if (yuy2 != frame.data() || frame.size() < bytes) return Put(serial, yuy2, width, height, describe);
    return Publish(serial, [&](Picture& p) {
      p.yuy2.swap(frame);
      // The window sees exactly the picture's bytes; shrinking keeps the buffer.
      p.yuy2.resize(bytes);
      SizeAndDescribe(p, width, height, describe);
      return true;
    });
  }

  // Worker thread: `change(Picture&)` makes a new picture without new bytes (a stopped or broken
  // stream) in the place the next picture goes, which holds the newest picture of a slot of depth
  // 1, under the lock; when it returns false (before changing anything) the slot stays as it
  // was. False too for another producer.
  template <typename Change>
  bool Publish(std::uint64_t serial, const Change& change) {
    std::lock_guard lock(mutex_);
    if (serial != accepted_) return false;
    // A full slot: the oldest picture's place takes the new one and goes to the back.
    const bool full = waiting_ == kDepth;
    if (!change(held_[full ? 0 : waiting_])) return false;
    if (full) {
      std::rotate(held_, held_ + 1, held_ + kDepth);
    } else {
      ++waiting_;
    }
    ++generation_;
    return true;
  }

  // Window thread: swaps the oldest picture not yet taken into `out`; the slot keeps what `out`
  // held, so its buffer goes round. False, and `out` unchanged, when none waits.
  bool Take(Picture& out) {
    std::lock_guard lock(mutex_);
    if (waiting_ == 0) return false;
    std::swap(out, held_[0]);
    if (--waiting_ > 0) {
      std::rotate(held_, held_ + 1, held_ + kDepth);
    } else {
      // None waits: the buffers pictures that bunched up left over go, and the window's old one
      // stays for the next picture.
      for (int i = 1; i < kDepth; ++i) std::vector<std::uint8_t>().swap(held_[i].yuy2);
    }
    return true;
  }

  // Window thread: copies the newest picture into `out` unless `out` already holds its
  // generation, and counts every picture taken; false when no picture is held. For pictures that
  // carry a `generation`.
  bool CopyTo(Picture& out) const {
    std::lock_guard lock(mutex_);
    if (waiting_ > 1) std::rotate(held_, held_ + waiting_ - 1, held_ + kDepth);
    waiting_ = 0;
    if (held_[0].width <= 0) return false;
    if (out.generation != generation_) {
      out = held_[0];
      out.generation = generation_;
    }
    return true;
  }

  // Bumped by every picture put and by Accept; 0 before either.
  std::uint64_t generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
  }

  // Whether the window has taken every picture put (or nothing waits): with a slot of depth 1, a
  // picture put now would replace one nobody has seen.
  bool Taken() const {
    std::lock_guard lock(mutex_);
    return waiting_ == 0;
  }

 private:
  static std::size_t Bytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2;
  }
  template <typename Describe>
  static void SizeAndDescribe(Picture& p, int width, int height, const Describe& describe) {
    p.width = width;
    p.height = height;
    describe(p);
  }

  mutable std::mutex mutex_;
  // held_[0 .. waiting_) wait for the window, oldest first; with none waiting, held_[0] is the
  // newest picture (what CopyTo gives). The buffers of the other places are reused.
  mutable Picture held_[kDepth];
  mutable int waiting_ = 0;
  std::uint64_t generation_ = 0;
  std::uint64_t accepted_ = kFirstProducer;
};

// Rewindor's window: the latest picture of the file player it shows.
using LatestPicture = LatestPictureSlot<StillPicture>;

}  // namespace dvr
