#pragma once
// Sound: clips in memory, sound sources as plain state, and the device that makes them heard.
//
//   auto boom = std::make_shared<fw::AudioClip>(*fw::ClipFromRecipe("boom", json).clip);
//   device.Upload(boom);                          // once, when the clip is loaded
//   fw::SoundSourceState s;                       // what an AudioSource component holds
//   s.clip = boom; s.spatialBlend = 0.5f; s.minDistance = 10; s.maxDistance = 350;
//   each frame: device.BeginBatch();
//               s.Play(); voice = device.Play(s);        // when it starts
//               s.Advance(dt); device.Update(voice, s); if (!s.playing) device.Stop(voice);
//               device.SetListener(cameraPos, cameraRot); device.Tick(dt);
//               device.EndBatch();                       // the frame's new voices start together
//
// Index
//   1. AudioClip: PCM in memory, and WriteWav to listen to one
//   2. SoundSourceState: play/stop/advance, and the distance model
//   3. AudioDevice: the back-end contract
//   4. NullAudioDevice (headless) and RecordingAudioDevice (tests)
// Clips are made offline from recipes with the synthesis module: platform/audio/synth.h.
// Game code plays sound through components: AudioSource and AudioSystem in
// platform/audio/audio_source.h. The OpenAL back end is platform/desktop/openal_device.h.
//
// Conventions
//   - Units: seconds, hertz, metres. Samples are floats in [-1, 1], channels interleaved.
//   - The game's state (SoundSourceState) is the authority on whether a sound is playing: it is
//     deterministic, so headless runs and tests see the same thing whatever device is plugged in.
//     The device only renders it.
//   - Bad data (playing without a clip) logs one line starting "audio:" and is ignored.
#include <cstdint>
#include <filesystem>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>
#include <vector>

namespace fw {

class Log;

// ---------------------------------------------------------------------------------------------
// 1. AudioClip

struct AudioClip {
  std::string name;
  int sampleRate = 44100;
  int channels = 1;            // the game's clips are mono
  std::vector<float> samples;  // interleaved when channels > 1

