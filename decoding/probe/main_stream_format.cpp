/*
 * Maps a two-stream head's sub stream size to its main stream's codec and size, else the H.264
 * 1920 x 1080 default.
 */
#include "decoding/probe/main_stream_format.h"

namespace dvr {

MainStreamFormat TwoStreamMainFormat(const DvrFileHeader& head) {
  if (head.mainStream1080 == 0 && head.width == 320 && head.height == 240) return {false, 960, 720};
  if (head.mainStream1080 == 0 && head.width == 432 && head.height == 240) return {false, 1280, 720};
  return {};
}

}  // namespace dvr
