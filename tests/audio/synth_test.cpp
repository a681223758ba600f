/*
 * Checks the synthesiser's building blocks one at a time on short buffers. Sources such as Noise,
 * Oscillator and Crackle return a new buffer, while filters, envelopes and most mixing steps
 * change the one they are given. Results are judged by simple measures: zero crossings for pitch,
 * RMS and peak for level, and the energy of sample differences for brightness. Repeatability is
 * checked with separate Random objects of equal seed, one for each run. Frames turns seconds into
 * sample counts at kRate.
 */
#include "platform/audio/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace fw::synth {
namespace {

constexpr int kRate = 44100;

// Sign changes in [from, to) seconds: twice the frequency of a clean tone.
double ToneHz(const Buffer& b, double from, double to, int rate = kRate) {
  const auto a = static_cast<size_t>(from * rate);
  const auto e = std::min(static_cast<size_t>(to * rate), b.size());
  int crossings = 0;
  // Zero counts as positive, so a wave passing exactly through a zero sample is counted once, not
  // twice.
  for (size_t i = a + 1; i < e; ++i)
    if ((b[i - 1] < 0.0f) != (b[i] < 0.0f)) ++crossings;
  // The divisor is the time asked for, not the clamped one, so the window must lie inside the
  // buffer. One crossing more or less in a 0.1 s window moves the result by 5 Hz, hence the wide
  // tolerances in the sweep test.
  return crossings / (2.0 * (to - from));
}

// Energy of the first difference over the signal's energy: 2 for white noise, near 0 for
// signals without highs. A naive high-pass that needs no FFT.
double Roughness(const Buffer& b, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, b.size());
  double diff = 0.0, energy = 0.0;
  for (size_t i = from + 1; i < to; ++i) {
    // Neighbouring white noise samples are independent, so their squared difference averages twice
    // the signal's power. For a slow sine the ratio is tiny: about 0.004 at 441 Hz.
    diff += std::pow(b[i] - b[i - 1], 2.0);
    energy += static_cast<double>(b[i]) * b[i];
  }
  // Silence, or a window of fewer than two samples, has no energy to divide by and counts as
  // perfectly smooth.
  return energy > 0.0 ? diff / energy : 0.0;
}

// A constant input of 1 makes the output of an envelope or fade the gain curve itself.
Buffer Ones(double seconds) { return Buffer(Frames(seconds, kRate), 1.0f); }

TEST(SynthNoiseTest, SameSeedSameSamplesAndColoursDifferInBrightness) {
  const NoiseColor colors[] = {NoiseColor::White, NoiseColor::Pink, NoiseColor::Brown};
  // Starts above the 2 expected of white noise so that the first colour passes; after the loop it
  // holds the roughness of brown.
  double previous = 3.0;
  for (NoiseColor c : colors) {
    SCOPED_TRACE(static_cast<int>(c));
    Random a(7), b(7), other(8);
    const Buffer first = Noise(c, 20000, a);
    EXPECT_EQ(first, Noise(c, 20000, b));
    EXPECT_NE(first, Noise(c, 20000, other));
    EXPECT_LE(Peak(first), 1.0f);
    EXPECT_GT(Rms(first), 0.05f);
    // White, pink, brown: each darker than the last.
    const double rough = Roughness(first);
    EXPECT_LT(rough, previous);
    previous = rough;
  }
  Random rng(7);
  EXPECT_NEAR(Roughness(Noise(NoiseColor::White, 20000, rng)), 2.0, 0.1);
  EXPECT_LT(previous, 0.1);
}

