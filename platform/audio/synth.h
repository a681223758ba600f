#pragma once
// Synthesis: the building blocks that make the game's procedural clips offline, and the recipe
// that lets a scene file describe a clip as JSON. Everything is deterministic: the same recipe
// and seed give the same samples, bit for bit, on every machine.
//
//   fw::ClipResult r = fw::ClipFromRecipe("boom", sceneJson["assets"]["clips"]["boom"]);
//   if (!r.clip) log.Write("audio: " + r.error);
//
// Or by hand, on mono buffers (fw::synth::Buffer):
//   fw::Random rng(7);
//   auto n = fw::synth::Noise(fw::synth::NoiseColor::White, fw::synth::Frames(1.2, 44100), rng);
//   fw::synth::BiquadLowPass(n, {8000, 400}, 0.707f, 44100);
//   fw::synth::ApplyExpDecay(n, 0.002f, 0.8f, 44100);
//
// Index
//   1. Building blocks (namespace fw::synth): sources, filters, envelopes, mixing
//   2. Recipes: the JSON format, and example recipes for the game's sounds
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/random.h"

namespace fw {
namespace synth {

// ---------------------------------------------------------------------------------------------
// 1. Building blocks
//
// Buffers are mono, at the rate passed in. Functions that take a Buffer& work in place.
// Sweeps run over the whole buffer they are applied to.

using Buffer = std::vector<float>;

// Whole frames in `seconds` (never negative).
size_t Frames(double seconds, int rate);

// A value moving from `from` to `to` over a buffer: exponentially when both are positive (equal
// steps in pitch per second, as the ear hears a sweep), linearly otherwise.
struct Sweep {
  float from = 0.0f;
  float to = 0.0f;

