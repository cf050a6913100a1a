// The one MPEG-4 Part 2 wrapper over Debian's xvidcore (format tag 1234 streams). The recorder's
// streams carry no video-object-layer header, so the decoder is primed with the synthetic one built
// from the picture size before the first record. Two ways out: xvidcore's own YUY2 output straight
// into the caller's frame at the opened size (the viewer), or planar pictures that the player's
// output stage (xvid_output_stage.h) writes at the stream's size, now or later (Rewindor).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoding/video_decoder.h"

namespace dvr {

class XvidDecoder final : public VideoDecoder {
 public:
  XvidDecoder(int width, int height, bool outputStage = false);
  ~XvidDecoder() override;

  // Creates the xvidcore decoder and primes it with the synthetic VOL header; false when xvidcore
  // gives no handle or the size is not acceptable.
  bool Open() override;

  // Decodes the whole payload (all pictures in it, but the B-pictures left out after opening and
  // Reset, see there; the last one is written). `status` is the type
  // of the last picture written (1 I, 2 P, 3 B, 4 S), -1 when only a VOL header was read, 0 when
  // nothing was decoded, or xvidcore's negative error code. Without the output stage a picture
  // whose size differs from this decoder's (a stream carrying its own VOL header) is written only
  // where both sizes overlap. A payload holding a VOL header of a size that is not acceptable, a
  // non-rectangular one, one cut before its size, or one with data partitioning is refused whole
  // with XVID_ERR_FORMAT before xvidcore sees it (nothing is written or allocated), and so is every
  // payload after it until one brings an acceptable VOL header: those pictures belong to the
  // refused layer. Nothing is ever written outside the frame, whatever the sizes.
  DecodeResult Decode(std::span<const std::uint8_t> record, std::uint8_t* out) override;

  // A stream with B-pictures makes xvidcore hold its latest reference picture back until the next
  // one is decoded (low delay ends at the first B-picture, or never begins when the stream's own
  // VOL header says so), or, with packed B-pictures, until its placeholder: at the end of the
  // stream that picture comes out here, once. A refused layer's held picture does not.
  DecodeResult Drain(std::uint8_t* out) override;

  // The held-back reference picture of the old place is flushed out unwritten: the new place shows
  // none of it. The B-pictures of the new place are left out until two of its reference pictures
  // were decoded: the first ones may refer to a picture before the place (an open group of
  // pictures), which the decoder does not hold.
  void Reset() override;

  // The output stage's latest picture, at the stream's size; none without the output stage.
  DecodeResult WritePicture(std::uint8_t* out) override;

  std::string Failure() const override { return "the MPEG-4 (XviD) decoder does not start"; }

  int width() const { return width_; }
  int height() const { return height_; }
  // The picture size the stream's last VOL header set.
  int streamWidth() const { return streamWidth_; }
  int streamHeight() const { return streamHeight_; }

 private:
  // One xvidcore call on `length` bytes at `data` (a negative length: the picture held back).
  int DecodeStep(const std::uint8_t* data, int length, std::uint8_t* out, int* type, bool lowDelay = true);
  // Appends the payload to padded_ without the B-pictures whose earlier reference picture may be
  // missing; false when nothing of it is left.
  bool CopyDecodablePictures(std::span<const std::uint8_t> record);
  void PreparePlanes();
  DecodeResult Written(bool picture, int status) const;

  void* handle_ = nullptr;
  int width_;
  int height_;
  bool stage_;
  // The picture size the stream's last VOL header set (0 before the first).
  int streamWidth_ = 0;
  int streamHeight_ = 0;
  // The stream's last in-band VOL header was refused before xvidcore saw it: its pictures are too.
  bool layerRefused_ = false;
  Refusal refusedFor_ = Refusal::kNone;
  bool discontinuity_ = false;  // a kept decoder's next payload begins a new stream
  bool pictureOut_ = false;  // the last step brought a picture out (written, or held by the stage)
  // xvidcore is in packed mode (the stream said so, or was told), and its latest reference picture
  // has not come out yet.
  bool packed_ = false;
  bool referenceHeld_ = false;
  int referencesSinceReset_ = 0;  // reference pictures decoded since opening or Reset, up to 2
  // xvidcore read a layer header or user data of the stream's own (or was told packed mode).
  bool ownHeaders_ = false;
  std::vector<std::uint8_t> padded_;   // payload copy with zero bytes after it: xvidcore reads ahead
  // xvidcore's YUY2 output when it cannot go straight to the caller's frame: the stream's size
  // padded to whole macroblocks (a size that is not, or a stream whose size differs from ours).
  std::vector<std::uint8_t> picture_;
  // The output stage's planes (4:2:0, whole macroblocks) and whether they hold the latest picture.
  bool held_ = false;
  std::vector<std::uint8_t> luma_, chromaU_, chromaV_;
  int yStride_ = 0;
  int uvStride_ = 0;
};

}  // namespace dvr