  size_t frames() const {
    return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0;
  }
  // Seconds.
  double length() const {
    return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0.0;
  }
};

// Writes 16-bit PCM (samples clamped to [-1, 1]). False when the file cannot be written.
bool WriteWav(const AudioClip& clip, const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------------
// 2. SoundSourceState
//
// Rules
//   - Play() restarts from the beginning; with no clip it does nothing.
//   - Stop() stops and rewinds.
//   - Advance(dt) moves the playhead by dt × pitch seconds of clip. A non-looping source stops
//     (and rewinds) once the playhead reaches the clip's end; a looping one wraps around.
//     Pitch below zero reads as zero: the sound holds still rather than running backwards.
//   - Volume below zero reads as zero; above one it amplifies.
//
// Distance model: inverse distance, clamped at both ends, as OpenAL's INVERSE_DISTANCE_CLAMPED
// with rolloff 1 and Unity's logarithmic roll-off:
//     distanceGain = minDistance / clamp(distance, minDistance, maxDistance)
// so it is 1 inside minDistance, halves with each doubling of distance, and holds its value
// beyond maxDistance. We rejected a cut to silence at maxDistance: a source crossing it would
// pop, and no back end models it. Spatial blend scales the fall-off in decibels:
//     gain = volume × distanceGain^blend
// so blend 0 is flat, 1 falls 6 dB per doubling, and 0.5 half as fast. We rejected mixing flat
// and positional gain linearly: it keeps (1 − blend) of the level at any distance, so a burst
// of blend 0.5 never fell more than 6 dB however far away it was.
// A minDistance below 0.001 m reads as 0.001; a maxDistance below minDistance as minDistance.
//
// Distance also delays and dulls what is heard, as outdoors: a sound with any blend reaches the
// listener distance / 343 m/s after it starts (SoundDelay; the game's state plays at once, only
// the device waits), and the air takes its top end away (DistanceCutoffHz, a gentle low-pass
// that the device applies). Flat sounds (blend 0) are neither delayed nor dulled.

struct SoundSourceState {
  std::shared_ptr<const AudioClip> clip;
  float volume = 1.0f;
  float pitch = 1.0f;
  float minDistance = 1.0f;
  float maxDistance = 500.0f;
  float spatialBlend = 0.0f;  // 0 flat, 1 fully positional
  bool loop = false;
  bool playing = false;
  double playhead = 0.0;     // seconds into the clip
  glm::vec3 position{0.0f};  // world position of the source
  // Seconds the listener hears this voice after it starts: set when the voice starts (Play of
  // a device), never changed by Update.
  float startDelay = 0.0f;

  void Play();
  void Stop();
  void Advance(float dt);
  // What AudioDevice::Update carries: every setting of `from` except the clip, the play state
  // and the playhead.
  void TakeSettings(const SoundSourceState& from);
};

// The distance part alone, in [0, 1].
float DistanceGain(float distance, float minDistance, float maxDistance);
// What a listener at `listener` hears of this source: volume, distance and blend together.
float SourceGain(const SoundSourceState& source, const glm::vec3& listener);

inline constexpr float kSpeedOfSound = 343.0f;  // metres per second, in air at 20 °C
// Seconds a sound of this blend takes to reach a listener `distance` metres away (0 when flat).
float SoundDelay(float distance, float spatialBlend);
// The cut-off (hertz) of the one-pole low-pass that stands for the air between a source and a
// listener `distance` metres away: about 13 kHz at 20 m, 2.4 kHz at 300 m, no cut when flat.
float DistanceCutoffHz(float distance, float spatialBlend);
inline constexpr float kNoCutoffHz = 20000.0f;

// ---------------------------------------------------------------------------------------------
// 3. AudioDevice
//
// What a back end must provide. A voice is one playing instance of a source; ids are never
// reused, and 0 (kNoVoice) means "none". Calls with an unknown or finished voice are ignored,
// so the caller need not track whether the device has already let a voice end.
//
//   Upload(clip)        makes a clip ready to play (an OpenAL buffer); called once per clip.
//                       Play uploads a clip it has not seen, but a loader should not leave that
//                       cost to the frame loop. Uploading the same clip again does nothing.
//   Unload(clip)        frees it; voices still playing it stop.
//   SetListener(p, r)   where the listener is and which way it faces (the camera).
//   Play(state)         starts a voice from state.playhead with the state's parameters.
//   Update(voice, s)    takes the parameters of s: volume, pitch, distances, blend, loop and
//                       position. Not the clip or the playhead: to change those, Stop and Play.
//   Stop(voice)         stops it now.
//   Tick(dt)            once per frame, after the frame's calls.
//   BeginBatch()        voices started from here to the matching EndBatch(), Tick's included,
//   EndBatch()          are heard from the same output sample, however long the calls between
//                       take: layered sounds stay together, and each one's start delay counts
//                       from the same moment. Batches nest; the outermost EndBatch starts them.
//                       The audio system puts each frame's calls in one batch.
//
// A back end that lacks spatial blend (OpenAL) can switch its own distance model off, set the
// voice's gain to SourceGain() each tick and keep the position for panning only.

using VoiceId = uint32_t;
inline constexpr VoiceId kNoVoice = 0;

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;

  virtual void Upload(const std::shared_ptr<const AudioClip>& clip) = 0;
  virtual void Unload(const std::shared_ptr<const AudioClip>& clip) = 0;
  virtual void SetListener(const glm::vec3& position, const glm::quat& rotation) = 0;
  [[nodiscard]] virtual VoiceId Play(const SoundSourceState& state) = 0;
  virtual void Update(VoiceId voice, const SoundSourceState& state) = 0;
  virtual void Stop(VoiceId voice) = 0;
  virtual void Tick(float dt) = 0;
  // The app went to the background: every voice holds still where it is until
  // SetPaused(false). Devices that render only in Tick need nothing for it.
  virtual void SetPaused(bool /*paused*/) {}
  // Devices that render only in Tick start a frame's voices together anyway.
  virtual void BeginBatch() {}
  virtual void EndBatch() {}
};

// ---------------------------------------------------------------------------------------------
// 4. Implementations

// Headless: accepts everything and plays nothing. Play still hands out ids (kNoVoice without a
// clip), so game code runs the same paths as with a real device.
class NullAudioDevice final : public AudioDevice {
 public:
  void Upload(const std::shared_ptr<const AudioClip>&) override {}
  void Unload(const std::shared_ptr<const AudioClip>&) override {}
  void SetListener(const glm::vec3&, const glm::quat&) override {}
  VoiceId Play(const SoundSourceState& state) override;
  void Update(VoiceId, const SoundSourceState&) override {}
  void Stop(VoiceId) override {}
  void Tick(float) override {}

