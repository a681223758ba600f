#include "platform/desktop/openal_device.h"

#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/log.h"

namespace fw {

namespace {

// The one place where scene space meets OpenAL's. The scene is left-handed, y up, +z forward;
// OpenAL is right-handed, y up, and a listener with the default orientation looks down -z.
// Flipping z maps one onto the other: our forward becomes OpenAL's default forward, and right
// and up stay as they are. Positions and direction vectors both go through here.
glm::vec3 ToAl(const glm::vec3& v) { return {v.x, v.y, -v.z}; }

constexpr glm::vec3 kAhead{0.0f, 0.0f, 1.0f};
constexpr glm::vec3 kAbove{0.0f, 1.0f, 0.0f};
// Lets volume above one amplify, as SourceGain() allows; OpenAL clamps at 1 by default.
constexpr float kMaxGain = 16.0f;

std::string AlErrorName(ALenum e) {
  switch (e) {
    case AL_INVALID_NAME:
      return "invalid name";
    case AL_INVALID_ENUM:
      return "invalid enum";
    case AL_INVALID_VALUE:
      return "invalid value";
    case AL_INVALID_OPERATION:
      return "invalid operation";
    case AL_OUT_OF_MEMORY:
      return "out of memory";
    default:
      return "error " + std::to_string(e);
  }
}

}  // namespace

std::unique_ptr<AudioDevice> OpenAlAudioDevice::Open(Log* log) {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) {
    if (log) log->Write("audio: no sound output could be opened (OpenAL); running silent");
    return nullptr;
  }
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context || alcMakeContextCurrent(context) != ALC_TRUE) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    if (log) log->Write("audio: OpenAL opened the output but gave no context; running silent");
    return nullptr;
  }
  return std::unique_ptr<AudioDevice>(new OpenAlAudioDevice(device, context, log));
}

OpenAlAudioDevice::OpenAlAudioDevice(ALCdevice* device, ALCcontext* context, Log* log)
    : device_(device), context_(context), log_(log) {
  // Gain comes from SourceGain() each tick; OpenAL's distance model would apply it twice.
  alDistanceModel(AL_NONE);
  alListenerf(AL_GAIN, 1.0f);
  SetListener(glm::vec3(0.0f), glm::identity<glm::quat>());
  alGetError();
  SetUpEffects();
  if (alIsExtensionPresent("AL_SOFT_deferred_updates") == AL_TRUE) {
    deferUpdates_ = reinterpret_cast<LPALDEFERUPDATESSOFT>(alGetProcAddress("alDeferUpdatesSOFT"));
    processUpdates_ =
        reinterpret_cast<LPALPROCESSUPDATESSOFT>(alGetProcAddress("alProcessUpdatesSOFT"));
    if (!deferUpdates_ || !processUpdates_) {
      deferUpdates_ = nullptr;
      processUpdates_ = nullptr;
    }
  }
}

template <class Fn>
static void Load(Fn& fn, const char* name, bool& ok) {
  fn = reinterpret_cast<Fn>(alGetProcAddress(name));
  ok = ok && fn != nullptr;
}

