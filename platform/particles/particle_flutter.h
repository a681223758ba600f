#pragma once
// Flutter, the sideways sway of falling paper (see fw::Flutter). Apart from the motion kernel,
// and run only for emitters that set it, so every other emitter steps exactly as without it.
#include <glm/glm.hpp>
#include <string>

#include "platform/particles/particles.h"

namespace fw::particles_detail {

// One emitter's flutter for one step: its ranges and the world's horizontal axes and up turned
// into the emitter's simulation space.
struct FlutterStep {
  bool on = false;
  float dt = 0.0f;
  Flutter def;
  glm::vec3 axisX{1.0f, 0.0f, 0.0f};
  glm::vec3 axisZ{0.0f, 0.0f, 1.0f};
  glm::vec3 up{0.0f, 1.0f, 0.0f};
  bool landed = false;  // the emitter lands its particles: stopped ones lie still
};

// Why the ranges are unusable ("amplitude must be 0 or more", "frequency must be more than 0"),
// or empty. An amplitude of 0 is fine: flutter is off, and its frequency is not looked at.
std::string FlutterError(const Flutter& flutter);

// One emitter's landing for one step: the ground in its simulation space.
struct LandingStep {
  bool on = false;
  float height = 0.0f;  // world
  glm::vec4 worldY{0.0f, 1.0f, 0.0f,
                   0.0f};          // a simulation position's world height: dot with (p, 1)
  glm::vec3 up{0.0f, 1.0f, 0.0f};  // a world metre up, in simulation space
};

LandingStep PrepareLanding(float groundHeight, const glm::mat4& simToWorld);

// Particles [first, first + count) below the ground are put on it and stopped. Runs after the
// kernel's step of the same range.
void ApplyLanding(const LandingStep& step, int first, int count, float* const* streams);

FlutterStep PrepareFlutter(const Flutter& flutter, float dt, const glm::mat4& simToWorld);

// Moves particles [first, first + count) by their sway from age to age + dt. Runs before the
// kernel steps their ages; ranges that do not overlap may run on different threads.
void ApplyFlutter(const FlutterStep& step, int first, int count, float* const* streams);

}  // namespace fw::particles_detail
