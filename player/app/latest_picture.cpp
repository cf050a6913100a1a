/*
 * Holds one copy of the newest YUY2 picture behind a mutex, with a generation number and an
 * accepted serial. Put copies a picture in and clears taken_. CopyTo copies it out only when its
 * generation has changed, and sets taken_. Accept switches the serial and empties the picture.
 */
#include "player/app/latest_picture.h"

#include <cstring>

namespace dvr::player {

void LatestPicture::Put(std::uint64_t serial, const std::uint8_t* yuy2, int width, int height,
                        std::uint32_t dateTime) {
  if (!yuy2 || width <= 0 || height <= 0) return;
  // Two bytes per pixel: a 352 x 288 picture is 202752 bytes.
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2;
  std::lock_guard lock(mutex_);
  if (serial != accepted_) return;
  picture_.yuy2.resize(bytes);
  std::memcpy(picture_.yuy2.data(), yuy2, bytes);
  picture_.width = width;
  picture_.height = height;
  picture_.dateTime = dateTime;
  ++picture_.generation;
  taken_ = false;
}

bool LatestPicture::CopyTo(StillPicture& out) const {
  std::lock_guard lock(mutex_);
  // After Accept the generation is non-zero but the width is 0, so this still returns false.
  if (picture_.generation == 0 || picture_.width <= 0) return false;
  if (out.generation != picture_.generation) out = picture_;
  taken_ = true;
  return true;
}

bool LatestPicture::Taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

void LatestPicture::Accept(std::uint64_t serial) {
  std::lock_guard lock(mutex_);
  accepted_ = serial;
  picture_.width = picture_.height = 0;
  picture_.yuy2.clear();
  ++picture_.generation;
  taken_ = true;
}

std::uint64_t LatestPicture::generation() const {
  std::lock_guard lock(mutex_);
  return picture_.generation;
}

}  // namespace dvr::player
