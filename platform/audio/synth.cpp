/*
 * Makes and shapes mono sample buffers: the sources fill a new buffer, and filters, envelopes and
 * mixing steps then rewrite it in place. Sweeps take their position from Progress, so a glide
 * spans the buffer it is given. Each filter call starts from cleared state, so a sound must be
 * filtered whole, not in chunks. Random sources draw just from the generator passed in, so
 * changing the number of draws changes the samples that follow. Of the in-place functions, only
 * MixInto and LoopCrossfade change a buffer's length.
 */
#include "platform/audio/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fw::synth {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Position of frame i in [0, 1] across a buffer of n frames.
float Progress(size_t i, size_t n) {
  // The last frame lands on exactly 1, so five frames give 0, 0.25, 0.5, 0.75 and 1. A single
  // frame would divide by zero and gets 0.
  return n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
}

// Keeps the cutoff clear of half the rate, where the sine in SetBiquad falls to 0 and the filter
// no longer settles.
double ClampCutoff(float hz, int rate) {
  return std::clamp(static_cast<double>(hz), 10.0, 0.45 * rate);
}

// Direct form I: its state is the signal itself, so it stays calm while the coefficients move.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  float Step(float in) {
    const double x = in;
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return static_cast<float>(y);
  }
};

enum class BiquadKind : uint8_t { LowPass, BandPass };

// Coefficients from the usual audio-EQ cookbook formulas.
void SetBiquad(Biquad& f, BiquadKind kind, double hz, double q, int rate) {
  const double w0 = kTwoPi * hz / rate;
  const double cw = std::cos(w0);
  const double alpha = std::sin(w0) / (2.0 * std::max(q, 0.05));
  // Step has no a0 term, so the coefficients are divided by it here. The low-pass gets a gain of 1
  // at 0 Hz; the band-pass b terms add up to 0, which blocks a constant offset.
  const double a0 = 1.0 + alpha;
  if (kind == BiquadKind::LowPass) {
    f.b0 = (1.0 - cw) / 2.0 / a0;
    f.b1 = (1.0 - cw) / a0;
    f.b2 = f.b0;
  } else {
    f.b0 = alpha / a0;
    f.b1 = 0.0;
    f.b2 = -alpha / a0;
  }
  f.a1 = -2.0 * cw / a0;
  f.a2 = (1.0 - alpha) / a0;
}

void RunBiquad(Buffer& b, BiquadKind kind, Sweep hz, float q, int rate) {
  Biquad f;
  // A steady cutoff needs its coefficients once. A sweep sets them anew for each sample, and the
  // history in f carries over because SetBiquad touches only the coefficients.
  const bool fixed = hz.from == hz.to;
  if (fixed) SetBiquad(f, kind, ClampCutoff(hz.from, rate), q, rate);
  for (size_t i = 0; i < b.size(); ++i) {
    if (!fixed) SetBiquad(f, kind, ClampCutoff(hz.At(Progress(i, b.size())), rate), q, rate);
    b[i] = f.Step(b[i]);
  }
}

// One-pole low-pass state update; returns the low-passed sample.
struct OnePole {
  double y = 0.0;
  float Step(float x, double hz, int rate) {
    const double a = 1.0 - std::exp(-kTwoPi * hz / rate);
    y += a * (x - y);
    return static_cast<float>(y);
  }
};
}  // namespace

size_t Frames(double seconds, int rate) {
  if (!(seconds > 0.0) || rate <= 0) return 0;
  return static_cast<size_t>(std::llround(seconds * rate));
}

float Sweep::At(float t) const {
  if (from == to) return from;
  // Halfway from 440 to 880 this gives about 622, where a straight line would give 660. With an
  // end at 0 the ratio is useless, hence the linear form below.
  if (from > 0.0f && to > 0.0f) return from * std::pow(to / from, t);
  return from + (to - from) * t;
}

