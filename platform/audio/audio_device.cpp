/*
 * Plays sounds without hardware: one device merely hands out voice ids, the other keeps a list of
 * voices, logs what happens to them and mixes them into samples in memory. Play puts a voice in
 * the list, Update and Stop find it by id, and Mix removes it once its clip runs out. Mix takes
 * loudness and muffling from the last position given to SetListener, so that must come first.
 * EventLines turns the log into text, in the order the events came.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/audio/audio.h"
#include "platform/core/log.h"

namespace fw {

namespace {
// %g keeps six significant digits and drops trailing zeros: 1.0 reads "1", 0.1f reads "0.1".
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}
// Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string.
std::string Vec(const glm::vec3& v) {
  std::string s("(");
  s.append(Num(v.x)).append(", ").append(Num(v.y)).append(", ").append(Num(v.z)).append(")");
  return s;
}
std::string ClipName(const std::shared_ptr<const AudioClip>& clip) {
  return clip ? clip->name : std::string();
}
RecordingAudioDevice::Event MakeEvent(RecordingAudioDevice::EventType type, VoiceId voice,
                                      std::string clip) {
  RecordingAudioDevice::Event e;
  e.type = type;
  e.voice = voice;
  e.clip = std::move(clip);
  return e;
}
}  // namespace

// An id is used up only when there is a clip, so successful plays get consecutive ids.
VoiceId NullAudioDevice::Play(const SoundSourceState& state) {
  return state.clip ? nextVoice_++ : kNoVoice;
}

// Mix and NextSample divide by the rate, so a rate of zero or less falls back to 44100.
RecordingAudioDevice::RecordingAudioDevice(int sampleRate, Log* log)
    : sampleRate_(sampleRate > 0 ? sampleRate : 44100), log_(log) {}

// Clips are compared by pointer, so a second object with the same name counts as a new clip.
void RecordingAudioDevice::Upload(const std::shared_ptr<const AudioClip>& clip) {
  if (!clip || std::find(uploaded_.begin(), uploaded_.end(), clip) != uploaded_.end()) return;
  uploaded_.push_back(clip);
  events_.push_back(MakeEvent(EventType::Upload, kNoVoice, clip->name));
}

void RecordingAudioDevice::Unload(const std::shared_ptr<const AudioClip>& clip) {
  const auto it = std::find(uploaded_.begin(), uploaded_.end(), clip);
  if (it == uploaded_.end()) return;
  uploaded_.erase(it);
  events_.push_back(MakeEvent(EventType::Unload, kNoVoice, clip->name));
  // Voices on this clip end with it, their stop events following the unload event. The predicate
  // may log because it runs exactly once per voice.
  std::erase_if(voices_, [&](const Voice& v) {
    if (v.state.clip != clip) return false;
    events_.push_back(MakeEvent(EventType::Stop, v.id, clip->name));
    return true;
  });
}

// A turn without a move is stored but not logged.
void RecordingAudioDevice::SetListener(const glm::vec3& position, const glm::quat& rotation) {
  listenerRotation_ = rotation;
  if (position == listener_) return;
  listener_ = position;
  Event e = MakeEvent(EventType::Listener, kNoVoice, {});
  e.listener = position;
  events_.push_back(std::move(e));
}

VoiceId RecordingAudioDevice::Play(const SoundSourceState& state) {
  if (!state.clip) {
    if (log_) log_->Write("audio: play without a clip");
    return kNoVoice;
  }
  Upload(state.clip);
  const VoiceId id = nextVoice_++;
  // The playhead becomes a position in the clip's own frames, the delay a count of device samples:
  // 0.5 s into a 22050 Hz clip is frame 11025, and a 0.1 s delay at 44100 Hz is 4410 samples.
  const double frame = std::max(state.playhead, 0.0) * state.clip->sampleRate;
  voices_.push_back({id, state, frame, std::max(state.startDelay, 0.0f) * double(sampleRate_)});
  Event e = MakeEvent(EventType::Play, id, state.clip->name);
  e.state = state;
  events_.push_back(std::move(e));
  return id;
}

void RecordingAudioDevice::Update(VoiceId voice, const SoundSourceState& state) {
  const auto it = std::find_if(voices_.begin(), voices_.end(),
                               [voice](const Voice& v) { return v.id == voice; });
  if (it == voices_.end()) return;
  SoundSourceState& cur = it->state;
  std::string changes;
  // Values are compared as printed, so a change too small for six digits is not reported. A
  // typical result is "volume 1 -> 0.5, pitch 1 -> 1.5".
  const auto note = [&](const char* what, const std::string& from, const std::string& to) {
    if (from == to) return;
    if (!changes.empty()) changes += ", ";
    changes += std::string(what) + " " + from + " -> " + to;
  };
  note("volume", Num(cur.volume), Num(state.volume));
  note("pitch", Num(cur.pitch), Num(state.pitch));
  note("min", Num(cur.minDistance), Num(state.minDistance));
  note("max", Num(cur.maxDistance), Num(state.maxDistance));
  note("blend", Num(cur.spatialBlend), Num(state.spatialBlend));
  note("loop", cur.loop ? "1" : "0", state.loop ? "1" : "0");
  note("position", Vec(cur.position), Vec(state.position));
  // Taken after the comparison, which needs the old values, and before the early return, so
  // unreported changes still reach Mix.
  cur.TakeSettings(state);
  if (changes.empty()) return;
  Event e = MakeEvent(EventType::Update, voice, ClipName(cur.clip));
  e.state = cur;
  e.changes = std::move(changes);
  events_.push_back(std::move(e));
}

void RecordingAudioDevice::Stop(VoiceId voice) {
  const auto it = std::find_if(voices_.begin(), voices_.end(),
                               [voice](const Voice& v) { return v.id == voice; });
  if (it == voices_.end()) return;
  events_.push_back(MakeEvent(EventType::Stop, voice, ClipName(it->state.clip)));
  voices_.erase(it);
}

bool RecordingAudioDevice::IsPlaying(VoiceId voice) const {
  return std::any_of(voices_.begin(), voices_.end(),
                     [voice](const Voice& v) { return v.id == voice; });
}

float RecordingAudioDevice::NextSample(Voice& v, bool& ended) const {
  const AudioClip& clip = *v.state.clip;
  const size_t frames = clip.frames();
  if (frames == 0) {
    ended = true;
    return 0.0f;
  }
  const auto channels = static_cast<size_t>(clip.channels);
  const auto at = [&](size_t frame) {
    float sum = 0.0f;
    for (size_t c = 0; c < channels; ++c) sum += clip.samples[frame * channels + c];
    return sum / static_cast<float>(channels);
  };
  // Reads between two frames: 2.25 gives frame 2 plus a quarter of the step to frame 3. After the
  // last frame a loop blends into frame 0, while a single play holds its last value.
  const auto i0 = static_cast<size_t>(v.frame);
  size_t i1 = i0 + 1;
  if (i1 >= frames) i1 = v.state.loop ? 0 : frames - 1;
  const auto frac = static_cast<float>(v.frame - static_cast<double>(i0));
  const float sample = at(i0) + (at(i1) - at(i0)) * frac;

  // At pitch 1 a 22050 Hz clip on a 44100 Hz device moves half a frame per sample. Negative pitch
  // counts as 0 and holds the voice where it is.
  v.frame += static_cast<double>(std::max(v.state.pitch, 0.0f)) * clip.sampleRate / sampleRate_;
  if (v.frame >= static_cast<double>(frames)) {
    if (v.state.loop) {
      // fmod also copes with a step longer than the clip: 250.5 in 100 frames becomes 50.5.
      v.frame = std::fmod(v.frame, static_cast<double>(frames));
    } else {
      ended = true;
    }
  }
  return sample;
}

std::vector<float> RecordingAudioDevice::Mix(float seconds) {
  // The leftover fraction of a sample is carried over: blocks of 0.001 s at 44100 Hz want 44.1
  // samples, so nine calls give 44 and the tenth gives 45.
  const double wanted = std::max(static_cast<double>(seconds), 0.0) * sampleRate_ + carry_;
  // The nudge keeps 60 ticks of 1/60 s from coming out a sample short through rounding.
  const auto count = static_cast<size_t>(wanted + 1e-6);
  carry_ = std::max(wanted - static_cast<double>(count), 0.0);
  std::vector<float> block(count, 0.0f);
  std::erase_if(voices_, [&](Voice& v) {
    const float gain = SourceGain(v.state, listener_);
    const float cutoff =
        DistanceCutoffHz(glm::distance(v.state.position, listener_), v.state.spatialBlend);
    const bool dull = cutoff < kNoCutoffHz;
    // Weight of a one-pole low-pass filter: a 1000 Hz cutoff at 44100 Hz gives about 0.13, so each
    // output moves 13% towards its input. The filter's state stays in the voice, so blocks join
    // smoothly.
    const float k = 1.0f - std::exp(-2.0f * 3.14159265f * cutoff / static_cast<float>(sampleRate_));
    bool ended = false;
    size_t i = 0;
    // Both loops share i, so a voice can start in the middle of a block; a longer wait goes on in
    // the next call.
    for (; i < count && v.waitFrames >= 1.0; ++i) v.waitFrames -= 1.0;
    for (; i < count && !ended; ++i) {
      float x = NextSample(v, ended);
      if (dull) x = v.lowPass += k * (x - v.lowPass);
      block[i] += gain * x;
    }
    if (ended) events_.push_back(MakeEvent(EventType::End, v.id, ClipName(v.state.clip)));
    return ended;
  });
  recording_.insert(recording_.end(), block.begin(), block.end());
  return block;
}

std::vector<std::string> RecordingAudioDevice::EventLines() const {
  std::vector<std::string> lines;
  lines.reserve(events_.size());
  for (const Event& e : events_) {
    const std::string voice = std::string("#").append(std::to_string(e.voice));
    const SoundSourceState& s = e.state;
    switch (e.type) {
      case EventType::Upload:
        lines.push_back("upload " + e.clip);
        break;
      case EventType::Unload:
        lines.push_back("unload " + e.clip);
        break;
      case EventType::Listener:
        lines.push_back("listener " + Vec(e.listener));
        break;
      case EventType::Play:
        lines.push_back("play " + voice + " " + e.clip + " vol=" + Num(s.volume) + " pitch=" +
                        Num(s.pitch) + " min=" + Num(s.minDistance) + " max=" + Num(s.maxDistance) +
                        " blend=" + Num(s.spatialBlend) + " loop=" + (s.loop ? "1" : "0"));
        break;
      case EventType::Update:
        lines.push_back("update " + voice + " " + e.changes);
        break;
      case EventType::Stop:
        lines.push_back("stop " + voice);
        break;
      case EventType::End:
        lines.push_back("end " + voice);
        break;
    }
  }
  return lines;
}

}  // namespace fw
