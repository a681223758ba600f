// The JSON recipe reader. It walks the recipe once, checking each key as it builds; the first
// bad key ends the walk with its path, and nothing is built after it.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "platform/audio/synth.h"

namespace fw {

namespace {
using nlohmann::json;
using synth::Buffer;

// Carries the first error through the whole walk. A bad value is reported through Fail and
// replaced by the caller's fallback, so a run of reads needs one failed() check at its end, before
// the values are used to render.
class Reader {
 public:
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  void Fail(const std::string& path, const std::string& message) {
    if (error_.empty()) error_ = path + ": " + message;
  }

  bool IsObject(const json& j, const std::string& path) {
    if (j.is_object()) return true;
    Fail(path, "expected an object");
    return false;
  }

  // Every key of `j` must be one of `allowed`.
  void OnlyKeys(const json& j, const std::string& path,
                std::initializer_list<std::string_view> allowed) {
    for (const auto& [key, value] : j.items()) {
      if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
        Fail(Join(path, key), "unknown key");
    }
  }

  // A number in [lo, hi]; `fallback` when absent. Missing and required is an error.
  double Number(const json& j, const std::string& path, const char* key, double fallback, double lo,
                double hi, bool required = false) {
    const auto it = j.find(key);
    // The fallback is returned without a range check, so a caller can pass a value outside [lo,
    // hi] to mean absent, as "normalize" does with 0 and a layer's "seed" with -1.
    if (it == j.end()) {
      if (required) Fail(Join(path, key), "missing");
      return fallback;
    }
    if (!it->is_number()) {
      Fail(Join(path, key), "expected a number");
      return fallback;
    }
    const double v = it->get<double>();
    // Written as a negated test so that a NaN, which fails both comparisons, is refused too.
    if (!(v >= lo && v <= hi)) {
      Fail(Join(path, key), "out of range [" + Short(lo) + ", " + Short(hi) + "]");
      return fallback;
    }
    return v;
  }

  // One of `names` (returns its index); `fallback` when absent.
  int Choice(const json& j, const std::string& path, const char* key,
             std::initializer_list<std::string_view> names, int fallback, bool required = false) {
    const auto it = j.find(key);
    if (it == j.end()) {
      if (required) Fail(Join(path, key), "missing");
      return fallback;
    }
    std::string list;
    for (auto n : names) list += (list.empty() ? "" : ", ") + std::string(n);
    if (!it->is_string()) {
      Fail(Join(path, key), "expected one of " + list);
      return fallback;
    }
    const std::string value = it->get<std::string>();
    const auto found = std::find(names.begin(), names.end(), value);
    if (found == names.end()) {
      Fail(Join(path, key), "unknown \"" + value + "\" (expected one of " + list + ")");
      return fallback;
    }
    // Callers switch on this index or cast it to an enum, so the order of a list of names must
    // match the code that reads the result.
    return static_cast<int>(found - names.begin());
  }

  static std::string Join(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
  }