Buffer Noise(NoiseColor color, size_t frames, Random& rng) {
  Buffer out(frames);
  // Pink by Paul Kellet's filter set; brown as leaky integrated white. The scales bring both
  // to a peak just inside [-1, 1] (checked over minutes of samples), so layers mix alike.
  double p0 = 0, p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0, p6 = 0, brown = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double w = rng.Range(-1.0f, 1.0f);
    switch (color) {
      case NoiseColor::White:
        out[i] = static_cast<float>(w);
        break;
      case NoiseColor::Pink: {
        p0 = 0.99886 * p0 + w * 0.0555179;
        p1 = 0.99332 * p1 + w * 0.0750759;
        p2 = 0.96900 * p2 + w * 0.1538520;
        p3 = 0.86650 * p3 + w * 0.3104856;
        p4 = 0.55000 * p4 + w * 0.5329522;
        p5 = -0.7616 * p5 - w * 0.0168980;
        const double pink = p0 + p1 + p2 + p3 + p4 + p5 + p6 + w * 0.5362;
        // Set after the sum, so that p6 brings in the white sample of the frame before.
        p6 = w * 0.115926;
        out[i] = static_cast<float>(pink * 0.11);
        break;
      }
      case NoiseColor::Brown:
        // The division leaks: with w held at 1, brown settles at 1 instead of growing without end.
        brown = (brown + 0.02 * w) / 1.02;
        out[i] = static_cast<float>(brown * 3.0);
        break;
    }
  }
  return out;
}

Buffer Oscillator(Wave wave, Sweep hz, size_t frames, int rate) {
  Buffer out(frames);
  double phase = 0.0;  // in cycles, [0, 1)
  for (size_t i = 0; i < frames; ++i) {
    float v = 0.0f;
    switch (wave) {
      case Wave::Sine:
        v = static_cast<float>(std::sin(kTwoPi * phase));
        break;
      case Wave::Square:
        v = phase < 0.5 ? 1.0f : -1.0f;
        break;
      case Wave::Saw:
        v = static_cast<float>(2.0 * phase - 1.0);
        break;
      case Wave::Triangle:
        // Starts at 0 going up, like the sine.
        v = static_cast<float>(phase < 0.25   ? 4.0 * phase
                               : phase < 0.75 ? 2.0 - 4.0 * phase
                                              : 4.0 * phase - 4.0);
        break;
    }
    out[i] = v;
    // Adding up steps keeps the wave unbroken while the pitch moves: 441 Hz at 44100 advances 0.01
    // cycle a frame.
    phase += static_cast<double>(hz.At(Progress(i, frames))) / rate;
    phase -= std::floor(phase);
  }
  return out;
}

Buffer Crackle(Sweep popsPerSecond, float popSeconds, size_t frames, int rate, Random& rng) {
  Buffer out(frames, 0.0f);
  const float popLength = std::max(popSeconds, 1.0f / static_cast<float>(rate));
  for (size_t i = 0; i < frames; ++i) {
    // One trial per frame: 220 pops per second at 44100 is a chance of about 0.005.
    const float chance = popsPerSecond.At(Progress(i, frames)) / static_cast<float>(rate);
    if (rng.Value() >= chance) continue;
    const float strength = rng.Range(0.2f, 1.0f) * (rng.Value() < 0.5f ? -1.0f : 1.0f);
    const size_t length = std::max<size_t>(
        1, static_cast<size_t>(popLength * rng.Range(0.5f, 1.5f) * static_cast<float>(rate)));
    for (size_t k = 0; k < length && i + k < frames; ++k) {
      // Each pop opens with a click of its own sign, then rattles away.
      const float fall = std::exp(-6.0f * static_cast<float>(k) / static_cast<float>(length));
      const float body = k == 0 ? 1.0f : rng.Range(-1.0f, 1.0f);
      out[i + k] += strength * fall * body;
    }
  }
  return out;
}

void OnePoleLowPass(Buffer& b, Sweep hz, int rate) {
  OnePole f;
  for (size_t i = 0; i < b.size(); ++i)
    b[i] = f.Step(b[i], ClampCutoff(hz.At(Progress(i, b.size())), rate), rate);
}

void OnePoleHighPass(Buffer& b, Sweep hz, int rate) {
  OnePole f;
  for (size_t i = 0; i < b.size(); ++i)
    b[i] -= f.Step(b[i], ClampCutoff(hz.At(Progress(i, b.size())), rate), rate);
}

void BiquadLowPass(Buffer& b, Sweep hz, float q, int rate) {
  RunBiquad(b, BiquadKind::LowPass, hz, q, rate);
}

void BiquadBandPass(Buffer& b, Sweep hz, float q, int rate) {
  RunBiquad(b, BiquadKind::BandPass, hz, q, rate);
}

