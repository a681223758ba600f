#pragma once
// Internals of ParticleEmitter: the storage block, the baked over-lifetime curves and the hot
// update loop. Nothing outside platform/particles/ includes this.
//
// Why structure-of-arrays in one block: the update streams every array front to back, so each
// array is its own prefetch stream and the loop vectorises with plain loads. The arrays are
// staggered by one cache line each because equal-sized arrays at power-of-two distances would
// all map to the same cache sets (and alias in the store buffer's 4 KiB check).
//
// Why baked curves: the over-lifetime gradient and size curve are piecewise linear, so on the
// union of their key times each channel is base + sum_k slope_k * clamp(t - knot_k, 0, width_k).
// That form is exact, needs no search or table gather, and with the segment count as a template
// argument it is straight-line code the vectoriser handles. Rejected: a sampled lookup table
// (a gather per channel, which plain x86-64 SSE2 does not vectorise, and an approximation).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/particles/particles.h"

namespace fw::particles_detail {

// 20 float streams, 80 bytes per particle. The update reads 13 and writes 12 of them; rotation
// and travelled are cold (set at birth, read by readers and trails).
enum Stream : int {
  kPx,
  kPy,
  kPz,
  kVx,
  kVy,
  kVz,
  kAge,
  kLifetime,
  kSize0,
  kSize,
  kRotation,
  kR0,
  kG0,
  kB0,
  kA0,
  kR,
  kG,
  kB,
  kA,
  kTravelled,
  kStreamCount
};

// More distinct key times than this are resampled at evenly spaced knots.
constexpr int kMaxKnots = 9;
constexpr int kMaxSegments = kMaxKnots - 1;
constexpr int kChannels = 5;  // r, g, b, a, size

struct LifetimeCurves {
  int segments = 0;
  float knot[kMaxSegments] = {};
  float width[kMaxSegments] = {};
  float base[kChannels] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  float slope[kMaxSegments][kChannels] = {};

  void Bake(const Gradient& color, const Curve& size);
  // Same arithmetic as the hot loop, for particles born outside it.
  void Evaluate(float t, float out[kChannels]) const;
};

// Steps n particles by dt: gravity, drag factor, age, position, then size and colour from the
// curves. Returns how many reached their lifetime (they are left in place for Kill).
int StepParticles(int n, float dt, const float gravity[3], float damp, float* const* streams,
                  const LifetimeCurves& curves);

// A whole burst size in [min, max], both rounded; never negative.
int DrawCount(const MinMax& range, Random& rng);

// Samples the shape in emitter space: a position and a unit direction.
void SampleShape(const EmitterShape& shape, Random& rng, glm::vec3& position, glm::vec3& direction);

}  // namespace fw::particles_detail

namespace fw {

struct ParticleEmitter::Impl {
  std::vector<float> block;  // every stream, 64-byte aligned and staggered
  float* streams[particles_detail::kStreamCount] = {};
  particles_detail::LifetimeCurves curves;
};

}  // namespace fw