TEST(SynthOscillatorTest, WavesHaveTheirFrequencyAndLevel) {
  struct Case {
    Wave wave;
    float rms;
  };
  // RMS of full-scale waves: 1 / sqrt(2) for the sine, 1 for the square, and 1 / sqrt(3) for saw
  // and triangle, whose values spread evenly between -1 and 1.
  const Case cases[] = {
      {Wave::Sine, 0.7071f}, {Wave::Square, 1.0f}, {Wave::Saw, 0.5774f}, {Wave::Triangle, 0.5774f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.wave));
    // 441 Hz is exactly 100 samples a cycle, so one second holds whole cycles and the RMS has no
    // leftover part.
    const Buffer b = Oscillator(c.wave, {441.0f, 441.0f}, Frames(1.0, kRate), kRate);
    EXPECT_NEAR(ToneHz(b, 0.0, 1.0), 441.0, 2.0);
    EXPECT_NEAR(Rms(b), c.rms, 0.01f);
    EXPECT_LE(Peak(b), 1.0f);
  }
  const Buffer sine = Oscillator(Wave::Sine, {100.0f, 100.0f}, 10, kRate);
  EXPECT_EQ(sine[0], 0.0f);
  EXPECT_GT(sine[1], 0.0f);
}

TEST(SynthOscillatorTest, SweepIsExponential) {
  const Buffer b = Oscillator(Wave::Sine, {200.0f, 800.0f}, Frames(2.0, kRate), kRate);
  // The pitch is compared at the window's middle: 0.05 s is 0.025 of the 2 s sweep, giving 200 *
  // 4^0.025, about 207 Hz. The last window is centred on 0.975, about 773 Hz.
  EXPECT_NEAR(ToneHz(b, 0.0, 0.1), 200.0 * std::pow(4.0, 0.025), 12.0);
  // Halfway through an exponential sweep is the geometric mean (400), not 500.
  EXPECT_NEAR(ToneHz(b, 0.95, 1.05), 400.0, 12.0);
  EXPECT_NEAR(ToneHz(b, 1.9, 2.0), 200.0 * std::pow(4.0, 0.975), 25.0);
  // A constant ratio cannot start from or reach zero. The extra parentheses keep the macro from
  // splitting its arguments at the comma inside the braces.
  EXPECT_FLOAT_EQ((Sweep{0.0f, 10.0f}.At(0.5f)), 5.0f) << "linear when an end is zero";
}

// Steady-state gain of a filter for a tone, measured after it settles.
float ToneGain(void (*filter)(Buffer&, float hz), float toneHz) {
  Buffer b = Oscillator(Wave::Sine, {toneHz, toneHz}, Frames(0.5, kRate), kRate);
  filter(b, 1000.0f);
  // Dropping the first 0.25 s removes the filter's start-up; dividing by a unit sine's RMS then
  // turns the level into a gain.
  const Buffer tail(b.begin() + static_cast<long>(b.size() / 2), b.end());
  return Rms(tail) / 0.70710678f;
}