void ApplyAdsr(Buffer& b, const Adsr& env, int rate) {
  const double attack = std::max(env.attack, 0.0f);
  const double decay = std::max(env.decay, 0.0f);
  const double sustain = std::clamp(env.sustain, 0.0f, 1.0f);
  const double release = std::max(env.release, 0.0f);
  const double length = static_cast<double>(b.size()) / rate;
  const double releaseStart = std::max(length - release, 0.0);
  // Level without the release. A zero attack or decay makes its test false, so neither division is
  // by zero.
  const auto before = [&](double t) {
    if (t < attack) return t / attack;
    if (t < attack + decay) return 1.0 - (1.0 - sustain) * (t - attack) / decay;
    return sustain;
  };
  // The release starts from the level reached by then, so the level does not jump. With length 1,
  // sustain 0.5 already reached and release 0.3, it falls from 0.5 at 0.7 s to 0.25 at 0.85 s. A
  // zero release starts at the buffer's end, which no frame reaches.
  const double releaseFrom = before(releaseStart);
  for (size_t i = 0; i < b.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double level =
        t < releaseStart ? before(t) : releaseFrom * (1.0 - (t - releaseStart) / release);
    b[i] *= static_cast<float>(std::max(level, 0.0));
  }
}

void ApplyExpDecay(Buffer& b, float attack, float decay, int rate) {
  const double a = std::max(attack, 0.0f);
  // ln(1000): a factor of 1000 is -60 dB.
  const double k = 6.907755278982137 / std::max(static_cast<double>(decay), 1e-4);
  for (size_t i = 0; i < b.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // With decay 0.5, the level is about 0.032 (-30 dB) 0.25 s after the attack and 0.001 after
    // 0.5 s.
    const double level = t < a ? t / a : std::exp(-k * (t - a));
    b[i] *= static_cast<float>(level);
  }
}

void Gain(Buffer& b, float gain) {
  for (float& s : b) s *= gain;
}

void Normalize(Buffer& b, float peak) {
  const float p = Peak(b);
  if (p > 0.0f) Gain(b, peak / p);
}

void Fade(Buffer& b, float inSeconds, float outSeconds, int rate) {
  const size_t in = std::min(Frames(inSeconds, rate), b.size());
  const size_t out = std::min(Frames(outSeconds, rate), b.size());
  for (size_t i = 0; i < in; ++i) b[i] *= static_cast<float>(i) / static_cast<float>(in);
  for (size_t i = 0; i < out; ++i)
    b[b.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(out);
}

void Echo(Buffer& b, float delaySeconds, float feedback, int rate) {
  const size_t d = Frames(delaySeconds, rate);
  if (d == 0) return;
  // Going forward reads samples that already hold their echo, which makes the repeats: a 1 with
  // feedback 0.5 comes back as 0.5, then 0.25.
  for (size_t i = d; i < b.size(); ++i) b[i] += feedback * b[i - d];
}

void MixInto(Buffer& dst, const Buffer& src, size_t offset, float gain) {
  if (dst.size() < offset + src.size()) dst.resize(offset + src.size(), 0.0f);
  for (size_t i = 0; i < src.size(); ++i) dst[offset + i] += gain * src[i];
}

Buffer Concat(const Buffer& a, const Buffer& b) {
  Buffer out(a);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

void LoopCrossfade(Buffer& b, float seconds, int rate) {
  // Half the buffer at most, so head and tail never overlap.
  const size_t n = std::min(Frames(seconds, rate), b.size() / 2);
  if (n == 0) return;
  const size_t tail = b.size() - n;
  // Equal-power: the noise we loop is uncorrelated across the seam, so its loudness holds.
  for (size_t i = 0; i < n; ++i) {
    const double u = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
    const double in = std::sin(0.5 * std::numbers::pi * u);
    const double out = std::cos(0.5 * std::numbers::pi * u);
    // The tail leads at first, so b[0] is close to the frame that used to follow the last one
    // kept. With n = 4 the first weights are 0.195 for the head and 0.981 for the tail.
    b[i] = static_cast<float>(b[i] * in + b[tail + i] * out);
  }
  b.resize(tail);
}

float Peak(const Buffer& b) {
  float p = 0.0f;
  for (float s : b) p = std::max(p, std::fabs(s));
  return p;
}

float Rms(const Buffer& b) {
  if (b.empty()) return 0.0f;
  double sum = 0.0;
  // Summed in double, so small squares are not lost against a large total.
  for (float s : b) sum += static_cast<double>(s) * s;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(b.size())));
}

}  // namespace fw::synth