void OpenAlAudioDevice::SetUpEffects() {
  Efx& e = efx_;
  bool ok = alcIsExtensionPresent(device_, "ALC_EXT_EFX") == ALC_TRUE;
  if (ok) {
    Load(e.GenFilters, "alGenFilters", ok);
    Load(e.DeleteFilters, "alDeleteFilters", ok);
    Load(e.Filteri, "alFilteri", ok);
    Load(e.Filterf, "alFilterf", ok);
    Load(e.GenEffects, "alGenEffects", ok);
    Load(e.DeleteEffects, "alDeleteEffects", ok);
    Load(e.Effecti, "alEffecti", ok);
    Load(e.Effectf, "alEffectf", ok);
    Load(e.GenSlots, "alGenAuxiliaryEffectSlots", ok);
    Load(e.DeleteSlots, "alDeleteAuxiliaryEffectSlots", ok);
    Load(e.Sloti, "alAuxiliaryEffectSloti", ok);
  }
  if (ok) {
    alGetError();
    e.GenEffects(1, &e.reverb);
    e.Effecti(e.reverb, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    // Open country at night: few early reflections, a late echo off the tree line and hills
    // that dies in about two seconds, darker than the sound that made it.
    e.Effectf(e.reverb, AL_REVERB_DENSITY, 0.4f);
    e.Effectf(e.reverb, AL_REVERB_DIFFUSION, 0.7f);
    e.Effectf(e.reverb, AL_REVERB_GAIN, 0.5f);
    e.Effectf(e.reverb, AL_REVERB_GAINHF, 0.35f);
    e.Effectf(e.reverb, AL_REVERB_DECAY_TIME, 2.2f);
    e.Effectf(e.reverb, AL_REVERB_DECAY_HFRATIO, 0.5f);
    e.Effectf(e.reverb, AL_REVERB_REFLECTIONS_GAIN, 0.1f);
    e.Effectf(e.reverb, AL_REVERB_REFLECTIONS_DELAY, 0.09f);
    e.Effectf(e.reverb, AL_REVERB_LATE_REVERB_GAIN, 1.2f);
    e.Effectf(e.reverb, AL_REVERB_LATE_REVERB_DELAY, 0.1f);
    e.GenSlots(1, &e.slot);
    e.Sloti(e.slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(e.reverb));
    ok = alGetError() == AL_NO_ERROR;
    if (!ok) {
      if (e.slot) e.DeleteSlots(1, &e.slot);
      if (e.reverb) e.DeleteEffects(1, &e.reverb);
      e.slot = e.reverb = 0;
    }
  }
  e.ok = ok;
  if (!ok && log_)
    log_->Write(
        "audio: OpenAL has no effects extension (EFX); far sounds are not dulled and nothing "
        "echoes");
}

OpenAlAudioDevice::~OpenAlAudioDevice() {
  while (!voices_.empty()) Release(voices_.back());
  if (!spareSources_.empty())
    alDeleteSources(static_cast<ALsizei>(spareSources_.size()), spareSources_.data());
  for (const Buffer& b : buffers_) alDeleteBuffers(1, &b.id);
  if (efx_.ok) {
    efx_.DeleteSlots(1, &efx_.slot);
    efx_.DeleteEffects(1, &efx_.reverb);
  }
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context_);
  alcCloseDevice(device_);
}

void OpenAlAudioDevice::SetPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (alcIsExtensionPresent(device_, "ALC_SOFT_pause_device")) {
    auto fn = reinterpret_cast<LPALCDEVICEPAUSESOFT>(
        alcGetProcAddress(device_, paused ? "alcDevicePauseSOFT" : "alcDeviceResumeSOFT"));
    if (fn) {
      fn(device_);
      return;
    }
  }
  for (Voice& v : voices_) {
    ALint state = AL_STOPPED;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    if (paused && state == AL_PLAYING) alSourcePause(v.source);
    if (!paused && state == AL_PAUSED && !v.held) alSourcePlay(v.source);
  }
  Fail(paused ? "pause" : "resume");
}

void OpenAlAudioDevice::Fail(const char* what) {
  const ALenum e = alGetError();
  if (e != AL_NO_ERROR && log_) log_->Write(std::string("audio: ") + what + ": " + AlErrorName(e));
}

const OpenAlAudioDevice::Buffer* OpenAlAudioDevice::FindBuffer(const AudioClip* clip) const {
  for (const Buffer& b : buffers_)
    if (b.clip.get() == clip) return &b;
  return nullptr;
}

OpenAlAudioDevice::Voice* OpenAlAudioDevice::FindVoice(VoiceId voice) {
  for (Voice& v : voices_)
    if (v.id == voice) return &v;
  return nullptr;
}

ALuint OpenAlAudioDevice::SourceOf(VoiceId voice) const {
  for (const Voice& v : voices_)
    if (v.id == voice) return v.source;
  return 0;
}

void OpenAlAudioDevice::Upload(const std::shared_ptr<const AudioClip>& clip) {
  if (!clip || FindBuffer(clip.get()) || clip->frames() == 0) return;
  if (clip->channels != 1 && clip->channels != 2) {
    if (log_)
      log_->Write("audio: " + clip->name + ": " + std::to_string(clip->channels) +
                  " channels; only mono and stereo clips play");
    return;
  }
  std::vector<int16_t> pcm(clip->samples.size());
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] =
        static_cast<int16_t>(std::lround(std::clamp(clip->samples[i], -1.0f, 1.0f) * 32767.0f));
  alGetError();
  ALuint id = 0;
  alGenBuffers(1, &id);
  alBufferData(id, clip->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.data(),
               static_cast<ALsizei>(pcm.size() * sizeof(int16_t)), clip->sampleRate);
  const ALenum e = alGetError();
  if (e != AL_NO_ERROR) {
    alDeleteBuffers(1, &id);
    if (log_) log_->Write("audio: " + clip->name + ": upload failed: " + AlErrorName(e));
    return;
  }
  buffers_.push_back({clip, id});
}

void OpenAlAudioDevice::Unload(const std::shared_ptr<const AudioClip>& clip) {
  const auto it = std::find_if(buffers_.begin(), buffers_.end(),
                               [&](const Buffer& b) { return b.clip == clip; });
  if (it == buffers_.end()) return;
  // OpenAL refuses to delete a buffer a source still holds.
  for (size_t i = voices_.size(); i-- > 0;)
    if (voices_[i].params.clip == clip) Release(voices_[i]);
  alDeleteBuffers(1, &it->id);
  buffers_.erase(it);
}

