#pragma once
// TeeAudioDevice: every call goes to two devices, so a recording of the mix (a
// RecordingAudioDevice) is also heard on the speakers (the OpenAL device) while it is made.
//
//   auto mixer = std::make_unique<fw::RecordingAudioDevice>(44100);
//   fw::RecordingAudioDevice* track = mixer.get();
//   fw::TeeAudioDevice both(std::move(speakers), std::move(mixer));   // track->recording()
//
// Voice ids are the tee's own; each stands for the pair the two devices gave (either may be
// kNoVoice, as for a clip one of them cannot play). Play returns kNoVoice only when neither
// device plays it. A voice that runs out by itself is never stopped, so its pair stays (a few
// bytes) for as long as the tee: a recording's length.
#include <memory>
#include <unordered_map>

#include "platform/audio/audio.h"

namespace fw {

class TeeAudioDevice final : public AudioDevice {
 public:
  TeeAudioDevice(std::unique_ptr<AudioDevice> first, std::unique_ptr<AudioDevice> second);

  AudioDevice& first() { return *first_; }
  AudioDevice& second() { return *second_; }

  void Upload(const std::shared_ptr<const AudioClip>& clip) override;
  void Unload(const std::shared_ptr<const AudioClip>& clip) override;
  void SetListener(const glm::vec3& position, const glm::quat& rotation) override;
  VoiceId Play(const SoundSourceState& state) override;
  void Update(VoiceId voice, const SoundSourceState& state) override;
  void Stop(VoiceId voice) override;
  void Tick(float dt) override;
  void SetPaused(bool paused) override;
  void BeginBatch() override;
  void EndBatch() override;

  // Voices started and not yet stopped (those that ran out by themselves included).
  size_t voiceCount() const { return voices_.size(); }

 private:
  struct Pair {
    VoiceId first = kNoVoice;
    VoiceId second = kNoVoice;
  };
  std::unique_ptr<AudioDevice> first_;
  std::unique_ptr<AudioDevice> second_;
  std::unordered_map<VoiceId, Pair> voices_;
  VoiceId next_ = 1;
};

}  // namespace fw