  // t in [0, 1].
  float At(float t) const;
};

// Sources --------------------------------------------------------------------------------------

enum class NoiseColor : uint8_t {
  White,  // flat spectrum, uniform in [-1, 1]
  Pink,   // -3 dB per octave: rain, hiss with body
  Brown,  // -6 dB per octave: rumble
};
// Pink and brown peak just inside [-1, 1] too, at about a third of white's RMS.
Buffer Noise(NoiseColor color, size_t frames, Random& rng);

enum class Wave : uint8_t { Sine, Square, Saw, Triangle };
// Starts at phase 0 (a sine starts at 0 going up). The frequency sweeps over the buffer.
Buffer Oscillator(Wave wave, Sweep hz, size_t frames, int rate);

// Many tiny pops at random times: each a burst of white noise about `popSeconds` long (±50%)
// dying away fast, with random strength and sign. `popsPerSecond` is the average density.
Buffer Crackle(Sweep popsPerSecond, float popSeconds, size_t frames, int rate, Random& rng);

// Filters (cut-offs in hertz, kept inside (10 Hz, 0.45 × rate)) ------------------------------

void OnePoleLowPass(Buffer& b, Sweep hz, int rate);  // -6 dB per octave, soft
void OnePoleHighPass(Buffer& b, Sweep hz, int rate);
void BiquadLowPass(Buffer& b, Sweep hz, float q, int rate);   // -12 dB per octave; q 0.707 flat
void BiquadBandPass(Buffer& b, Sweep hz, float q, int rate);  // 0 dB at the centre; high q narrow

// Envelopes ------------------------------------------------------------------------------------

// Linear segments: up to 1 over `attack`, down to `sustain` over `decay`, held, then down to 0
// over the last `release` seconds of the buffer. Times in seconds, sustain a level in [0, 1].
struct Adsr {
  float attack = 0.005f;
  float decay = 0.1f;
  float sustain = 0.0f;
  float release = 0.0f;
};
void ApplyAdsr(Buffer& b, const Adsr& env, int rate);

// Linear rise over `attack`, then an exponential fall that reaches -60 dB `decay` seconds later:
// the natural fade of a bang.
void ApplyExpDecay(Buffer& b, float attack, float decay, int rate);

// Mixing and shaping ---------------------------------------------------------------------------

void Gain(Buffer& b, float gain);
// Scales so the largest magnitude is `peak`; a silent buffer stays silent.
void Normalize(Buffer& b, float peak = 1.0f);
// Linear fade in over the first `inSeconds` and out over the last `outSeconds`.
void Fade(Buffer& b, float inSeconds, float outSeconds, int rate);
// Feedback echo inside the buffer's length: y[n] = x[n] + feedback × y[n − delay].
void Echo(Buffer& b, float delaySeconds, float feedback, int rate);
// Adds src × gain into dst starting at `offset` frames, growing dst when src runs past its end.
void MixInto(Buffer& dst, const Buffer& src, size_t offset, float gain = 1.0f);
Buffer Concat(const Buffer& a, const Buffer& b);
// Makes a buffer loop without a click: its last `seconds` are cross-faded into its start and
// cut off, so it gets that much shorter.
void LoopCrossfade(Buffer& b, float seconds, int rate);

float Peak(const Buffer& b);
float Rms(const Buffer& b);

}  // namespace synth

// ---------------------------------------------------------------------------------------------
// 2. Recipes
//
// A clip is a sum of layers, each a source shaped by filters, an envelope and a gain, placed at
// a time in the clip. Times are seconds, frequencies hertz. Unknown keys are errors, so a typo
// never goes unheard.
//
//   clip:     "length"    required, (0, 30]           the clip's length
//             "layers"    required, non-empty array
//             "seed"      integer ≥ 0, default 1      layer i draws from seed and i, so adding a
//                                                     layer leaves the others as they were
//             "rate"      8000..96000, default 44100
//             "gain"      default 1                   applied to the sum
//             "normalize" peak in (0, 1]              after gain; absent: not normalised
//             "fade"      {"in": s, "out": s}         on the sum, after everything else
//             "loop"      crossfade seconds           for looping clips: no click at the seam
//   layer:    "source"    "noise" | "sine" | "square" | "saw" | "triangle" | "crackle"
//             "color"     noise only: "white" (default) | "pink" | "brown"
//             "from","to" oscillators: hertz (to defaults to from); crackle: pops per second
//             "pop"       crackle only: seconds per pop, default 0.003
//             "start"     where the layer begins, default 0
//             "length"    default: to the end of the clip
//             "filter"    a filter object or an array of them, applied in order:
//                           {"type": "lowpass" | "highpass" | "bandpass" | "lowpass2",
//                            "from": hz, "to": hz (default from), "q": (default 0.707, 1 for
//                            bandpass)}   lowpass/highpass are one-pole, lowpass2 a biquad
//             "envelope"  {"type": "adsr" (default), "attack", "decay", "sustain", "release"}
//                         or {"type": "exp", "attack", "decay"} (see ApplyExpDecay)
//             "echo"      {"delay": s, "feedback": (0, 1)}
//             "gain"      default 1
//             "seed"      overrides the one drawn from the clip's seed
//
// Example recipes for the game's sounds (tuned by ear and with sox; render one with WriteWav):
//
// Launch whoosh: a rising band of noise over a small kick.
//   {"length": 1.6, "seed": 11, "normalize": 0.9, "layers": [
//     {"source": "noise", "color": "pink",
//      "filter": [{"type": "bandpass", "from": 500, "to": 3500, "q": 1.2},
//                 {"type": "highpass", "from": 200}],
//      "envelope": {"attack": 0.12, "decay": 1.2, "sustain": 0.35, "release": 0.3}},
//     {"source": "noise", "filter": {"type": "highpass", "from": 4000, "to": 7000},
//      "envelope": {"attack": 0.3, "decay": 1.0, "sustain": 0.3, "release": 0.3}, "gain": 0.12},
//     {"source": "sine", "from": 110, "to": 50, "length": 0.25,
//      "envelope": {"type": "exp", "attack": 0.004, "decay": 0.25}, "gain": 0.5}]}
//
// Burst (boom): a sharp crack, a falling body and a rumble with an outdoor slap-back. The body
// starts above 100 Hz so that a phone's speaker still gives it weight.
//   {"length": 2.5, "seed": 21, "normalize": 0.95, "layers": [
//     {"source": "noise", "filter": {"type": "lowpass2", "from": 9000, "to": 1200},
//      "envelope": {"type": "exp", "attack": 0.001, "decay": 0.3}, "gain": 0.8},
//     {"source": "sine", "from": 110, "to": 45,
//      "envelope": {"type": "exp", "attack": 0.003, "decay": 1.1}, "gain": 0.7},
//     {"source": "noise", "color": "brown", "filter": {"type": "lowpass2", "from": 2500,
//      "to": 150}, "envelope": {"type": "exp", "attack": 0.01, "decay": 2.0},
//      "echo": {"delay": 0.23, "feedback": 0.35}, "gain": 1.2}]}
//
// Crackle: hundreds of tiny pops thinning out.
//   {"length": 1.8, "seed": 31, "normalize": 0.9, "layers": [
//     {"source": "crackle", "from": 220, "to": 25, "pop": 0.0025,
//      "filter": {"type": "highpass", "from": 900},
//      "envelope": {"attack": 0.02, "decay": 1.6, "sustain": 0.2, "release": 0.15}},
//     {"source": "crackle", "from": 40, "to": 8, "pop": 0.008,
//      "filter": {"type": "lowpass2", "from": 3000}, "envelope": {"attack": 0.01,
//      "decay": 1.7}, "gain": 0.6}]}
//
// Fuse hiss: steady, bright, spitting now and then; loops.
//   {"length": 2.0, "seed": 41, "loop": 0.1, "normalize": 0.7, "layers": [
//     {"source": "noise", "filter": [{"type": "highpass", "from": 2500},
//                                    {"type": "bandpass", "from": 6000, "q": 0.6}]},
//     {"source": "noise", "color": "pink", "filter": {"type": "bandpass", "from": 1800,
//      "q": 1.5}, "gain": 0.3},
//     {"source": "crackle", "from": 25, "pop": 0.002, "filter": {"type": "highpass",
//      "from": 2000}, "gain": 0.5}]}
//
// Sizzle (Bengal fire, sparks): dense fine crackle on airy noise; loops.
//   {"length": 3.0, "seed": 51, "loop": 0.15, "normalize": 0.7, "layers": [
//     {"source": "crackle", "from": 600, "pop": 0.0015, "filter": {"type": "highpass",
//      "from": 3000}},
//     {"source": "noise", "filter": [{"type": "bandpass", "from": 5000, "q": 0.8},
//                                    {"type": "highpass", "from": 2000}], "gain": 0.5}]}
//
// Tube shot (thump): the mortar's dull "thoomp", a falling sine with a puff of low noise.
//   {"length": 0.7, "seed": 61, "normalize": 0.95, "layers": [
//     {"source": "sine", "from": 160, "to": 45,
//      "envelope": {"type": "exp", "attack": 0.002, "decay": 0.45}},
//     {"source": "noise", "color": "brown", "filter": {"type": "lowpass2", "from": 1400,
//      "to": 150}, "envelope": {"type": "exp", "attack": 0.003, "decay": 0.5}, "gain": 0.8},
//     {"source": "noise", "filter": {"type": "bandpass", "from": 2500, "q": 0.8},
//      "envelope": {"type": "exp", "attack": 0.001, "decay": 0.04}, "gain": 0.3}]}
//
// Spinner whistle: a rising, breathy tone.
//   {"length": 2.5, "seed": 71, "normalize": 0.8, "layers": [
//     {"source": "noise", "filter": {"type": "bandpass", "from": 1500, "to": 2600, "q": 18},
//      "envelope": {"attack": 0.15, "decay": 0.1, "sustain": 1, "release": 0.4}},
//     {"source": "sine", "from": 1500, "to": 2600, "envelope": {"attack": 0.2,
//      "decay": 0.1, "sustain": 1, "release": 0.4}, "gain": 0.15}]}
//
// Explosion (dynamite, firecracker): a hard bang, heavy rumble and falling debris.
//   {"length": 3.0, "seed": 81, "normalize": 0.98, "layers": [
//     {"source": "noise", "filter": {"type": "lowpass2", "from": 7000, "to": 400},
//      "envelope": {"type": "exp", "attack": 0.001, "decay": 0.6}},
//     {"source": "sine", "from": 70, "to": 30,
//      "envelope": {"type": "exp", "attack": 0.002, "decay": 1.4}, "gain": 0.9},
//     {"source": "noise", "color": "brown", "filter": {"type": "lowpass", "from": 600,
//      "to": 80}, "envelope": {"type": "exp", "attack": 0.01, "decay": 2.8},
//      "echo": {"delay": 0.31, "feedback": 0.3}},
//     {"source": "crackle", "start": 0.25, "from": 60, "to": 5, "pop": 0.004,
//      "filter": {"type": "lowpass2", "from": 4000}, "envelope": {"attack": 0.05,
//      "decay": 2.5}, "gain": 0.35}]}

struct ClipResult {
  std::optional<AudioClip> clip;  // empty on error
  std::string error;              // names the bad key: "layers[1].filter.type: unknown ..."
};

// Builds a mono clip named `name`. Never throws.
ClipResult ClipFromRecipe(std::string name, const nlohmann::json& recipe);

}  // namespace fw
