#include "decoding/g721/g721.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "decoding/g721/g711_tandem.h"
#include "decoding/g721/tests/g721_reference.h"

namespace dvr {
namespace {

std::vector<int> DecodeAll(const std::vector<int>& codes, G721State& state, int form = kG721OutputLinear) {
  std::vector<int> out;
  out.reserve(codes.size());
  for (int c : codes) out.push_back(DecodeG721Sample(c, form, &state));
  return out;
}

std::vector<int> RandomCodes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<int> codes(n);
  for (int& c : codes) c = static_cast<int>(rng() & 15);
  return codes;
}

// Codes that make the decoder follow `signal`: for each sample, the code whose decoded sample comes
// closest, tried on a copy of the reference model's state. Realistic streams, tones above all,
// drive the predictors into the states (tone, transition) random codes rarely reach.
std::vector<int> EncodeByTrial(const std::vector<int>& signal) {
  G721State state{};
  std::vector<int> codes;
  codes.reserve(signal.size());
  for (int target : signal) {
    int best = 0;
    long bestError = -1;
    for (int c = 0; c < 16; ++c) {
      G721State trial = state;
      const long error = std::labs(g721_reference::DecodeSample(c, kG721OutputLinear, &trial) - target);
      if (bestError < 0 || error < bestError) {
        bestError = error;
        best = c;
      }
    }
    g721_reference::DecodeSample(best, kG721OutputLinear, &state);
    codes.push_back(best);
  }
  return codes;
}

std::vector<int> Tone(int samples, double hz, double amplitude) {
  std::vector<int> s(samples);
  for (int t = 0; t < samples; ++t) s[t] = static_cast<int>(amplitude * std::sin(2 * M_PI * hz * t / 8000));
  return s;
}

struct CodeStream {
  std::string name;
  std::vector<int> codes;
};

std::vector<CodeStream> Streams() {
  std::vector<CodeStream> streams;
  streams.push_back({"random codes", RandomCodes(40000, 31)});
  {
    std::mt19937 rng(4);
    const int small[] = {0, 1, 2, 13, 14, 15};
    std::vector<int> codes(20000);
    for (int& c : codes) c = small[rng() % 6];
    streams.push_back({"small codes", codes});
  }
  {
    // Runs of the extreme codes and of silence: saturation and the largest scale factors.
    std::mt19937 rng(8);
    std::vector<int> codes;
    while (codes.size() < 20000) codes.insert(codes.end(), 1 + rng() % 40, static_cast<int>(rng() % 3 == 0 ? 0 : 7 + rng() % 2));
    streams.push_back({"loud runs", codes});
  }
  {
    // Steady tones (the tone detector locks), sudden loud steps out of them (transitions), silence.
    std::vector<int> signal;
    for (const auto& [hz, amplitude] : {std::pair{1000.0, 6000.0}, std::pair{400.0, 300.0}, std::pair{2600.0, 20000.0},
                                        std::pair{150.0, 12000.0}}) {
      const auto tone = Tone(4000, hz, amplitude);
      signal.insert(signal.end(), tone.begin(), tone.end());
      for (int t = 0; t < 300; ++t) signal.push_back(t % 40 < 20 ? 30000 : -30000);
      signal.insert(signal.end(), 500, 0);
    }
    streams.push_back({"tones and steps", EncodeByTrial(signal)});
  }
  {
    std::mt19937 rng(12);
    std::normal_distribution<double> noise(0, 1);
    std::vector<int> signal(30000);
    for (std::size_t t = 0; t < signal.size(); ++t) {
      const double level = 50 * std::pow(600.0, 0.5 + 0.5 * std::sin(t / 2000.0));
      signal[t] = std::clamp(static_cast<int>(level * noise(rng)), -32768, 32767);
    }
    streams.push_back({"noise swells", EncodeByTrial(signal)});
  }
  return streams;
}

// The decoder against the plain model of the same arithmetic: every sample in every output form
// and the whole state after every code, from both starting states, on streams that reach the tone
// and transition detectors, the saturation and the speed-control modes.
TEST(G721, SameSamplesAndStateAsThePlainArithmetic) {
  int toneDetections = 0;
  int transitions = 0;
  int lockedSpeed = 0;
  for (const CodeStream& stream : Streams()) {
    SCOPED_TRACE(stream.name);
    for (const G721State& start : {G721State{}, G721ResetState()}) {
      for (const int form : {kG721OutputLinear, kG721OutputMuLaw, kG721OutputALaw}) {
        G721State fast = start;
        G721State plain = start;
        for (std::size_t i = 0; i < stream.codes.size(); ++i) {
          const bool toneBefore = plain.td != 0;
          ASSERT_EQ(DecodeG721Sample(stream.codes[i], form, &fast),
                    g721_reference::DecodeSample(stream.codes[i], form, &plain))
              << "form " << form << ", code " << i;
          ASSERT_TRUE(fast == plain) << "form " << form << ", state after code " << i;
          toneDetections += !toneBefore && plain.td != 0;
          transitions += toneBefore && plain.ap == 256 && plain.a[0] == 0 && plain.a[1] == 0;
          lockedSpeed += plain.ap < 256;
        }
      }
    }
  }
  // The streams reach the detectors and both speed modes, so the comparison covers those paths.
  EXPECT_GT(toneDetections, 0);
  EXPECT_GT(transitions, 0);
  EXPECT_GT(lockedSpeed, 0);
}

TEST(G721, BlockDecodingMatchesCodeByCode) {
  for (const CodeStream& stream : Streams()) {
    SCOPED_TRACE(stream.name);
    std::vector<std::uint8_t> bytes(stream.codes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(stream.codes[2 * i] | (stream.codes[2 * i + 1] << 4));
    G721State block = G721ResetState();
    G721State single = G721ResetState();
    std::vector<std::int16_t> out(2 * bytes.size());
    // Uneven pieces: the state carries from one call to the next.
    for (std::size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece * 3 % 1021 + 1) {
      const std::size_t n = std::min(piece, bytes.size() - at);
      DecodeG721Block(bytes.data() + at, n, out.data() + 2 * at, &block);
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i], g721_reference::DecodeSample(stream.codes[i], kG721OutputLinear, &single)) << "sample " << i;
    }
    EXPECT_TRUE(block == single);
  }
}

