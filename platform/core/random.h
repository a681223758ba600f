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

  // Raw 32 random bits. Here, not in the .cpp, with the float range: a particle's birth draws
  // eight or so, and the calls cost more than the draws.
  uint32_t NextU32() { return static_cast<uint32_t>(Step(s_[0], s_[1], s_[2], s_[3]) >> 32); }
  // The next births * per draws' 24-bit steps (NextU32() >> 8, which Unit turns into Value),
  // in one loop with the state in registers: draw j of birth b goes to out[j * stride + b], so
  // each of a birth's draws has a column of its own. Up to eight draws a birth, the loop over
  // them is unrolled.
  void FillSteps(int32_t* out, int births, int per, int stride) {
    switch (per) {
      case 1:
        return FillSteps<1>(out, births, stride);
      case 2:
        return FillSteps<2>(out, births, stride);
      case 3:
        return FillSteps<3>(out, births, stride);
      case 4:
        return FillSteps<4>(out, births, stride);
      case 5:
        return FillSteps<5>(out, births, stride);
      case 6:
        return FillSteps<6>(out, births, stride);
      case 7:
        return FillSteps<7>(out, births, stride);
      case 8:
        return FillSteps<8>(out, births, stride);
      default:
        return FillSteps<0>(out, births, stride, per);
    }
  }
  // kPer draws a birth (0: `per` of them).
  template <int kPer>
  void FillSteps(int32_t* out, int births, int stride, int per = kPer) {
    uint64_t s0 = s_[0], s1 = s_[1], s2 = s_[2], s3 = s_[3];
    for (int b = 0; b < births; ++b) {
      int32_t* at = out + b;
      for (int j = 0; j < (kPer > 0 ? kPer : per); ++j, at += stride)
        *at = static_cast<int32_t>(Step(s0, s1, s2, s3) >> 40);
    }
    s_[0] = s0;
    s_[1] = s1;
    s_[2] = s2;
    s_[3] = s3;
  }
  // Uniform float in [a, b], both ends included; a > b is allowed (the range is mirrored).
  float Range(float a, float b) { return a + (b - a) * Unit(NextU32() >> 8); }
  // Uniform integer in [a, b); returns a when b <= a.
  int32_t Range(int32_t a, int32_t b);
  // Uniform float in [0, 1]: Range(0, 1), whose 0 + 1 * u is u itself (u is never -0).
  float Value() { return Unit(NextU32() >> 8); }

  // k / (2^24 - 1) for a 24-bit k, the float step of a draw: 24 bits give every float step in
  // [0, 1], and dividing by 2^24 - 1 makes both ends reachable. Without the float division,
  // which a birth paid eight times: for k > 0 the quotient is k 2^-24 (1 + 2^-24 + 2^-48 ...),
  // which lies at least 2^-49 of itself away from the halfway points between floats, and the
  // double product below is within 2^-52 of it, so both round to the same float.
  static float Unit(uint32_t k) {
    return static_cast<float>(static_cast<double>(k) * (1.0 / 16777215.0));
  }

 private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  // One xoshiro256** step (small, fast and well distributed) on the four words of a state:
  // the members, or FillSteps' copies of them in registers.
  static uint64_t Step(uint64_t& s0, uint64_t& s1, uint64_t& s2, uint64_t& s3) {
    const uint64_t result = Rotl(s1 * 5, 7) * 9;
    const uint64_t t = s1 << 17;
    s2 ^= s0;
    s3 ^= s1;
    s1 ^= s2;
    s0 ^= s3;
    s2 ^= t;
    s3 = Rotl(s3, 45);
    return result;
  }
  uint64_t seed_ = 1;
  uint64_t s_[4] = {};
};

}  // namespace fw
