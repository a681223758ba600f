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
};
constexpr Case kCases[] = {
    {"near", 2.0f, 1.0f},
    {"far", 50.0f, 1.0f},
    {"flat_near", 2.0f, 0.0f},
    {"flat_far", 50.0f, 0.0f},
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

// Runs in the child: plays the tone for a moment and closes the device, which finishes the
// file. When no wave device opens, leaves the reason in unavailable.txt instead.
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
  s.clip = Tone();
  s.minDistance = 1.0f;
  s.maxDistance = 500.0f;
  s.spatialBlend = c.blend;
  s.loop = true;
  s.position = glm::vec3(0.0f, 0.0f, c.distance);  // straight ahead
  s.Play();
  device->SetListener(glm::vec3(0.0f), glm::identity<glm::quat>());
  const VoiceId v = device->Play(s);
  if (v == kNoVoice) std::exit(2);
  // The wave writer renders in real time.
  for (int i = 0; i < 70; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    s.Advance(0.01f);
    device->Update(v, s);
    device->Tick(0.01f);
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

TEST(OpenAlWaveTest, DistanceQuietsPositionalSoundAndLeavesFlatSoundAlone) {
  const char* inherited = std::getenv(kDirVariable);
  fs::path dir;
  if (inherited) {
    dir = inherited;
  } else {
    std::string tmpl = (fs::path(testing::TempDir()) / "fw_wave_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << "cannot make a scratch directory";
    dir = tmpl;
    setenv(kDirVariable, dir.c_str(), 1);
  }

  // A fresh process per case, so that OpenAL reads our configuration.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(Render(dir, c), testing::ExitedWithCode(0), "");
  }
  unsetenv(kDirVariable);

  std::ifstream unavailable(dir / "unavailable.txt");
  std::string reason;
  if (unavailable && std::getline(unavailable, reason)) {
    fs::remove_all(dir);
    GTEST_SKIP() << "OpenAL Soft's wave writer did not open: " << reason;
  }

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

}  // namespace
}  // namespace fw
#endif