TEST(G721, SilenceFromTheAllZeroStateIsSilence) {
  G721State state{};
  // One DvrAudioBlock of code 0: 512 bytes, 1,024 samples.
  const std::vector<int> codes(1024, 0);
  for (int s : DecodeAll(codes, state)) ASSERT_EQ(s, 0);
}

TEST(G721, OnlyTheLowNibbleCounts) {
  const auto codes = RandomCodes(2000, 7);
  G721State plain{};
  G721State noisy{};
  std::mt19937 rng(3);
  for (int c : codes) {
    const int high = static_cast<int>(rng() & 0xFFF0);
    ASSERT_EQ(DecodeG721Sample(c, kG721OutputLinear, &plain), DecodeG721Sample(c | high, kG721OutputLinear, &noisy));
  }
  G721State a{};
  G721State b{};
  EXPECT_EQ(DecodeG721Sample(0x35, kG721OutputLinear, &a), DecodeG721Sample(5, kG721OutputLinear, &b));
}

TEST(G721, StatesStartedAlikeStayAlikeAndAreNeverReset) {
  const auto first = RandomCodes(4096, 11);
  const auto second = RandomCodes(4096, 12);
  G721State a{};
  G721State b{};
  EXPECT_EQ(DecodeAll(first, a), DecodeAll(first, b));
  // Feeding another stream's codes goes on from the adapted state, not from a fresh one.
  G721State fresh{};
  const auto continued = DecodeAll(second, a);
  EXPECT_EQ(continued, DecodeAll(second, b));
  EXPECT_NE(continued, DecodeAll(second, fresh));
}

TEST(G721, LoudInputSaturatesInsteadOfWrapping) {
  // A run of the largest positive (7) or negative (8) code drives the reconstruction past what 16 bits
  // hold once scaled: the samples climb to the limit and stay there, never flipping sign.
  for (const auto& [code, limit] : {std::pair{7, 32767}, std::pair{8, -32768}}) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    G721State state{};
    int previous = 0;
    int atLimit = 0;
    for (int i = 0; i < 16; ++i) {
      const int s = DecodeG721Sample(code, kG721OutputLinear, &state);
      if (limit > 0) {
        ASSERT_GE(s, previous) << "sample " << i;
      } else {
        ASSERT_LE(s, previous) << "sample " << i;
      }
      atLimit += s == limit;
      previous = s;
    }
    EXPECT_GE(atLimit, 3);
  }
}

TEST(G721, UnknownOutputFormAdaptsAndReturnsMinusOne) {
  const auto codes = RandomCodes(500, 5);
  G721State linear{};
  G721State other{};
  for (int c : codes) {
    DecodeG721Sample(c, kG721OutputLinear, &linear);
    ASSERT_EQ(DecodeG721Sample(c, 9, &other), -1);
  }
  EXPECT_EQ(DecodeG721Sample(3, kG721OutputLinear, &linear), DecodeG721Sample(3, kG721OutputLinear, &other));
}

TEST(G721, G711FormsFollowTheLinearSignal) {
  const auto codes = RandomCodes(3000, 21);
  G721State linear{};
  G721State alaw{};
  G721State mulaw{};
  for (int c : codes) {
    const int s = DecodeG721Sample(c, kG721OutputLinear, &linear);
    const int a = DecodeG721Sample(c, kG721OutputALaw, &alaw);
    const int u = DecodeG721Sample(c, kG721OutputMuLaw, &mulaw);
    ASSERT_GE(a, 0);
    ASSERT_LE(a, 255);
    ASSERT_GE(u, 0);
    ASSERT_LE(u, 255);
    // A G.711 step is at most 1/16 of its segment plus one adjustment step.
    const int tolerance = std::abs(s) / 8 + 64;
    ASSERT_NEAR(g721::ALawToLinear(a), s, tolerance);
    ASSERT_NEAR(g721::MuLawToLinear(u), s, tolerance);
  }
}

TEST(G721, G711CodecsRoundTrip) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(g721::LinearToALaw(g721::ALawToLinear(code)), code);
    EXPECT_EQ(g721::LinearToMuLaw(g721::MuLawToLinear(code)), code == 0x7F ? 0xFF : code);
  }
}

}  // namespace
}  // namespace dvr
