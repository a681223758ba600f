// What a listener hears from the OpenAL back end: OpenAL Soft's wave writer records the real
// mix to a file, and we measure its loudness. OpenAL reads its configuration once per process,
// so each case renders in a fresh child process; the parent reads the files afterwards.
#ifdef FW_WITH_OPENAL
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/log.h"
#include "platform/desktop/openal_device.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

// The parent picks the directory; re-executed children inherit it through the environment.
constexpr const char* kDirVariable = "FW_OPENAL_WAVE_TEST_DIR";
constexpr float kPi = 3.14159265358979f;

struct Case {
  const char* name;
  float distance;
  float blend;
  bool burst = false;  // a bang of white noise instead of the looping tone
};
constexpr Case kCases[] = {
    {"near", 2.0f, 1.0f},
    {"far", 50.0f, 1.0f},
    {"flat_near", 2.0f, 0.0f},
    {"flat_far", 50.0f, 0.0f},
};
constexpr Case kBurstCases[] = {
    {"burst_20m", 20.0f, 1.0f, true},
    {"burst_300m", 300.0f, 1.0f, true},
};

// 1 s of 440 Hz: a whole number of cycles, so it loops without a click.
std::shared_ptr<const AudioClip> Tone() {
  auto clip = std::make_shared<AudioClip>();
  clip->name = "tone";
  clip->samples.resize(static_cast<size_t>(clip->sampleRate));
  for (size_t i = 0; i < clip->samples.size(); ++i)
    clip->samples[i] = 0.5f * std::sin(2.0f * kPi * 440.0f * static_cast<float>(i) / 44100.0f);
  return clip;
}

// 0.4 s of white noise that bangs in and dies away: every frequency at once, so distance dulling
// shows in its spectrum.
std::shared_ptr<const AudioClip> Bang() {
  auto clip = std::make_shared<AudioClip>();
  clip->name = "bang";
  clip->samples.resize(static_cast<size_t>(clip->sampleRate) * 2 / 5);
  uint32_t x = 12345;
  for (size_t i = 0; i < clip->samples.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    const float white = static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
    clip->samples[i] = 0.8f * white * std::exp(-static_cast<float>(i) / 44100.0f * 6.0f);
  }
  return clip;
}

// 5 ms of a 2 kHz tone: the mark of when a burst was played.
constexpr double kPipSeconds = 0.005;
std::shared_ptr<const AudioClip> Pip() {
  auto clip = std::make_shared<AudioClip>();
  clip->name = "pip";
  clip->samples.resize(static_cast<size_t>(kPipSeconds * clip->sampleRate));
  for (size_t i = 0; i < clip->samples.size(); ++i)
    clip->samples[i] = 0.5f * std::sin(2.0f * kPi * 2000.0f * static_cast<float>(i) / 44100.0f);
  return clip;
}