 private:
  VoiceId nextVoice_ = 1;
};

// Tests: records every call as an event, and mixes what is playing so a test can measure what
// the listener hears. The mix is mono, unclamped, without panning: each voice is resampled
// (linearly) by pitch, scaled by SourceGain() at the listener's position, starts its
// startDelay late and is dulled by DistanceCutoffHz() (no reverb).
//
//   RecordingAudioDevice dev;
//   VoiceId v = dev.Play(state);
//   dev.Tick(1 / 60.0f);                  // renders one frame into recording()
//   auto block = dev.Mix(0.5f);           // renders half a second more and returns it
//   dev.EventLines()  ->  {"play #1 boom vol=1 pitch=1 min=10 max=350 blend=0.5 loop=0", ...}
class RecordingAudioDevice final : public AudioDevice {
 public:
  enum class EventType : uint8_t { Upload, Unload, Listener, Play, Update, Stop, End };
  struct Event {
    EventType type = EventType::Play;
    VoiceId voice = kNoVoice;
    std::string clip;          // clip name (Upload, Unload, Play)
    SoundSourceState state;    // the parameters given (Play, Update)
    glm::vec3 listener{0.0f};  // Listener
    std::string changes;       // Update: "volume 1 -> 0.5, pitch 1 -> 1.5"
  };

  explicit RecordingAudioDevice(int sampleRate = 44100, Log* log = nullptr);

  void Upload(const std::shared_ptr<const AudioClip>& clip) override;
  void Unload(const std::shared_ptr<const AudioClip>& clip) override;
  // Recorded only when the position changes: the camera reports it every frame.
  void SetListener(const glm::vec3& position, const glm::quat& rotation) override;
  VoiceId Play(const SoundSourceState& state) override;
  // Recorded only when a parameter changes; the line names the changes ("volume 1 -> 0.5").
  void Update(VoiceId voice, const SoundSourceState& state) override;
  void Stop(VoiceId voice) override;
  void Tick(float dt) override { Mix(dt); }
  void SetPaused(bool paused) override { paused_ = paused; }
  bool paused() const { return paused_; }

  // Renders the next `seconds` (whole samples; the fraction carries over), appends them to
  // recording() and returns them. A voice that runs off the end of its clip records End.
  std::vector<float> Mix(float seconds);

  const std::vector<Event>& events() const { return events_; }
  // One line per event: "upload boom", "listener (0, 1.5, -10)", "play #1 boom vol=1 pitch=1
  // min=1 max=500 blend=0 loop=0", "update #1 volume 1 -> 0.5, pitch 1 -> 1.5", "stop #1",
  // "end #1".
  std::vector<std::string> EventLines() const;
  void ClearEvents() { events_.clear(); }

  const std::vector<float>& recording() const { return recording_; }
  void ClearRecording() { recording_.clear(); }
  int sampleRate() const { return sampleRate_; }
  bool IsPlaying(VoiceId voice) const;
  size_t uploadedCount() const { return uploaded_.size(); }

 private:
  struct Voice {
    VoiceId id;
    SoundSourceState state;
    double frame;          // position in the clip, in clip frames
    double waitFrames;     // output frames of silence before it is heard (the start delay)
    float lowPass = 0.0f;  // the air's one-pole filter memory
  };
  float NextSample(Voice& v, bool& ended) const;

  int sampleRate_;
  Log* log_;
  VoiceId nextVoice_ = 1;
  glm::vec3 listener_{0.0f};
  glm::quat listenerRotation_ = glm::identity<glm::quat>();
  double carry_ = 0.0;
  std::vector<Voice> voices_;
  std::vector<std::shared_ptr<const AudioClip>> uploaded_;
  std::vector<Event> events_;
  bool paused_ = false;
  std::vector<float> recording_;
};

}  // namespace fw
