/*
 * Checks clip length, playback state, gain and WAV output on plain data, with no audio device
 * opened. Silent clips of a chosen duration drive SoundSourceState through Play, Advance and Stop,
 * and the tests read playing and playhead between the calls. The gain tests compare DistanceGain
 * and SourceGain with small tables of worked values. The WAV tests write a clip to a temporary
 * file and check its bytes at fixed offsets through U32 and U16.
 */
#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace fw {
namespace {

// The sample count is truncated to a whole number, and channels keeps its default of 1, so samples
// equal frames. Zero seconds gives a valid clip with no samples.
std::shared_ptr<const AudioClip> SilentClip(double seconds, int rate = 44100) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = "silence";
  clip->sampleRate = rate;
  clip->samples.assign(static_cast<size_t>(seconds * rate), 0.0f);
  return clip;
}

TEST(AudioClipTest, LengthFollowsFramesAndRate) {
  AudioClip mono;
  EXPECT_EQ(mono.sampleRate, 44100);
  EXPECT_EQ(mono.channels, 1);
  EXPECT_EQ(mono.length(), 0.0);
  mono.samples.assign(22050, 0.0f);
  EXPECT_DOUBLE_EQ(mono.length(), 0.5);

  // Samples count both channels: 22050 samples are 11025 frames, which last 0.5 s at 22050 Hz.
  AudioClip stereo;
  stereo.channels = 2;
  stereo.sampleRate = 22050;
  stereo.samples.assign(22050, 0.0f);
  EXPECT_EQ(stereo.frames(), 11025u);
  EXPECT_DOUBLE_EQ(stereo.length(), 0.5);
}

TEST(SoundSourceTest, PlayRestartsAndStopRewinds) {
  SoundSourceState s;
  s.Play();
  EXPECT_FALSE(s.playing) << "no clip, nothing to play";

  s.clip = SilentClip(1.0);
  s.Play();
  EXPECT_TRUE(s.playing);
  s.Advance(0.25f);
  EXPECT_NEAR(s.playhead, 0.25, 1e-6);
  s.Play();
  EXPECT_TRUE(s.playing);
  EXPECT_EQ(s.playhead, 0.0);
  s.Advance(0.25f);
  s.Stop();
  EXPECT_FALSE(s.playing);
  EXPECT_EQ(s.playhead, 0.0);
  s.Advance(0.25f);
  EXPECT_EQ(s.playhead, 0.0) << "a stopped source does not move";
}

TEST(SoundSourceTest, NonLoopingStopsAtClipEndAndPitchSpeedsItUp) {
  struct Case {
    float pitch;
    int framesPlaying;  // 0.1 s steps over a 1 s clip
  };
  // At pitch 1 the tenth step reaches the end, leaving 9 steps that end still playing. Pitch 2
  // moves 0.2 s a step and ends on the fifth, pitch 0.5 on the twentieth. Pitch -1 never ends, so
  // the cap of 1000 stops the loop.
  for (const Case c : {Case{1.0f, 9}, Case{2.0f, 4}, Case{0.5f, 19}, Case{-1.0f, 1000}}) {
    SCOPED_TRACE(c.pitch);
    SoundSourceState s;
    s.clip = SilentClip(1.0);
    s.pitch = c.pitch;
    s.Play();
    int steps = 0;
    while (s.playing && steps < 1000) {
      s.Advance(0.1f);
      if (s.playing) ++steps;
    }
    EXPECT_EQ(steps, c.framesPlaying);
    if (c.pitch > 0.0f) {
      EXPECT_FALSE(s.playing);
      EXPECT_EQ(s.playhead, 0.0);
    }
  }
}

TEST(SoundSourceTest, LoopWrapsAroundTheClip) {
  SoundSourceState s;
  s.clip = SilentClip(1.0);
  s.loop = true;
  s.pitch = 1.5f;
  s.Play();
  for (int i = 0; i < 10; ++i) s.Advance(0.1f);  // 1.5 s of clip
  EXPECT_TRUE(s.playing);
  EXPECT_NEAR(s.playhead, 0.5, 1e-5);
  // The step covers 2.3 * 1.5 = 3.45 s of clip; from 0.5 that is 3.95, and three wraps leave 0.95.
  s.Advance(2.3f);  // a long frame wraps more than once
  EXPECT_NEAR(s.playhead, 0.95, 1e-5);
}

TEST(SoundSourceTest, EmptyClipEndsOnFirstAdvanceEvenWhenLooping) {
  SoundSourceState s;
  s.clip = SilentClip(0.0);
  s.loop = true;
  s.Play();
  EXPECT_TRUE(s.playing);
  // With no length to wrap around, the source must stop here although loop is set.
  s.Advance(0.016f);
  EXPECT_FALSE(s.playing);
}

