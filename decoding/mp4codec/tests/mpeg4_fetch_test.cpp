// The memory the VOP loop fetches ahead of its use: every fetch stays inside the picture it is
// for (the sanitizer build checks nothing for a prefetch), the pictures a VOP uses (one when it is
// decoded in place) are fetched a row of macroblocks ahead of the loop, and all of each stream is fetched by the VOP's
// last macroblock.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "decoding/mp4codec/mpeg4_decoder.h"

namespace dvr {
namespace {

struct Range {
  std::uintptr_t from, to;
  bool Holds(std::uintptr_t a, std::uintptr_t b) const { return a >= from && b <= to && a <= b; }
};

// A decoder state with pictures of width x height, as a layer header of that size leaves it.
struct StateWithPictures {
  std::unique_ptr<Mpeg4DecoderState> s = std::make_unique<Mpeg4DecoderState>();
  CodecContext context{};
  StateWithPictures(int width, int height) {
    context.privData = s.get();
    s->width = width;
    s->height = height;
    EXPECT_EQ(ResizeMpeg4Decoder(&context), 0);
  }
  ~StateWithPictures() { CloseMpeg4Decoder(&context); }
  // Plane i of a picture: its rows of whole macroblocks.
  Range Plane(const Mpeg4Picture& p, int i) const {
    const auto at = reinterpret_cast<std::uintptr_t>(p.planes[i]);
    return {at, at + static_cast<std::uintptr_t>(p.strides[i]) * (i == 0 ? 16 : 8) * s->mbHeight};
  }
};

TEST(Mpeg4Fetch, StreamsStayInsideTheirPicturesRunARowAheadAndEndWithTheVop) {
  struct Case {
    int width, height;
    bool predicted;
    int fcode = 1;  // 1 and 2 are decoded in place (one picture), 3 into the current picture
  };
  // CIF (a live channel), a picture of one row and of one column of macroblocks, sizes that are
  // not whole macroblocks, and one whose packed output is converted row by row.
  for (const Case c : {Case{352, 288, true}, Case{352, 288, false}, Case{352, 288, true, 3}, Case{64, 16, true},
                       Case{16, 64, true, 2}, Case{178, 100, true}, Case{178, 100, true, 3}, Case{720, 576, true},
                       Case{1920, 1088, true}, Case{1920, 1088, true, 3}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " fcode " + std::to_string(c.fcode));
    StateWithPictures state(c.width, c.height);
    Mpeg4DecoderState* s = state.s.get();
    s->fcodeForward = c.fcode;
    std::vector<std::uint8_t> packed(2 * static_cast<std::size_t>(c.width) * c.height);
    CodecPicture picture{};
    picture.type = PictureType::Yuy2;
    picture.planes[0] = packed.data();
    picture.strides[0] = 2 * c.width;
    const bool byRows = StartVop(s, &picture, false, c.predicted);
    EXPECT_EQ(byRows, packed.size() > (std::size_t{1} << 20));
    const bool inPlace = !c.predicted || c.fcode <= 2;
    EXPECT_EQ(s->inPlace != 0, inPlace);
    // In place, the reference is the picture decoded into; else the current picture, predicted
    // from the reference.
    const bool current = !inPlace, reference = inPlace || c.predicted;

    std::vector<Range> allowed;
    for (int i = 0; i < 3; ++i) {
      if (current) allowed.push_back(state.Plane(s->current, i));
      if (reference) allowed.push_back(state.Plane(s->reference, i));
    }
    const auto out = reinterpret_cast<std::uintptr_t>(packed.data());
    allowed.push_back({out, out + packed.size()});
    ASSERT_GT(s->fetchCount, 0);
    ASSERT_LE(s->fetchCount, Mpeg4DecoderState::kFetchStreams);
    for (int k = 0; k < s->fetchCount; ++k) {
      const auto& f = s->fetches[k];
      bool inside = false;
      for (const Range& r : allowed) inside |= r.Holds(f.at, f.end);
      EXPECT_TRUE(inside) << "stream " << k;
    }

    // Each plane of the pictures used is fetched from its second row of macroblocks on, that row
    // done once the loop leaves the first.
    const std::vector<Mpeg4DecoderState::FetchStream> start(s->fetches, s->fetches + s->fetchCount);
    std::vector<Range> planes;
    for (int i = 0; i < 3; ++i) {
      if (reference) planes.push_back(state.Plane(s->reference, i));
      if (current) planes.push_back(state.Plane(s->current, i));
    }
    for (int y = 0; y < s->mbHeight; ++y) {
      for (int x = 0; x < s->mbWidth; ++x) ConvertRowsAbove(s, y);
      for (const Range& plane : planes) {
        const std::uintptr_t band = (plane.to - plane.from) / s->mbHeight;
        for (int k = 0; k < s->fetchCount; ++k) {
          if (!plane.Holds(start[k].at, start[k].end)) continue;
          EXPECT_EQ(start[k].at, plane.from + band) << "stream " << k;
          EXPECT_GE(s->fetches[k].at, std::min(plane.to, plane.from + (y + 2) * band)) << "stream " << k << " row " << y;
        }
      }
    }
    for (int k = 0; k < s->fetchCount; ++k) EXPECT_EQ(s->fetches[k].at, s->fetches[k].end) << "stream " << k;
    // A picture of one row of macroblocks has no row to fetch ahead.
    if (s->mbHeight == 1) {
      EXPECT_EQ(s->fetchCount, byRows ? 0 : 1);
    }
  }
}

}  // namespace
}  // namespace dvr
