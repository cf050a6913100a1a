// The viewer's MPEG-4 Part 2 decoder (decoder type 0) over Debian's xvidcore. The recorder's streams
// carry no video-object-layer header, so the decoder is primed with the synthetic one built from the
// picture size before the first record.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoding/video_decoder.h"

namespace dvr {

class XvidDecoder final : public VideoDecoder {
 public:
  XvidDecoder(int width, int height);
  ~XvidDecoder() override;

  // Creates the xvidcore decoder and primes it with the synthetic VOL header; false when xvidcore
  // gives no handle or the size is not acceptable.
  bool Open() override;

  // Decodes the whole payload (all pictures in it; the last one stays in `out`). Returns the type of
  // the last picture written (1 I, 2 P, 3 B, 4 S), -1 when only a VOL header was read, 0 when nothing
  // was decoded, or xvidcore's negative error code. A picture whose size differs from this decoder's
  // (a stream carrying its own VOL header) is written only where both sizes overlap. A payload holding
  // a VOL header of a size that is not acceptable (see IsAcceptablePictureSize), a non-rectangular
  // one or one cut before its size is refused whole with XVID_ERR_FORMAT before xvidcore sees it
  // (nothing is written or allocated), and so is every payload after it until one brings an
  // acceptable VOL header: those pictures belong to the refused layer. Nothing is ever written
  // outside `out`, whatever the sizes.
  int Decode(const std::uint8_t* data, std::uint8_t* out, int length) override;

  // A stream with B-pictures makes xvidcore hold its latest reference picture back until the next
  // one is decoded (low delay ends at the first B-picture, or never begins when the stream's own
  // VOL header says so): at the end of the stream that picture comes out here, once.
  bool Drain(std::uint8_t* out) override;

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  // One xvidcore call on `length` bytes at `data` (a negative length: the picture held back).
  int DecodeStep(const std::uint8_t* data, int length, std::uint8_t* out, int* type);

  void* handle_ = nullptr;
  int width_;
  int height_;
  // The picture size the stream's last VOL header set (0 before the first).
  int streamWidth_ = 0;
  int streamHeight_ = 0;
  // The stream's last in-band VOL header was refused before xvidcore saw it: its pictures are too.
  bool layerRefused_ = false;
  std::vector<std::uint8_t> padded_;   // payload copy with zero bytes after it: xvidcore reads ahead
  // xvidcore's output when it cannot go straight to the caller's frame: the stream's size padded to
  // whole macroblocks (a size that is not, or a stream whose size differs from ours).
  std::vector<std::uint8_t> picture_;
};

std::unique_ptr<VideoDecoder> MakeXvidDecoder(int width, int height);

}  // namespace dvr
