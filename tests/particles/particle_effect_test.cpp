/*
 * Checks how a ParticleEffect links its emitters: a particle of one emitter feeds another from its
 * birth on or at its death, through subEmitters entries that name the other by its index in the
 * list. The tests take a StarAndChild, change the few settings they look at, build the effect,
 * step it with fixed frame times and read the particles back through emitter(i). A burst's
 * particles are born at the end of an update, at age 0, so the counts of updates often include one
 * extra for the birth. Fireworks builds a larger effect of three emitters for comparing whole
 * runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <map>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/particles/particles.h"

namespace fw {
namespace {

const glm::mat4 kIdentity(1.0f);

// Nothing is emitted, nothing moves and nothing dies within a test unless the test asks for it.
// World space keeps a child's particles where they were born, whatever the pose does later.
EmitterDef Quiet() {
  EmitterDef def;
  def.rateOverTime = 0.0f;
  def.startSpeed = {0.0f, 0.0f};
  def.startLifetime = {100.0f, 100.0f};
  def.simulationSpace = SimulationSpace::World;
  def.duration = 100.0f;
  def.looping = false;
  return def;
}

// A star that flies along +Z (world) and a child that only sits where it is put.
struct StarAndChild {
  // Tests pass these as {star, child}, so the star is emitter 0 and the child is emitter 1, the
  // index the sub-emitter links use.
  EmitterDef star = Quiet();
  EmitterDef child = Quiet();
  StarAndChild() { star.startSpeed = {2.0f, 2.0f}; }
};

// The star burst is born in the first update at age 0, and three more steps of 0.125 s bring it to
// 0.375 s. The fifth update reaches the lifetime of 0.5 s, so all three stars die in it and each
// must leave 7 children: 21 in all.
TEST(ParticleEffectTest, DeathSubEmitterSpawnsItsCountWhereEachParticleDied) {
  StarAndChild d;
  d.star.startLifetime = {0.5f, 0.5f};
  d.star.shape.type = ShapeType::Sphere;
  d.star.shape.radius = 1.0f;
  d.star.bursts = {{0.0f, {3, 3}, 1, 0.0f}};
  d.star.subEmitters = {{SubEmitterType::Death, 1, 7}};
  ParticleEffect effect({d.star, d.child});
  Random rng(4);
  const float dt = 0.125f;
  effect.Update(dt, kIdentity, rng);
  for (int i = 0; i < 3; ++i) effect.Update(dt, kIdentity, rng);
  ASSERT_EQ(effect.emitter(0).particleCount(), 3);
  std::vector<glm::vec3> expected;  // one more step of constant velocity
  // The positions are predicted now because the stars can no longer be read once they are dead.
  // Nothing bends their path, so position plus velocity times dt is where the fatal step ends.
  effect.emitter(0).ForEachParticle(
      [&](const Particle& p) { expected.push_back(p.position + p.velocity * dt); });
  EXPECT_EQ(effect.emitter(1).particleCount(), 0);

  effect.Update(dt, kIdentity, rng);
  EXPECT_EQ(effect.emitter(0).particleCount(), 0);
  ASSERT_EQ(effect.emitter(1).particleCount(), 21);
  std::map<int, int> perDeath;
  effect.emitter(1).ForEachParticle([&](const Particle& p) {
    auto near = std::find_if(expected.begin(), expected.end(), [&](const glm::vec3& e) {
      return glm::length(e - p.position) < 1e-4f;
    });
    // Inside a lambda this returns from the lambda only, which is enough to keep end() from being
    // turned into an index below.
    ASSERT_NE(near, expected.end());
    ++perDeath[static_cast<int>(near - expected.begin())];
  });
  EXPECT_EQ(perDeath, (std::map<int, int>{{0, 7}, {1, 7}, {2, 7}}));
}

// Both kinds of rate are measured along the parent's path. In one second at 2 m/s, 30 per second
// gives 30 births and 10 per metre gives 2 * 10 = 20; one either way is allowed for rounding at
// the ends.
TEST(ParticleEffectTest, BirthSubEmitterTrailsAlongItsParentsPath) {
  struct Case {
    const char* name;
    float rateOverTime;
    float rateOverDistance;
    int expected;  // over one second at 2 m/s
  };
  const Case cases[] = {{"over time", 30.0f, 0.0f, 30}, {"over distance", 0.0f, 10.0f, 20}};
  for (const Case& c : cases) {
    StarAndChild d;
    d.star.bursts = {{0.0f, {1, 1}, 1, 0.0f}};
    d.star.subEmitters = {{SubEmitterType::Birth, 1, 0}};
    d.child.rateOverTime = c.rateOverTime;
    d.child.rateOverDistance = c.rateOverDistance;
    ParticleEffect effect({d.star, d.child});
    Random rng(1);
    // Leaning the emitter sends the star off the axes, so the trail test is not about one axis.
    const glm::mat4 pose = glm::rotate(kIdentity, glm::radians(-45.0f), {1, 0, 0});
    // The first update only brings the star into being; the other 60 give it the one second of
    // flight the expected counts assume.
    for (int i = 0; i < 61; ++i) effect.Update(1.0f / 60.0f, pose, rng);
    const Particle star = effect.emitter(0).GetParticle(0);
    // The star starts at the origin and flies straight, so its path is the line through the origin
    // along its velocity. A trail particle's offset from its own projection on that line is its
    // distance from the path.
    const glm::vec3 axis = glm::normalize(star.velocity);
    const ParticleEmitter& trail = effect.emitter(1);
    EXPECT_NEAR(trail.particleCount(), c.expected, 1) << c.name;
    float farthest = 0.0f;
    trail.ForEachParticle([&](const Particle& p) {
      const float along = glm::dot(p.position, axis);
      EXPECT_LT(glm::length(p.position - axis * along), 1e-4f) << c.name << ": off the path";
      EXPECT_GE(along, -1e-4f) << c.name;
      EXPECT_LE(along, glm::length(star.position) + 1e-4f) << c.name;
      farthest = std::max(farthest, along);
    });
    // The births lie 2 / 30 = 0.067 m apart in the first case and 1 / 10 = 0.1 m in the second, so
    // the newest one can't trail the star by much more than that.
    EXPECT_GT(farthest, glm::length(star.position) - 0.1f) << c.name << ": the trail keeps up";
  }
}

// Burst times count from each parent's own birth. The burst at zero fires in the same update the 4
// stars are born in, giving 4 * 5 = 20; the one at 0.5 s adds 4 * 2 = 8 within the next second.
TEST(ParticleEffectTest, BirthSubEmitterBurstFiresOncePerParent) {
  StarAndChild d;
  d.star.bursts = {{0.0f, {4, 4}, 1, 0.0f}};
  d.star.subEmitters = {{SubEmitterType::Birth, 1, 0}};
  d.child.bursts = {{0.0f, {5, 5}, 1, 0.0f}, {0.5f, {2, 2}, 1, 0.0f}};
  ParticleEffect effect({d.star, d.child});
  Random rng(1);
  effect.Update(0.125f, kIdentity, rng);
  EXPECT_EQ(effect.emitter(1).particleCount(), 20);
  for (int i = 0; i < 8; ++i) effect.Update(0.125f, kIdentity, rng);
  EXPECT_EQ(effect.emitter(1).particleCount(), 28);
}

// Trails are fed all their parents' points at once; when there is not room for every birth
// (the child's own cap, the budget's room, the reserve rates leave to bursts), the points get
// theirs in parent order, as if each were spawned on its own.
TEST(ParticleEffectTest, TrailBirthsShortOfRoomGoToTheFirstParentsInOrder) {
  struct Case {
    const char* name;
    int childCap;
    int budgetLimit;  // 0: no budget
    bool rate;        // the child's births come from a rate (no bursts' reserve), else a burst
    int expected;
  };
  // 40 parents each owe their child one birth in the frame checked.
  const Case cases[] = {
      {"room for all", 1000, 0, false, 40},
      {"the child's cap", 25, 0, false, 25},
      {"the budget's room", 1000, 65, false, 25},
      {"a rate keeps the bursts' reserve", 1000, 80, true, 80 - 40 - 80 / 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StarAndChild d;
    d.star.bursts = {{0.0f, {40, 40}, 1, 0.0f}};
    d.star.shape.type = ShapeType::Sphere;
    d.star.shape.radius = 1.0f;
    d.star.subEmitters = {{SubEmitterType::Birth, 1, 0}};
    d.child.maxParticles = c.childCap;
    if (c.rate)
      d.child.rateOverTime = 16.0f;  // one a step of 1/8 s at the budget's factor of 1/2 then
    else
      d.child.bursts = {{0.0f, {1, 1}, 1, 0.0f}};
    ParticleEffect effect({d.star, d.child});
    ParticleBudget budget(c.budgetLimit);
    // With a limit of 0 the effect never gets the budget, so the child's cap is the only bound on
    // its births. With a limit of 65 the 40 stars leave room for 25.
    if (c.budgetLimit > 0) effect.SetBudget(&budget);
    Random rng(3);
    const float dt = 0.125f;
    // A burst at time zero fires in the frame its parents are born. A rate needs time to pass
    // first, so that case takes a second frame.
    const int frames = c.rate ? 2 : 1;
    for (int f = 0; f < frames; ++f) {
      budget.BeginFrame(effect.particleCount());
      effect.Update(dt, kIdentity, rng);
    }
    const ParticleEmitter& star = effect.emitter(0);
    const ParticleEmitter& trail = effect.emitter(1);
    ASSERT_EQ(star.particleCount(), 40);
    ASSERT_EQ(trail.particleCount(), c.expected);
    // The child has no speed and emits from a point, so each birth sits exactly on its parent as
    // the step ends. The stars are scattered over a sphere, so birth k matching star k shows that
    // the first parents in order were served.
    for (int k = 0; k < trail.particleCount(); ++k)
      EXPECT_EQ(trail.GetParticle(k).position, star.GetParticle(k).position) << "birth " << k;
  }
}

// Stopping must reach the children without cutting short what is already alive. The stars live
// 0.25 s and are gone half a second after the stop, but the crackle of their deaths lives 1 s, so
// the root is finished while the effect as a whole still plays.
TEST(ParticleEffectTest, StopAndClearReachTheSubEmitters) {
  StarAndChild d;
  d.star.rateOverTime = 20.0f;
  d.star.startLifetime = {0.25f, 0.25f};
  d.star.looping = true;
  d.star.subEmitters = {{SubEmitterType::Death, 1, 3}};
  d.child.startLifetime = {1.0f, 1.0f};
  {
    ParticleEffect effect({d.star, d.child});
    Random rng(1);
    for (int i = 0; i < 30; ++i) effect.Update(1.0f / 60.0f, kIdentity, rng);
    ASSERT_GT(effect.emitter(1).particleCount(), 0);
    effect.Stop(StopBehavior::StopEmitting);
    for (int i = 0; i < 30; ++i) effect.Update(1.0f / 60.0f, kIdentity, rng);
    EXPECT_EQ(effect.emitter(0).particleCount(), 0);
    EXPECT_FALSE(effect.root().isPlaying());
    EXPECT_TRUE(effect.isPlaying()) << "the crackle is still alive";
    for (int i = 0; i < 61; ++i) effect.Update(1.0f / 60.0f, kIdentity, rng);
    EXPECT_FALSE(effect.isPlaying());
  }
  {
    ParticleEffect effect({d.star, d.child});
    Random rng(1);
    for (int i = 0; i < 30; ++i) effect.Update(1.0f / 60.0f, kIdentity, rng);
    effect.Stop(StopBehavior::StopEmittingAndClear);
    EXPECT_EQ(effect.particleCount(), 0);
    EXPECT_FALSE(effect.isPlaying());
    // One more update shows that cleared stars don't count as dead: had they been queued as
    // deaths, each would spawn its 3 children here.
    effect.Update(1.0f / 60.0f, kIdentity, rng);
    EXPECT_EQ(effect.particleCount(), 0);
  }
}

// Links may only point forward in the list, so no emitter can feed itself, directly or through
// others. A link to itself, one past the end and one backwards are each dropped with a message,
// while the good link beside them stays.
TEST(ParticleEffectTest, SubEmitterIndexMustNameALaterEmitter) {
  Log log;
  // The capture must exist before the effect, because the links are checked and logged in its
  // constructor.
  LogCapture capture(log);
  StarAndChild d;
  d.star.startLifetime = {0.1f, 0.1f};
  d.star.bursts = {{0.0f, {2, 2}, 1, 0.0f}};
  d.star.subEmitters = {
      {SubEmitterType::Death, 0, 5}, {SubEmitterType::Death, 7, 5}, {SubEmitterType::Death, 1, 5}};
  d.child.subEmitters = {{SubEmitterType::Birth, 0, 0}};
  ParticleEffect effect({d.star, d.child}, &log);
  EXPECT_EQ(
      capture.lines(),
      (std::vector<std::string>{
          "particles: emitter 0 names sub-emitter 0, which is not a later emitter; ignored",
          "particles: emitter 0 names sub-emitter 7, which is not a later emitter; ignored",
          "particles: emitter 1 names sub-emitter 0, which is not a later emitter; ignored"}));
  Random rng(1);
  // The 2 stars are born in the first update and die in the second, at age 0.1, leaving 2 * 5 = 10
  // children. The third update shows that the deaths are not counted twice.
  for (int i = 0; i < 3; ++i) effect.Update(0.1f, kIdentity, rng);
  EXPECT_EQ(effect.emitter(1).particleCount(), 10) << "the good link still works";
  EXPECT_EQ(effect.emitter(0).particleCount(), 0);
}

TEST(ParticleEffectTest, EmptyEffectLogsAndDoesNothing) {
  Log log;
  LogCapture capture(log);
  ParticleEffect effect({}, &log);
  EXPECT_TRUE(capture.Contains("particles: effect has no emitters"));
  Random rng(1);
  effect.Play();
  effect.Update(0.1f, kIdentity, rng);
  EXPECT_FALSE(effect.isPlaying());
  EXPECT_EQ(effect.particleCount(), 0);
}

// Every stream of every emitter, for comparing two runs bit for bit.
std::vector<float> Snapshot(const ParticleEffect& effect) {
  std::vector<float> out;
  for (int e = 0; e < effect.emitterCount(); ++e) {
    effect.emitter(e).ForEachParticle([&](const Particle& p) {
      out.insert(out.end(), {p.position.x, p.position.y, p.position.z, p.velocity.x, p.velocity.y,
                             p.velocity.z, p.size, p.rotation, p.color.x, p.color.y, p.color.z,
                             p.color.w, p.age, p.lifetime});
    });
    // The mark closes each emitter's block, so the same particles divided differently among the
    // emitters don't compare equal.
    out.push_back(-1.0f);
  }
  return out;
}

// Mixes many features that draw random numbers or add up time, so that a change in the order of
// the draws shows up in the result. Emitter 1 trails the shells and emitter 2 crackles where they
// die.
std::vector<float> Fireworks(uint64_t seed) {
  EmitterDef shell;
  shell.simulationSpace = SimulationSpace::World;
  shell.shape.type = ShapeType::Sphere;
  shell.startSpeed = {4.0f, 9.0f};
  shell.startLifetime = {0.4f, 1.2f};
  shell.startSize = {0.1f, 0.3f};
  shell.startRotation = {0.0f, 360.0f};
  shell.startColor.gradient = Gradient::Between({1, 0.2f, 0, 1}, {1, 1, 0.3f, 1});
  shell.gravityModifier = 0.5f;
  shell.drag = 0.8f;
  shell.colorOverLifetime.alphaKeys = {{0.0f, 1.0f}, {1.0f, 0.0f}};
  shell.sizeOverLifetime.keys = {{0.0f, 1.0f}, {1.0f, 0.2f}};
  shell.rateOverTime = 40.0f;
  shell.rateOverDistance = 3.0f;
  shell.bursts = {{0.0f, {50, 80}, 2, 0.3f}};
  shell.duration = 1.0f;
  shell.subEmitters = {{SubEmitterType::Birth, 1, 0}, {SubEmitterType::Death, 2, 4}};
  EmitterDef trail = shell;
  // The links must go from the copy: the one to emitter 2 would be valid from emitter 1 too, and
  // each dying trail particle would crackle as well.
  trail.subEmitters.clear();
  trail.bursts.clear();
  trail.startSpeed = {0.0f, 0.5f};
  trail.rateOverTime = 20.0f;
  EmitterDef crackle = trail;
  crackle.rateOverTime = 0.0f;
  crackle.startSpeed = {1.0f, 2.0f};

  ParticleEffect effect({shell, trail, crackle});
  Random rng(seed);
  // Uneven steps and a moving pose exercise the carried fractions of both the time and the
  // distance rates.
  const float steps[] = {1.0f / 60.0f, 1.0f / 30.0f, 0.021f};
  for (int i = 0; i < 150; ++i) {
    const glm::mat4 pose = glm::translate(kIdentity, {0.05f * i, 0.02f * i, 0.0f});
    effect.Update(steps[i % 3], pose, rng);
  }
  return Snapshot(effect);
}

TEST(ParticleEffectTest, SameSeedAndStepsGiveIdenticalParticles) {
  const std::vector<float> a = Fireworks(11);
  // Guards against two empty runs comparing equal. With 14 floats a particle and 3 marks, more
  // than 1000 floats means at least 72 particles.
  EXPECT_GT(a.size(), 1000u);
  EXPECT_EQ(a, Fireworks(11));
  EXPECT_NE(a, Fireworks(12));
}

}  // namespace
}  // namespace fw