// Runs in the child: plays the tone for a moment and closes the device, which finishes the
// file. When no wave device opens, leaves the reason in unavailable.txt instead. A burst case
// plays a flat pip with the burst, in one batch, to mark in the file when it was played.
[[noreturn]] void Render(const fs::path& dir, const Case& c) {
  const fs::path conf = dir / (std::string(c.name) + ".conf");
  const fs::path wav = dir / (std::string(c.name) + ".wav");
  std::ofstream(conf) << "[general]\ndrivers = wave\n[wave]\nfile = " << wav.string() << "\n";
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  // Overrides the config's driver list, and a parent's "null" would be inherited.
  setenv("ALSOFT_DRIVERS", "wave", 1);

  Log log;
  LogCapture capture(log);
  log.AddSink(Log::StderrSink());
  std::unique_ptr<AudioDevice> device = OpenAlAudioDevice::Open(&log);
  if (!device) {
    std::ofstream(dir / "unavailable.txt")
        << (capture.lines().empty() ? std::string("no device") : capture.lines().front());
    std::exit(0);
  }
  SoundSourceState s;
  s.clip = c.burst ? Bang() : Tone();
  s.minDistance = c.burst ? 10.0f : 1.0f;
  s.maxDistance = c.burst ? 1000.0f : 500.0f;
  s.spatialBlend = c.blend;
  s.loop = !c.burst;
  s.position = glm::vec3(0.0f, 0.0f, c.distance);  // straight ahead
  s.Play();
  device->SetListener(glm::vec3(0.0f), glm::identity<glm::quat>());
  // What the audio system does when a voice starts: the sound needs time to get here.
  s.startDelay = SoundDelay(c.distance, c.blend);
  // Let the wave writer get going, so the start is well inside the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (c.burst) {
    // A flat pip marks in the file the moment the burst was played. The mixer renders 1024
    // samples (23 ms) at a time on its own thread: a process held up between the two starts (a
    // busy machine) must still have them start on one sample, so the batch outlasts a few.
    device->BeginBatch();
    SoundSourceState pip;
    pip.clip = Pip();
    pip.Play();
    if (device->Play(pip) == kNoVoice) std::exit(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  const VoiceId v = device->Play(s);
  if (v == kNoVoice) std::exit(2);
  if (c.burst) device->EndBatch();
  // The wave writer renders in real time.
  const int ticks = c.burst ? 160 : 70;
  // Frames of about 10 ms, each as long as it really took, as the game measures its frames.
  auto last = std::chrono::steady_clock::now();
  for (int i = 0; i < ticks; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto now = std::chrono::steady_clock::now();
    const float dt = std::chrono::duration<float>(now - last).count();
    last = now;
    s.Advance(dt);
    device->Update(v, s);
    device->Tick(dt);
  }
  device.reset();
  std::exit(capture.lines().empty() ? 0 : 3);
}

struct Wave {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;  // interleaved
};

uint32_t Le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes; i-- > 0;) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

// 16- or 32-bit integer PCM, or 32-bit float; plain or WAVE_FORMAT_EXTENSIBLE.
std::optional<Wave> ReadWave(const fs::path& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
    error = "not a RIFF/WAVE file (" + std::to_string(b.size()) + " bytes)";
    return std::nullopt;
  }
  Wave w;
  uint32_t format = 0, bits = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const size_t size = std::min<size_t>(Le(b, at + 4, 4), b.size() - at - 8);
    const size_t body = at + 8;
    if (id == "fmt " && size >= 16) {
      format = Le(b, body, 2);
      w.channels = static_cast<int>(Le(b, body + 2, 2));
      w.rate = static_cast<int>(Le(b, body + 4, 4));
      bits = Le(b, body + 14, 2);
      if (format == 0xFFFE && size >= 26) format = Le(b, body + 24, 2);  // the sub-format
    } else if (id == "data") {
      if (w.channels == 0) break;
      const bool pcm16 = format == 1 && bits == 16;
      const bool pcm32 = format == 1 && bits == 32;
      const bool float32 = format == 3 && bits == 32;
      if (!pcm16 && !pcm32 && !float32) {
        error = "format " + std::to_string(format) + ", " + std::to_string(bits) + " bits";
        return std::nullopt;
      }
      const size_t width = bits / 8;
      for (size_t i = body; i + width <= body + size; i += width) {
        const uint32_t raw = Le(b, i, static_cast<int>(width));
        float x;
        if (float32) {
          std::memcpy(&x, &raw, sizeof x);
        } else if (pcm16) {
          x = static_cast<float>(static_cast<int16_t>(raw)) / 32768.0f;
        } else {
          x = static_cast<float>(static_cast<int32_t>(raw)) / 2147483648.0f;
        }
        w.samples.push_back(x);
      }
      return w;
    }
    at = body + size + (size & 1);
  }
  error = "no fmt and data chunks";
  return std::nullopt;
}

