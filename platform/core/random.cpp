#include "platform/core/random.h"

namespace fw {
namespace {
uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

void Random::Seed(uint64_t seed) {
  seed_ = seed;
  uint64_t x = seed;
  for (auto& s : s_) s = SplitMix(x);
}

// xoshiro256**: small, fast and well distributed.
uint32_t Random::NextU32() {
  const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = Rotl(s_[3], 45);
  return static_cast<uint32_t>(result >> 32);
}

float Random::Range(float a, float b) {
  // 24 bits give every float step in [0, 1]; dividing by 2^24 - 1 makes both ends reachable.
  const float u = static_cast<float>(NextU32() >> 8) / 16777215.0f;
  return a + (b - a) * u;
}

int32_t Random::Range(int32_t a, int32_t b) {
  if (b <= a) return a;
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(b) - a);
  const uint64_t pick = (static_cast<uint64_t>(NextU32()) * span) >> 32;
  return static_cast<int32_t>(a + static_cast<int64_t>(pick));
}

}  // namespace fw
