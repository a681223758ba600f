// Flutter: a particle's sway is side(t) = R sin(w t + phase) along its own horizontal line plus a
// pendulum's rise kArc R sin^2(w t + phase) at the ends of the swing, with w = 2 pi frequency and
// R = amplitude / w (so the sideways speed peaks at the amplitude). Each step adds the change of
// that offset from age to age + dt to the position, so the sway never feeds into the velocity,
// drag or gravity, and the particle keeps to the path it would have without it.
#include "platform/particles/particle_flutter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/particles/particle_internal.h"

namespace fw::particles_detail {
namespace {

constexpr float kTwoPi = 6.28318530718f;
// The rise at the ends of a swing, as a share of its half width: a pendulum swinging ~0.6 rad.
constexpr float kArc = 0.3f;

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof(u));
  return u;
}

uint32_t Mix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352dU;
  h ^= h >> 15;
  h *= 0x846ca68bU;
  h ^= h >> 16;
  return h;
}

float Unit(uint32_t h) { return static_cast<float>(h >> 8) * (1.0f / 16777216.0f); }

float Between(const MinMax& r, float u) { return r.min + (r.max - r.min) * u; }

bool Finite(const MinMax& r) { return std::isfinite(r.min) && std::isfinite(r.max); }

}  // namespace

std::string FlutterError(const Flutter& flutter) {
  const MinMax& a = flutter.amplitude;
  const MinMax& f = flutter.frequency;
  if (!Finite(a) || a.min < 0.0f || a.max < 0.0f) return "amplitude must be 0 or more";
  if (!flutter.on()) return {};
  if (!Finite(f) || !(f.min > 0.0f) || !(f.max > 0.0f)) return "frequency must be more than 0";
  return {};
}

FlutterStep PrepareFlutter(const Flutter& flutter, float dt, const glm::mat4& simToWorld) {
  FlutterStep step;
  step.on = flutter.on();
  step.dt = dt;
  step.def = flutter;
  // The sway is horizontal in the world; a local-space emitter stores it in its own frame.
  const glm::mat3 linear(simToWorld);
  if (linear != glm::mat3(1.0f) && glm::determinant(linear) != 0.0f) {
    const glm::mat3 toSim = glm::inverse(linear);
    step.axisX = toSim * step.axisX;
    step.axisZ = toSim * step.axisZ;
    step.up = toSim * step.up;
  }
  return step;
}

LandingStep PrepareLanding(float groundHeight, const glm::mat4& simToWorld) {
  LandingStep step;
  step.on = std::isfinite(groundHeight);
  step.height = groundHeight;
  step.worldY = glm::vec4(simToWorld[0][1], simToWorld[1][1], simToWorld[2][1], simToWorld[3][1]);
  const glm::mat3 linear(simToWorld);
  if (linear != glm::mat3(1.0f) && glm::determinant(linear) != 0.0f)
    step.up = glm::inverse(linear) * glm::vec3(0.0f, 1.0f, 0.0f);
  return step;
}

void ApplyLanding(const LandingStep& step, int first, int count, float* const* s) {
  for (int i = first; i < first + count; ++i) {
    const float y = step.worldY.x * s[kPx][i] + step.worldY.y * s[kPy][i] +
                    step.worldY.z * s[kPz][i] + step.worldY.w;
    if (!(y < step.height)) continue;
    const glm::vec3 lift = (step.height - y) * step.up;
    s[kPx][i] += lift.x;
    s[kPy][i] += lift.y;
    s[kPz][i] += lift.z;
    s[kVx][i] = 0.0f;
    s[kVy][i] = 0.0f;
    s[kVz][i] = 0.0f;
  }
}

void ApplyFlutter(const FlutterStep& step, int first, int count, float* const* s) {
  const float dt = step.dt;
  for (int i = first; i < first + count; ++i) {
    // A piece lying where it landed (stopped dead) does not sway.
    if (step.landed && s[kVx][i] == 0.0f && s[kVy][i] == 0.0f && s[kVz][i] == 0.0f) continue;
    // The particle's own draw, from start values that are fixed for its life.
    uint32_t h = Mix(Bits(s[kLifetime][i]));
    h = Mix(h ^ Bits(s[kSize][i]));
    h = Mix(h ^ Bits(s[kRotation][i]));
    h = Mix(h ^ Bits(s[kR][i]));
    h = Mix(h ^ Bits(s[kG][i]));
    h = Mix(h ^ Bits(s[kB][i]));
    const float phase = kTwoPi * Unit(Mix(h ^ 1U));
    const float line = kTwoPi * Unit(Mix(h ^ 2U));
    const float amplitude = Between(step.def.amplitude, Unit(Mix(h ^ 3U)));
    const float w = kTwoPi * Between(step.def.frequency, Unit(Mix(h ^ 4U)));
    const float radius = amplitude / w;

    const float age = s[kAge][i];
    const float before = std::sin(w * age + phase);
    const float after = std::sin(w * (age + dt) + phase);
    const float side = radius * (after - before);
    const float rise = kArc * radius * (after * after - before * before);
    const glm::vec3 move =
        side * (std::cos(line) * step.axisX + std::sin(line) * step.axisZ) + rise * step.up;
    s[kPx][i] += move.x;
    s[kPy][i] += move.y;
    s[kPz][i] += move.z;
  }
}

}  // namespace fw::particles_detail
