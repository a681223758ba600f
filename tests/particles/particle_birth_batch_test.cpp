// The births made in batches (particle_birth_batch.h) must be the births made one at a time,
// bit for bit, with either kernel: every shape, start-value mode, count around the batch's
// edges and way of placing, and the generator left where the plain reading leaves it.
#include "platform/particles/particle_birth_batch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

namespace fw::particles_detail {
namespace {

// Fifteen streams of `capacity` floats, filled with a marker so that a missed store shows.
struct Streams {
  explicit Streams(int capacity)
      : data(static_cast<size_t>(capacity) * kStreamCount, -7.0f), capacity(capacity) {
    for (int k = 0; k < kStreamCount; ++k) s[k] = data.data() + static_cast<size_t>(k) * capacity;
  }
  std::vector<float> data;
  int capacity;
  float* s[kStreamCount];
};

// The first stream and slot where two sets differ, or "" if none does.
std::string FirstDifference(const Streams& a, const Streams& b) {
  for (int k = 0; k < kStreamCount; ++k)
    for (int i = 0; i < a.capacity; ++i)
      if (std::bit_cast<uint32_t>(a.s[k][i]) != std::bit_cast<uint32_t>(b.s[k][i]))
        return "stream " + std::to_string(k) + " slot " + std::to_string(i) + ": " +
               std::to_string(a.s[k][i]) + " against " + std::to_string(b.s[k][i]);
  return "";
}

struct ShapeCase {
  const char* name;
  ShapeType type;
  bool volume;
};

struct StartCase {
  const char* name;
  bool ranges;
  bool gradient;
};

EmitterDef Def(const ShapeCase& shape, const StartCase& starts) {
  EmitterDef def;
  def.shape.type = shape.type;
  def.shape.emitFromVolume = shape.volume;
  def.shape.radius = 0.4f;
  def.shape.angle = 35.0f;
  def.shape.arc = 200.0f;
  def.shape.boxSize = {1.0f, 0.5f, 2.0f};
  if (starts.ranges) {
    def.startSpeed = {0.3f, 9.0f};
    def.startLifetime = {0.5f, 2.0f};
    def.startSize = {0.1f, 0.4f};
    def.startRotation = {-30.0f, 300.0f};
  } else {
    def.startSpeed = {4.0f, 4.0f};
    def.startLifetime = {1.0f, 1.0f};
    def.startSize = {0.2f, 0.2f};
  }
  if (starts.gradient) {
    def.startColor.gradient.colorKeys = {{0.0f, {1.0f, 0.2f, 0.0f}}, {0.7f, {0.1f, 0.9f, 1.0f}}};
    def.startColor.gradient.alphaKeys = {{0.3f, 1.0f}, {1.0f, 0.0f}};
  } else {
    // Red and alpha the same at both ends: those channels are a wide fill.
    def.startColor.mode = StartColorMode::TwoColors;
    def.startColor.colorA = {1.0f, 0.1f, 0.5f, 1.0f};
    def.startColor.colorB = {1.0f, 0.9f, -0.25f, 1.0f};
  }
  return def;
}

std::vector<BirthKernel> BatchKernels() {
  std::vector<BirthKernel> kernels = {BirthKernel::kPortable};
  if (BirthsHaveAvx2()) kernels.push_back(BirthKernel::kAvx2);
  return kernels;
}

const char* KernelName(BirthKernel kernel) {
  return kernel == BirthKernel::kAvx2 ? "avx2" : "portable";
}

constexpr ShapeCase kShapes[] = {
    {"sphere volume", ShapeType::Sphere, true},
    {"sphere shell", ShapeType::Sphere, false},
    {"hemisphere volume", ShapeType::Hemisphere, true},
    {"hemisphere shell", ShapeType::Hemisphere, false},
    {"cone base", ShapeType::Cone, true},
    {"cone rim", ShapeType::Cone, false},
    {"circle disc", ShapeType::Circle, true},
    {"circle edge", ShapeType::Circle, false},
    {"box volume", ShapeType::Box, true},
    {"box faces", ShapeType::Box, false},
    {"point", ShapeType::Point, true},
};
constexpr StartCase kStarts[] = {
    {"ranges, two colours", true, false},
    {"constants, gradient", false, true},
};

TEST(ParticleBirthBatchTest, RunsAreTheBirthsMadeOneAtATime) {
  // Counts about the rounds of eight and the batch of 64, from a slot that is no multiple of 8.
  const int counts[] = {1, 7, 8, 9, 63, 64, 65, 200};
  const glm::mat4 pose = glm::rotate(glm::translate(glm::mat4(1.0f), {2.0f, -1.0f, 30.0f}), 0.9f,
                                     glm::normalize(glm::vec3(1.0f, 2.0f, -0.5f)));
  const Placement at{pose, glm::mat3(pose), {0.5f, -2.0f, 1.0f}, 0.125f, 0.01f};
  constexpr int kFirst = 3;
  for (const ShapeCase& shape : kShapes) {
    for (const StartCase& starts : kStarts) {
      const EmitterDef def = Def(shape, starts);
      const BirthStarts st(def);
      for (const int count : counts) {
        for (const BirthKernel kernel : BatchKernels()) {
          Streams plain(kFirst + count + 8), batch(kFirst + count + 8);
          Random plainRng(41), batchRng(41);
          WithShapeSampler(def.shape, [&](const auto& sampler) {
            RunBirths(sampler, st, at, kFirst, count, plain.s, plainRng, BirthKernel::kPlain);
            RunBirths(sampler, st, at, kFirst, count, batch.s, batchRng, kernel);
          });
          EXPECT_EQ(FirstDifference(plain, batch), "")
              << shape.name << ", " << starts.name << ", " << count << " births, "
              << KernelName(kernel);
          EXPECT_EQ(plainRng.NextU32(), batchRng.NextU32()) << shape.name << ", " << count;
        }
      }
    }
  }
}

TEST(ParticleBirthBatchTest, FedPointsAreTheBirthsMadeOneAtATime) {
  // Points granted none, one or several births (a death burst), planned for more than granted,
  // spread over more than one batch.
  // Laid out as the emitter's own points (ParticleEmitter::PointEmit).
  struct FedPoint {
    glm::vec3 from;
    glm::vec3 to;
    int count;
    bool burst;
  };
  std::vector<FedPoint> points;
  std::vector<int> grants;
  for (int j = 0; j < 90; ++j) {
    const float t = static_cast<float>(j);
    const glm::vec3 to(3.0f * t, -t, 0.5f * t - 10.0f);
    points.push_back({to - glm::vec3(0.1f * t, 0.3f, -0.2f), to, 1 + j % 4, j % 9 == 0});
    grants.push_back(j % 7 == 3 ? 0 : (j % 9 == 0 ? 11 : 1 + j % 4 - j % 2));
  }
  int total = 0;
  for (const int g : grants) total += g;
  constexpr int kFirst = 5;
  for (const size_t pointCount : {size_t{1}, size_t{6}, points.size()}) {
    for (const ShapeCase& shape : kShapes) {
      for (const StartCase& starts : kStarts) {
        const EmitterDef def = Def(shape, starts);
        const BirthStarts st(def);
        for (const BirthKernel kernel : BatchKernels()) {
          Streams plain(kFirst + total + 8), batch(kFirst + total + 8);
          Random plainRng(9), batchRng(9);
          WithShapeSampler(def.shape, [&](const auto& sampler) {
            PointBirths(sampler, st, points.data(), grants.data(), pointCount, kFirst, plain.s,
                        plainRng, BirthKernel::kPlain);
            PointBirths(sampler, st, points.data(), grants.data(), pointCount, kFirst, batch.s,
                        batchRng, kernel);
          });
          EXPECT_EQ(FirstDifference(plain, batch), "")
              << shape.name << ", " << starts.name << ", " << pointCount << " points, "
              << KernelName(kernel);
          EXPECT_EQ(plainRng.NextU32(), batchRng.NextU32()) << shape.name << ", " << pointCount;
        }
      }
    }
  }
}

TEST(ParticleBirthBatchTest, WideCubeRootIsTheCubeRootOnEveryValueTheGeneratorGives) {
  if (!BirthsHaveAvx2()) GTEST_SKIP() << "no AVX2 here";
#if defined(__x86_64__)
  // All 2^24 of Random::Value's values, and a stride through every float (zero, subnormals,
  // negatives, infinities and NaNs go to the scalar root lane by lane).
  std::vector<float> in;
  for (uint32_t k = 0; k < (1u << 24); ++k) in.push_back(Random::Unit(k));
  for (uint64_t b = 0; b <= 0xffffffffu; b += 65521u)
    in.push_back(std::bit_cast<float>(static_cast<uint32_t>(b)));
  for (const float x : {0.0f, -0.0f, 1e-40f, -8.0f}) in.push_back(x);
  while (in.size() % 8 != 0) in.push_back(1.0f);
  std::vector<float> out(in.size());
  birth_batch::CubeRootsAvx2(in.data(), out.data(), static_cast<int>(in.size()));
  size_t mismatches = 0, first = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    if (std::bit_cast<uint32_t>(out[i]) != std::bit_cast<uint32_t>(CubeRoot(in[i])) &&
        mismatches++ == 0)
      first = i;
  }
  EXPECT_EQ(mismatches, 0u) << "first at " << in[first];
#endif
}

}  // namespace
}  // namespace fw::particles_detail