TEST(DistanceGainTest, InverseDistanceClampedAtMinAndMax) {
  struct Case {
    float distance, minDistance, maxDistance, gain;
  };
  const Case cases[] = {
      {0.0f, 10.0f, 350.0f, 1.0f},               // inside min: full
      {10.0f, 10.0f, 350.0f, 1.0f},              // at min
      {20.0f, 10.0f, 350.0f, 0.5f},              // each doubling halves
      {180.0f, 10.0f, 350.0f, 10.0f / 180.0f},   // mid-range
      {350.0f, 10.0f, 350.0f, 10.0f / 350.0f},   // at max
      {5000.0f, 10.0f, 350.0f, 10.0f / 350.0f},  // held beyond max
      {3.0f, 0.0f, 500.0f, 0.001f / 3.0f},       // min 0 reads as 1 mm
      {30.0f, 10.0f, 5.0f, 10.0f / 10.0f},       // max below min reads as min
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "d=" << c.distance << " min=" << c.minDistance << " max=" << c.maxDistance);
    EXPECT_NEAR(DistanceGain(c.distance, c.minDistance, c.maxDistance), c.gain, 1e-6f);
  }
}

// Blend scales the fall-off in decibels: half a blend falls half as many decibels.
TEST(DistanceGainTest, SpatialBlendScalesTheFallOff) {
  SoundSourceState s;
  s.minDistance = 2.0f;
  s.maxDistance = 100.0f;
  s.volume = 0.8f;
  s.position = {0.0f, 0.0f, 8.0f};  // distance gain 0.25 from the origin
  // Halving the decibels is a square root of the gain: blend 0.5 turns 0.25 into 0.5. A blend of 2
  // counts as 1.
  const struct {
    float blend, gain;
  } cases[] = {{0.0f, 0.8f}, {0.5f, 0.8f * 0.5f}, {1.0f, 0.8f * 0.25f}, {2.0f, 0.8f * 0.25f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blend);
    s.spatialBlend = c.blend;
    EXPECT_NEAR(SourceGain(s, glm::vec3(0.0f)), c.gain, 1e-6f);
  }
  // A negative volume gives silence, not an inverted signal.
  s.volume = -1.0f;
  EXPECT_EQ(SourceGain(s, glm::vec3(0.0f)), 0.0f);
}

// Copies the bytes in host order, so the values match the file's little-endian fields on a
// little-endian host. The caller keeps at + 4 within the buffer.
uint32_t U32(const std::vector<char>& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t U16(const std::vector<char>& b, size_t at) {
  uint16_t v = 0;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

TEST(WriteWavTest, WritesRiffHeaderAndClampedPcm) {
  AudioClip clip;
  clip.name = "test";
  clip.sampleRate = 22050;
  clip.samples = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.0f, -3.0f};
  const auto path = std::filesystem::path(testing::TempDir()) / "fw_write_wav_test.wav";
  ASSERT_TRUE(WriteWav(clip, path));

  std::ifstream in(path, std::ios::binary);
  const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Must hold before the fixed offsets below are read, hence an assertion that ends the test.
  ASSERT_EQ(b.size(), 44u + 7 * 2);
  EXPECT_EQ(std::string(b.data(), 4), "RIFF");
  EXPECT_EQ(U32(b, 4), b.size() - 8);
  EXPECT_EQ(std::string(b.data() + 8, 8), "WAVEfmt ");
  EXPECT_EQ(U32(b, 16), 16u);
  EXPECT_EQ(U16(b, 20), 1u);  // PCM
  EXPECT_EQ(U16(b, 22), 1u);  // mono
  EXPECT_EQ(U32(b, 24), 22050u);
  EXPECT_EQ(U32(b, 28), 22050u * 2);
  EXPECT_EQ(U16(b, 32), 2u);
  EXPECT_EQ(U16(b, 34), 16u);
  EXPECT_EQ(std::string(b.data() + 36, 4), "data");
  EXPECT_EQ(U32(b, 40), 14u);
  // Full scale is 32767 both ways, so -1 gives -32767. 0.5 gives 16383.5, which rounds away from
  // zero to 16384; 2 and -3 are clamped first.
  const int16_t expected[] = {0, 16384, -16384, 32767, -32767, 32767, -32767};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(static_cast<int16_t>(U16(b, 44 + 2 * i)), expected[i]) << i;
  }
  std::filesystem::remove(path);
}

TEST(WriteWavTest, FailsOnUnwritablePath) {
  AudioClip clip;
  clip.samples = {0.0f};
  EXPECT_FALSE(WriteWav(clip, "/nonexistent-dir/x.wav"));
}

}  // namespace
}  // namespace fw
