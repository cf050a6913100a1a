// libFuzzer entry of the codec library's MPEG-4 decoder. The input is a run of payloads, each
// preceded by a 16-bit little-endian length (a missing or short length takes the rest), decoded
// one after another by one decoder into YUY2 and planar pictures of the size the stream announces.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoding/dsp/dsp_table.h"
#include "decoding/mp4codec/codec_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dvr;
  static const bool ready = [] {
    InitDspTable(0);
    RegisterAllCodecs();
    return true;
  }();
  (void)ready;
  CodecContext context = DecoderCodecContext();
  if (OpenCodec(&context) != kCodecOk) return 0;
  std::vector<std::uint8_t> frame;
  std::size_t at = 0;
  bool planar = false;
  while (at < size) {
    std::size_t length = size - at;
    if (length >= 2) {
      const std::size_t prefixed = data[at] | (static_cast<std::size_t>(data[at + 1]) << 8);
      at += 2;
      length = std::min(prefixed, size - at);
    }
    // Each payload in a buffer of its own, so reads past its end are caught.
    const std::vector<std::uint8_t> payload(data + at, data + at + length);
    at += length;
    const int w = context.width, h = context.height;
    frame.assign(2 * static_cast<std::size_t>(w) * h + 1, 0);
    CodecPicture picture{};
    if (w > 0 && h > 0) {
      planar = !planar;
      picture.type = planar ? PictureType::Planar : PictureType::Yuy2;
      picture.planes[0] = frame.data();
      picture.strides[0] = planar ? w : 2 * w;
      picture.planes[1] = frame.data() + static_cast<std::size_t>(w) * h;
      picture.planes[2] = picture.planes[1] + static_cast<std::size_t>(w / 2) * (h / 2);
      picture.strides[1] = picture.strides[2] = w / 2;
    } else {
      picture.type = PictureType::NoConversion;
    }
    int used = 0;
    DecodeVideo(&context, &picture, &used, payload.empty() ? nullptr : payload.data(), static_cast<int>(payload.size()));
  }
  CloseCodec(&context);
  return 0;
}
