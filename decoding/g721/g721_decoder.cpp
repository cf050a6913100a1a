#include <algorithm>
#include <bit>
#include <cstdlib>

#include "decoding/g721/g721.h"
#include "decoding/g721/g721_arith.h"
#include "decoding/g721/g711_tandem.h"

namespace dvr {
namespace g721 {

const std::int16_t kPower2[15] = {1,     2,     4,     8,      0x10,   0x20,   0x40,  0x80,
                                  0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000};

const std::int16_t kQuantLevels[7] = {-124, 80, 178, 246, 300, 349, 400};

int QuantTableSearch(int value, const std::int16_t* table, int size) {
  int i = 0;
  while (i < size && value >= table[i]) ++i;
  return i;
}

int QuantizeDifference(int d, int y, const std::int16_t* table, int size) {
  const int dqm = std::abs(d);
  const int exp = QuantTableSearch(dqm >> 1, kPower2, 15);
  const int mant = ((dqm << 7) >> exp) & 0x7F;
  const int dl = (exp << 7) + mant;
  const int dln = static_cast<std::int16_t>(dl - (y >> 2));
  const int i = QuantTableSearch(dln, table, size);
  if (d < 0) return (size << 1) + 1 - i;
  if (i == 0) return (size << 1) + 1;
  return i;
}

}  // namespace g721

namespace {

// Log-domain inverse quantiser output, scale-factor multipliers (x16, pre-scaled by 32) and
// transition weights, by code.
constexpr std::int16_t kDqln[16] = {-2048, 4, 135, 213, 273, 323, 373, 425,
                                    425,   373, 323, 273, 213, 135, 4, -2048};
constexpr std::int32_t kWi[16] = {-12 * 32,  18 * 32,  41 * 32,  64 * 32,  112 * 32, 198 * 32, 355 * 32, 1122 * 32,
                                  1122 * 32, 355 * 32, 198 * 32, 112 * 32, 64 * 32,  41 * 32,  18 * 32,  -12 * 32};
constexpr std::int16_t kF[16] = {0,     0,     0,     0x200, 0x200, 0x200, 0x600, 0xE00,
                                 0xE00, 0x600, 0x200, 0x200, 0x200, 0,     0,     0};

// The exponent of the 4-bit exponent, 6-bit mantissa form: how many of the powers of two
// 1 .. 0x4000 are at most `v` (0 <= v < 0x8000), which is v's bit width.
inline int Exponent(int v) { return std::bit_width(static_cast<unsigned>(v)); }

// -1 when v is negative, else 0.
inline int SignMask(int v) { return v >> 31; }

// Product of a predictor coefficient and a value in the floating-point form (sign in the int16's
// sign, exponent in bits 6-9, mantissa in bits 0-5). The shifts are folded so that no case needs
// a branch: wanexp lies in -19 .. 9 and wanmant below 256, so shifting up by 9 first keeps every
// bit either way.
inline int FloatMultiply(int an, int srn) {
  const int anmag = an > 0 ? an : ((-an) & 0x1FFF);
  const int exp = Exponent(anmag);
  const int anmant = anmag == 0 ? 32 : (anmag << 6) >> exp;
  const int wanexp = exp + ((srn >> 6) & 0xF) - 19;
  const int wanmant = (anmant * (srn & 077) + 0x30) >> 4;
  const int retval = ((wanmant << 9) >> (9 - wanexp)) & 0x7FFF;
  const int sign = SignMask(an ^ srn);
  return (retval ^ sign) - sign;
}

// Magnitude (1 .. 0x7FFF) in the floating-point form.
inline int ToFloatForm(int mag) {
  const int exp = Exponent(mag);
  return (exp << 6) + ((mag << 6) >> exp);
}

// What one decoded code leaves for the output forms.
struct Reconstruction {
  int wideSr;  // reconstructed signal before its 16-bit truncation
  int sr;
  int se;
  int y;
};

// Decodes one 4-bit code and adapts `s`. Inlined into the block loop so that the state stays in
// registers across samples.
__attribute__((always_inline)) inline Reconstruction DecodeOne(int code, G721State& s) {
  // The Recommendation computes these in 16-bit registers; the truncations are part of its arithmetic.
  int zero = 0;
  for (int i = 0; i < 6; ++i) zero += FloatMultiply(s.b[i] >> 2, s.dq[i]);
  const int sezi = static_cast<std::int16_t>(zero);
  const int sez = sezi >> 1;
  const int sei =
      static_cast<std::int16_t>(sezi + FloatMultiply(s.a[1] >> 2, s.sr[1]) + FloatMultiply(s.a[0] >> 2, s.sr[0]));
  const int se = sei >> 1;

  // Adaptive step size: the unlocked factor alone in fast mode, else a mix rounded towards the
  // locked one.
  int y = s.yu;
  if (s.ap < 256) {
    const int yl = s.yl >> 6;
    const int dif = s.yu - yl;
    y = yl + ((dif * (s.ap >> 2) + (SignMask(dif) & 0x3F)) >> 6);
  }

  // Inverse adaptive quantiser: sign-magnitude difference, sign in bit 15.
  const int sign = code & 8;
  const int dql = kDqln[code] + (y >> 2);
  int dq = dql < 0 ? 0 : ((128 + (dql & 127)) << 7) >> (14 - ((dql >> 7) & 15));
  if (sign) dq -= 0x8000;

  const int wideSr = dq < 0 ? se - (dq & 0x3FFF) : se + dq;
  const int sr = static_cast<std::int16_t>(wideSr);
  const int dqsez = static_cast<std::int16_t>(sr - se + sez);

  const int pk0 = dqsez < 0 ? 1 : 0;
  const int mag = dq & 0x7FFF;

  // Transition detector.
  const int ylint = s.yl >> 15;
  const int ylfrac = (s.yl >> 10) & 0x1F;
  const int thr1 = (32 + ylfrac) << ylint;
  const int thr2 = ylint > 9 ? 31 << 10 : thr1;
  const int dqthr = (thr2 + (thr2 >> 1)) >> 1;
  const bool tr = s.td != 0 && mag > dqthr;

  // Quantiser scale factor adaptation.
  const int yu = std::clamp(y + ((kWi[code] - y) >> 5), 544, 5120);
  s.yu = static_cast<std::int16_t>(yu);
  s.yl += yu + ((-s.yl) >> 6);

  int a2p = 0;
  if (tr) {
    s.a[0] = s.a[1] = 0;
    for (auto& b : s.b) b = 0;
  } else {
    const int pks1 = pk0 ^ s.pk[0];
    a2p = s.a[1] - (s.a[1] >> 7);
    int a1 = s.a[0] - (s.a[0] >> 8);
    if (dqsez != 0) {
      const int fa1 = pks1 ? s.a[0] : -s.a[0];
      a2p += fa1 < -8191 ? -0x100 : fa1 > 8191 ? 0xFF : fa1 >> 5;
      if (pk0 ^ s.pk[1]) {
        a2p = a2p <= -12160 ? -12288 : a2p >= 12416 ? 12288 : a2p - 0x80;
      } else {
        a2p = a2p <= -12416 ? -12288 : a2p >= 12160 ? 12288 : a2p + 0x80;
      }
      a1 += pks1 == 0 ? 192 : -192;
    }
    s.a[1] = static_cast<std::int16_t>(a2p);
    const int a1ul = 15360 - a2p;
    s.a[0] = static_cast<std::int16_t>(std::clamp(a1, -a1ul, a1ul));

    // Zero predictor: each coefficient leaks and moves by 128 towards agreement of signs.
    const int step = mag != 0 ? 128 : 0;
    for (int i = 0; i < 6; ++i) {
      const int b = s.b[i];
      const int disagree = SignMask(dq ^ s.dq[i]);
      s.b[i] = static_cast<std::int16_t>(b - (b >> 8) + ((step ^ disagree) - disagree));
    }
  }

  for (int i = 5; i > 0; --i) s.dq[i] = s.dq[i - 1];
  if (mag == 0) {
    s.dq[0] = static_cast<std::int16_t>(dq >= 0 ? 0x20 : 0xFC20);
  } else {
    s.dq[0] = static_cast<std::int16_t>(ToFloatForm(mag) - (dq >= 0 ? 0 : 0x400));
  }

  s.sr[1] = s.sr[0];
  if (sr == 0) {
    s.sr[0] = 0x20;
  } else if (sr == -32768) {
    s.sr[0] = static_cast<std::int16_t>(0xFC20);
  } else {
    s.sr[0] = static_cast<std::int16_t>(ToFloatForm(sr > 0 ? sr : -sr) - (sr > 0 ? 0 : 0x400));
  }

  s.pk[1] = s.pk[0];
  s.pk[0] = static_cast<std::int16_t>(pk0);

  // Tone detector.
  s.td = (!tr && a2p < -11776) ? 1 : 0;

  // Adaptation speed control.
  const int fi = kF[code];
  s.dms = static_cast<std::int16_t>(s.dms + ((fi - s.dms) >> 5));
  s.dml = static_cast<std::int16_t>(s.dml + ((fi * 4 - s.dml) >> 7));
  if (tr) {
    s.ap = 256;
  } else if (y < 1536 || s.td == 1 || std::abs(s.dms * 4 - s.dml) >= (s.dml >> 3)) {
    s.ap = static_cast<std::int16_t>(s.ap + ((0x200 - s.ap) >> 4));
  } else {
    s.ap = static_cast<std::int16_t>(s.ap + ((-s.ap) >> 4));
  }
  return {wideSr, sr, se, y};
}

// The 14-bit reconstruction scaled to 16 bits. A loud or damaged stream can push it past the
// 16-bit range: the sample saturates rather than wrapping round to the opposite sign.
inline std::int16_t LinearSample(int wideSr) { return static_cast<std::int16_t>(std::clamp(wideSr * 4, -32768, 32767)); }

}  // namespace

G721State G721ResetState() {
  G721State s;
  s.yl = 34816;
  s.yu = 544;
  for (auto& v : s.dq) v = 32;
  for (auto& v : s.sr) v = 32;
  return s;
}

std::int32_t DecodeG721Sample(std::int32_t code, std::int32_t outputForm, G721State* state) {
  code &= 15;
  const Reconstruction r = DecodeOne(code, *state);
  switch (outputForm) {
    case kG721OutputLinear:
      return LinearSample(r.wideSr);
    case kG721OutputMuLaw:
      return g721::TandemAdjustMuLaw(r.sr, r.se, r.y, code, 8, g721::kQuantLevels);
    case kG721OutputALaw:
      return g721::TandemAdjustALaw(r.sr, r.se, r.y, code, 8, g721::kQuantLevels);
    default:
      return -1;
  }
}

void DecodeG721Block(const std::uint8_t* codes, std::size_t count, std::int16_t* out, G721State* state) {
  // A local copy the compiler can keep in registers; written back once.
  G721State s = *state;
  for (std::size_t i = 0; i < count; ++i) {
    out[2 * i] = LinearSample(DecodeOne(codes[i] & 15, s).wideSr);
    out[2 * i + 1] = LinearSample(DecodeOne(codes[i] >> 4, s).wideSr);
  }
  *state = s;
}

}  // namespace dvr
