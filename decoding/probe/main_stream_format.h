// A two-stream recorder (FORMAT_TAG_V2) sends a small sub stream, whose size its head gives, and a
// large main stream, whose size no head carries: it follows from the sub stream's size. The live
// channels decode the main stream by this rule, and the converter sizes an MPEG-4 main stream's
// track by it (those pictures carry no layer header of their own).
#pragma once

#include "recording/dvr_format.h"

namespace dvr {

struct MainStreamFormat {
  bool h264 = true;
  int width = 1920;
  int height = 1080;
  friend bool operator==(const MainStreamFormat&, const MainStreamFormat&) = default;
};

// 320 x 240 sub streams come with an MPEG-4 main stream of 960 x 720, 432 x 240 ones with one of
// 1280 x 720 (unless head byte 3 says the main stream is 1920 x 1080); every other recorder sends
// an H.264 main stream of 1920 x 1080.
MainStreamFormat TwoStreamMainFormat(const DvrFileHeader& head);

}  // namespace dvr
