#pragma once
// Sound in the scene: AudioSource components play clips at their object's position, an
// AudioListener (or else the main camera) hears them, and the AudioSystem pushes it all to the
// device once per frame, after every behaviour has ticked.
//
//   fw::InstallAudio(world, std::make_unique<fw::NullAudioDevice>());   // headless
//   fw::InstallAudio(world, fw::OpenAlAudioDevice::Open(&log));          // desktop; null: silent
//   auto* src = rocket->AddComponent<fw::AudioSource>();
//   src->clip = world.assets().Get<fw::AudioClip>("whoosh");
//   src->spatialBlend = 1; src->Play();
//   later, between frames: src->volume = 0.5f; src->pitch = 1.5f;      // heard from this frame
//   src->PlayOneShot(boom, 0.8f);                                       // fire and forget
//
// Rules
//   - The source's own state decides whether it plays (see SoundSourceState in audio.h): it is
//     deterministic, so isPlaying() and time() read the same whatever device is installed.
//   - Play() and PlayOneShot() start the voice in this frame's LateFrame with the settings the
//     source has then; Stop() stops the clip and every one-shot at once.
//   - Play on a source whose object is not active logs one "audio:" line and does nothing.
//   - Deactivating or destroying the object stops its voices; the system forgets the source.
//   - playOnAwake plays each time the object becomes active in a running scene.
//   - Changing `clip` while playing is heard from the next Play(), as a new clip needs a new voice.
#include <memory>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/assets.h"
#include "platform/core/object.h"
#include "platform/core/world.h"

namespace fw {

class AudioSystem;

class AudioSource final : public Component {
 public:
  Asset<AudioClip> clip;
  float volume = 1.0f;
  float pitch = 1.0f;
  float minDistance = 1.0f;
  float maxDistance = 500.0f;
  float spatialBlend = 0.0f;  // 0 flat, 1 fully positional
  bool loop = false;
  bool playOnAwake = false;

  void Play();
  void Stop();
  // The clip started by Play(); one-shots do not count.
  bool isPlaying() const { return main_.state.playing; }
  // Seconds into the clip started by Play().
  double time() const { return main_.state.playhead; }
  // A voice of its own at this source's position and settings, with volume × volumeScale; it
  // never loops and ends by itself.
  void PlayOneShot(const Asset<AudioClip>& oneShot, float volumeScale = 1.0f);
  size_t oneShotCount() const { return oneShots_.size(); }

  void DeclareFields(FieldList& f) override;
  void OnActivate() override;
  void OnDeactivate() override;
  void OnDetach() override;

 private:
  friend class AudioSystem;
  struct Voice {
    SoundSourceState state;
    VoiceId id = kNoVoice;
    float volumeScale = 1.0f;
    bool pending = false;  // start it in the next LateFrame
  };
  // Copies the authored settings and the object's position into a voice's state.
  void Sync(Voice& v) const;
  void StopVoices();
  bool CanPlay(const char* what) const;

  Voice main_;
  std::vector<Voice> oneShots_;
  AudioSystem* system_ = nullptr;  // set while the object is active
};

// Where sound is heard from: put one on the camera's object. With none active, the main
// camera's object hears; with no camera either, the world origin facing +z.
class AudioListener : public Component {
 public:
  void OnActivate() override;
  void OnDeactivate() override;

 private:
  friend class AudioSystem;
  AudioSystem* system_ = nullptr;
};

class AudioSystem final : public WorldSystem {
 public:
  explicit AudioSystem(std::unique_ptr<AudioDevice> device);
  ~AudioSystem() override;

  // The installed one; a silent one (NullAudioDevice) is installed on first use.
  static AudioSystem& Of(World& world);

  AudioDevice& device() { return *device_; }
  // Replaces the device: sounds that were playing go on in the new one from where they are.
  void SetDevice(std::unique_ptr<AudioDevice> device);

  void LateFrame(World& world) override;

  size_t sourceCount() const { return sources_.size(); }
  // Where the listener was put in the last LateFrame.
  const Pose& listenerPose() const { return listener_; }

 private:
  friend class AudioSource;
  friend class AudioListener;
  void Add(AudioSource* source);
  void Remove(AudioSource* source);
  void AddListener(AudioListener* listener);
  void RemoveListener(AudioListener* listener);
  void Upload(const Asset<AudioClip>& clip);
  // Starts a pending voice, pushes the settings, advances it; false once it has ended.
  bool Render(AudioSource::Voice& v, float dt);
  Pose FindListener(const World& world) const;

  std::unique_ptr<AudioDevice> device_;
  std::vector<AudioSource*> sources_;      // in order of activation, for stable voice ids
  std::vector<AudioListener*> listeners_;  // the first one hears
  std::vector<Asset<AudioClip>> uploaded_;
  Pose listener_;
};

// Adds the audio system with this device, or gives an installed one the device. A null device
// installs a NullAudioDevice, so a machine without sound runs silent.
AudioSystem& InstallAudio(World& world, std::unique_ptr<AudioDevice> device);

// The "clips" asset kind: each entry is a recipe (see synth.h); a bad recipe fails the load
// with the recipe's message.
void RegisterAudioAssets(AssetLibrary& assets);
// AudioSource and AudioListener, in the component registry.
void RegisterAudioComponents();

}  // namespace fw