TEST(SynthFilterTest, EachFilterPassesAndStopsTheRightBand) {
  struct Case {
    const char* name;
    void (*filter)(Buffer&, float hz);
    float at100Min, at100Max, at1kMin, at1kMax, at10kMin, at10kMax;
  };
  // Tones lie a decade below, at and above the cutoff. A one-pole filter gives about 0.1 a decade
  // into its stop band and 0.707 at the cutoff; the second-order low-pass gives about 0.01, and
  // the band-pass with Q 2 about 0.05 on either side.
  const Case cases[] = {
      {"lowpass",
       [](Buffer& b, float hz) {
         OnePoleLowPass(b, {hz, hz}, kRate);
       },
       0.98f, 1.01f, 0.6f, 0.8f, 0.05f, 0.15f},
      {"highpass",
       [](Buffer& b, float hz) {
         OnePoleHighPass(b, {hz, hz}, kRate);
       },
       0.05f, 0.15f, 0.6f, 0.8f, 0.9f, 1.01f},
      {"lowpass2",
       [](Buffer& b, float hz) {
         BiquadLowPass(b, {hz, hz}, 0.707f, kRate);
       },
       0.98f, 1.01f, 0.65f, 0.76f, 0.0f, 0.02f},
      {"bandpass",
       [](Buffer& b, float hz) {
         BiquadBandPass(b, {hz, hz}, 2.0f, kRate);
       },
       0.0f, 0.07f, 0.97f, 1.01f, 0.0f, 0.07f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float at100 = ToneGain(c.filter, 100.0f);
    const float at1k = ToneGain(c.filter, 1000.0f);
    const float at10k = ToneGain(c.filter, 10000.0f);
    EXPECT_GE(at100, c.at100Min);
    EXPECT_LE(at100, c.at100Max);
    EXPECT_GE(at1k, c.at1kMin);
    EXPECT_LE(at1k, c.at1kMax);
    EXPECT_GE(at10k, c.at10kMin);
    EXPECT_LE(at10k, c.at10kMax);
  }
}

TEST(SynthFilterTest, SweepingLowPassDarkensOverTime) {
  Random rng(3);
  Buffer b = Noise(NoiseColor::White, Frames(2.0, kRate), rng);
  BiquadLowPass(b, {12000.0f, 200.0f}, 0.707f, kRate);
  const size_t q = b.size() / 4;
  EXPECT_GT(Roughness(b, 0, q), 20.0 * Roughness(b, 3 * q, b.size()));
}

TEST(SynthEnvelopeTest, AdsrFollowsItsSegments) {
  Buffer b = Ones(1.0);
  // Attack 0.1 s, decay 0.2 s, sustain level 0.5, release 0.2 s. The release is counted back from
  // the end and starts at 0.8 s, so 0.2 s is halfway through the decay (0.75) and 0.9 s halfway
  // through the release (0.25).
  ApplyAdsr(b, {0.1f, 0.2f, 0.5f, 0.2f}, kRate);
  const auto at = [&](double t) { return b[std::min(Frames(t, kRate), b.size() - 1)]; };
  EXPECT_EQ(b[0], 0.0f);
  EXPECT_NEAR(at(0.05), 0.5f, 1e-3f);
  EXPECT_NEAR(at(0.1), 1.0f, 1e-3f);
  EXPECT_NEAR(at(0.2), 0.75f, 1e-3f);
  EXPECT_NEAR(at(0.5), 0.5f, 1e-3f);
  EXPECT_NEAR(at(0.9), 0.25f, 1e-3f);
  EXPECT_NEAR(b.back(), 0.0f, 1e-3f);
  EXPECT_LE(Peak(b), 1.0f);
}

TEST(SynthEnvelopeTest, ReleaseStartingDuringAttackFallsFromWhereItIs) {
  Buffer b = Ones(0.1);
  // The release takes the last 0.06 s of 0.1 s and cuts the 0.08 s attack short. Starting it from
  // the sustain level of 1 instead of the 0.5 reached would break the peak bound.
  ApplyAdsr(b, {0.08f, 0.0f, 1.0f, 0.06f}, kRate);
  EXPECT_LT(Peak(b), 0.55f);  // released at 0.04 s, halfway up
  EXPECT_NEAR(b.back(), 0.0f, 1e-2f);
}

TEST(SynthEnvelopeTest, ExpDecayPeaksAfterAttackAndReachesMinus60dB) {
  Buffer b = Ones(1.0);
  // The 0.5 s decay runs from the end of the attack to -60 dB at 0.51 s, and the curve keeps
  // falling after that.
  ApplyExpDecay(b, 0.01f, 0.5f, kRate);
  size_t peakAt = 0;
  for (size_t i = 0; i < b.size(); ++i)
    if (b[i] > b[peakAt]) peakAt = i;
  EXPECT_NEAR(static_cast<double>(peakAt) / kRate, 0.01, 1e-3);
  EXPECT_NEAR(b[Frames(0.26, kRate)], std::pow(10.0f, -1.5f), 1e-3f);  // halfway: -30 dB
  EXPECT_NEAR(b[Frames(0.51, kRate)], 0.001f, 1e-4f);
  EXPECT_LT(b.back(), 0.001f);
}

TEST(SynthMixTest, GainNormalizeAndFade) {
  Buffer b = {0.1f, -0.4f, 0.2f, 0.0f};
  // The peak is the largest magnitude, here the negative 0.4, so everything is scaled by 2.
  Normalize(b, 0.8f);
  EXPECT_FLOAT_EQ(b[1], -0.8f);
  EXPECT_FLOAT_EQ(b[0], 0.2f);
  Gain(b, 0.5f);
  EXPECT_FLOAT_EQ(b[1], -0.4f);
  Buffer silent(10, 0.0f);
  // Silence has no peak to scale by and must stay zero rather than turn into NaN.
  Normalize(silent);
  EXPECT_EQ(silent, Buffer(10, 0.0f));

  Buffer f = Ones(1.0);
  Fade(f, 0.1f, 0.2f, kRate);
  EXPECT_EQ(f.front(), 0.0f);
  EXPECT_NEAR(f[Frames(0.05, kRate)], 0.5f, 1e-3f);
  EXPECT_EQ(f[Frames(0.5, kRate)], 1.0f);
  // Counted back from the last sample, since the fade-out has to reach zero exactly there.
  EXPECT_NEAR(f[f.size() - 1 - Frames(0.1, kRate)], 0.5f, 1e-3f);
  EXPECT_EQ(f.back(), 0.0f);
}

TEST(SynthMixTest, MixIntoPlacesAtOffsetAndGrows) {
  Buffer dst = {1.0f, 1.0f};
  // From index 1 on, half of each source sample is added: 1 + 0.5, then 1.0 and 1.5 in the two new
  // places.
  MixInto(dst, {1.0f, 2.0f, 3.0f}, 1, 0.5f);
  EXPECT_EQ(dst, (Buffer{1.0f, 1.5f, 1.0f, 1.5f}));
  EXPECT_EQ(Concat({1.0f}, {2.0f, 3.0f}), (Buffer{1.0f, 2.0f, 3.0f}));
}

TEST(SynthMixTest, EchoRepeatsWithFeedbackInsideTheBuffer) {
  Buffer b(10, 0.0f);
  b[0] = 1.0f;
  // A delay of exactly three samples. The single impulse shows each repeat at half the one before,
  // at 3, 6 and 9; the next would fall at 12, past the end, and the buffer does not grow.
  Echo(b, 3.0f / kRate, 0.5f, kRate);
  EXPECT_EQ(b, (Buffer{1, 0, 0, 0.5f, 0, 0, 0.25f, 0, 0, 0.125f}));
}

TEST(SynthMixTest, LoopCrossfadeRemovesTheClickAtTheSeam) {
  // 330.5 Hz ends 0.5 s a quarter period short of a whole one, so the raw loop jumps.
  Buffer b = Oscillator(Wave::Sine, {330.5f, 330.5f}, Frames(0.55, kRate), kRate);
  const float step = 2.0f * static_cast<float>(std::numbers::pi) * 330.5f / kRate;  // max slope
  Buffer raw(b.begin(), b.begin() + static_cast<long>(Frames(0.5, kRate)));
  // Makes sure the untreated loop really jumps; otherwise the check after the crossfade would
  // prove nothing.
  ASSERT_GT(std::fabs(raw.front() - raw.back()), 5.0f * step);

  // Uses up 0.05 s of the 0.55 s rendered, which is why the tone above is longer than the loop.
  LoopCrossfade(b, 0.05f, kRate);
  ASSERT_EQ(b.size(), Frames(0.5, kRate));
  EXPECT_LT(std::fabs(b.front() - b.back()), 1.1f * step);
}

TEST(SynthCrackleTest, PopsFollowTheirDensity) {
  Random a(5), b(5);
  const Buffer pops = Crackle({400.0f, 10.0f}, 0.002f, Frames(2.0, kRate), kRate, a);
  EXPECT_EQ(pops, Crackle({400.0f, 10.0f}, 0.002f, Frames(2.0, kRate), kRate, b));
  const size_t half = pops.size() / 2;
  const Buffer early(pops.begin(), pops.begin() + static_cast<long>(half));
  const Buffer late(pops.begin() + static_cast<long>(half), pops.end());
  EXPECT_GT(Rms(early), 2.0f * Rms(late));
  // Pops are tiny: most samples between them are silent.
  size_t silent = 0;
  // Counts exact zeros, so the gaps between pops must be left untouched, not merely quiet.
  for (float s : late) silent += s == 0.0f;
  EXPECT_GT(silent, late.size() / 2);

  Random c(5);
  EXPECT_EQ(Peak(Crackle({0.0f, 0.0f}, 0.002f, 1000, kRate, c)), 0.0f);
}

}  // namespace
}  // namespace fw::synth
