#pragma once
// The desktop sound back end: OpenAL Soft on the default output device.
//
//   fw::InstallAudio(world, fw::OpenAlAudioDevice::Open(&world.log()));  // null: runs silent
//
// Clips become 16-bit AL buffers, voices AL sources. OpenAL's own distance model is off: each
// tick a voice's gain is SourceGain() at the listener (audio.h), and its position only pans.
// Spatial blend 0 plays at the listener (no panning), 1 from the source's true direction, and
// in between from a direction part way from straight ahead to the true one.
//
// Distance is heard as outdoors: a voice with any blend starts its startDelay late (sound at
// 343 m/s), a low-pass of the effects extension (EFX) dulls it by DistanceCutoffHz(), and it
// sends to one outdoor reverb, more of it the farther it is, so far bursts echo off the hills.
// Without EFX the device says so in one "audio:" line and plays them undulled and dry.
//
// A batch starts its voices with one alSourcePlayv, so the mixer cannot run between them, and
// defers the frame's other changes (AL_SOFT_deferred_updates, where OpenAL has it) so that they
// are heard together as well.
//
// One device at a time: it makes its context current when opened.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/audio.h"

namespace fw {

class OpenAlAudioDevice final : public AudioDevice {
 public:
  // Null, with one "audio: " line in the log, when no device or context can be had.
  static std::unique_ptr<AudioDevice> Open(Log* log);
  ~OpenAlAudioDevice() override;
  OpenAlAudioDevice(const OpenAlAudioDevice&) = delete;
  OpenAlAudioDevice& operator=(const OpenAlAudioDevice&) = delete;

  void Upload(const std::shared_ptr<const AudioClip>& clip) override;
  void Unload(const std::shared_ptr<const AudioClip>& clip) override;
  void SetListener(const glm::vec3& position, const glm::quat& rotation) override;
  // kNoVoice when the clip is missing or OpenAL has no source left.
  VoiceId Play(const SoundSourceState& state) override;
  void Update(VoiceId voice, const SoundSourceState& state) override;
  void Stop(VoiceId voice) override;
  // Sets every voice's gain for the listener's position and frees the voices that have ended.
  void Tick(float dt) override;
  // The whole device stops mixing (ALC_SOFT_pause_device), or else every playing voice pauses.
  void SetPaused(bool paused) override;
  bool paused() const { return paused_; }
  void BeginBatch() override;
  void EndBatch() override;

  // For tests and diagnostics: the AL source of a live voice (0 if none), and live voices.
  ALuint SourceOf(VoiceId voice) const;
  size_t voiceCount() const { return voices_.size(); }
  size_t bufferCount() const { return buffers_.size(); }
  bool hasEffects() const { return efx_.ok; }
  // A looping voice that is still waiting for its sound to arrive (others queue the silence).
  bool IsWaiting(VoiceId voice) const;

 private:
  OpenAlAudioDevice(ALCdevice* device, ALCcontext* context, Log* log);
  bool paused_ = false;

  struct Buffer {
    std::shared_ptr<const AudioClip> clip;
    ALuint id;
  };
  struct Voice {
    VoiceId id;
    ALuint source;
    SoundSourceState params;  // the last parameters given; the clip only for Unload
    bool held;                // paused because pitch is zero
    float waitLeft = 0.0f;    // seconds until the sound arrives; played when it reaches 0
    bool waiting = false;
    bool fresh = true;    // started since the last Tick, which must not count down its wait
    bool queued = false;  // started in the open batch: plays when the batch ends
    ALuint direct = 0;    // the air's low-pass (EFX filter), 0 without EFX
    ALuint send = 0;      // how much goes to the reverb (EFX filter)
    ALuint silence = 0;   // the start delay, queued ahead of the clip
  };
  // The effects extension's entry points, found at run time.
  struct Efx {
    bool ok = false;
    LPALGENFILTERS GenFilters = nullptr;
    LPALDELETEFILTERS DeleteFilters = nullptr;
    LPALFILTERI Filteri = nullptr;
    LPALFILTERF Filterf = nullptr;
    LPALGENEFFECTS GenEffects = nullptr;
    LPALDELETEEFFECTS DeleteEffects = nullptr;
    LPALEFFECTI Effecti = nullptr;
    LPALEFFECTF Effectf = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS GenSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS DeleteSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI Sloti = nullptr;
    ALuint reverb = 0;
    ALuint slot = 0;
  };
  void SetUpEffects();
  void StartSound(Voice& v);

  const Buffer* FindBuffer(const AudioClip* clip) const;
  Voice* FindVoice(VoiceId voice);
  void Apply(Voice& v);
  void Release(Voice& v);
  void Fail(const char* what);

  ALCdevice* device_;
  ALCcontext* context_;
  Log* log_;
  VoiceId nextVoice_ = 1;
  glm::vec3 listener_{0.0f};
  glm::quat listenerRotation_ = glm::identity<glm::quat>();
  std::vector<Buffer> buffers_;
  std::vector<Voice> voices_;
  std::vector<ALuint> spareSources_;
  bool outOfSourcesLogged_ = false;
  Efx efx_;
  int batchDepth_ = 0;
  std::vector<ALuint> starting_;  // the batch's sources, kept to spare an allocation a frame
  LPALDEFERUPDATESSOFT deferUpdates_ = nullptr;
  LPALPROCESSUPDATESSOFT processUpdates_ = nullptr;
};

}  // namespace fw
