// The codec records the library offers. The MPEG-4 encoder (id 1) and decoder (id 2) join this
// list as they are built; until then the list is empty and opening id 2 reports no codec.
#include "decoding/mp4codec/codec_library.h"

namespace dvr {

std::span<CodecRecord* const> BuiltInCodecRecords() { return {}; }

}  // namespace dvr