// RMS over all channels of a 0.3 s stretch starting 0.1 s after the tone comes in, well clear of
// the silence before Play and of the close.
std::optional<double> SteadyRms(const Wave& w, std::string& error) {
  const auto ch = static_cast<size_t>(w.channels);
  size_t onset = 0;
  while (onset < w.samples.size() && std::fabs(w.samples[onset]) < 1e-3f) ++onset;
  const size_t begin = (onset / ch + static_cast<size_t>(w.rate) / 10) * ch;
  const size_t end = begin + static_cast<size_t>(w.rate) * 3 / 10 * ch;
  if (end > w.samples.size()) {
    error = "the tone starts at frame " + std::to_string(onset / ch) + " of " +
            std::to_string(w.samples.size() / ch) + ": too little left to measure";
    return std::nullopt;
  }
  double sum = 0.0;
  for (size_t i = begin; i < end; ++i) sum += static_cast<double>(w.samples[i]) * w.samples[i];
  return std::sqrt(sum / static_cast<double>(end - begin));
}

// Renders each case in a fresh child process (OpenAL reads its configuration once per process)
// into one scratch folder, which the re-executed children find through the environment. Leaves
// in `unavailable` why the wave writer did not open, if it did not (the folder is gone then).
void RenderCases(const Case* begin, const Case* end, fs::path& dir, std::string& unavailable) {
  if (const char* inherited = std::getenv(kDirVariable)) {
    dir = inherited;
  } else {
    std::string tmpl = (fs::path(testing::TempDir()) / "fw_wave_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << "cannot make a scratch directory";
    dir = tmpl;
    setenv(kDirVariable, dir.c_str(), 1);
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    EXPECT_EXIT(Render(dir, *c), testing::ExitedWithCode(0), "");
  }
  unsetenv(kDirVariable);
  std::ifstream reason(dir / "unavailable.txt");
  if (reason && std::getline(reason, unavailable)) fs::remove_all(dir);
}

TEST(OpenAlWaveTest, DistanceQuietsPositionalSoundAndLeavesFlatSoundAlone) {
  fs::path dir;
  std::string unavailable;
  ASSERT_NO_FATAL_FAILURE(RenderCases(std::begin(kCases), std::end(kCases), dir, unavailable));
  if (!unavailable.empty())
    GTEST_SKIP() << "OpenAL Soft's wave writer did not open: " << unavailable;

  double rms[std::size(kCases)] = {};
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].name);
    std::string error;
    const auto wave = ReadWave(dir / (std::string(kCases[i].name) + ".wav"), error);
    ASSERT_TRUE(wave) << error;
    const auto r = SteadyRms(*wave, error);
    ASSERT_TRUE(r) << error;
    rms[i] = *r;
  }
  fs::remove_all(dir);
  const double near = rms[0], far = rms[1], flatNear = rms[2], flatFar = rms[3];
  std::printf("rms near %.5f far %.5f flat near %.5f flat far %.5f\n", near, far, flatNear,
              flatFar);

  EXPECT_GT(far, 1e-4) << "the far source is still heard";
  EXPECT_GT(flatFar, 1e-3);
  // Inverse distance: 0.5 at 2 m against 0.02 at 50 m is 25 times. Wide margins, but tight
  // enough to catch OpenAL's own distance model applied on top of ours (625 times).
  EXPECT_GT(near / far, 5.0);
  EXPECT_LT(near / far, 125.0);
  EXPECT_NEAR(flatNear / flatFar, 1.0, 0.1) << "blend 0 ignores distance";
}

// Seconds into the wave, from `from` on, at which it first reaches `fraction` of its peak there.
double OnsetSeconds(const Wave& w, double from, float fraction) {
  const auto ch = static_cast<size_t>(w.channels);
  const size_t first = std::min(static_cast<size_t>(from * w.rate) * ch, w.samples.size());
  float peak = 0.0f;
  for (size_t i = first; i < w.samples.size(); ++i) peak = std::max(peak, std::fabs(w.samples[i]));
  size_t i = first;
  while (i < w.samples.size() && std::fabs(w.samples[i]) < fraction * peak) ++i;
  return static_cast<double>(i / ch) / w.rate;
}

