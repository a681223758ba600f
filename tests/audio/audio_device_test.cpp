/*
 * Drives the audio devices directly, without a scene: the silent one only hands out voice ids,
 * while the recording one logs events and mixes its voices into samples that can be read back. A
 * test fills a SoundSourceState, passes it to Play and keeps the returned id for Update and Stop,
 * then compares event lines or the output of Mix and Tick. Device and clips mostly share a rate of
 * 1000 Hz, so a sample index is also a time in milliseconds. Constant clips make each mixed sample
 * a direct reading of the gain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "platform/audio/audio.h"
#include "platform/core/log.h"

namespace fw {
namespace {

using Lines = std::vector<std::string>;

std::shared_ptr<const AudioClip> ConstantClip(std::string name, float value, double seconds,
                                              int rate = 1000) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = std::move(name);
  clip->sampleRate = rate;
  // Rounded, not truncated: a product just below a whole number would otherwise lose a sample.
  clip->samples.assign(static_cast<size_t>(std::lround(seconds * rate)), value);
  return clip;
}

// A low device rate keeps the sample arithmetic readable.
class RecordingDeviceTest : public testing::Test {
 protected:
  // Declared first because the capture and the device both refer to it: members are built in this
  // order and destroyed in reverse.
  Log log_;
  LogCapture capture_{log_};
  RecordingAudioDevice device_{1000, &log_};
};

TEST(NullAudioDeviceTest, HandsOutFreshIdsAndNoneWithoutClip) {
  NullAudioDevice device;
  SoundSourceState s;
  EXPECT_EQ(device.Play(s), kNoVoice);
  s.clip = ConstantClip("a", 0.5f, 0.1);
  const VoiceId a = device.Play(s);
  const VoiceId b = device.Play(s);
  EXPECT_NE(a, kNoVoice);
  EXPECT_NE(a, b);
  device.Update(a, s);
  device.Stop(a);
  // An id that was never handed out. Update, Stop and Tick have no result to check here; they pass
  // by returning.
  device.Stop(12345);
  device.Tick(0.016f);
}

TEST_F(RecordingDeviceTest, LogsPlaysChangesAndStopsAsLines) {
  SoundSourceState s;
  s.clip = ConstantClip("boom", 0.5f, 1.0);
  device_.Upload(s.clip);
  device_.Upload(s.clip);  // a second upload is a no-op
  s.volume = 0.5f;
  s.spatialBlend = 0.5f;
  s.minDistance = 10.0f;
  s.maxDistance = 350.0f;
  s.Play();
  const VoiceId v = device_.Play(s);
  device_.Update(v, s);  // nothing changed: no line
  // Fields changed between two updates share one event line, each shown as old value to new.
  s.volume = 0.25f;
  s.pitch = 1.5f;
  device_.Update(v, s);
  s.loop = true;
  s.position = {1.0f, 2.0f, 3.0f};
  device_.Update(v, s);
  device_.Stop(v);
  device_.Stop(v);           // already stopped: ignored
  device_.Update(v + 7, s);  // unknown voice: ignored
  EXPECT_EQ(device_.EventLines(),
            (Lines{"upload boom", "play #1 boom vol=0.5 pitch=1 min=10 max=350 blend=0.5 loop=0",
                   "update #1 volume 0.5 -> 0.25, pitch 1 -> 1.5",
                   "update #1 loop 0 -> 1, position (0, 0, 0) -> (1, 2, 3)", "stop #1"}));
  // Event 0 is the upload and event 1 the play; an event keeps the sound's state, not just its
  // printed line.
  EXPECT_EQ(device_.events()[1].state.maxDistance, 350.0f);
  EXPECT_EQ(device_.uploadedCount(), 1u);
  // The repeated stop and the unknown voice are ignored without a log message either.
  EXPECT_TRUE(capture_.lines().empty());
}

// The refusal goes to the log and not to the events, so event lines hold only what the device
// accepted.
TEST_F(RecordingDeviceTest, PlayWithoutClipLogsAndReturnsNoVoice) {
  SoundSourceState s;
  EXPECT_EQ(device_.Play(s), kNoVoice);
  EXPECT_EQ(capture_.lines(), (Lines{"audio: play without a clip"}));
  EXPECT_TRUE(device_.events().empty());
}

TEST_F(RecordingDeviceTest, PlayUploadsUnseenClipAndListenerIsLoggedOnlyWhenItMoves) {
  SoundSourceState s;
  s.clip = ConstantClip("hiss", 0.5f, 1.0);
  (void)device_.Play(s);
  const glm::quat q = glm::identity<glm::quat>();
  device_.SetListener({0.0f, 1.5f, -10.0f}, q);
  device_.SetListener({0.0f, 1.5f, -10.0f}, q);
  EXPECT_EQ(device_.EventLines(),
            (Lines{"upload hiss", "play #1 hiss vol=1 pitch=1 min=1 max=500 blend=0 loop=0",
                   "listener (0, 1.5, -10)"}));
}

// The expected level is clip value times volume times the distance gain raised to the blend: the
// second case gives 0.5 * 0.8 * 0.25 = 0.1, the third 0.5 * 0.8 * 0.5 = 0.2. Distance is clamped
// at both ends: 1 lies inside the minimum of 2 and gets full gain, 1000 counts as 100.
TEST_F(RecordingDeviceTest, MixesAtTheGainTheListenerShouldHear) {
  struct Case {
    float volume, blend, distance, level;
  };
  // min 2: distance 8 gives a distance gain of 0.25.
  const Case cases[] = {
      {1.0f, 0.0f, 8.0f, 0.5f},
      {0.8f, 1.0f, 8.0f, 0.5f * 0.8f * 0.25f},
      {0.8f, 0.5f, 8.0f, 0.5f * 0.8f * 0.5f},  // half the fall-off in decibels: sqrt(0.25)
      {1.0f, 1.0f, 1.0f, 0.5f},
      {1.0f, 1.0f, 1000.0f, 0.5f * 2.0f / 100.0f},  // held at max distance
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "vol=" << c.volume << " blend=" << c.blend << " d=" << c.distance);
    // A new device for each case, or the voices of earlier cases would add to the mix.
    RecordingAudioDevice device(1000);
    device.SetListener({0.0f, 0.0f, c.distance}, glm::identity<glm::quat>());
    SoundSourceState s;
    s.clip = ConstantClip("dc", 0.5f, 1.0);
    s.volume = c.volume;
    s.spatialBlend = c.blend;
    s.minDistance = 2.0f;
    s.maxDistance = 100.0f;
    (void)device.Play(s);
    const std::vector<float> block = device.Mix(0.5f);
    ASSERT_EQ(block.size(), 500u);
    // A positional voice passes the air's low-pass, which takes a few samples to rise from
    // silence; a flat one is heard as it is from the first sample.
    if (c.blend == 0.0f) {
      EXPECT_NEAR(block.front(), c.level, 1e-6f);
    }
    // A sound played straight on the device is not held back for its travel time: even 1000 m away
    // it has its full level a quarter of a second in.
    EXPECT_NEAR(block[250], c.level, 1e-6f);
    EXPECT_NEAR(block.back(), c.level, 1e-6f);
  }
}

TEST_F(RecordingDeviceTest, NonLoopingVoiceEndsWithItsClipAndLoopingOneGoesOn) {
  SoundSourceState once;
  once.clip = ConstantClip("short", 0.5f, 0.1);
  SoundSourceState looped = once;
  looped.loop = true;
  looped.volume = 0.5f;
  const VoiceId a = device_.Play(once);
  const VoiceId b = device_.Play(looped);
  // Three clip lengths: the looping voice has to start over at samples 100 and 200 without a gap.
  const std::vector<float> block = device_.Mix(0.3f);
  ASSERT_EQ(block.size(), 300u);
  EXPECT_NEAR(block[0], 0.75f, 1e-6f);  // both voices add up
  EXPECT_NEAR(block[99], 0.75f, 1e-6f);
  EXPECT_NEAR(block[100], 0.25f, 1e-6f);  // the one-shot has ended
  EXPECT_NEAR(block[299], 0.25f, 1e-6f);
  EXPECT_FALSE(device_.IsPlaying(a));
  EXPECT_TRUE(device_.IsPlaying(b));
  // The device itself reports a clip that runs out as "end"; "stop" is kept for voices that are
  // cut off.
  EXPECT_EQ(device_.EventLines().back(), "end #1");
}

TEST_F(RecordingDeviceTest, PitchResamplesWithLinearInterpolation) {
  auto ramp = std::make_shared<AudioClip>();
  ramp->name = "ramp";
  ramp->sampleRate = 1000;
  // Sample i holds i / 100, so a mixed value tells which clip position was read.
  for (int i = 0; i < 100; ++i) ramp->samples.push_back(static_cast<float>(i) / 100.0f);
  SoundSourceState s;
  s.clip = ramp;

  s.pitch = 0.5f;
  (void)device_.Play(s);
  std::vector<float> slow = device_.Mix(0.3f);
  EXPECT_NEAR(slow[1], 0.005f, 1e-6f);  // halfway between the first two samples
  EXPECT_NEAR(slow[100], 0.5f, 1e-6f);
  EXPECT_EQ(slow[250], 0.0f) << "a 0.1 s clip at half speed lasts 0.2 s";
  // Output sample 199 reads position 99.5, past the last clip sample at 99, so only its being
  // audible is checked.
  EXPECT_NE(slow[199], 0.0f);

  // The slow voice ended at sample 200 of the 300 just mixed, so the fast one is heard alone. It
  // reads every second sample: output 49 is clip sample 98, and output 50 is past the end.
  s.pitch = 2.0f;
  (void)device_.Play(s);
  std::vector<float> fast = device_.Mix(0.1f);
  EXPECT_NEAR(fast[10], 0.2f, 1e-6f);
  EXPECT_NEAR(fast[49], 0.98f, 1e-6f);
  EXPECT_EQ(fast[50], 0.0f);
}

TEST_F(RecordingDeviceTest, PlayStartsAtThePlayheadAndStereoIsFoldedToMono) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = "stereo";
  clip->sampleRate = 1000;
  clip->channels = 2;
  for (int i = 0; i < 100; ++i) {
    clip->samples.push_back(i < 50 ? 0.2f : 0.6f);
    clip->samples.push_back(0.0f);
  }
  SoundSourceState s;
  s.clip = clip;
  // Starts at frame 50, where the channels are 0.6 and 0; their mean is the 0.3 expected below,
  // while frame 0 would give 0.1. Fifty frames remain, so sample 60 is silent.
  s.playhead = 0.05;
  (void)device_.Play(s);
  const std::vector<float> block = device_.Mix(0.1f);
  EXPECT_NEAR(block[0], 0.3f, 1e-6f);
  EXPECT_EQ(block[60], 0.0f);
}

TEST_F(RecordingDeviceTest, TicksRecordEveryFrameWithoutLosingSamples) {
  SoundSourceState s;
  s.clip = ConstantClip("dc", 0.5f, 2.0);
  (void)device_.Play(s);
  // A tick is 16.67 samples long, so the fraction must carry over: cutting each tick to 16 would
  // record 960 samples instead of 1000. The sum of 500 shows that none of them is a silent gap.
  for (int i = 0; i < 60; ++i) device_.Tick(1.0f / 60.0f);
  ASSERT_EQ(device_.recording().size(), 1000u);
  const double sum = std::accumulate(device_.recording().begin(), device_.recording().end(), 0.0);
  EXPECT_NEAR(sum, 500.0, 1e-3);
  device_.ClearRecording();
  EXPECT_TRUE(device_.recording().empty());
}

TEST_F(RecordingDeviceTest, UpdateChangesWhatIsHeardAndUnloadStopsVoices) {
  SoundSourceState s;
  s.clip = ConstantClip("dc", 0.5f, 1.0);
  const VoiceId v = device_.Play(s);
  s.volume = 0.5f;
  device_.Update(v, s);
  EXPECT_NEAR(device_.Mix(0.01f)[0], 0.25f, 1e-6f);

  device_.Unload(s.clip);
  EXPECT_FALSE(device_.IsPlaying(v));
  EXPECT_EQ(device_.uploadedCount(), 0u);
  const auto lines = device_.EventLines();
  // Unloading logs the clip first and then the stop of the voice that was using it.
  EXPECT_EQ(lines[lines.size() - 2], "unload dc");
  EXPECT_EQ(lines.back(), "stop #1");
  EXPECT_EQ(device_.Mix(0.01f)[0], 0.0f);
}

}  // namespace
}  // namespace fw
