// The generator's draws are every replay's contract: the float conversion must give exactly
// k / (2^24 - 1) for every 24-bit k, and Range and Value must stay the same draws.
#include "platform/core/random.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace fw {
namespace {

uint32_t Bits(float x) { return std::bit_cast<uint32_t>(x); }

TEST(RandomTest, UnitIsTheQuotientForEveryTwentyFourBitDraw) {
  int mismatches = 0;
  uint32_t first = 0;
  for (uint32_t k = 0; k < (1u << 24); ++k) {
    const float quotient = static_cast<float>(k) / 16777215.0f;
    if (Bits(Random::Unit(k)) != Bits(quotient) && mismatches++ == 0) first = k;
  }
  EXPECT_EQ(mismatches, 0) << "first at k = " << first;
  EXPECT_EQ(Random::Unit(0), 0.0f);
  EXPECT_EQ(Random::Unit((1u << 24) - 1), 1.0f);
}

TEST(RandomTest, RangesAreTheirDrawsQuotientScaled) {
  // A twin generator makes the same raw draws; each float draw must be a + (b - a) * u of its
  // raw draw's top 24 bits as a quotient, whatever the ends (equal, mirrored, negative).
  struct Ends {
    float a, b;
  };
  for (const Ends e : {Ends{0.0f, 1.0f}, Ends{-1.0f, 1.0f}, Ends{0.0f, 6.2831855f},
                       Ends{2.5f, -1.5f}, Ends{3.0f, 3.0f}, Ends{-7.25f, -0.125f}}) {
    Random r(12345), twin(12345);
    for (int i = 0; i < 2000; ++i) {
      const float u = static_cast<float>(twin.NextU32() >> 8) / 16777215.0f;
      ASSERT_EQ(Bits(r.Range(e.a, e.b)), Bits(e.a + (e.b - e.a) * u)) << e.a << " " << e.b;
    }
  }
  Random r(99), twin(99);
  for (int i = 0; i < 2000; ++i) {
    const float u = static_cast<float>(twin.NextU32() >> 8) / 16777215.0f;
    ASSERT_EQ(Bits(r.Value()), Bits(0.0f + 1.0f * u));
  }
}

}  // namespace
}  // namespace fw
