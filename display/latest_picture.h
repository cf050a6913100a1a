// The latest picture a worker thread produced (a file player's reader, a live channel's pump),
// held for the window thread that paints, saves and prints it. The worker puts each picture in
// under the slot's lock, copying its bytes or handing its own buffer over by a swap; the window
// takes it out on its own thread, copying it or swapping its buffer in. Nothing queues: a picture
// the window has not taken yet is replaced by the next, and neither side holds the lock longer
// than one picture's copy.
//
// A slot takes the pictures of one producer at a time: Accept(serial) drops the picture held and
// refuses every other serial's, so a producer being retired may still finish a picture harmlessly.
#pragma once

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
template <typename Picture>
class LatestPictureSlot {
 public:
  struct NoDescription {
    void operator()(Picture&) const {}
  };

  // Window thread: pictures of `serial` only from now on; the one held is dropped.
  void Accept(std::uint64_t serial) {
    std::lock_guard lock(mutex_);
    accepted_ = serial;
    picture_.width = picture_.height = 0;
    picture_.yuy2.clear();
    ++generation_;
    fresh_ = false;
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
  // slot takes `frame` and leaves the buffer it held in its place (of any size, even empty), so
  // the worker's, the slot's and the window's buffers go round without a copy. A picture anywhere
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

  // Worker thread: `change(Picture&)` makes the held picture a new one without new bytes (a
  // stopped or broken stream), under the lock; when it returns false the slot stays as it was.
  // False too for another producer.
  template <typename Change>
  bool Publish(std::uint64_t serial, const Change& change) {
    std::lock_guard lock(mutex_);
    if (serial != accepted_ || !change(picture_)) return false;
    ++generation_;
    fresh_ = true;
    return true;
  }

  // Window thread: swaps the picture put since the last take into `out`; the slot keeps what
  // `out` held, so its buffer goes round. False, and `out` unchanged, when nothing new was put.
  bool Take(Picture& out) {
    std::lock_guard lock(mutex_);
    if (!fresh_) return false;
    fresh_ = false;
    std::swap(out, picture_);
    return true;
  }

  // Window thread: copies the picture into `out` unless `out` already holds its generation, and
  // counts it taken; false when no picture is held. For pictures that carry a `generation`.
  bool CopyTo(Picture& out) const {
    std::lock_guard lock(mutex_);
    if (picture_.width <= 0) return false;
    if (out.generation != generation_) {
      out = picture_;
      out.generation = generation_;
    }
    fresh_ = false;
    return true;
  }

  // Bumped by every picture put and by Accept; 0 before either.
  std::uint64_t generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
  }

  // Whether the window has taken the last picture put (or nothing waits): a picture put now
  // would replace one nobody has seen.
  bool Taken() const {
    std::lock_guard lock(mutex_);
    return !fresh_;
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
  Picture picture_;
  std::uint64_t generation_ = 0;
  std::uint64_t accepted_ = kFirstProducer;
  mutable bool fresh_ = false;  // put and not yet taken
};

// Rewindor's window: the latest picture of the file player it shows.
using LatestPicture = LatestPictureSlot<StillPicture>;

}  // namespace dvr
