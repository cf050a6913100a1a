// libavcodec's own decode of a stream, repacked to YUY2 by the plainest possible loop: what our
// decoders' pictures are compared against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace dvr::testing_support {

using Picture = std::vector<std::uint8_t>;  // a Yuy2Frame, stride 2 x width

// Every picture of the stream, in output order; `packets` are whole pictures as the encoder gave them.
std::vector<Picture> ReferenceDecode(AVCodecID codec, const std::vector<std::vector<std::uint8_t>>& packets,
                                     const std::vector<std::uint8_t>& extradata = {});

// Planar 4:2:0 to Y0 U Y1 V, one pixel pair at a time.
Picture RepackToYuy2(const AVFrame& frame);

// Peak signal-to-noise ratio of the luma and chroma bytes of two pictures of equal size.
double PsnrDb(const Picture& a, const Picture& b);

// Whether `shown` are the `reference` pictures, one each in order, where a shown picture may differ
// a little from its own (a player burnt the time in, another decoder made it): each at least
// `minDb` from its own and closer to it than to the pictures either side. Empty when they are,
// else what is wrong first.
std::string MismatchInOrder(const std::vector<Picture>& shown, const std::vector<Picture>& reference,
                            double minDb = 30.0);

}  // namespace dvr::testing_support
