// The tee: both devices hear every call, so the recorder's mix is what the speakers play.
#include "platform/audio/tee_audio_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace fw {
namespace {

// A constant clip at 1000 Hz, the rate of the recording devices, so a sample index is a time in
// milliseconds and a mix is a plain sum of values. Rounding keeps 0.05 s at 50 samples even if the
// product falls just short.
std::shared_ptr<const AudioClip> Clip(std::string name, float value, double seconds) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = std::move(name);
  clip->sampleRate = 1000;
  clip->samples.assign(static_cast<size_t>(std::lround(seconds * 1000)), value);
  return clip;
}

class TeeAudioDeviceTest : public testing::Test {
 protected:
  TeeAudioDeviceTest() {
    auto a = std::make_unique<RecordingAudioDevice>(1000);
    auto b = std::make_unique<RecordingAudioDevice>(1000);
    // The raw pointers are taken before the moves below. They do not own the devices and are good
    // only while the tee lives.
    speakers = a.get();
    recorder = b.get();
    tee.emplace(std::move(a), std::move(b));
  }
  RecordingAudioDevice* speakers = nullptr;
  RecordingAudioDevice* recorder = nullptr;
  std::optional<TeeAudioDevice> tee;
};

TEST_F(TeeAudioDeviceTest, BothDevicesPlayTheSameVoicesAndMixTheSame) {
  const auto hum = Clip("hum", 0.25f, 1.0);
  const auto tick = Clip("tick", 0.5f, 0.05);
  // Only the hum is uploaded beforehand; the tick goes straight to Play.
  tee->Upload(hum);
  tee->SetListener(glm::vec3(0.0f, 0.0f, -3.0f), glm::identity<glm::quat>());
  SoundSourceState s;
  s.clip = hum;
  s.loop = true;
  const VoiceId a = tee->Play(s);
  s.clip = tick;
  s.loop = false;
  const VoiceId b = tee->Play(s);
  ASSERT_NE(a, kNoVoice);
  ASSERT_NE(b, kNoVoice);
  EXPECT_NE(a, b);
  tee->Tick(0.1f);
  // Both voices share this state, so the clip must be set back first. It still has loop off from
  // the tick, but the 1 s hum outlasts the test's 0.3 s.
  s.clip = hum;
  s.volume = 0.5f;
  tee->Update(a, s);
  tee->Tick(0.1f);
  tee->Stop(a);
  tee->Tick(0.1f);
  tee->Update(a, s);  // stopped: ignored by both
  tee->Stop(12345);   // unknown: ignored

  EXPECT_EQ(speakers->EventLines(), recorder->EventLines());
  EXPECT_EQ(speakers->recording(), recorder->recording());
  // Three ticks of 0.1 s give 100 samples each, so the indexes below fall in the first, second and
  // third. At 150 the 50-sample tick is over, leaving 0.25 * 0.5.
  ASSERT_EQ(recorder->recording().size(), 300u);
  EXPECT_FLOAT_EQ(recorder->recording()[10], 0.75f) << "both voices in the first tick";
  EXPECT_FLOAT_EQ(recorder->recording()[150], 0.125f) << "the hum at half volume";
  EXPECT_FLOAT_EQ(recorder->recording()[250], 0.0f) << "stopped on both";
  EXPECT_FALSE(speakers->IsPlaying(1));
  EXPECT_EQ(tee->voiceCount(), 1u)
      << "the stopped hum is forgotten; the tick ran out by itself and stays";

  tee->SetPaused(true);
  EXPECT_TRUE(speakers->paused());
  EXPECT_TRUE(recorder->paused());
}

TEST_F(TeeAudioDeviceTest, AVoiceNeitherDevicePlaysIsNone) {
  EXPECT_EQ(tee->Play(SoundSourceState{}), kNoVoice);
  EXPECT_EQ(tee->voiceCount(), 0u);
  // A missing device stands as a silent one.
  TeeAudioDevice alone(std::make_unique<RecordingAudioDevice>(1000), nullptr);
  SoundSourceState s;
  s.clip = Clip("hum", 0.25f, 1.0);
  // One playing device is enough for a real voice id.
  const VoiceId v = alone.Play(s);
  EXPECT_NE(v, kNoVoice);
  alone.Tick(0.01f);
  alone.Stop(v);
  EXPECT_EQ(alone.voiceCount(), 0u);
}

}  // namespace
}  // namespace fw