 private:
  static std::string Short(double v) {
    std::string s = std::to_string(v);
    // std::to_string prints six decimals: 0.001000 becomes 0.001. The point stops the erase, so
    // 10.000000 becomes "10." and then "10", not "1".
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  }
  std::string error_;
};

constexpr double kFar = 1e9;

void ApplyFilter(Reader& r, const json& f, const std::string& path, Buffer& b, int rate) {
  if (!r.IsObject(f, path)) return;
  r.OnlyKeys(f, path, {"type", "from", "to", "q"});
  const int type =
      r.Choice(f, path, "type", {"lowpass", "highpass", "bandpass", "lowpass2"}, 0, true);
  // The recipe may ask for up to half the rate, but the filters hold the cutoff to 0.45 of it: at
  // 44100, a "from" of 22050 passes here and runs at 19845.
  const double nyquist = rate / 2.0;
  const auto from = static_cast<float>(r.Number(f, path, "from", 1000, 1, nyquist, true));
  const auto to = static_cast<float>(r.Number(f, path, "to", from, 1, nyquist));
  const auto q = static_cast<float>(r.Number(f, path, "q", type == 2 ? 1.0 : 0.707, 0.1, 100));
  if (r.failed()) return;
  const synth::Sweep hz{from, to};
  switch (type) {
    case 0:
      synth::OnePoleLowPass(b, hz, rate);
      break;
    case 1:
      synth::OnePoleHighPass(b, hz, rate);
      break;
    case 2:
      synth::BiquadBandPass(b, hz, q, rate);
      break;
    default:
      synth::BiquadLowPass(b, hz, q, rate);
      break;
  }
}

void ApplyEnvelope(Reader& r, const json& e, const std::string& path, Buffer& b, int rate) {
  if (!r.IsObject(e, path)) return;
  // The type is settled before the keys are checked because each envelope allows its own:
  // "sustain" or "release" in an "exp" envelope is an unknown key.
  const int type = r.Choice(e, path, "type", {"adsr", "exp"}, 0);
  if (type == 1) {
    r.OnlyKeys(e, path, {"type", "attack", "decay"});
    const auto attack = static_cast<float>(r.Number(e, path, "attack", 0.0, 0, kFar));
    const auto decay = static_cast<float>(r.Number(e, path, "decay", 1.0, 0.001, kFar, true));
    if (!r.failed()) synth::ApplyExpDecay(b, attack, decay, rate);
    return;
  }
  r.OnlyKeys(e, path, {"type", "attack", "decay", "sustain", "release"});
  synth::Adsr env;
  env.attack = static_cast<float>(r.Number(e, path, "attack", env.attack, 0, kFar));
  env.decay = static_cast<float>(r.Number(e, path, "decay", env.decay, 0, kFar));
  env.sustain = static_cast<float>(r.Number(e, path, "sustain", env.sustain, 0, 1));
  env.release = static_cast<float>(r.Number(e, path, "release", env.release, 0, kFar));
  if (!r.failed()) synth::ApplyAdsr(b, env, rate);
}

void ApplyEcho(Reader& r, const json& e, const std::string& path, Buffer& b, int rate) {
  if (!r.IsObject(e, path)) return;
  r.OnlyKeys(e, path, {"delay", "feedback"});
  const auto delay = static_cast<float>(r.Number(e, path, "delay", 0.2, 0.001, 10, true));
  const auto feedback = static_cast<float>(r.Number(e, path, "feedback", 0.3, 0, 0.99));
  if (!r.failed()) synth::Echo(b, delay, feedback, rate);
}

// Renders one layer into `mix`.
void AddLayer(Reader& r, const json& layer, const std::string& path, uint64_t seed,
              double clipLength, int rate, Buffer& mix) {
  if (!r.IsObject(layer, path)) return;
  r.OnlyKeys(layer, path,
             {"source", "color", "from", "to", "pop", "start", "length", "filter", "envelope",
              "echo", "gain", "seed"});
  const int source = r.Choice(layer, path, "source",
                              {"noise", "sine", "square", "saw", "triangle", "crackle"}, 0, true);
  const bool noise = source == 0;
  const bool crackle = source == 5;
  const bool oscillator = !noise && !crackle;
  if (!noise && layer.contains("color")) r.Fail(Reader::Join(path, "color"), "only for noise");
  if (!crackle && layer.contains("pop")) r.Fail(Reader::Join(path, "pop"), "only for crackle");
  if (noise && (layer.contains("from") || layer.contains("to")))
    r.Fail(Reader::Join(path, layer.contains("from") ? "from" : "to"), "not for noise");
  const int color = r.Choice(layer, path, "color", {"white", "pink", "brown"}, 0);
  // Oscillator frequencies stop at half the rate. Crackle counts pops per second and may go up to
  // the rate, where the chance of a new pop reaches 1 in each frame.
  const double top = oscillator ? rate / 2.0 : rate;
  const auto from = static_cast<float>(
      r.Number(layer, path, "from", crackle ? 50 : 440, oscillator ? 1 : 0, top, !noise));
  const auto to = static_cast<float>(r.Number(layer, path, "to", from, oscillator ? 1 : 0, top));
  const auto pop = static_cast<float>(r.Number(layer, path, "pop", 0.003, 0.0001, 0.1));
  // clipLength includes the loop's extra time. With length 2 and loop 0.1 it is 2.1, so a layer
  // starting at 0.5 lasts 1.6 s by default and at most.
  const double start = r.Number(layer, path, "start", 0.0, 0.0, clipLength);
  const double length =
      r.Number(layer, path, "length", clipLength - start, 0.0, clipLength - start);
  const auto gain = static_cast<float>(r.Number(layer, path, "gain", 1.0, -10, 10));
  // -1 marks an absent seed. Up to the upper bound a double holds each whole number exactly, so
  // the cast below keeps such a seed unchanged.
  const auto ownSeed = r.Number(layer, path, "seed", -1.0, 0, 9007199254740991.0);
  if (r.failed()) return;

  Random rng(ownSeed >= 0 ? static_cast<uint64_t>(ownSeed) : seed);
  const size_t frames = synth::Frames(length, rate);
  Buffer b;
  if (noise) {
    b = synth::Noise(static_cast<synth::NoiseColor>(color), frames, rng);
  } else if (crackle) {
    b = synth::Crackle({from, to}, pop, frames, rate, rng);
  } else {
    // Choice indices 1 to 4 are sine, square, saw and triangle, in the order of Wave, so
    // subtracting 1 gives the enum value.
    b = synth::Oscillator(static_cast<synth::Wave>(source - 1), {from, to}, frames, rate);
  }

  // The order shapes the sound: the envelope sets the level of the filtered source, and the echo
  // comes last so that it repeats the finished sound, up to the layer's end.
  if (const auto f = layer.find("filter"); f != layer.end()) {
    if (f->is_array()) {
      for (size_t i = 0; i < f->size() && !r.failed(); ++i)
        ApplyFilter(r, (*f)[i], Reader::Join(path, "filter[" + std::to_string(i) + "]"), b, rate);
    } else {
      ApplyFilter(r, *f, Reader::Join(path, "filter"), b, rate);
    }
  }
  if (const auto e = layer.find("envelope"); e != layer.end() && !r.failed())
    ApplyEnvelope(r, *e, Reader::Join(path, "envelope"), b, rate);
  if (const auto e = layer.find("echo"); e != layer.end() && !r.failed())
    ApplyEcho(r, *e, Reader::Join(path, "echo"), b, rate);
  if (r.failed()) return;
  // start and length are rounded apart, so the layer can end a frame past the mix, which MixInto
  // then grows: 100.5 and 7900.5 frames in a mix of 8001 become 101 + 7901 = 8002.
  synth::MixInto(mix, b, synth::Frames(start, rate), gain);
}
}  // namespace

// Checks the clip's own keys first, then renders layer by layer. A layer's keys are checked when
// its turn comes, so a late error throws away the mix made so far.
ClipResult ClipFromRecipe(std::string name, const nlohmann::json& recipe) {
  Reader r;
  const std::string top;
  ClipResult result;
  if (!recipe.is_object()) {
    result.error = "recipe: expected an object";
    return result;
  }
  r.OnlyKeys(recipe, top,
             {"length", "layers", "seed", "rate", "gain", "normalize", "fade", "loop"});
  const double length = r.Number(recipe, top, "length", 1.0, 0.001, 30.0, true);
  const int rate = static_cast<int>(r.Number(recipe, top, "rate", 44100, 8000, 96000));
  const auto seed = static_cast<uint64_t>(r.Number(recipe, top, "seed", 1, 0, 9007199254740991.0));
  const auto gain = static_cast<float>(r.Number(recipe, top, "gain", 1.0, -10, 10));
  const double normalize = r.Number(recipe, top, "normalize", 0.0, 0.001, 1.0);
  const double loop = r.Number(recipe, top, "loop", 0.0, 0.0, length / 2);
  const auto layers = recipe.find("layers");
  if (layers == recipe.end()) {
    r.Fail("layers", "missing");
  } else if (!layers->is_array() || layers->empty()) {
    r.Fail("layers", "expected a non-empty array");
  }
  float fadeIn = 0.0f, fadeOut = 0.0f;
  if (const auto f = recipe.find("fade"); f != recipe.end() && r.IsObject(*f, "fade")) {
    r.OnlyKeys(*f, "fade", {"in", "out"});
    fadeIn = static_cast<float>(r.Number(*f, "fade", "in", 0.0, 0.0, length));
    fadeOut = static_cast<float>(r.Number(*f, "fade", "out", 0.0, 0.0, length));
  }
  // Must come before the loop below: without a "layers" key the iterator is end() and may not be
  // dereferenced.
  if (r.failed()) {
    result.error = r.error();
    return result;
  }

  // A looping clip is rendered longer by its cross-fade, which LoopCrossfade then takes off.
  const double rendered = length + loop;
  Buffer mix(synth::Frames(rendered, rate), 0.0f);
  for (size_t i = 0; i < layers->size() && !r.failed(); ++i) {
    // The factor is odd, so different positions give different seeds. A layer's seed depends on
    // its index: appending a layer leaves the others alone, while inserting one earlier gives
    // those after it new noise.
    const uint64_t s = seed ^ ((i + 1) * 0x9E3779B97F4A7C15ull);
    AddLayer(r, (*layers)[i], "layers[" + std::to_string(i) + "]", s, rendered, rate, mix);
  }
  if (r.failed()) {
    result.error = r.error();
    return result;
  }
  // Drops the frame that rounding in a layer may have added, so that the cross-fade works on the
  // true end.
  mix.resize(synth::Frames(rendered, rate), 0.0f);
  synth::Gain(mix, gain);
  if (loop > 0.0) synth::LoopCrossfade(mix, static_cast<float>(loop), rate);
  // Comes after the cross-fade, which can raise the peak where head and tail add up.
  if (normalize > 0.0) synth::Normalize(mix, static_cast<float>(normalize));
  // Fade counts back from the buffer's end, so the length must be final here. Length 2 and loop
  // 0.1 at 44100 render 92610 frames, lose 4410 to the cross-fade and leave 88200.
  mix.resize(synth::Frames(length, rate), 0.0f);
  synth::Fade(mix, fadeIn, fadeOut, rate);

  AudioClip clip;
  clip.name = std::move(name);
  clip.sampleRate = rate;
  clip.channels = 1;
  clip.samples = std::move(mix);
  result.clip = std::move(clip);
  return result;
}

}  // namespace fw
