/*
 * Spreads a seed over the four state words and scales raw draws to integer ranges.
 */
#include "platform/core/random.h"

namespace fw {
namespace {
uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

void Random::Seed(uint64_t seed) {
  seed_ = seed;
  uint64_t x = seed;
  // Never leaves all four words zero, a state Step could not get out of.
  for (auto& s : s_) s = SplitMix(x);
}

int32_t Random::Range(int32_t a, int32_t b) {
  if (b <= a) return a;
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(b) - a);
  // Stays below span: a draw of 2^31 with span 6 picks 3.
  const uint64_t pick = (static_cast<uint64_t>(NextU32()) * span) >> 32;
  return static_cast<int32_t>(a + static_cast<int64_t>(pick));
}

}  // namespace fw
