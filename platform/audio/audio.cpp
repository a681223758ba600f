/*
 * Keeps a sound source's clock and computes what distance does to its level, delay and brightness.
 * The caller advances a source with the frame time, and reaching the clip's end wraps or stops it.
 * SourceGain builds on DistanceGain; WriteWav stands apart and exports a clip.
 */
#include "platform/audio/audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace fw {

namespace {
// WAV numbers are little-endian; writing single bytes gives that order on any host.
void PutU16(std::ofstream& out, uint16_t v) {
  const char b[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
  out.write(b, 2);
}
void PutU32(std::ofstream& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                     static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
  out.write(b, 4);
}
}  // namespace

bool WriteWav(const AudioClip& clip, const std::filesystem::path& path) {
  // Tested before opening, so a bad clip does not truncate an existing file.
  if (clip.channels <= 0 || clip.sampleRate <= 0) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const auto channels = static_cast<uint32_t>(clip.channels);
  const auto rate = static_cast<uint32_t>(clip.sampleRate);
  const auto dataBytes = static_cast<uint32_t>(clip.frames() * channels * 2);
  out.write("RIFF", 4);
  // The 36 covers the header bytes after this field: one second of mono at 44100 Hz has 88200 data
  // bytes, giving 88236.
  PutU32(out, 36 + dataBytes);
  out.write("WAVE", 4);
  out.write("fmt ", 4);
  PutU32(out, 16);
  PutU16(out, 1);  // integer PCM
  PutU16(out, static_cast<uint16_t>(channels));
  PutU32(out, rate);
  PutU32(out, rate * channels * 2);
  PutU16(out, static_cast<uint16_t>(channels * 2));
  PutU16(out, 16);
  out.write("data", 4);
  PutU32(out, dataBytes);
  const size_t count = clip.frames() * channels;
  for (size_t i = 0; i < count; ++i) {
    const float s = std::clamp(clip.samples[i], -1.0f, 1.0f);
    PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 32767.0f))));
  }
  return static_cast<bool>(out);
}

void SoundSourceState::Play() {
  playhead = 0.0;
  // Without a clip the source ends up stopped, even if it was playing.
  playing = clip != nullptr;
}

void SoundSourceState::Stop() {
  playing = false;
  playhead = 0.0;
}

// startDelay is not copied either; it belongs to the voice's start.
void SoundSourceState::TakeSettings(const SoundSourceState& from) {
  volume = from.volume;
  pitch = from.pitch;
  minDistance = from.minDistance;
  maxDistance = from.maxDistance;
  spatialBlend = from.spatialBlend;
  loop = from.loop;
  position = from.position;
}

void SoundSourceState::Advance(float dt) {
  if (!playing) return;
  if (!clip) {
    Stop();
    return;
  }
  playhead += static_cast<double>(dt) * std::max(pitch, 0.0f);
  const double length = clip->length();
  if (playhead < length) return;
  // An empty clip cannot loop, as fmod by zero is not a number.
  if (loop && length > 0.0) {
    // Keeps the overshoot: 5.5 in a 2 second clip becomes 1.5.
    playhead = std::fmod(playhead, length);
  } else {
    Stop();
  }
}

float DistanceGain(float distance, float minDistance, float maxDistance) {
  const float lo = std::max(minDistance, 0.001f);
  // std::clamp requires ordered limits. With 10 and 350, a distance of 40 gives 0.25.
  const float hi = std::max(maxDistance, lo);
  return lo / std::clamp(distance, lo, hi);
}

float SourceGain(const SoundSourceState& source, const glm::vec3& listener) {
  const float blend = std::clamp(source.spatialBlend, 0.0f, 1.0f);
  const float distanceGain = blend > 0.0f ? DistanceGain(glm::distance(source.position, listener),
                                                         source.minDistance, source.maxDistance)
                                          : 1.0f;
  // A distance gain of 0.25 at blend 0.5 becomes 0.5.
  return std::max(source.volume, 0.0f) * std::pow(distanceGain, blend);
}

float SoundDelay(float distance, float spatialBlend) {
  // Written as negations so that NaN also returns 0.
  if (!(spatialBlend > 0.0f) || !(distance > 0.0f)) return 0.0f;
  return distance / kSpeedOfSound;
}

float DistanceCutoffHz(float distance, float spatialBlend) {
  // Half the top end is gone by 40 m of blended distance; the fall is gentle, as in air.
  constexpr float kHalfAt = 40.0f;
  // 80 m at blend 0.5 counts as 40, giving 10000 Hz.
  const float d = std::clamp(spatialBlend, 0.0f, 1.0f) * std::max(distance, 0.0f);
  return kNoCutoffHz * kHalfAt / (kHalfAt + d);
}

}  // namespace fw
