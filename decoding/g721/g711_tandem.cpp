/*
 * Converts between linear samples and 8-bit A-law or mu-law codes, and uses those conversions for
 * the synchronous-coding adjustment. Each tandem function encodes the reconstruction, decodes it
 * back and re-quantises its difference from the estimate. It keeps the code only when that gives
 * the decoded ADPCM code, and otherwise moves it one step in signal value.
 */
#include "decoding/g721/g711_tandem.h"

#include "decoding/g721/g721_arith.h"

namespace dvr::g721 {
namespace {

constexpr std::int16_t kALawSegmentEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr std::int16_t kMuLawSegmentEnds[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
constexpr int kMuLawBias = 0x84;
constexpr int kMuLawClip = 8159;

// Returns the first segment whose end is at least value; 8 means past the last end, which both
// encoders turn into the largest-magnitude code.
int SegmentOf(int value, const std::int16_t* ends) {
  for (int i = 0; i < 8; ++i) {
    if (value <= ends[i]) return i;
  }
  return 8;
}

}  // namespace

int LinearToALaw(int pcm) {
  pcm >>= 3;
  int mask;
  if (pcm >= 0) {
    mask = 0xD5;
  } else {
    mask = 0x55;
    // One's complement, so -1 maps to magnitude 0.
    pcm = -pcm - 1;
  }
  const int seg = SegmentOf(pcm, kALawSegmentEnds);
  if (seg >= 8) return 0x7F ^ mask;
  int aval = seg << 4;
  // For example, pcm 1000 gives 125, which is segment 2 with mantissa (125 >> 2) & 0xF = 15, so
  // aval is 0x2F and the code is 0x2F ^ 0xD5 = 0xFA.
  aval |= seg < 2 ? (pcm >> 1) & 0xF : (pcm >> seg) & 0xF;
  return aval ^ mask;
}

int ALawToLinear(int code) {
  code ^= 0x55;
  int t = (code & 0xF) << 4;
  const int seg = (code & 0x70) >> 4;
  switch (seg) {
    case 0:
      t += 8;
      break;
    case 1:
      t += 0x108;
      break;
    default:
      t += 0x108;
      t <<= seg - 1;
  }
  return (code & 0x80) ? t : -t;
}

int LinearToMuLaw(int pcm) {
  pcm >>= 2;
  int mask;
  if (pcm < 0) {
    pcm = -pcm;
    mask = 0x7F;
  } else {
    mask = 0xFF;
  }
  if (pcm > kMuLawClip) pcm = kMuLawClip;
  pcm += kMuLawBias >> 2;
  const int seg = SegmentOf(pcm, kMuLawSegmentEnds);
  if (seg >= 8) return 0x7F ^ mask;
  const int uval = (seg << 4) | ((pcm >> (seg + 1)) & 0xF);
  return uval ^ mask;
}

int MuLawToLinear(int code) {
  code = ~code & 0xFF;
  int t = ((code & 0xF) << 3) + kMuLawBias;
  t <<= (code & 0x70) >> 4;
  return (code & 0x80) ? kMuLawBias - t : t - kMuLawBias;
}

int TandemAdjustALaw(int sr, int se, int y, int code, int sign, const std::int16_t* levels) {
  if (sr <= -32768) sr = -1;
  const int sp = LinearToALaw((sr >> 1) * 8);
  const int dx = static_cast<std::int16_t>((ALawToLinear(sp) >> 2) - se);
  const int id = QuantizeDifference(dx, y, levels, sign - 1);
  if (id == code) return sp;
  // ADPCM codes in biased order: 8, 9, ... F, 0, 1, ... 7.
  const int im = code ^ sign;
  const int imx = id ^ sign;
  if (imx > im) {  // one step lower
    // Stepping lower from the smallest positive code 0xD5 crosses to the smallest negative code
    // 0x55, while the largest negative code 0x2A stays where it is.
    if (sp & 0x80) return sp == 0xD5 ? 0x55 : ((sp ^ 0x55) - 1) ^ 0x55;
    return sp == 0x2A ? 0x2A : ((sp ^ 0x55) + 1) ^ 0x55;
  }
  // one step higher
  if (sp & 0x80) return sp == 0xAA ? 0xAA : ((sp ^ 0x55) + 1) ^ 0x55;
  return sp == 0x55 ? 0xD5 : ((sp ^ 0x55) - 1) ^ 0x55;
}

int TandemAdjustMuLaw(int sr, int se, int y, int code, int sign, const std::int16_t* levels) {
  if (sr <= -32768) sr = 0;
  const int sp = LinearToMuLaw(sr * 4);
  const int dx = static_cast<std::int16_t>((MuLawToLinear(sp) >> 2) - se);
  const int id = QuantizeDifference(dx, y, levels, sign - 1);
  if (id == code) return sp;
  const int im = code ^ sign;
  const int imx = id ^ sign;
  if (imx > im) {  // one step lower
    // 0xFF and 0x7F both decode to zero, so stepping lower from 0xFF skips to 0x7E.
    if (sp & 0x80) return sp == 0xFF ? 0x7E : sp + 1;
    return sp == 0 ? 0 : sp - 1;
  }
  // one step higher
  if (sp & 0x80) return sp == 0x80 ? 0x80 : sp - 1;
  return sp == 0x7F ? 0xFE : sp + 1;
}

}  // namespace dvr::g721
