// The births' inline cube root must give what glibc's std::cbrt gives, bit for bit: a volume
// birth's radius is part of every replay. Another C library's cube root may round otherwise.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/particles/particle_births.h"

namespace fw::particles_detail {
namespace {

uint32_t Bits(float x) { return std::bit_cast<uint32_t>(x); }

class CubeRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef __GLIBC__
    GTEST_SKIP() << "the inline cube root gives glibc's floats";
#endif
  }
};

TEST_F(CubeRootTest, MatchesTheLibraryOnEveryValueTheGeneratorGives) {
  // Random::Value is k / (2^24 - 1) for a 24-bit k: all of them, both ends included.
  int mismatches = 0;
  uint32_t first = 0;
  for (uint32_t k = 0; k < (1u << 24); ++k) {
    const float u = static_cast<float>(k) / 16777215.0f;
    if (Bits(CubeRoot(u)) != Bits(std::cbrt(u)) && mismatches++ == 0) first = k;
  }
  EXPECT_EQ(mismatches, 0) << "first at k = " << first;
}

TEST_F(CubeRootTest, MatchesTheLibraryAcrossTheFloats) {
  // A stride through every positive normal float (all exponents, scattered mantissas), then
  // the values it leaves to the library.
  int mismatches = 0;
  for (uint32_t b = 0x00800000u; b < 0x7f800000u; b += 4099u) {
    const float x = std::bit_cast<float>(b);
    if (Bits(CubeRoot(x)) != Bits(std::cbrt(x))) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
  using Limits = std::numeric_limits<float>;
  for (const float x :
       {0.0f, -0.0f, Limits::denorm_min(), Limits::min() / 3.0f, Limits::min(), Limits::max(),
        Limits::infinity(), -Limits::infinity(), -8.0f, -0.3f, 1.0f, 8.0f, 27.0f, 0.125f}) {
    EXPECT_EQ(Bits(CubeRoot(x)), Bits(std::cbrt(x))) << x;
  }
  EXPECT_TRUE(std::isnan(CubeRoot(Limits::quiet_NaN())));
}

}  // namespace
}  // namespace fw::particles_detail
