/*
 * Turns what scene objects ask for into device calls, once per frame. Play and PlayOneShot only
 * mark a voice as pending; LateFrame later copies the source's settings into it, starts or updates
 * it on the device and advances its playhead, and then ticks the device. Activating a component
 * registers it with the world's AudioSystem and sets its system_ pointer, which also serves as the
 * mark of being active. The playhead is advanced here and not read back from the device, so the
 * device never decides when a source has ended.
 */
#include "platform/audio/audio_source.h"

#include <algorithm>

#include "platform/audio/clip_cache.h"
#include "platform/audio/synth.h"
#include "platform/core/registry.h"
#include "platform/core/scene_view.h"

namespace fw {

// ---- AudioSource ------------------------------------------------------------------------------

void AudioSource::DeclareFields(FieldList& f) {
  Component::DeclareFields(f);
  f.Add("clip", clip);
  f.Add("volume", volume);
  f.Add("pitch", pitch);
  f.Add("minDistance", minDistance);
  f.Add("maxDistance", maxDistance);
  f.Add("spatialBlend", spatialBlend);
  f.Add("loop", loop);
  f.Add("playOnAwake", playOnAwake);
}

// system_ is set only between OnActivate and OnDeactivate, so it tells whether the source may
// play.
bool AudioSource::CanPlay(const char* what) const {
  if (system_) return true;
  world().log().Write("audio: " + gameObject()->Path() + ": " + what +
                      " on an inactive AudioSource is ignored");
  return false;
}

void AudioSource::Play() {
  if (!CanPlay("Play")) return;
  if (!clip) {
    world().log().Write("audio: " + gameObject()->Path() + ": Play without a clip");
    return;
  }
  // A restart replaces the voice: the old one is stopped when the new one starts.
  main_.state.clip = clip;
  main_.state.Play();
  main_.pending = true;
}

// Clearing pending also cancels a Play made earlier in the same frame, which has no device voice
// yet. One-shots still waiting to start are dropped by StopVoices.
void AudioSource::Stop() {
  StopVoices();
  main_.state.Stop();
  main_.pending = false;
}

void AudioSource::PlayOneShot(const Asset<AudioClip>& oneShot, float volumeScale) {
  if (!CanPlay("PlayOneShot")) return;
  if (!oneShot) {
    world().log().Write("audio: " + gameObject()->Path() + ": PlayOneShot without a clip");
    return;
  }
  Voice v;
  v.state.clip = oneShot;
  v.state.Play();
  // Kept apart from the volume because Sync multiplies the two anew each frame: with a scale of
  // 0.8, a source volume of 0.5 gives 0.4, and raising it to 1 later gives 0.8.
  v.volumeScale = volumeScale;
  v.pending = true;
  oneShots_.push_back(std::move(v));
}

void AudioSource::Sync(Voice& v) const {
  SoundSourceState& s = v.state;
  s.volume = volume * v.volumeScale;
  s.pitch = pitch;
  s.minDistance = minDistance;
  s.maxDistance = maxDistance;
  s.spatialBlend = spatialBlend;
  // The address tells the main voice from a one-shot, which must not loop or it would never leave
  // the list.
  s.loop = &v == &main_ ? loop : false;
  s.position = gameObject()->transform().position();
}

void AudioSource::StopVoices() {
  if (system_) {
    if (main_.id != kNoVoice) system_->device().Stop(main_.id);
    for (const Voice& v : oneShots_)
      if (v.id != kNoVoice) system_->device().Stop(v.id);
  }
  main_.id = kNoVoice;
  oneShots_.clear();
}

void AudioSource::OnActivate() {
  // Must come before Play, which is refused while system_ is null.
  system_ = &AudioSystem::Of(world());
  system_->Add(this);
  if (playOnAwake) Play();
}

void AudioSource::OnDeactivate() {
  // Stop needs system_ to reach the device, so the pointer is cleared last.
  Stop();
  if (system_) system_->Remove(this);
  system_ = nullptr;
}

void AudioSource::OnDetach() {
  // After a normal deactivation system_ is null and nothing is left to do.
  if (system_) OnDeactivate();
}

// ---- AudioListener ----------------------------------------------------------------------------

void AudioListener::OnActivate() {
  system_ = &AudioSystem::Of(world());
  system_->AddListener(this);
}

void AudioListener::OnDeactivate() {
  if (system_) system_->RemoveListener(this);
  system_ = nullptr;
}

// ---- AudioSystem ------------------------------------------------------------------------------

AudioSystem::AudioSystem(std::unique_ptr<AudioDevice> device) : device_(std::move(device)) {
  if (!device_) device_ = std::make_unique<NullAudioDevice>();
}

AudioSystem::~AudioSystem() {
  // The world tears its objects down before its systems; this only guards odd orders.
  for (AudioSource* s : sources_) s->system_ = nullptr;
  for (AudioListener* l : listeners_) l->system_ = nullptr;
}

AudioSystem& AudioSystem::Of(World& world) {
  if (auto* s = world.GetSystem<AudioSystem>()) return *s;
  return *world.AddSystem<AudioSystem>(std::make_unique<NullAudioDevice>());
}

void AudioSystem::SetDevice(std::unique_ptr<AudioDevice> device) {
  device_ = device ? std::move(device) : std::make_unique<NullAudioDevice>();
  // The new device has been given no clips, so Render must upload each one again before playing
  // it.
  uploaded_.clear();
  // The old device took its voices with it; each playing one restarts at its playhead.
  for (AudioSource* s : sources_) {
    // An id from the old device means nothing to the new one; left in place, Render would pass it
    // to Stop there.
    s->main_.id = kNoVoice;
    s->main_.pending = s->main_.state.playing;
    for (auto& v : s->oneShots_) {
      v.id = kNoVoice;
      v.pending = v.state.playing;
    }
  }
}

void AudioSystem::Add(AudioSource* source) {
  if (std::find(sources_.begin(), sources_.end(), source) == sources_.end())
    sources_.push_back(source);
}

void AudioSystem::Remove(AudioSource* source) { std::erase(sources_, source); }

void AudioSystem::AddListener(AudioListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void AudioSystem::RemoveListener(AudioListener* listener) { std::erase(listeners_, listener); }

void AudioSystem::Upload(const Asset<AudioClip>& clip) {
  if (!clip || std::find(uploaded_.begin(), uploaded_.end(), clip) != uploaded_.end()) return;
  uploaded_.push_back(clip);
  device_->Upload(clip);
}

Pose AudioSystem::FindListener(const World& world) const {
  // The listener activated first wins, then the main camera; with neither, the default Pose is
  // returned.
  const GameObject* ears = nullptr;
  if (!listeners_.empty()) {
    ears = listeners_.front()->gameObject();
  } else if (const Camera* cam = Camera::Main(world)) {
    ears = cam->gameObject();
  }
  Pose pose;
  if (ears) {
    pose.position = ears->transform().position();
    pose.rotation = ears->transform().rotation();
  }
  return pose;
}

bool AudioSystem::Render(AudioSource::Voice& v, float dt) {
  if (v.pending) {
    v.pending = false;
    if (v.id != kNoVoice) device_->Stop(v.id);
    Upload(v.state.clip);
    // The delay is worked out once, at the start, from the positions of this frame; Sync and
    // FindListener must have run before. Later movement goes to the device through Update and
    // leaves the delay alone.
    v.state.startDelay =
        SoundDelay(glm::distance(v.state.position, listener_.position), v.state.spatialBlend);
    v.id = device_->Play(v.state);
  } else if (v.id != kNoVoice) {
    device_->Update(v.id, v.state);
  }
  // Advanced after the device call, so a new voice starts at the playhead it was given and not one
  // frame further in.
  v.state.Advance(dt);
  if (v.state.playing) return true;
  // Ended by itself: the device lets its voice run out in this frame's Tick, so the tail of
  // the clip is heard; a stop now would cut the last frame off.
  v.id = kNoVoice;
  return false;
}

void AudioSystem::LateFrame(World& world) {
  const float dt = world.deltaTime();
  // Found before the sources are visited, because Render measures each new voice's delay from
  // listener_.
  listener_ = FindListener(world);
  // The frame's new voices are heard from one sample, however long the frame takes over them.
  device_->BeginBatch();
  device_->SetListener(listener_.position, listener_.rotation);
  for (AudioSource* s : sources_) {
    if (s->main_.state.playing) {
      s->Sync(s->main_);
      // The result can be ignored: an ended main voice has playing false and is skipped from the
      // next frame on. One-shots are erased by it instead.
      Render(s->main_, dt);
    }
    std::erase_if(s->oneShots_, [&](AudioSource::Voice& v) {
      s->Sync(v);
      return !Render(v, dt);
    });
  }
  // Ticked after all voices are started and updated, so the device renders this frame with this
  // frame's settings.
  device_->Tick(dt);
  device_->EndBatch();
}

// An installed system is kept and only its device is swapped, so the system_ pointers held by
// active components stay valid. Both paths turn a null device into a NullAudioDevice.
AudioSystem& InstallAudio(World& world, std::unique_ptr<AudioDevice> device) {
  if (auto* s = world.GetSystem<AudioSystem>()) {
    s->SetDevice(std::move(device));
    return *s;
  }
  return *world.AddSystem<AudioSystem>(std::move(device));
}

// ---- registration -----------------------------------------------------------------------------

void RegisterAudioAssets(AssetLibrary& assets) {
  assets.RegisterKind<AudioClip>("clips",
                                 [](const std::string& name, const Json& recipe, FieldReader&,
                                    std::string& error) -> std::shared_ptr<const void> {
                                   ClipResult r = SynthesizeClip(name, recipe);
                                   // A null result with the error filled in is how the recipe's
                                   // message reaches the asset library.
                                   if (!r.clip) {
                                     error = r.error;
                                     return nullptr;
                                   }
                                   return std::make_shared<const AudioClip>(std::move(*r.clip));
                                 });
  // For loads that only check scenes: silence, no synthesis.
  assets.SetStandIn("clips", [](const std::string& name) -> std::shared_ptr<const void> {
    return std::make_shared<const AudioClip>(AudioClip{name, 44100, 1, {0.0f}});
  });
}

void RegisterAudioComponents() {
  auto& r = ComponentRegistry::Global();
  r.Add<AudioSource>("AudioSource");
  r.Add<AudioListener>("AudioListener");
}

}  // namespace fw
