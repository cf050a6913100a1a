// The codec records the library offers: the MPEG-4 decoder (id 2). The encoder (id 1) joins
// this list, ahead of the decoder, when it is built.
#include "decoding/mp4codec/codec_library.h"
#include "decoding/mp4codec/mpeg4_decoder.h"

namespace dvr {

std::span<CodecRecord* const> BuiltInCodecRecords() {
  static CodecRecord* const records[] = {Mpeg4DecoderRecord()};
  return records;
}

}  // namespace dvr
