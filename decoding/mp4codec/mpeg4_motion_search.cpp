/*
 * Prepares a reference picture for motion search and finds vectors in it. A caller sizes storage
 * with SearchPlanesBytes, points four planes into it with LayOutSearchPlanes, and fills them from
 * the reference luma with BuildSearchPlanes. It then passes those planes and their stride in a
 * MotionSearch to SearchMacroblock and SearchBlock. EvaluateVector scores every candidate as its
 * SAD plus lambda times the bits of its difference from the predictor, and both searches keep the
 * cheapest one.
 */
#include "decoding/mp4codec/mpeg4_motion_search.h"

#include <algorithm>
#include <cstring>

#include "decoding/mp4codec/mpeg4_encoder_kernels.h"

namespace dvr {
namespace {

using u8 = std::uint8_t;

// A padded row holds the left and right borders plus 16 more bytes, which BuildSearchPlanes fills
// with the row's last sample, as it does the right border.
int PaddedStride(int width) { return width + 2 * kSearchBorder + 16; }
// One row more than the borders need, because the interpolation reads each row together with the
// one below it, so the last padded row is only read.
int PaddedRows(int height) { return height + 2 * kSearchBorder + 1; }
std::size_t PlaneBytes(int width, int height) {
  // Rounded up to 64 bytes so each of the four planes starts 64-byte aligned inside aligned
  // storage. For 352x288 the stride is 432, and 432 x 353 = 152496 bytes, which rounds to 152512.
  return (static_cast<std::size_t>(PaddedStride(width)) * PaddedRows(height) + 63) & ~std::size_t{63};
}

bool InRange(int vx, int vy) { return vx >= kMinVector && vx <= kMaxVector && vy >= kMinVector && vy <= kMaxVector; }

// The candidates already evaluated, so that one met twice costs one SAD.
struct Visited {
  // Twelve slots cover SearchMacroblock's zero vector and its at most seven starts. Past twelve,
  // Add still reports a new point but no longer records it, so a later repeat would be evaluated
  // again.
  int xy[12][2];
  int count = 0;
  bool Add(int x, int y) {
    for (int k = 0; k < count; ++k)
      if (xy[k][0] == x && xy[k][1] == y) return false;
    if (count < 12) {
      xy[count][0] = x;
      xy[count][1] = y;
      ++count;
    }
    return true;
  }
};

// Steps of one full sample on the axes from the best point until it stays best (at most `rounds`).
template <int Size>
void Diamond(const MotionSearch& m, MotionCandidate& best, int rounds) {
  static constexpr int kSteps[4][2] = {{-2, 0}, {2, 0}, {0, -2}, {0, 2}};
  int from = -1;  // the step that led here: its way back is known
  for (int round = 0; round < rounds; ++round) {
    const MotionCandidate centre = best;
    int taken = -1;
    for (int k = 0; k < 4; ++k) {
      // k ^ 1 is the opposite step (0 with 1, 2 with 3). Taking it would land on the previous
      // centre, which just lost to this one.
      if ((k ^ 1) == from) continue;
      const int vx = centre.x + kSteps[k][0], vy = centre.y + kSteps[k][1];
      if (!InRange(vx, vy)) continue;
      const MotionCandidate c = EvaluateVector<Size>(m, vx, vy);
      // Each step is compared with the running best, not the centre, so after the four steps best
      // is the cheapest of them and taken names that step.
      if (c.cost < best.cost) {
        best = c;
        taken = k;
      }
    }
    if (taken < 0) return;
    from = taken;
  }
}

// The half-sample neighbours of the best point: the four on the axes, then the one diagonal
// between the better side of each axis (where both sides of an axis lose to the centre, the
// diagonals beside it are not tried: the error surface seldom dips there alone).
template <int Size>
void RefineHalfSample(const MotionSearch& m, MotionCandidate& best) {
  const MotionCandidate centre = best;
  MotionCandidate side[2][2];  // [axis][negative, positive]
  int step[2] = {0, 0};        // the better side of each axis, if it beats the centre
  for (int axis = 0; axis < 2; ++axis) {
    int bestCost = centre.cost;
    for (int k = 0; k < 2; ++k) {
      const int d = k ? 1 : -1;
      const int vx = centre.x + (axis ? 0 : d), vy = centre.y + (axis ? d : 0);
      if (!InRange(vx, vy)) continue;
      side[axis][k] = EvaluateVector<Size>(m, vx, vy);
      if (side[axis][k].cost < bestCost) {
        bestCost = side[axis][k].cost;
        step[axis] = d;
      }
      if (side[axis][k].cost < best.cost) best = side[axis][k];
    }
  }
  // Example: the centre is (4, 6), and the left side (3, 6) and the lower side (4, 7) each beat
  // it, so (3, 7) is tried last.
  if (step[0] && step[1]) {
    const MotionCandidate c = EvaluateVector<Size>(m, centre.x + step[0], centre.y + step[1]);
    if (c.cost < best.cost) best = c;
  }
}

}  // namespace

std::size_t SearchPlanesBytes(int width, int height) { return 4 * PlaneBytes(width, height); }

int LayOutSearchPlanes(std::uint8_t* storage, int width, int height, std::uint8_t* planes[4]) {
  const int stride = PaddedStride(width);
  // Each origin sits kSearchBorder rows and samples into its plane, so a prediction may read up to
  // that far above or to the left of the picture.
  for (int k = 0; k < 4; ++k)
    planes[k] = storage + k * PlaneBytes(width, height) + static_cast<std::size_t>(kSearchBorder) * stride + kSearchBorder;
  return stride;
}

void BuildSearchPlanes(std::uint8_t* const planes[4], int stride, const std::uint8_t* luma, int lumaStride, int width,
                       int height) {
  const int b = kSearchBorder, paddedWidth = width + 2 * b, rows = PaddedRows(height);
  u8* full = planes[0] - b * stride - b;
  for (int r = 0; r < rows; ++r) {
    // The row index is clamped, so the kSearchBorder rows above repeat row 0 and the rows below,
    // including the extra one, repeat the last row.
    const u8* src = luma + static_cast<std::ptrdiff_t>(std::clamp(r - b, 0, height - 1)) * lumaStride;
    u8* row = full + static_cast<std::ptrdiff_t>(r) * stride;
    // The left border repeats the first sample, and the right side (kSearchBorder plus 16 bytes)
    // repeats the last one.
    std::memset(row, src[0], b);
    std::memcpy(row + b, src, width);
    std::memset(row + b + width, src[width - 1], stride - b - width);
  }
  const std::ptrdiff_t origin = static_cast<std::ptrdiff_t>(b) * stride + b;
  // Each half-sample row comes from a full row and the one below it. The three outputs go to
  // planes 1, 2 and 3, the order in which SearchPrediction indexes them (odd x, odd y, both), each
  // at the same offset from its plane's start as the full row.
  for (int r = 0; r + 1 < rows; ++r) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(r) * stride;
    InterpolateRow(planes[1] - origin + at, planes[2] - origin + at, planes[3] - origin + at, full + at, full + at + stride,
                   paddedWidth);
  }
}

