// The latest picture of the open file, shared by the reader thread (which writes it) and the
// window's thread (which paints, saves and prints it). A copy is made under the lock on either
// side, so a snapshot never reads a picture the reader is writing, and nobody waits long.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace dvr::player {

struct StillPicture {
  std::vector<std::uint8_t> yuy2;  // width x height x 2 bytes
  int width = 0;
  int height = 0;
  std::uint32_t dateTime = 0;
  std::uint64_t generation = 0;    // bumped for every new picture; 0: none yet
};

class LatestPicture {
 public:
  // Pictures of one player at a time are taken: Accept(serial) drops the picture and ignores
  // Puts of any other serial (a player being retired may still be finishing a picture).
  void Accept(std::uint64_t serial);
  void Put(std::uint64_t serial, const std::uint8_t* yuy2, int width, int height, std::uint32_t dateTime);
  // Copies the picture into `out` unless `out` already holds this generation; false when there
  // is no picture. The picture counts as taken.
  bool CopyTo(StillPicture& out) const;
  std::uint64_t generation() const;
  // Whether the window has taken the last picture put (or nothing waits): a picture put before
  // would replace one nobody has seen.
  bool Taken() const;

 private:
  mutable std::mutex mutex_;
  StillPicture picture_;
  std::uint64_t accepted_ = 0;
  mutable bool taken_ = true;
};

}  // namespace dvr::player
