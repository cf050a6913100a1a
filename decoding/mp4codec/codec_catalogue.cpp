// The codec records the library offers: the MPEG-4 encoder (id 1), then the decoder (id 2).
#include "decoding/mp4codec/codec_library.h"
#include "decoding/mp4codec/mpeg4_decoder.h"
#include "decoding/mp4codec/mpeg4_encoder.h"

namespace dvr {

std::span<CodecRecord* const> BuiltInCodecRecords() {
  static CodecRecord* const records[] = {Mpeg4EncoderRecord(), Mpeg4DecoderRecord()};
  return records;
}

}  // namespace dvr