template <int Size>
MotionCandidate EvaluateVector(const MotionSearch& m, int vx, int vy) {
  // Example: vector (3, -2) has an odd x and an even y, so it reads planes[1] one row above and
  // one sample to the right of (bx, by), since vy >> 1 is -1 and vx >> 1 is 1.
  const u8* p = SearchPrediction(m.planes, m.stride, m.bx, m.by, vx, vy);
  const int sad = static_cast<int>(Size == 16 ? Sad16(m.cur, m.curStride, p, m.stride) : Sad8(m.cur, m.curStride, p, m.stride));
  const int bits = MotionBits(*m.tables, vx - m.px) + MotionBits(*m.tables, vy - m.py);
  return MotionCandidate{vx, vy, sad, sad + m.lambda * bits};
}
// Instantiated here because the header only declares the template, so only sizes 16 and 8 will
// link.
template MotionCandidate EvaluateVector<16>(const MotionSearch&, int, int);
template MotionCandidate EvaluateVector<8>(const MotionSearch&, int, int);

MotionCandidate SearchMacroblock(const Mpeg4EncoderState* e, const MotionSearch& m, int x, int y) {
  const Mpeg4DecoderState& s = e->base;
  const int w = s.mbWidth, h = s.mbHeight;
  // A zero vector whose SAD is below searchEnough is returned at once, with no starts, steps or
  // half-sample refinement.
  MotionCandidate best = EvaluateVector<16>(m, 0, 0);
  if (best.sad < e->searchEnough) return best;

  int starts[8][2];
  int n = 0;
  // A neighbour's vector may lie outside -32..31, so each start is clamped into that range.
  const auto add = [&](const std::int32_t* v) {
    starts[n][0] = std::clamp(v[0], kMinVector, kMaxVector);
    starts[n][1] = std::clamp(v[1], kMinVector, kMaxVector);
    ++n;
  };
  const std::int32_t predictor[2] = {m.px, m.py};
  add(predictor);
  const Mpeg4MacroblockRecord* now = s.macroblocks + y * w + x;
  const Mpeg4MacroblockRecord* last = e->previousMacroblocks + y * w + x;
  // A neighbour is added only where it exists in the picture: left, above and above right in this
  // VOP; the same place, right and below in the previous macroblocks.
  if (x > 0) add(now[-1].mv[1]);
  if (y > 0) add(now[-w].mv[2]);
  if (y > 0 && x + 1 < w) add(now[-w + 1].mv[2]);
  add(last->mv[0]);
  if (x + 1 < w) add(last[1].mv[0]);
  if (y + 1 < h) add(last[w].mv[0]);

  Visited visited;
  // Marking (0, 0) keeps a start equal to the zero vector from being evaluated twice.
  visited.Add(0, 0);
  for (int k = 0; k < n; ++k) {
    if (!visited.Add(starts[k][0], starts[k][1])) continue;
    const MotionCandidate c = EvaluateVector<16>(m, starts[k][0], starts[k][1]);
    if (c.cost < best.cost) best = c;
  }
  // The full-sample walk runs only while the best SAD is still not below searchEnough; half-sample
  // refinement follows either way.
  if (best.sad >= e->searchEnough) Diamond<16>(m, best, 16);
  RefineHalfSample<16>(m, best);
  return best;
}

MotionCandidate SearchBlock(const MotionSearch& m, MotionCandidate start) {
  MotionCandidate best = EvaluateVector<8>(m, start.x, start.y);
  // Only two rounds of full-sample steps, since the start is already the macroblock's result.
  // Steps of two half samples keep an odd start on half-sample positions.
  Diamond<8>(m, best, 2);
  RefineHalfSample<8>(m, best);
  return best;
}

}  // namespace dvr
