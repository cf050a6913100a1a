/*
 * Turns a VideoCodec and a picture size into one of the wrappers behind VideoDecoder, and names
 * refusal reasons for the players. MakeVideoDecoder runs SetUpVideoDecoding first, so the shared
 * tables exist before any wrapper is built. OpenVideoDecoder adds Open on top of it and hands back
 * only a decoder that started.
 */
#include "decoding/video_decoder.h"

#include <mutex>
#include <new>

#include "decoding/compact/compact_decoder.h"
#include "decoding/compact_video_decoder.h"
#include "decoding/dsp/dsp_table.h"
#include "decoding/h264_decoder.h"
#include "decoding/mp4codec/codec_library.h"
#include "decoding/mp4codeclib_decoder.h"
#include "decoding/xvid_decoder.h"

namespace dvr {

const char* RefusalText(Refusal why) {
  switch (why) {
    case Refusal::kNone: return "";
    case Refusal::kPictureSize: return "a layer of a picture size no decoder takes";
    case Refusal::kQuarterPel: return "quarter-pel motion";
    case Refusal::kInterlace: return "interlace";
    case Refusal::kMpegQuantisation: return "MPEG quantisation";
    case Refusal::kDataPartitioning: return "data partitioning";
    case Refusal::kBPictures: return "B-pictures";
    case Refusal::kSprite: return "sprite pictures";
    case Refusal::kNoStreamHeader: return "no stream header before the first picture";
    case Refusal::kH264Format: return "a 10-bit or 4:2:2 H.264 profile";
    case Refusal::kStreamTool: return "an MPEG-4 stream tool the decoder does not read";
  }
  // Reached only for a value outside the enumerators, such as one cast from a stray int.
  return "";
}

std::string RefusedPicturesText(Refusal why) { return std::string("pictures refused for ") + RefusalText(why); }

void SetUpVideoDecoding() {
  // Process-wide tables, filled once before the first decoder opens: the compact decoder's code
  // tables and routines, then the codec library's DSP routines and codec list.
  static std::once_flag once;
  // With call_once, decoders opened on several threads at once share one set-up: a caller that
  // arrives while it runs waits until the tables are filled.
  std::call_once(once, [] {
    BuildCompactVlcTables();
    InitCompactDspTable(0);
    InitDspTable(0);
    RegisterAllCodecs();
  });
}

std::unique_ptr<VideoDecoder> MakeVideoDecoder(VideoCodec codec, int width, int height,
                                               const DecoderOptions& options) {
  SetUpVideoDecoding();
  // Each wrapper gets only the options it reads: H.264 and the codec library take ownSize, XviD
  // takes xvidOutputStage, and the compact decoder takes neither.
  switch (codec) {
    case VideoCodec::kH264: return std::make_unique<H264Decoder>(width, height, options.ownSize);
    case VideoCodec::kXvid: return std::make_unique<XvidDecoder>(width, height, options.xvidOutputStage);
    case VideoCodec::kCompact: return std::make_unique<CompactDecoder>(width, height);
    // Breaking out means a value outside the enum also gets the codec-library wrapper, so the
    // result is never null.
    case VideoCodec::kCodecLib: break;
  }
  return std::make_unique<Mp4CodecLibDecoder>(width, height, options.ownSize);
}

std::unique_ptr<VideoDecoder> OpenVideoDecoder(VideoCodec codec, int width, int height,
                                               const DecoderOptions& options, std::string* failure) {
  std::unique_ptr<VideoDecoder> decoder = MakeVideoDecoder(codec, width, height, options);
  // On a false Open the Failure text is copied out before the unique_ptr frees the decoder.
  if (decoder->Open()) return decoder;
  if (failure) *failure = decoder->Failure();
  return nullptr;
}

}  // namespace dvr
