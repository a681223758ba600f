// The births' inline cube root must be the correctly rounded one: a volume birth's radius is
// part of every replay, on every machine.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/particles/particle_births.h"

namespace fw::particles_detail {
namespace {

uint32_t Bits(float x) { return std::bit_cast<uint32_t>(x); }

// The nearest float to x's cube root: long double's root is 40 bits more precise than a float,
// so rounding it once more lands on the nearest float.
float Nearest(float x) { return static_cast<float>(std::cbrt(static_cast<long double>(x))); }

TEST(CubeRootTest, IsTheNearestFloatOnEveryValueTheGeneratorGives) {
  // Random::Value is k / (2^24 - 1) for a 24-bit k: all of them, both ends included.
  int mismatches = 0;
  uint32_t first = 0;
  for (uint32_t k = 0; k < (1u << 24); ++k) {
    const float u = Random::Unit(k);
    if (Bits(CubeRoot(u)) != Bits(Nearest(u)) && mismatches++ == 0) first = k;
  }
  EXPECT_EQ(mismatches, 0) << "first at k = " << first;
}

TEST(CubeRootTest, IsTheNearestFloatAcrossTheFloats) {
  // A stride through every positive normal float (all exponents, scattered mantissas), then
  // the values it leaves to the library.
  int mismatches = 0;
  for (uint32_t b = 0x00800000u; b < 0x7f800000u; b += 4099u) {
    const float x = std::bit_cast<float>(b);
    if (Bits(CubeRoot(x)) != Bits(Nearest(x))) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(CubeRoot(8.0f), 2.0f);
  EXPECT_EQ(CubeRoot(0.125f), 0.5f);
  EXPECT_EQ(CubeRoot(1.0f), 1.0f);
  using Limits = std::numeric_limits<float>;
  for (const float x : {0.0f, -0.0f, Limits::denorm_min(), Limits::min() / 3.0f, Limits::infinity(),
                        -Limits::infinity(), -8.0f, -0.3f}) {
    EXPECT_EQ(Bits(CubeRoot(x)), Bits(std::cbrt(x))) << x;
  }
  EXPECT_TRUE(std::isnan(CubeRoot(Limits::quiet_NaN())));
}

}  // namespace
}  // namespace fw::particles_detail
