/*
 * Decodes one 4-bit code at a time from the state in G721State: the zero and pole predictors give
 * an estimate, the speed control mixes the two scale factors into a step size, the log table gives
 * a difference, and estimate plus difference is the reconstructed sample. UpdateAdpcmState then
 * adapts the scale factors, the predictor coefficients and histories, the tone and transition
 * detectors and the speed control. Each call reads the state before rewriting it, so codes must go
 * through in stream order.
 */
#include "decoding/g721/tests/g721_reference.h"

#include <algorithm>
#include <cstdlib>

#include "decoding/g721/g711_tandem.h"
#include "decoding/g721/g721_arith.h"

namespace dvr::g721_reference {
namespace {

constexpr std::int16_t kPower2[15] = {1,     2,     4,     8,      0x10,   0x20,   0x40,  0x80,
                                      0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000};

// Counts the leading entries not above value; with kPower2 that is the bit length, e.g. 5 gives 3
// (1, 2 and 4 are not above 5), and anything from 0x4000 up gives 15.
int QuantTableSearch(int value, const std::int16_t* table, int size) {
  int i = 0;
  while (i < size && value >= table[i]) ++i;
  return i;
}

// Log-domain inverse quantiser output, scale-factor multipliers (x16) and transition weights, by code.
constexpr std::int16_t kDqln[16] = {-2048, 4, 135, 213, 273, 323, 373, 425,
                                    425,   373, 323, 273, 213, 135, 4, -2048};
constexpr std::int16_t kW[16] = {-12, 18, 41, 64, 112, 198, 355, 1122, 1122, 355, 198, 112, 64, 41, 18, -12};
constexpr std::int16_t kF[16] = {0,     0,     0,     0x200, 0x200, 0x200, 0x600, 0xE00,
                                 0xE00, 0x600, 0x200, 0x200, 0x200, 0,     0,     0};

// Product of a predictor coefficient and a value in the 4-bit exponent, 6-bit mantissa form.
int FloatMultiply(int an, int srn) {
  // anexp brings the magnitude to a 6-bit mantissa, e.g. 100 has bit length 7, so anexp 1 and
  // anmant 50; a zero coefficient gets mantissa 32.
  const int anmag = an > 0 ? an : ((-an) & 0x1FFF);
  const int anexp = QuantTableSearch(anmag, kPower2, 15) - 6;
  const int anmant = anmag == 0 ? 32 : anexp >= 0 ? anmag >> anexp : anmag << -anexp;
  // srn keeps its exponent in bits 6 to 9 and its mantissa in the low 6 bits; the 0x30 rounds the
  // mantissa product before its 4 low bits go.
  const int wanexp = anexp + ((srn >> 6) & 0xF) - 13;
  const int wanmant = (anmant * (srn & 077) + 0x30) >> 4;
  const int retval = wanexp >= 0 ? ((wanmant << wanexp) & 0x7FFF) : (wanmant >> -wanexp);
  return ((an ^ srn) < 0) ? -retval : retval;
}

int PredictZeroSection(const G721State& s) {
  int sezi = 0;
  for (int i = 0; i < 6; ++i) sezi += FloatMultiply(s.b[i] >> 2, s.dq[i]);
  return sezi;
}

int PredictPoleSection(const G721State& s) {
  return FloatMultiply(s.a[1] >> 2, s.sr[1]) + FloatMultiply(s.a[0] >> 2, s.sr[0]);
}

int AdaptiveStepSize(const G721State& s) {
  // At ap 256 and above the fast factor is used alone. Otherwise y moves from yl>>6 toward yu by
  // al/64, e.g. yl>>6 = 1000, yu = 1200, ap = 128 gives 1000 + (200*32 >> 6) = 1100.
  if (s.ap >= 256) return s.yu;
  int y = s.yl >> 6;
  const int dif = s.yu - y;
  const int al = s.ap >> 2;
  if (dif > 0) {
    y += (dif * al) >> 6;
  } else if (dif < 0) {
    y += (dif * al + 0x3F) >> 6;
  }
  return y;
}

// Inverse adaptive quantiser: sign-magnitude difference (sign in bit 15) from the log value.
int ReconstructDifference(int sign, int dqln, int y) {
  // Adds the scale factor's log to the code's log; a negative sum is a zero magnitude with the
  // sign kept.
  const int dql = dqln + (y >> 2);
  if (dql < 0) return sign ? -0x8000 : 0;
  const int dex = (dql >> 7) & 15;
  const int dqt = 128 + (dql & 127);
  // dql 300 gives dex 2 and dqt 172, so (172 << 7) >> 12 = 5. A negative result sits 0x8000 below
  // its magnitude.
  const int dq = (dqt << 7) >> (14 - dex);
  return sign ? dq - 0x8000 : dq;
}

// Magnitude in the 4-bit exponent, 6-bit mantissa form.
int ToFloatForm(int mag) {
  const int exp = QuantTableSearch(mag, kPower2, 15);
  // 5 gives exponent 3 and mantissa (5 << 6) >> 3 = 40, so 3*64 + 40 = 232.
  return (exp << 6) + ((mag << 6) >> exp);
}

void UpdateAdpcmState(int codeSize, int y, int wi, int fi, int dq, int sr, int dqsez, G721State& s) {
  const int pk0 = dqsez < 0 ? 1 : 0;
  const int mag = dq & 0x7FFF;

  // Transition detector.
  const int ylint = s.yl >> 15;
  // The threshold is three quarters of 2 to the power of yl's integer part, scaled by its 5-bit
  // fraction; a transition needs the tone detector set as well.
  const int ylfrac = (s.yl >> 10) & 0x1F;
  const int thr1 = (32 + ylfrac) << ylint;
  const int thr2 = ylint > 9 ? 31 << 10 : thr1;
  const int dqthr = (thr2 + (thr2 >> 1)) >> 1;
  const bool tr = s.td != 0 && mag > dqthr;

  // Quantiser scale factor adaptation.
  int yu = y + ((wi - y) >> 5);
  yu = std::clamp(yu, 544, 5120);
  s.yu = static_cast<std::int16_t>(yu);
  s.yl += yu + ((-s.yl) >> 6);

  int a2p = 0;
  if (tr) {
    // A transition clears every coefficient; a2p stays 0, so the tone detector clears too.
    s.a[0] = s.a[1] = 0;
    for (auto& b : s.b) b = 0;
  } else {
    const int pks1 = pk0 ^ s.pk[0];
    a2p = s.a[1] - (s.a[1] >> 7);
    if (dqsez != 0) {
      const int fa1 = pks1 ? s.a[0] : -s.a[0];
      if (fa1 < -8191) {
        a2p -= 0x100;
      } else if (fa1 > 8191) {
        a2p += 0xFF;
      } else {
        a2p += fa1 >> 5;
      }
      // a2 moves 0x80 toward agreement with the sign two samples back, held within ±12288.
      if (pk0 ^ s.pk[1]) {
        if (a2p <= -12160) {
          a2p = -12288;
        } else if (a2p >= 12416) {
          a2p = 12288;
        } else {
          a2p -= 0x80;
        }
      } else if (a2p <= -12416) {
        a2p = -12288;
      } else if (a2p >= 12160) {
        a2p = 12288;
      } else {
        a2p += 0x80;
      }
    }
    s.a[1] = static_cast<std::int16_t>(a2p);

    int a1 = s.a[0] - (s.a[0] >> 8);
    if (dqsez != 0) a1 += pks1 == 0 ? 192 : -192;
    // a1 is bounded by 15360 less the new a2.
    const int a1ul = 15360 - a2p;
    s.a[0] = static_cast<std::int16_t>(std::clamp(a1, -a1ul, a1ul));

    for (int i = 0; i < 6; ++i) {
      int b = s.b[i];
      // Only code size 5 gets the slower leak; DecodeSample always passes 4.
      b -= codeSize == 5 ? b >> 9 : b >> 8;
      if (mag != 0) b += ((dq ^ s.dq[i]) >= 0) ? 128 : -128;
      s.b[i] = static_cast<std::int16_t>(b);
    }
  }

  for (int i = 5; i > 0; --i) s.dq[i] = s.dq[i - 1];
  if (mag == 0) {
    // A zero difference is stored as mantissa 32 with exponent 0; a negative value is its float
    // form less 0x400.
    s.dq[0] = static_cast<std::int16_t>(dq >= 0 ? 0x20 : 0xFC20);
  } else {
    s.dq[0] = static_cast<std::int16_t>(dq >= 0 ? ToFloatForm(mag) : ToFloatForm(mag) - 0x400);
  }

  s.sr[1] = s.sr[0];
  if (sr == 0) {
    s.sr[0] = 0x20;
  } else if (sr > 0) {
    s.sr[0] = static_cast<std::int16_t>(ToFloatForm(sr));
  } else if (sr > -32768) {
    s.sr[0] = static_cast<std::int16_t>(ToFloatForm(-sr) - 0x400);
  } else {
    // The most negative sample is stored like a negative zero.
    s.sr[0] = static_cast<std::int16_t>(0xFC20);
  }

  s.pk[1] = s.pk[0];
  s.pk[0] = static_cast<std::int16_t>(pk0);

  // Tone detector.
  s.td = (!tr && a2p < -11776) ? 1 : 0;

  // Adaptation speed control.
  s.dms = static_cast<std::int16_t>(s.dms + ((fi - s.dms) >> 5));
  s.dml = static_cast<std::int16_t>(s.dml + ((fi * 4 - s.dml) >> 7));
  if (tr) {
    s.ap = 256;
  } else if (y < 1536 || s.td == 1 || std::abs(s.dms * 4 - s.dml) >= (s.dml >> 3)) {
    s.ap = static_cast<std::int16_t>(s.ap + ((0x200 - s.ap) >> 4));
  } else {
    s.ap = static_cast<std::int16_t>(s.ap + ((-s.ap) >> 4));
  }
}

}  // namespace

std::int32_t DecodeSample(std::int32_t code, std::int32_t outputForm, G721State* state) {
  G721State& s = *state;
  // Only the low four bits count.
  code &= 15;
  // The Recommendation computes these in 16-bit registers; the truncations are part of its arithmetic.
  const int sezi = static_cast<std::int16_t>(PredictZeroSection(s));
  const int sez = sezi >> 1;
  const int sei = static_cast<std::int16_t>(sezi + PredictPoleSection(s));
  const int se = sei >> 1;
  const int y = AdaptiveStepSize(s);
  const int dq = ReconstructDifference(code & 8, kDqln[code], y);
  // dq & 0x3FFF strips the 0x8000 offset from a negative difference.
  const int wideSr = dq < 0 ? se - (dq & 0x3FFF) : se + dq;
  const int sr = static_cast<std::int16_t>(wideSr);
  const int dqsez = static_cast<std::int16_t>(sr - se + sez);
  UpdateAdpcmState(4, y, kW[code] * 32, kF[code], dq, sr, dqsez, s);

  switch (outputForm) {
    case kG721OutputLinear:
      // The 14-bit reconstruction scaled to 16 bits. A loud or damaged stream can push it past the
      // 16-bit range: the sample saturates rather than wrapping round to the opposite sign.
      return std::clamp(wideSr * 4, -32768, 32767);
    case kG721OutputMuLaw:
      return g721::TandemAdjustMuLaw(sr, se, y, code, 8, g721::kQuantLevels);
    case kG721OutputALaw:
      return g721::TandemAdjustALaw(sr, se, y, code, 8, g721::kQuantLevels);
    default:
      // An unknown form still adapts the state before returning -1.
      return -1;
  }
}

}  // namespace dvr::g721_reference