void OpenAlAudioDevice::SetListener(const glm::vec3& position, const glm::quat& rotation) {
  listener_ = position;
  listenerRotation_ = rotation;
  const glm::vec3 p = ToAl(position);
  const glm::vec3 at = ToAl(rotation * kAhead);
  const glm::vec3 up = ToAl(rotation * kAbove);
  const ALfloat orientation[6] = {at.x, at.y, at.z, up.x, up.y, up.z};
  alListener3f(AL_POSITION, p.x, p.y, p.z);
  alListenerfv(AL_ORIENTATION, orientation);
}

VoiceId OpenAlAudioDevice::Play(const SoundSourceState& state) {
  if (!state.clip) {
    if (log_) log_->Write("audio: play without a clip");
    return kNoVoice;
  }
  Upload(state.clip);
  const Buffer* buffer = FindBuffer(state.clip.get());
  if (!buffer) return kNoVoice;  // empty, or the upload failed and said so

  ALuint source = 0;
  if (!spareSources_.empty()) {
    source = spareSources_.back();
    spareSources_.pop_back();
  } else {
    alGetError();
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) {
      if (log_ && !outOfSourcesLogged_)
        log_->Write("audio: OpenAL has no more voices; new sounds are dropped while it is full");
      outOfSourcesLogged_ = true;
      return kNoVoice;
    }
    alSourcef(source, AL_MAX_GAIN, kMaxGain);
  }
  Voice v{nextVoice_++, source, state, false};
  const float delay = std::max(state.startDelay, 0.0f);
  const int rate = state.clip->sampleRate;
  if (delay > 0.0f && !state.loop && state.playhead <= 0.0 && rate > 0) {
    // The way the sound travels, to the sample: silence queued ahead of the clip.
    const std::vector<int16_t> quiet(
        static_cast<size_t>(std::lround(delay * static_cast<float>(rate))) * state.clip->channels,
        0);
    alGenBuffers(1, &v.silence);
    alBufferData(v.silence, state.clip->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16,
                 quiet.data(), static_cast<ALsizei>(quiet.size() * sizeof(int16_t)), rate);
    alSourcei(source, AL_BUFFER, 0);
    const ALuint queue[2] = {v.silence, buffer->id};
    alSourceQueueBuffers(source, 2, queue);
  } else {
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer->id));
    alSourcef(source, AL_SEC_OFFSET,
              static_cast<ALfloat>(std::clamp(state.playhead, 0.0, state.clip->length())));
  }
  if (efx_.ok) {
    efx_.GenFilters(1, &v.direct);
    efx_.Filteri(v.direct, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    efx_.GenFilters(1, &v.send);
    efx_.Filteri(v.send, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
  }
  Apply(v);
  // A looping voice cannot queue its silence (the queue would loop with it): it waits by frames.
  v.waitLeft = v.silence ? 0.0f : delay;
  v.waiting = v.waitLeft > 0.0f;
  if (!v.waiting) StartSound(v);
  Fail("play");
  voices_.push_back(v);
  return v.id;
}

void OpenAlAudioDevice::StartSound(Voice& v) {
  v.waiting = false;
  if (batchDepth_ > 0) {
    v.queued = true;
    return;
  }
  alSourcePlay(v.source);
  if (v.held) alSourcePause(v.source);
}

void OpenAlAudioDevice::BeginBatch() {
  if (batchDepth_++ == 0 && deferUpdates_) deferUpdates_();
}

void OpenAlAudioDevice::EndBatch() {
  if (batchDepth_ == 0 || --batchDepth_ > 0) return;
  starting_.clear();
  for (const Voice& v : voices_)
    if (v.queued) starting_.push_back(v.source);
  // One call: OpenAL starts all of them in the same mix.
  if (!starting_.empty()) alSourcePlayv(static_cast<ALsizei>(starting_.size()), starting_.data());
  for (Voice& v : voices_) {
    if (v.queued && v.held) alSourcePause(v.source);
    v.queued = false;
  }
  if (processUpdates_) processUpdates_();
  Fail("start");
}

bool OpenAlAudioDevice::IsWaiting(VoiceId voice) const {
  for (const Voice& v : voices_)
    if (v.id == voice) return v.waiting;
  return false;
}

void OpenAlAudioDevice::Update(VoiceId voice, const SoundSourceState& state) {
  Voice* v = FindVoice(voice);
  if (!v) return;
  SoundSourceState& p = v->params;
  p.TakeSettings(state);
  Apply(*v);
}

void OpenAlAudioDevice::Apply(Voice& v) {
  const SoundSourceState& p = v.params;
  const ALuint s = v.source;
  alSourcef(s, AL_GAIN, SourceGain(p, listener_));
  alSourcei(s, AL_LOOPING, p.loop ? AL_TRUE : AL_FALSE);

  // OpenAL has no pitch of zero; the sound holds still, as SoundSourceState says.
  const bool hold = !(p.pitch > 0.0f);
  if (!hold) alSourcef(s, AL_PITCH, p.pitch);
  if (hold != v.held && !v.waiting) {
    ALint state = AL_STOPPED;
    alGetSourcei(s, AL_SOURCE_STATE, &state);
    if (hold && state == AL_PLAYING) alSourcePause(s);
    if (!hold && state == AL_PAUSED) alSourcePlay(s);
    v.held = hold;
  }

  const float blend = std::clamp(p.spatialBlend, 0.0f, 1.0f);
  const glm::vec3 offset = p.position - listener_;
  const float distance = glm::length(offset);
  if (efx_.ok) {
    // OpenAL's low-pass is a shelf measured at 5 kHz: take the one-pole's response there,
    // scaled so an undulled sound keeps all of it.
    const auto at5k = [](float hz) {
      return 1.0f / std::sqrt(1.0f + (5000.0f / hz) * (5000.0f / hz));
    };
    const float gainHf =
        std::clamp(at5k(DistanceCutoffHz(distance, blend)) / at5k(kNoCutoffHz), 0.0f, 1.0f);
    efx_.Filterf(v.direct, AL_LOWPASS_GAIN, 1.0f);
    efx_.Filterf(v.direct, AL_LOWPASS_GAINHF, gainHf);
    alSourcei(s, AL_DIRECT_FILTER, static_cast<ALint>(v.direct));
    // Near sounds are mostly dry; from about 150 m on, the echo is as loud as it gets.
    const float wet = blend * std::clamp(distance / 150.0f, 0.1f, 1.0f);
    efx_.Filterf(v.send, AL_LOWPASS_GAIN, wet);
    efx_.Filterf(v.send, AL_LOWPASS_GAINHF, gainHf);
    alSource3i(s, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(efx_.slot), 0,
               static_cast<ALint>(v.send));
  }
  if (blend <= 0.0f) {
    alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(s, AL_POSITION, 0.0f, 0.0f, 0.0f);
    return;
  }
  glm::vec3 at = p.position;
  if (blend < 1.0f && distance > 1e-6f) {
    // Part way from straight ahead to the true direction, at the true distance.
    glm::vec3 dir = (1.0f - blend) * (listenerRotation_ * kAhead) + blend * (offset / distance);
    if (glm::length(dir) < 1e-4f) dir = listenerRotation_ * kAbove;  // right behind, half blend
    at = listener_ + glm::normalize(dir) * distance;
  }
  const glm::vec3 al = ToAl(at);
  alSourcei(s, AL_SOURCE_RELATIVE, AL_FALSE);
  alSource3f(s, AL_POSITION, al.x, al.y, al.z);
}

void OpenAlAudioDevice::Release(Voice& v) {
  alSourceStop(v.source);
  alSourcei(v.source, AL_BUFFER, 0);
  if (v.silence) alDeleteBuffers(1, &v.silence);
  if (efx_.ok) {
    alSourcei(v.source, AL_DIRECT_FILTER, AL_FILTER_NULL);
    alSource3i(v.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    efx_.DeleteFilters(1, &v.direct);
    efx_.DeleteFilters(1, &v.send);
  }
  spareSources_.push_back(v.source);
  const VoiceId id = v.id;
  std::erase_if(voices_, [id](const Voice& x) { return x.id == id; });
}

void OpenAlAudioDevice::Stop(VoiceId voice) {
  if (Voice* v = FindVoice(voice)) Release(*v);
}

void OpenAlAudioDevice::Tick(float dt) {
  for (size_t i = voices_.size(); i-- > 0;) {
    Voice& v = voices_[i];
    if (v.waiting) {
      // The frame that started it is not part of the way the sound travels.
      if (!v.fresh) v.waitLeft -= dt;
      v.fresh = false;
      if (v.waitLeft > 0.0f) {
        Apply(v);
        continue;
      }
      StartSound(v);
    }
    v.fresh = false;
    // A voice the batch has yet to start still shows its source's last state: not ended.
    if (!v.queued) {
      ALint state = AL_STOPPED;
      alGetSourcei(v.source, AL_SOURCE_STATE, &state);
      if (state == AL_STOPPED) {
        Release(v);
        continue;
      }
    }
    Apply(v);  // the listener may have moved: gain and blended direction follow it
  }
  Fail("tick");
}

}  // namespace fw
