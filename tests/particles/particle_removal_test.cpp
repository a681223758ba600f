// The removal of the dead moves the last live particle into each dead one's slot, and leaves
// alone the streams that hold one value for every particle of the emitter. These check, for
// each kind of start value and for the changes that end such a value's run (a def changed
// mid-life, an emptied and refilled emitter), that every survivor still holds exactly what it
// was born with.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <map>

#include "platform/core/random.h"
#include "platform/particles/particles.h"

namespace fw {
namespace {

// Without gravity, force or drag a particle's velocity never changes, and a sphere's random
// directions and a speed range give each particle its own: it names the particle.
using RemovalKey = std::array<uint32_t, 3>;
using RemovalStarts = std::array<uint32_t, 7>;  // lifetime, size, rotation, r, g, b, a

std::map<RemovalKey, RemovalStarts> StartsByVelocity(const ParticleEmitter& e) {
  const ParticleArrays a = e.arrays();
  std::map<RemovalKey, RemovalStarts> starts;
  for (int i = 0; i < a.count; ++i) {
    const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    const RemovalKey key{bits(a.vx[i]), bits(a.vy[i]), bits(a.vz[i])};
    const RemovalStarts values{bits(a.lifetime[i]), bits(a.startSize[i]), bits(a.rotation[i]),
                               bits(a.startR[i]),   bits(a.startG[i]),    bits(a.startB[i]),
                               bits(a.startA[i])};
    EXPECT_TRUE(starts.emplace(key, values).second) << "two particles share a velocity";
  }
  return starts;
}

EmitterDef RemovalDef() {
  EmitterDef def;
  def.rateOverTime = 0.0f;
  def.duration = 100.0f;
  def.looping = false;
  def.maxParticles = 2000;
  def.simulationSpace = SimulationSpace::World;
  def.gravityModifier = 0.0f;
  def.drag = 0.0f;
  def.force = glm::vec3(0.0f);
  def.shape.type = ShapeType::Sphere;
  def.startSpeed = {1.0f, 5.0f};
  def.startLifetime = {0.04f, 1.0f};  // some die in the frame after their birth
  def.startSize = {0.5f, 2.0f};
  def.startRotation = {0.0f, 360.0f};
  def.startColor.mode = StartColorMode::TwoColors;
  def.startColor.colorA = {0.1f, 0.2f, 0.3f, 0.4f};
  def.startColor.colorB = {0.9f, 0.8f, 0.7f, 0.6f};
  return def;
}

StartColor TwoColors(const glm::vec4& a, const glm::vec4& b) {
  StartColor c;
  c.mode = StartColorMode::TwoColors;
  c.colorA = a;
  c.colorB = b;
  return c;
}

Gradient OneKey(const glm::vec3& colour) {
  Gradient g;
  g.colorKeys = {{0.3f, colour}};
  return g;
}

TEST(ParticleRemovalTest, SurvivorsKeepTheirStartValuesWhetherAStreamIsUniformOrNot) {
  enum class Empty { No, Clear, DieOut };
  using Change = std::function<void(ParticleEmitter&)>;
  const Change none = [](ParticleEmitter&) {};
  struct Case {
    const char* name;
    std::function<void(EmitterDef&)> def;
    Change midLife;  // between two stretches of births and deaths
    Empty empty;     // then, before the last stretch
    Change refill;   // applied after emptying
  };
  const auto constants = [](EmitterDef& d) {
    d.startLifetime = {0.6f, 0.6f};
    d.startSize = {1.5f, 1.5f};
    d.startRotation = {45.0f, 45.0f};
    d.startColor = TwoColors({1.0f, 0.5f, 0.25f, 1.0f}, {1.0f, 0.5f, 0.25f, 1.0f});
  };
  const auto rotation45 = [](EmitterDef& d) { d.startRotation = {45.0f, 45.0f}; };
  const auto rotateTo = [](float min, float max) {
    return [=](ParticleEmitter& e) { e.SetStartRotation({min, max}); };
  };
  const Case cases[] = {
      {"every start value random", [](EmitterDef&) {}, none, Empty::No, none},
      {"every start value constant", constants, none, Empty::No, none},
      {"two colours sharing red and alpha",
       [](EmitterDef& d) {
         d.startColor = TwoColors({1.0f, 0.2f, 0.15f, 1.0f}, {1.0f, 0.8f, 0.3f, 1.0f});
       },
       none, Empty::No, none},
      {"a gradient of one colour key and no alpha key",
       [](EmitterDef& d) {
         d.startColor = StartColor{};
         d.startColor.gradient = OneKey({0.2f, 0.9f, 0.4f});
       },
       none, Empty::No, none},
      {"constant rotation set to another constant", rotation45, rotateTo(90.0f, 90.0f), Empty::No,
       none},
      {"constant rotation set to the same constant", rotation45, rotateTo(45.0f, 45.0f), Empty::No,
       none},
      {"constant rotation made random", rotation45, rotateTo(0.0f, 360.0f), Empty::No, none},
      {"random rotation made constant", [](EmitterDef&) {}, rotateTo(45.0f, 45.0f), Empty::No,
       none},
      {"constant colour set to another by a gradient", constants,
       [](ParticleEmitter& e) {
         e.SetStartColor(OneKey({0.2f, 0.9f, 0.4f}));
       },
       Empty::No, none},
      {"constant colour set to another constant", constants,
       [](ParticleEmitter& e) {
         e.SetStartColor(TwoColors({0.5f, 0.5f, 1.0f, 0.5f}, {0.5f, 0.5f, 1.0f, 0.5f}));
       },
       Empty::No, none},
      {"cleared, refilled with another constant, then changed again", rotation45, none,
       Empty::Clear, rotateTo(90.0f, 90.0f)},
      {"died out, refilled with another constant, then changed again", rotation45, none,
       Empty::DieOut, rotateTo(90.0f, 90.0f)},
      {"constant rotation died out, refilled random", rotation45, none, Empty::DieOut,
       rotateTo(0.0f, 360.0f)},
      {"random rotation died out, refilled with a constant", [](EmitterDef&) {}, none,
       Empty::DieOut, rotateTo(45.0f, 45.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmitterDef def = RemovalDef();
    c.def(def);
    ParticleEmitter e(def);
    Random rng(11);
    int deaths = 0;
    // Births every third frame, deaths in most, also before a batch has company: each removal
    // fills holes with particles of other ages, and so of the other side of a change.
    const auto stretch = [&](int frames, bool births) {
      for (int f = 0; f < frames; ++f) {
        const std::map<RemovalKey, RemovalStarts> before = StartsByVelocity(e);
        if (births && f % 3 == 0) e.Emit(40);
        e.Update(0.05f, glm::mat4(1.0f), rng);
        const ParticleArrays a = e.arrays();
        int survivors = 0;
        for (const auto& [key, starts] : StartsByVelocity(e)) {
          const auto it = before.find(key);
          if (it == before.end()) continue;  // born in this Update
          ++survivors;
          EXPECT_EQ(starts, it->second);
        }
        EXPECT_EQ(survivors + (births && f % 3 == 0 ? 40 : 0), a.count);
        deaths += static_cast<int>(before.size()) - survivors;
      }
    };
    stretch(8, true);
    c.midLife(e);
    stretch(8, true);
    if (c.empty == Empty::Clear) e.Clear();
    if (c.empty == Empty::DieOut) stretch(25, false);
    ASSERT_EQ(e.particleCount() == 0, c.empty != Empty::No);
    c.refill(e);
    stretch(4, true);
    rotateTo(10.0f, 10.0f)(e);
    stretch(8, true);
    EXPECT_GT(deaths, 100);
  }
}

}  // namespace
}  // namespace fw
