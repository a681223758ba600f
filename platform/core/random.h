#pragma once
// One seeded generator per world, so that a seed and a fixed frame time repeat a run exactly.
// The conversions are our own (not <random>'s distributions) so the sequence is the same on
// every standard library.
#include <cstdint>

namespace fw {

class Random {
 public:
  explicit Random(uint64_t seed = 1) { Seed(seed); }

  void Seed(uint64_t seed);
  uint64_t seed() const { return seed_; }

  // Raw 32 random bits.
  uint32_t NextU32();
  // Uniform float in [a, b], both ends included; a > b is allowed (the range is mirrored).
  float Range(float a, float b);
  // Uniform integer in [a, b); returns a when b <= a.
  int32_t Range(int32_t a, int32_t b);
  // Uniform float in [0, 1].
  float Value() { return Range(0.0f, 1.0f); }

 private:
  uint64_t seed_ = 1;
  uint64_t s_[4] = {};
};

}  // namespace fw
