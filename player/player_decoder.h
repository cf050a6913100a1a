// The player's decoders: one per opening of a file, used only by its reader thread. Each writes
// packed YUY2 into the player's frame buffer, which holds the largest picture the player shows
// (kPlayerFrameBytes), at the size of the stream's own pictures (rows 2 x that width apart): a
// recording's head may give the size of another stream than the one shown. Each says whether the
// buffer holds a picture worth showing: nothing before the first picture of the stream, or of the
// stream since the last Restart, has come out, so a stale buffer is never shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "decoding/probe/file_decoder_choice.h"
#include "decoding/volheader/picture_size.h"

namespace dvr {

inline constexpr std::size_t kPlayerFrameBytes =
    static_cast<std::size_t>(Yuy2FrameBytes(kMaxPictureWidth, kMaxPictureHeight));

class PlayerDecoder {
 public:
  virtual ~PlayerDecoder() = default;

  // Starts the decoder: 0 or above when it runs, -1 when it cannot (nothing plays then).
  virtual int Init() = 0;
  // Decodes one record's payload into `out` (kPlayerFrameBytes). Returns 1 when `out` now holds a
  // picture to show (of PictureWidth() x PictureHeight()), 0 when none has come out yet. `type`
  // receives the kind of what was decoded where the decoder knows it (1 I, 2 P, 3 B, 4 S, -1 stream
  // header, 0 nothing). With a null `out` the picture is decoded and kept but not written: 1 then
  // says that WritePicture has a picture to write. A picture that is decoded but never shown (fast
  // playing shows fewer pictures than it decodes) costs no conversion.
  virtual int Decode(const std::uint8_t* data, std::uint8_t* out, int length, int* type) = 0;
  // Writes the latest picture decoded since Init or the last Restart into `out` (kPlayerFrameBytes)
  // at its own size; false when there is none.
  virtual bool WritePicture(std::uint8_t* out) = 0;
  // End of the file: writes the next picture the decoder still holds back into `out` and returns
  // true (one per call, in display order); false when none is left.
  virtual bool Drain(std::uint8_t* /*out*/) { return false; }
  // The file moved (a seek): forget the pictures of the old place; the next one shown is decoded
  // from the new place.
  virtual void Restart() {}
  // Releases the decoder; later calls decode nothing.
  virtual int Close() = 0;
  // Why Init failed, one English line.
  virtual std::string Failure() const { return {}; }
  // The size of the picture in `out`, as its stream gives it (0 x 0 before the first).
  int PictureWidth() const { return pictureWidth_; }
  int PictureHeight() const { return pictureHeight_; }

 protected:
  void SetPictureSize(int width, int height) {
    pictureWidth_ = width;
    pictureHeight_ = height;
  }

 private:
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
};

// The decoder a file's choice asks for at a stream's size, not yet started; never null.
std::unique_ptr<PlayerDecoder> MakePlayerDecoder(FileDecoder choice, int width, int height);

}  // namespace dvr
