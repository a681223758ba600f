/*
 * Fans each audio call out to two devices, first_ and then second_, and translates voice ids
 * between callers and the pair. Play stores both devices' ids in voices_ under an id of its own.
 * Update and Stop look that entry up to reach each device with the id it gave, and Stop then drops
 * the entry.
 */
#include "platform/audio/tee_audio_device.h"

namespace fw {

TeeAudioDevice::TeeAudioDevice(std::unique_ptr<AudioDevice> first,
                               std::unique_ptr<AudioDevice> second)
    : first_(std::move(first)), second_(std::move(second)) {
  // A null argument becomes a NullAudioDevice, so the other methods can dereference both pointers
  // without a check.
  if (!first_) first_ = std::make_unique<NullAudioDevice>();
  if (!second_) second_ = std::make_unique<NullAudioDevice>();
}

void TeeAudioDevice::Upload(const std::shared_ptr<const AudioClip>& clip) {
  first_->Upload(clip);
  second_->Upload(clip);
}

void TeeAudioDevice::Unload(const std::shared_ptr<const AudioClip>& clip) {
  first_->Unload(clip);
  second_->Unload(clip);
}

void TeeAudioDevice::SetListener(const glm::vec3& position, const glm::quat& rotation) {
  first_->SetListener(position, rotation);
  second_->SetListener(position, rotation);
}

VoiceId TeeAudioDevice::Play(const SoundSourceState& state) {
  const Pair pair{first_->Play(state), second_->Play(state)};
  if (pair.first == kNoVoice && pair.second == kNoVoice) return kNoVoice;
  // If the very first Play gets 5 from first_ and kNoVoice from second_, the caller receives 1 and
  // voices_[1] holds {5, kNoVoice}. Since next_ moves on with each stored pair, a stopped id isn't
  // reused for the next voice.
  const VoiceId id = next_++;
  voices_[id] = pair;
  return id;
}

void TeeAudioDevice::Update(VoiceId voice, const SoundSourceState& state) {
  const auto it = voices_.find(voice);
  // An id with no entry, such as one already stopped, is ignored.
  if (it == voices_.end()) return;
  if (it->second.first != kNoVoice) first_->Update(it->second.first, state);
  if (it->second.second != kNoVoice) second_->Update(it->second.second, state);
}

void TeeAudioDevice::Stop(VoiceId voice) {
  const auto it = voices_.find(voice);
  if (it == voices_.end()) return;
  if (it->second.first != kNoVoice) first_->Stop(it->second.first);
  if (it->second.second != kNoVoice) second_->Stop(it->second.second);
  voices_.erase(it);
}

void TeeAudioDevice::Tick(float dt) {
  first_->Tick(dt);
  second_->Tick(dt);
}

void TeeAudioDevice::SetPaused(bool paused) {
  first_->SetPaused(paused);
  second_->SetPaused(paused);
}

void TeeAudioDevice::BeginBatch() {
  first_->BeginBatch();
  second_->BeginBatch();
}

void TeeAudioDevice::EndBatch() {
  first_->EndBatch();
  second_->EndBatch();
}

}  // namespace fw
