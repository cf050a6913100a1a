#include "viewer/live/live_decoders.h"

namespace dvr {

bool IsUsablePictureSize(uint32_t width, uint32_t height) {
  return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 && width <= 1920 && height <= 1080;
}

LiveDecoderChoice ChooseLiveDecoders(const DvrFileHeader& head) {
  const int w = int(head.width), h = int(head.height);
  LiveDecoderChoice c;
  if (head.tag == FORMAT_TAG_V2) {
    c.two_stream = true;
    if (head.mainStream1080 == 0 && w == 320 && h == 240) {
      c.sub = {LiveCodec::kXvid, w, h};
      c.main = LiveDecoderSpec{LiveCodec::kXvid, 960, 720};
    } else if (head.mainStream1080 == 0 && w == 432 && h == 240) {
      c.sub = {LiveCodec::kXvid, w, h};
      c.main = LiveDecoderSpec{LiveCodec::kXvid, 1280, 720};
    } else {
      c.h264_mode = true;
      c.sub = {LiveCodec::kH264, w, h};
      c.main = LiveDecoderSpec{LiveCodec::kH264, 1920, 1080};
    }
  } else if (head.tag == FORMAT_TAG_COMPACT) {
    c.sub = {LiveCodec::kCompact, w, h};
  } else {
    c.sub = {LiveCodec::kCodecLib, w, h};
  }
  return c;
}

}  // namespace dvr
