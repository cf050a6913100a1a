// The one way every program decodes pictures: the live channels, both file players, dvrtool and
// the converter's probe open a decoder for a stream's kind and picture size here, hand it one record
// at a time and read one kind of result. One wrapper per library sits behind it (xvidcore, the
// in-house codec library, libavcodec's H.264) and one for the compact decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "decoding/video_codec.h"
#include "decoding/volheader/picture_size.h"

namespace dvr {

// Why a record was refused: the feature of the stream no wrapper shows.
enum class Refusal {
  kNone,
  kPictureSize,        // a layer of a size no buffer is made for
  kQuarterPel,
  kInterlace,
  kMpegQuantisation,
  kDataPartitioning,
  kBPictures,
  kSprite,
  kNoStreamHeader,     // a key picture before any stream header
  kH264Format,         // an H.264 profile of 10-bit or 4:2:2 / 4:4:4 pictures
  kStreamTool,         // another MPEG-4 stream tool or profile the decoder does not read
};

// One line naming the refused feature ("data partitioning", "a 10-bit or 4:2:2 H.264 profile").
const char* RefusalText(Refusal why);
// What the viewer's players tell of a stream whose records were refused: "pictures refused for "
// and the feature.
std::string RefusedPicturesText(Refusal why);

// The result of every decode call. `picture` is true only when a picture of width x height was
// written into the caller's buffer by this call (or, for a call without a buffer, is held for
// WritePicture): a picture that could not be written is not reported. `refused` names why the
// record was refused; `status` is the library's own code, for diagnostics only.
struct DecodeResult {
  bool picture = false;
  int width = 0;
  int height = 0;
  Refusal refused = Refusal::kNone;
  int status = 0;
};

// Room for the largest picture a wrapper writes at its own size.
inline constexpr std::size_t kMaxFrameBytes =
    static_cast<std::size_t>(Yuy2FrameBytes(kMaxPictureWidth, kMaxPictureHeight));

struct DecoderOptions {
  // Pictures are written at the size their stream gives them (rows 2 x that width apart, into a
  // buffer of kMaxFrameBytes); otherwise at the size the decoder was opened with, where both
  // overlap. XviD without its output stage always writes at the opened size.
  bool ownSize = false;
  // XviD: decode into planes and write through the player's output stage (xvid_output_stage.h),
  // which keeps the latest picture for WritePicture; implies ownSize.
  bool xvidOutputStage = false;
};

class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;

  // Prepares the decoder; false when it cannot run (Failure says why).
  virtual bool Open() { return true; }

  // Decodes one record's payload. With `out`, a picture that comes out is written into it (a
  // Yuy2Frame of the opened size, or of the picture's own size with DecoderOptions::ownSize). With
  // a null `out` the picture is decoded and kept for WritePicture, unconverted.
  virtual DecodeResult Decode(std::span<const std::uint8_t> record, std::uint8_t* out) = 0;

  // The stream ended: writes the next picture the decoder still holds back (in display order, one
  // per call); no picture when none is left. The decoder then takes a new stream.
  virtual DecodeResult Drain(std::uint8_t* /*out*/) { return {}; }

  // The stream moved (a seek): the pictures of the old place are forgotten, unwritten; the next
  // picture reported is one of the new place.
  virtual void Reset() {}

  // Writes the latest picture decoded since opening or the last Reset into `out`, at the size
  // Decode writes; no picture when there is none or it does not convert.
  virtual DecodeResult WritePicture(std::uint8_t* /*out*/) { return {}; }

  // Why Open failed, one English line.
  virtual std::string Failure() const { return "the decoder does not start"; }

 protected:
  VideoDecoder() = default;
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;
};

// The process-wide tables every decoder reads (DSP routines, codec list, code tables), set up once;
// MakeVideoDecoder calls it.
void SetUpVideoDecoding();

// An unopened decoder of `codec` for pictures of width x height; never null.
std::unique_ptr<VideoDecoder> MakeVideoDecoder(VideoCodec codec, int width, int height,
                                               const DecoderOptions& options = {});

// MakeVideoDecoder + Open: the opened decoder, or nothing (`failure`, when given, says why).
std::unique_ptr<VideoDecoder> OpenVideoDecoder(VideoCodec codec, int width, int height,
                                               const DecoderOptions& options = {}, std::string* failure = nullptr);

}  // namespace dvr
