// Births are a replay's contract: the same seed must give the same particles, bit for bit, so
// these pin a hash of every stored value of every particle born, for each shape and start-value
// mode. The values are what this machine's libm (sinf, cosf) gives, with the births' own correctly
// rounded cube root (since it replaced libm's cbrtf, the sphere volume's); a change to the draws,
// their order or their arithmetic shows here as a new hash. Change a value only for a deliberate
// re-base of every particle's random values, and say so.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <vector>

#include "platform/core/random.h"
#include "platform/particles/particles.h"

namespace fw {
namespace {

struct BirthHash {
  uint32_t value = 2166136261u;

  void Add(const float* data, int n) {
    for (int i = 0; i < n; ++i) {
      uint32_t bits;
      std::memcpy(&bits, &data[i], sizeof bits);
      for (int b = 0; b < 4; ++b) value = (value ^ ((bits >> (8 * b)) & 0xffu)) * 16777619u;
    }
  }

  void Add(const ParticleEmitter& e) {
    const ParticleArrays a = e.arrays();
    for (const float* s : {a.px, a.py, a.pz, a.vx, a.vy, a.vz, a.age, a.lifetime, a.startSize,
                           a.rotation, a.startR, a.startG, a.startB, a.startA})
      Add(s, a.count);
    const auto count = static_cast<float>(a.count);
    Add(&count, 1);
  }
};

// A pose turned about a slanted axis and moved each frame, so that births go through every part
// of the placement: the shape's matrix, the direction's turn and the spread along the path.
glm::mat4 BirthPose(int frame) {
  const glm::mat4 at =
      glm::translate(glm::mat4(1.0f), glm::vec3(1.5f + 0.3f * static_cast<float>(frame), 20.0f,
                                                -4.0f + 0.1f * static_cast<float>(frame)));
  return glm::rotate(at, 0.7f, glm::normalize(glm::vec3(0.3f, 1.0f, -0.5f)));
}

enum class Colour { Gradient, TwoColors, White };

EmitterDef BirthDef(ShapeType type, bool volume, Colour colour, SimulationSpace space,
                    bool ranges) {
  EmitterDef def;
  def.simulationSpace = space;
  def.duration = 100.0f;
  def.looping = false;
  def.maxParticles = 5000;
  def.rateOverTime = 700.0f;
  def.rateOverDistance = 40.0f;
  def.bursts = {{0.0f, {40.0f, 60.0f}, 2, 0.02f}};
  def.shape.type = type;
  def.shape.emitFromVolume = volume;
  def.shape.radius = 0.75f;
  def.shape.angle = 30.0f;
  def.shape.arc = 270.0f;
  def.shape.boxSize = {1.0f, 2.0f, 0.5f};
  if (ranges) {
    def.startSpeed = {4.0f, 12.0f};
    def.startLifetime = {2.0f, 3.5f};
    def.startSize = {0.1f, 0.3f};
    def.startRotation = {-90.0f, 270.0f};
  } else {
    def.startSpeed = {7.0f, 7.0f};
    def.startLifetime = {3.0f, 3.0f};
    def.startSize = {0.2f, 0.2f};
    def.startRotation = {45.0f, 45.0f};
  }
  if (colour == Colour::Gradient) {
    def.startColor.gradient.colorKeys = {
        {0.6f, {0.2f, 0.9f, 0.4f}}, {0.0f, {1.0f, 0.1f, 0.0f}}, {1.0f, {0.3f, 0.3f, 1.0f}}};
    def.startColor.gradient.alphaKeys = {{0.2f, 1.0f}, {0.9f, 0.25f}};
  } else if (colour == Colour::TwoColors) {
    def.startColor.mode = StartColorMode::TwoColors;
    def.startColor.colorA = {1.0f, 0.8f, 0.1f, 1.0f};
    def.startColor.colorB = {0.1f, 0.4f, 1.0f, 0.5f};
  }
  return def;
}

TEST(ParticleBirthsTest, EveryShapeAndStartValueModeKeepsItsParticlesBitForBit) {
  struct Case {
    const char* name;
    ShapeType type;
    bool volume;
    Colour colour;
    SimulationSpace space;
    bool ranges;
    uint32_t hash;
  };
  constexpr auto kWorld = SimulationSpace::World;
  constexpr auto kLocal = SimulationSpace::Local;
  const Case cases[] = {
      {"sphere volume", ShapeType::Sphere, true, Colour::Gradient, kWorld, true, 2660865364u},
      {"sphere shell", ShapeType::Sphere, false, Colour::TwoColors, kWorld, true, 1033735801u},
      {"sphere local", ShapeType::Sphere, true, Colour::White, kLocal, false, 3806100296u},
      {"hemisphere volume", ShapeType::Hemisphere, true, Colour::TwoColors, kWorld, true,
       3877241624u},
      {"hemisphere shell", ShapeType::Hemisphere, false, Colour::Gradient, kLocal, true,
       2687168366u},
      {"cone base", ShapeType::Cone, true, Colour::Gradient, kWorld, true, 2066563222u},
      {"cone rim", ShapeType::Cone, false, Colour::White, kWorld, false, 1817879077u},
      {"circle disc", ShapeType::Circle, true, Colour::TwoColors, kWorld, true, 1163979785u},
      {"circle edge", ShapeType::Circle, false, Colour::Gradient, kLocal, true, 3801337993u},
      {"box volume", ShapeType::Box, true, Colour::Gradient, kWorld, true, 2920541289u},
      {"box faces", ShapeType::Box, false, Colour::TwoColors, kWorld, true, 1602179366u},
      {"point", ShapeType::Point, true, Colour::Gradient, kWorld, true, 2724649254u},
      {"point constant", ShapeType::Point, true, Colour::White, kLocal, false, 1072033622u},
  };
  for (const Case& c : cases) {
    ParticleEmitter e(BirthDef(c.type, c.volume, c.colour, c.space, c.ranges));
    Random rng(77);
    e.Emit(33);
    BirthHash hash;
    for (int frame = 0; frame < 4; ++frame) {
      e.Update(1.0f / 60.0f, BirthPose(frame), rng);
      hash.Add(e);
    }
    EXPECT_GT(e.particleCount(), 150) << c.name;
    EXPECT_EQ(hash.value, c.hash) << c.name;
  }
}

// Trails and crackle: births fed by parents, one place per parent particle, including trail
// bursts at parents born in the same frame, and deaths.
TEST(ParticleBirthsTest, FedBirthsKeepTheirParticlesBitForBit) {
  EmitterDef star =
      BirthDef(ShapeType::Sphere, true, Colour::Gradient, SimulationSpace::World, true);
  star.rateOverTime = 0.0f;
  star.rateOverDistance = 0.0f;
  star.startLifetime = {0.2f, 0.4f};
  star.subEmitters = {{SubEmitterType::Birth, 1, 0}, {SubEmitterType::Death, 2, 6}};
  EmitterDef trail =
      BirthDef(ShapeType::Sphere, false, Colour::TwoColors, SimulationSpace::World, true);
  trail.shape.radius = 0.05f;
  trail.rateOverTime = 90.0f;
  trail.rateOverDistance = 3.0f;
  trail.bursts = {{0.0f, {1.0f, 3.0f}, 1, 0.0f}};
  trail.startLifetime = {0.1f, 0.3f};
  EmitterDef crackle =
      BirthDef(ShapeType::Point, true, Colour::White, SimulationSpace::World, true);
  crackle.startLifetime = {0.05f, 0.1f};
  ParticleEffect effect({star, trail, crackle});
  Random rng(5);
  BirthHash hash;
  int fed = 0, died = 0;
  for (int frame = 0; frame < 40; ++frame) {
    effect.Update(1.0f / 60.0f, BirthPose(frame), rng);
    for (int i = 0; i < effect.emitterCount(); ++i) hash.Add(effect.emitter(i));
    fed += effect.emitter(1).particleCount();
    died += effect.emitter(2).particleCount();
  }
  EXPECT_GT(fed, 1000);
  EXPECT_GT(died, 100);
  EXPECT_EQ(hash.value, 2849085363u);
}

}  // namespace
}  // namespace fw