// Loudness and brightness of the first `seconds` after `from`: RMS over every channel, and the
// spectral centroid (Hz) of the first channel from a plain DFT.
struct Heard {
  double rms = 0.0;
  double centroid = 0.0;
};
Heard Measure(const Wave& w, double from, double seconds) {
  const auto ch = static_cast<size_t>(w.channels);
  const size_t begin = static_cast<size_t>(from * w.rate);
  const size_t n = std::min(static_cast<size_t>(seconds * w.rate), w.samples.size() / ch - begin);
  Heard h;
  double sum = 0.0;
  for (size_t i = begin * ch; i < (begin + n) * ch; ++i) sum += double(w.samples[i]) * w.samples[i];
  h.rms = std::sqrt(sum / static_cast<double>(n * ch));
  // 2048 frames are enough to read where the energy sits.
  const size_t m = std::min<size_t>(n, 2048);
  double weighted = 0.0, total = 0.0;
  for (size_t k = 1; k < m / 2; ++k) {
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < m; ++i) {
      const double a = 2.0 * 3.14159265358979 * static_cast<double>(k * i) / static_cast<double>(m);
      const double x = w.samples[(begin + i) * ch];
      re += x * std::cos(a);
      im -= x * std::sin(a);
    }
    const double power = re * re + im * im;
    weighted += power * static_cast<double>(k) * w.rate / static_cast<double>(m);
    total += power;
  }
  h.centroid = total > 0.0 ? weighted / total : 0.0;
  return h;
}

// A burst 300 m away against one at 20 m: quieter by the roll-off, later by the way the sound
// travels (280 m at 343 m/s), and duller, as the air takes its top end.
TEST(OpenAlWaveTest, AFarBurstIsQuieterLaterAndDuller) {
  fs::path dir;
  std::string unavailable;
  ASSERT_NO_FATAL_FAILURE(
      RenderCases(std::begin(kBurstCases), std::end(kBurstCases), dir, unavailable));
  if (!unavailable.empty())
    GTEST_SKIP() << "OpenAL Soft's wave writer did not open: " << unavailable;

  double arrival[2] = {}, heardFrom[2] = {};
  Heard heard[2];
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(kBurstCases[i].name);
    std::string error;
    const auto wave = ReadWave(dir / (std::string(kBurstCases[i].name) + ".wav"), error);
    ASSERT_TRUE(wave) << error;
    const double playedAt = OnsetSeconds(*wave, 0.0, 0.2f);  // the pip
    heardFrom[i] = OnsetSeconds(*wave, playedAt + kPipSeconds + 0.002, 0.1f);
    arrival[i] = heardFrom[i] - playedAt;
    heard[i] = Measure(*wave, heardFrom[i], 0.3);
  }
  fs::remove_all(dir);
  const double db = 20.0 * std::log10(heard[0].rms / heard[1].rms);
  std::printf(
      "20 m: arrives %.4f s rms %.5f centroid %.0f Hz; 300 m: arrives %.4f s rms %.5f "
      "centroid %.0f Hz; %.1f dB quieter\n",
      arrival[0], heard[0].rms, heard[0].centroid, arrival[1], heard[1].rms, heard[1].centroid, db);
  EXPECT_GE(db, 20.0) << "far is clearly far";
  // Non-looping voices queue their silence, so they arrive to the sample, not only to the frame.
  for (size_t i = 0; i < 2; ++i)
    EXPECT_NEAR(arrival[i], kBurstCases[i].distance / kSpeedOfSound, 0.002)
        << kBurstCases[i].name << ": heard later by distance over the speed of sound";
  EXPECT_LT(heard[1].centroid, 0.8 * heard[0].centroid) << "duller from afar";
}

}  // namespace
}  // namespace fw
#endif
