/*
 * Checks a single ParticleEmitter: when it emits, where and how its particles are born, how they
 * move, age and die, and what Stop, Clear and Play do. Most tests start from Quiet, switch on one
 * feature, step the emitter with a seeded Random and compare the particles with a formula or a
 * count worked out by hand. Emit only queues births; the next Update makes the particles, at age
 * 0, so Emit followed by an Update of zero length gives fresh particles to look at. Frame times
 * that are binary fractions put events on known frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/particles/particles.h"

namespace fw {
namespace {

const glm::mat4 kIdentity(1.0f);

glm::mat4 At(const glm::vec3& p) { return glm::translate(kIdentity, p); }

// An emitter that makes nothing by itself: tests add the one kind of emission they look at.
EmitterDef Quiet() {
  EmitterDef def;
  def.rateOverTime = 0.0f;
  def.startSpeed = {0.0f, 0.0f};
  // The life and the duration of 100 s outlast the longest run here, about 30 s, so nothing dies
  // or ends unless a test shortens them.
  def.startLifetime = {100.0f, 100.0f};
  def.simulationSpace = SimulationSpace::World;
  def.duration = 100.0f;
  def.looping = false;
  return def;
}

// The pose is the same in every frame, so the emitter rests; tests that move it call Update
// themselves.
void Step(ParticleEmitter& e, int frames, float dt, Random& rng,
          const glm::mat4& pose = kIdentity) {
  for (int i = 0; i < frames; ++i) e.Update(dt, pose, rng);
}

// A frame fires the bursts from its start time up to, but not including, its end. Four frames of
// 0.125 s cover the time before 0.5 s, so a burst at 0.5 s is not yet due; the fifth frame starts
// at 0.5 s and fires it.
TEST(ParticleEmitterTest, BurstsFireTheirCountAtTheirTimes) {
  struct Case {
    const char* name;
    Burst burst;
    bool looping;
    float duration;
    int frames;
    int expected;
  };
  const float dt = 0.125f;  // exact in binary, so burst times fall on known frames
  // In the looping case 20 frames make 2.5 s. The burst fires at 0.5 and 1.5 s; the one at 2.5 s
  // would belong to the next frame, so the count is 20 and not 30.
  const Case cases[] = {
      {"at zero, first update", {0.0f, {40, 40}, 1, 0.0f}, false, 100.0f, 1, 40},
      {"three cycles, two done", {0.0f, {10, 10}, 3, 0.25f}, false, 100.0f, 3, 20},
      {"three cycles, all done", {0.0f, {10, 10}, 3, 0.25f}, false, 100.0f, 20, 30},
      {"not yet", {0.5f, {10, 10}, 1, 0.0f}, false, 100.0f, 4, 0},
      {"just due", {0.5f, {10, 10}, 1, 0.0f}, false, 100.0f, 5, 10},
      {"once per loop", {0.5f, {10, 10}, 1, 0.0f}, true, 1.0f, 20, 20},
      {"one-shot fires once", {0.5f, {10, 10}, 1, 0.0f}, false, 1.0f, 20, 10},
  };
  for (const Case& c : cases) {
    EmitterDef def = Quiet();
    def.bursts = {c.burst};
    def.looping = c.looping;
    def.duration = c.duration;
    ParticleEmitter e(def);
    Random rng(3);
    Step(e, c.frames, dt, rng);
    EXPECT_EQ(e.particleCount(), c.expected) << c.name;
  }
}

TEST(ParticleEmitterTest, BurstRangeDrawsWholeCountsInsideIt) {
  EmitterDef def = Quiet();
  def.bursts = {{0.0f, {5, 8}, 1, 0.0f}};
  std::vector<int> seen;
  // Each seed needs a new emitter, as the burst fires only once. The exact minimum and maximum
  // below say two things: no draw falls outside 5 to 8, and both ends can come up.
  for (uint64_t seed = 1; seed <= 64; ++seed) {
    ParticleEmitter e(def);
    Random rng(seed);
    e.Update(0.1f, kIdentity, rng);
    seen.push_back(e.particleCount());
  }
  EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), 5);
  EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 8);
}

// Quarter seconds add up exactly in binary, so the fourth step after the birth brings the age to
// exactly 1.0. Reaching the lifetime is enough to die; it need not be passed.
TEST(ParticleEmitterTest, ParticleDiesInTheUpdateItsAgeReachesItsLifetime) {
  EmitterDef def = Quiet();
  def.startLifetime = {1.0f, 1.0f};
  ParticleEmitter e(def);
  Random rng(1);
  e.Emit(3);
  e.Update(0.25f, kIdentity, rng);  // born at the end of this update, age 0
  ASSERT_EQ(e.particleCount(), 3);
  Step(e, 3, 0.25f, rng);
  EXPECT_EQ(e.particleCount(), 3);
  EXPECT_FLOAT_EQ(e.GetParticle(0).age, 0.75f);
  e.Update(0.25f, kIdentity, rng);
  EXPECT_EQ(e.particleCount(), 0);
}

// Lifetime and size are read as a pair, so a removal that moved one of them to another slot
// without the other would leave a pair that was never born.
TEST(ParticleEmitterTest, KillKeepsTheSurvivorsIntact) {
  EmitterDef def = Quiet();
  def.startLifetime = {0.1f, 2.0f};
  def.startSize = {1.0f, 100.0f};
  ParticleEmitter e(def);
  Random rng(9);
  e.Emit(200);
  // An update of zero length turns the queued births into particles without ageing or moving them.
  e.Update(0.0f, kIdentity, rng);
  std::vector<std::pair<float, float>> expected;  // (lifetime, size) of those that outlive 1 s
  for (int i = 0; i < e.particleCount(); ++i) {
    const Particle p = e.GetParticle(i);
    // Strictly greater, because a particle whose lifetime is exactly 1 s dies in the last of the
    // four steps.
    if (p.lifetime > 1.0f) expected.emplace_back(p.lifetime, p.size);
  }
  Step(e, 4, 0.25f, rng);
  std::vector<std::pair<float, float>> alive;
  for (int i = 0; i < e.particleCount(); ++i) {
    const Particle p = e.GetParticle(i);
    alive.emplace_back(p.lifetime, p.size);
  }
  // Both lists are sorted because the test asks only which particles survive, not in which order
  // removal leaves them.
  std::sort(expected.begin(), expected.end());
  std::sort(alive.begin(), alive.end());
  EXPECT_EQ(alive, expected);
}

// Semi-implicit Euler after n steps: p0 + v0 t + g dt^2 n (n + 1) / 2, which is the closed form
// plus g t dt / 2. Checked in both spaces, with the emitter turned so that its +Z is not world +Z.
TEST(ParticleEmitterTest, GravityFollowsTheClosedForm) {
  const glm::mat4 turned = glm::rotate(At({1.0f, 2.0f, 3.0f}), glm::radians(-60.0f), {1, 0, 0});
  for (SimulationSpace space : {SimulationSpace::World, SimulationSpace::Local}) {
    EmitterDef def = Quiet();
    def.simulationSpace = space;
    def.gravityModifier = 1.0f;
    def.startSpeed = {10.0f, 10.0f};
    ParticleEmitter e(def);
    Random rng(1);
    e.Emit(1);
    e.Update(0.0f, turned, rng);
    // GetParticle answers in world space for local particles too, which is why one formula with
    // world gravity serves both spaces.
    const Particle start = e.GetParticle(0);
    const int n = 480;
    const float dt = 1.0f / 240.0f;
    Step(e, n, dt, rng, turned);
    const float t = n * dt;
    const glm::vec3 g(0.0f, -9.81f, 0.0f);
    const glm::vec3 semi = start.position + start.velocity * t + g * (dt * dt * n * (n + 1) * 0.5f);
    const glm::vec3 closed = start.position + start.velocity * t + 0.5f * g * t * t;
    const Particle end = e.GetParticle(0);
    // The gap between the two formulas is g t dt / 2 = 9.81 * 2 / 480 = 0.041 m. Over these 480
    // steps the stepped fall is 19.661 m and the closed form gives 19.62 m.
    const float bound = 0.5f * 9.81f * t * dt;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(end.position[k], semi[k], 2e-3f) << "axis " << k;
      EXPECT_NEAR(end.position[k], closed[k], bound + 2e-3f) << "axis " << k;
      EXPECT_NEAR(end.velocity[k], start.velocity[k] + g[k] * t, 1e-3f) << "axis " << k;
    }
  }
}

TEST(ParticleEmitterTest, DragDecaysSpeedExponentiallyAtAnyFrameRate) {
  const float drag = 1.5f;
  for (float dt : {1.0f / 20.0f, 1.0f / 60.0f, 1.0f / 240.0f}) {
    EmitterDef def = Quiet();
    def.drag = drag;
    def.startSpeed = {8.0f, 8.0f};
    ParticleEmitter e(def);
    Random rng(1);
    e.Emit(1);
    e.Update(0.0f, kIdentity, rng);
    // Rounded rather than cut, since the float division may land just under the whole number and
    // lose a step.
    const int n = static_cast<int>(std::lround(2.0f / dt));
    Step(e, n, dt, rng);
    const float speed = glm::length(e.GetParticle(0).velocity);
    EXPECT_NEAR(speed, 8.0f * std::exp(-drag * 2.0f), 1e-4f) << "dt " << dt;
  }
}

// A steady force (the wind) pushes in world space in both spaces, even with the emitter
// turned, and against drag the particles settle to drifting at force / drag.
TEST(ParticleEmitterTest, ForcePushesInWorldSpaceAndSettlesToForceOverDrag) {
  const glm::mat4 turned = glm::rotate(At({1.0f, 2.0f, 3.0f}), glm::radians(-60.0f), {1, 0, 0});
  const glm::vec3 force(1.2f, 0.0f, -0.6f);
  for (SimulationSpace space : {SimulationSpace::World, SimulationSpace::Local}) {
    EmitterDef def = Quiet();
    def.simulationSpace = space;
    def.force = force;
    def.drag = 0.4f;
    ParticleEmitter e(def);
    Random rng(1);
    e.Emit(1);
    e.Update(0.0f, turned, rng);
    const float dt = 1.0f / 60.0f;
    // Six steps are 0.1 s, too short for drag to matter much: along x the velocity is about 0.118
    // m/s, against 0.12 with no drag at all.
    Step(e, 6, dt, rng, turned);
    // Early on it is pushed along the force, as from rest.
    const glm::vec3 early = e.GetParticle(0).velocity;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(early[k], force[k] * 0.1f, 0.01f) << "axis " << k << " space " << int(space);
    // After 30 s what is left of the start has shrunk by exp(-0.4 * 30), about 6e-6, so only the
    // balance remains: 1.2 / 0.4 = 3 m/s along x and -0.6 / 0.4 = -1.5 m/s along z.
    Step(e, 60 * 30, dt, rng, turned);
    const glm::vec3 drift = e.GetParticle(0).velocity;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(drift[k], force[k] / 0.4f, 0.02f) << "axis " << k << " space " << int(space);
  }
}

// Each block runs half a second at 100 births a second, so about 50 particles are alive when it
// stops or clears.
TEST(ParticleEmitterTest, StopEmittingLetsParticlesFinishAndClearRemovesThem) {
  EmitterDef def = Quiet();
  def.rateOverTime = 100.0f;
  def.startLifetime = {1.0f, 1.0f};
  def.looping = true;
  const float dt = 1.0f / 64.0f;
  {
    ParticleEmitter e(def);
    Random rng(1);
    Step(e, 32, dt, rng);
    const int live = e.particleCount();
    ASSERT_GT(live, 40);
    e.Stop(StopBehavior::StopEmitting);
    EXPECT_FALSE(e.isEmitting());
    EXPECT_TRUE(e.isPlaying());
    e.Update(dt, kIdentity, rng);
    EXPECT_EQ(e.particleCount(), live);  // none new, none old enough to die yet
    // By now 41 frames, 0.64 s, have passed since the stop. Particles born in about the first 0.14
    // s have reached their lifetime of 1 s and the later ones have not, so the count lies between
    // none and all.
    Step(e, 40, dt, rng);
    EXPECT_GT(e.particleCount(), 0);
    EXPECT_LT(e.particleCount(), live);
    EXPECT_TRUE(e.isPlaying());
    // A total of 81 frames, 1.27 s, is longer than any particle can live after the stop.
    Step(e, 40, dt, rng);
    EXPECT_EQ(e.particleCount(), 0);
    EXPECT_FALSE(e.isPlaying());
    e.Play();
    Step(e, 32, dt, rng);
    EXPECT_NEAR(e.particleCount(), live, 1) << "Play after a stop starts emitting again";
  }
  {
    ParticleEmitter e(def);
    Random rng(1);
    Step(e, 32, dt, rng);
    e.Stop(StopBehavior::StopEmittingAndClear);
    // Clearing takes effect at once, without waiting for an update.
    EXPECT_EQ(e.particleCount(), 0);
    EXPECT_FALSE(e.isPlaying());
    Step(e, 10, dt, rng);
    EXPECT_EQ(e.particleCount(), 0);
  }
  {
    ParticleEmitter e(def);
    Random rng(1);
    Step(e, 32, dt, rng);
    e.Clear();
    EXPECT_EQ(e.particleCount(), 0);
    // Clear removes the particles and leaves the emitter's playing state alone, unlike the stop
    // that clears.
    EXPECT_TRUE(e.isEmitting());
    Step(e, 32, dt, rng);
    EXPECT_GT(e.particleCount(), 40) << "Clear keeps emitting";
  }
}

// Time doesn't run for an emitter that hasn't been played, so its burst at time zero is still to
// come after six updates. Emit goes round the schedule and gives 2 at once; Play then brings the
// burst of 5, which makes 7.
TEST(ParticleEmitterTest, PlayOnAwakeOffWaitsForPlayButEmitWorksStopped) {
  EmitterDef def = Quiet();
  def.playOnAwake = false;
  def.bursts = {{0.0f, {5, 5}, 1, 0.0f}};
  ParticleEmitter e(def);
  Random rng(1);
  Step(e, 5, 0.1f, rng);
  EXPECT_FALSE(e.isPlaying());
  EXPECT_EQ(e.particleCount(), 0);
  e.Emit(2);
  e.Update(0.1f, kIdentity, rng);
  EXPECT_EQ(e.particleCount(), 2);
  e.Play();
  e.Update(0.1f, kIdentity, rng);
  EXPECT_EQ(e.particleCount(), 7);
}

// Burst times count from the end of the delay. Four frames use up the 0.5 s, and the burst at zero
// fires in the fifth.
TEST(ParticleEmitterTest, StartDelayHoldsBackEmission) {
  EmitterDef def = Quiet();
  def.startDelay = 0.5f;
  def.bursts = {{0.0f, {5, 5}, 1, 0.0f}};
  ParticleEmitter e(def);
  Random rng(1);
  Step(e, 3, 0.125f, rng);
  EXPECT_EQ(e.particleCount(), 0);
  e.Update(0.125f, kIdentity, rng);
  EXPECT_EQ(e.particleCount(), 0);  // the delay ends exactly at the end of this frame
  e.Update(0.125f, kIdentity, rng);
  EXPECT_EQ(e.particleCount(), 5);
}

// Finds the closest colour by trying 2001 evenly spaced points. The gradient is evaluated as it
// stands, so the caller sorts its keys first.
glm::vec4 NearestOnGradient(const Gradient& g, const glm::vec4& c) {
  glm::vec4 best = g.Evaluate(0.0f);
  for (int i = 1; i <= 2000; ++i) {
    const glm::vec4 v = g.Evaluate(static_cast<float>(i) / 2000.0f);
    if (glm::length(v - c) < glm::length(best - c)) best = v;
  }
  return best;
}

TEST(ParticleEmitterTest, StartColoursComeFromTheGradient) {
  Gradient g;
  // Out of order on purpose: the emitter sorts its own copy.
  g.colorKeys = {{1.0f, {0, 0, 1}}, {0.0f, {1, 0, 0}}, {0.5f, {0, 1, 0}}};
  g.alphaKeys = {{0.0f, 1.0f}, {1.0f, 0.5f}};
  EmitterDef def = Quiet();
  def.startColor.gradient = g;
  ParticleEmitter e(def);
  Random rng(5);
  e.Emit(400);
  e.Update(0.0f, kIdentity, rng);
  // The emitter was given the unsorted keys; only the test's own copy is sorted here, for the
  // search below.
  g.SortKeys();
  bool nearRed = false, nearGreen = false, nearBlue = false;
  for (int i = 0; i < e.particleCount(); ++i) {
    const glm::vec4 c = e.GetParticle(i).color;
    // In the test's gradient neighbouring samples are about 0.0014 apart, so a colour truly on it
    // lies within about 0.0007 of the nearest one, well inside the bound.
    EXPECT_LT(glm::length(NearestOnGradient(g, c) - c), 2e-3f) << "particle " << i;
    nearRed = nearRed || c.x > 0.97f;
    nearGreen = nearGreen || c.y > 0.97f;
    nearBlue = nearBlue || c.z > 0.97f;
  }
  EXPECT_TRUE(nearRed && nearGreen && nearBlue) << "the whole gradient is drawn from";
}

// Keys already in order are left as they are (no sort, which takes a buffer from the heap):
// that must be what the stable sort gives, ties and NaN times included.
TEST(ParticleEmitterTest, SortingKeysIsAStableSortByTime) {
  const float nan = std::nanf("");
  const std::vector<std::vector<float>> cases = {{},
                                                 {0.5f},
                                                 {0.0f, 0.5f, 1.0f},
                                                 {1.0f, 0.5f, 0.0f},
                                                 {0.2f, 0.2f},
                                                 {0.3f, 0.3f, 0.1f},
                                                 {0.0f, nan, 1.0f},
                                                 // no neighbours out of order, yet it moves
                                                 {4.0f, nan, 0.0f, 0.0f, nan, 4.0f, 4.0f}};
  for (const std::vector<float>& times : cases) {
    Curve curve;
    for (size_t i = 0; i < times.size(); ++i)
      curve.keys.push_back({times[i], static_cast<float>(i)});  // the value tells keys apart
    std::vector<Curve::Key> want = curve.keys;
    std::stable_sort(want.begin(), want.end(),
                     [](const Curve::Key& x, const Curve::Key& y) { return x.time < y.time; });
    curve.SortKeys();
    std::string label;
    for (const float t : times) label += std::to_string(t) + " ";
    ASSERT_EQ(curve.keys.size(), want.size()) << label;
    // The values are compared and not the times: a NaN time equals nothing, itself included, and
    // equal times would hide two ties that changed places.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(curve.keys[i].value, want[i].value) << label;
  }
}

// One random amount must drive all four channels. An amount of 0.25 gives (0.75, 0.5, 0.25, 0.8);
// a separate draw for each channel would leave the line between the two colours.
TEST(ParticleEmitterTest, TwoColourModeBlendsBetweenThem) {
  const glm::vec4 a(1.0f, 0.5f, 0.0f, 1.0f), b(0.0f, 0.5f, 1.0f, 0.2f);
  EmitterDef def = Quiet();
  def.startColor.mode = StartColorMode::TwoColors;
  def.startColor.colorA = a;
  def.startColor.colorB = b;
  ParticleEmitter e(def);
  Random rng(5);
  e.Emit(300);
  e.Update(0.0f, kIdentity, rng);
  float lo = 1.0f, hi = 0.0f;
  for (int i = 0; i < e.particleCount(); ++i) {
    const glm::vec4 c = e.GetParticle(i).color;
    const float u = c.z;  // b - a is 1 in blue, so blue is the blend amount
    EXPECT_GE(u, 0.0f);
    EXPECT_LE(u, 1.0f);
    const glm::vec4 onLine = a + (b - a) * u;
    EXPECT_LT(glm::length(c - onLine), 1e-5f) << "particle " << i;
    lo = std::min(lo, u);
    hi = std::max(hi, u);
  }
  EXPECT_LT(lo, 0.05f);
  EXPECT_GT(hi, 0.95f);
}

// The first particle is born before the setters are called and must keep its old looks. Rotations
// are set in degrees and read back in radians.
TEST(ParticleEmitterTest, RunTimeSettersApplyToNewParticlesOnly) {
  EmitterDef def = Quiet();
  ParticleEmitter e(def);
  Random rng(1);
  e.Emit(1);
  e.Update(0.0f, kIdentity, rng);
  e.SetStartRotation({90.0f, 90.0f});
  e.SetStartColor(Gradient::Between({1, 0, 0, 1}, {1, 0, 0, 1}));
  e.Emit(1);
  e.Update(0.0f, kIdentity, rng);
  ASSERT_EQ(e.particleCount(), 2);
  EXPECT_FLOAT_EQ(e.GetParticle(0).rotation, 0.0f);
  EXPECT_EQ(e.GetParticle(0).color, glm::vec4(1.0f));
  EXPECT_FLOAT_EQ(e.GetParticle(1).rotation, glm::radians(90.0f));
  EXPECT_EQ(e.GetParticle(1).color, glm::vec4(1, 0, 0, 1));
}

TEST(ParticleEmitterTest, ColourAndSizeOverLifetimeMatchTheirCurves) {
  EmitterDef def = Quiet();
  def.startLifetime = {1.0f, 1.0f};
  def.startSize = {2.0f, 2.0f};
  def.startColor.gradient = Gradient::Between({0.5f, 1, 1, 1}, {0.5f, 1, 1, 1});
  def.colorOverLifetime.colorKeys = {{0.0f, {1, 1, 0}}, {0.3f, {1, 0.5f, 0.2f}}, {1.0f, {0, 0, 1}}};
  def.colorOverLifetime.alphaKeys = {{0.6f, 1.0f}, {1.0f, 0.0f}};
  def.sizeOverLifetime.keys = {{0.8f, 0.25f}, {0.0f, 0.5f}, {0.4f, 1.5f}};
  ParticleEmitter e(def);
  Random rng(1);
  e.Emit(1);
  e.Update(0.0f, kIdentity, rng);
  // The emitter sorts its own copy of the keys, given out of order above, so the reference curves
  // must be sorted before they are evaluated.
  Gradient over = def.colorOverLifetime;
  Curve size = def.sizeOverLifetime;
  over.SortKeys();
  size.SortKeys();
  const float dt = 1.0f / 32.0f;
  // With steps of 1/32 s the particle is alive up to frame 31, at age 31/32. The update at the end
  // of that pass kills it, so a further pass would have no particle 0 to read.
  for (int frame = 0; frame <= 31; ++frame) {
    const Particle p = e.GetParticle(0);
    const float t = p.age / p.lifetime;
    const glm::vec4 c = glm::vec4(0.5f, 1, 1, 1) * over.Evaluate(t);
    EXPECT_NEAR(p.size, 2.0f * size.Evaluate(t), 1e-5f) << "t " << t;
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(p.color[k], c[k], 1e-5f) << "t " << t << " channel " << k;
    e.Update(dt, kIdentity, rng);
  }
}

// A strobe is authored as an on/off alpha pattern on the table's sample times: both readers,
// the exact one and the renderers' table, must keep every blink.
// The bakes of recent curves are kept and copied: every emitter's table must still be its own
// curves sampled, whether its curves were baked before (more kinds than are kept, in turns) or
// differ only by the sign of a zero.
TEST(ParticleEmitterTest, EveryEmitterSamplesItsOwnCurvesIntoItsTable) {
  std::vector<EmitterDef> defs;
  for (int i = 0; i < 20; ++i) {
    EmitterDef def = Quiet();
    const float x = static_cast<float>(i) / 20.0f;
    def.colorOverLifetime.colorKeys = {{0.0f, {1, x, 0}}, {0.5f + x / 4, {0, 1, x}}};
    // Two of every three definitions have no size keys, so tables with and without a size curve
    // take turns.
    if (i % 3 == 0) def.sizeOverLifetime.keys = {{0.0f, 1.0f}, {1.0f, x}};
    defs.push_back(def);
  }
  EmitterDef zero = Quiet(), minusZero = Quiet();
  zero.colorOverLifetime.colorKeys = {{0.0f, {0.0f, 1, 1}}};
  minusZero.colorOverLifetime.colorKeys = {{0.0f, {-0.0f, 1, 1}}};
  // Definition 1 has no size keys of its own, so these two share all their colours and differ in
  // size alone. A bake looked up by colours only would hand one of them the other's table.
  EmitterDef half = defs[1], quarter = defs[1];  // the same colours, other sizes
  half.sizeOverLifetime.keys = {{1.0f, 0.5f}};
  quarter.sizeOverLifetime.keys = {{1.0f, 0.25f}};
  // These land at 20 to 24. The plain zero comes both before and after the minus zero, so a lookup
  // that holds the two equal fails in one order or the other.
  defs.insert(defs.end(), {zero, minusZero, zero, half, quarter});
  // The plain auto return type makes this a copy, so a table kept in the list does not depend on
  // the emitter it came from.
  const auto tableOf = [](const ParticleEmitter& e) { return *e.arrays().overLifetime; };
  std::vector<OverLifetimeTable> first;
  for (int round = 0; round < 2; ++round) {
    for (size_t d = 0; d < defs.size(); ++d) {
      const ParticleEmitter e(defs[d]);
      const OverLifetimeTable table = tableOf(e);
      for (int k = 0; k < OverLifetimeTable::kSamples; ++k) {
        const float t = static_cast<float>(k) / (OverLifetimeTable::kSamples - 1);
        const glm::vec4 c = e.OverLifetimeColor(t);
        for (int ch = 0; ch < 4; ++ch) {
          // Compared as bits, because == holds 0.0 and -0.0 equal and would miss a table baked
          // from the other one.
          EXPECT_EQ(std::bit_cast<uint32_t>(table.color[k][ch]), std::bit_cast<uint32_t>(c[ch]))
              << "def " << d << " round " << round << " sample " << k;
        }
        EXPECT_EQ(table.size[k], e.OverLifetimeSize(t)) << "def " << d << " sample " << k;
      }
      if (round == 0) {
        first.push_back(table);
      } else {
        // In the second round the definitions come by again after all the others, and a table must
        // come out the same whether it is baked anew or copied.
        EXPECT_EQ(table.constant, first[d].constant) << "def " << d;
        EXPECT_EQ(std::memcmp(table.color, first[d].color, sizeof(table.color)), 0) << "def " << d;
        EXPECT_EQ(std::memcmp(table.size, first[d].size, sizeof(table.size)), 0) << "def " << d;
      }
    }
  }
  // Entry 21 is the minus zero and 22 the plain zero right after it, so the sign must survive in
  // the one and not leak into the other.
  EXPECT_TRUE(std::signbit(first[21].color[0].x) && !std::signbit(first[22].color[0].x));
}

TEST(ParticleEmitterTest, BlinkingAlphaOnTheTableSamplesSurvivesBaking) {
  constexpr int n = OverLifetimeTable::kSamples;
  EmitterDef def = Quiet();
  def.startLifetime = {1.0f, 1.0f};
  auto sampleTime = [](int k) { return static_cast<float>(k) / (n - 1); };
  auto on = [](int k) { return k % 8 < 3; };  // three samples lit, five dark
  for (int k = 0; k < n; ++k) {
    // Keys go on the first and last samples and on both sides of each change. Samples 2 and 3 get
    // keys of 1 and 0, samples 4 to 6 need none, and 7 and 8 get 0 and 1. Each ramp then lies
    // between two neighbouring samples, where no sample sees it. The tests for the ends come first
    // so that the neighbours exist when they are looked at.
    const bool edge = k == 0 || k == n - 1 || on(k) != on(k - 1) || on(k) != on(k + 1);
    if (edge) def.colorOverLifetime.alphaKeys.push_back({sampleTime(k), on(k) ? 1.0f : 0.0f});
  }
  ParticleEmitter e(def);
  Random rng(1);
  e.Emit(1);
  e.Update(0.0f, kIdentity, rng);
  const OverLifetimeTable& table = *e.arrays().overLifetime;
  // A table marked constant would mean the blinking had been taken for a curve that never changes.
  ASSERT_FALSE(table.constant);
  for (int k = 0; k < n; ++k) {
    const float want = on(k) ? 1.0f : 0.0f;
    EXPECT_NEAR(table.color[k].w, want, 1e-4f) << "sample " << k;
    EXPECT_NEAR(e.OverLifetimeColor(sampleTime(k)).w, want, 1e-4f) << "sample " << k;
  }
}

TEST(ParticleEmitterTest, WorldParticlesStayBehindAndLocalOnesMoveWithTheEmitter) {
  struct Case {
    SimulationSpace space;
    float expectedX;
  };
  for (const Case& c : {Case{SimulationSpace::World, 0.0f}, Case{SimulationSpace::Local, 5.0f}}) {
    EmitterDef def = Quiet();
    def.simulationSpace = c.space;
    ParticleEmitter e(def);
    Random rng(1);
    e.Emit(1);
    e.Update(0.1f, kIdentity, rng);
    for (int i = 1; i <= 10; ++i) e.Update(0.1f, At({0.5f * i, 0.0f, 0.0f}), rng);
    // The position read is in world space. The emitter ends at 10 * 0.5 = 5 m, so a local particle
    // is carried to 5 while a world one stays at 0.
    EXPECT_NEAR(e.GetParticle(0).position.x, c.expectedX, 1e-5f);
  }
}

// The fraction of a birth left by each frame must be carried to the next. At 33.3 a second a frame
// owes 0.555 of a particle: cutting that each time would give none in a second, and rounding it
// would give 60.
TEST(ParticleEmitterTest, RateOverTimeEmitsItsRateInOneSecond) {
  for (float rate : {1.0f, 10.0f, 33.3f, 250.0f}) {
    EmitterDef def = Quiet();
    def.rateOverTime = rate;
    ParticleEmitter e(def);
    Random rng(1);
    Step(e, 60, 1.0f / 60.0f, rng);
    EXPECT_NEAR(e.particleCount(), rate, 1.0f) << "rate " << rate;
  }
}

TEST(ParticleEmitterTest, RateOverDistanceEmitsAlongTheEmittersPath) {
  EmitterDef def = Quiet();
  def.rateOverDistance = 5.0f;
  ParticleEmitter e(def);
  Random rng(1);
  // The first update sets the position that travel is measured from. Being placed at x = 3 does
  // not count as a journey from the origin, which would have emitted 15 particles.
  Step(e, 30, 0.1f, rng, At({3, 0, 0}));
  EXPECT_EQ(e.particleCount(), 0) << "a resting emitter emits nothing";
  // The path is 100 steps of 0.1 m, so 10 m at 5 a metre gives 50 births, 0.2 m apart.
  for (int i = 1; i <= 100; ++i) e.Update(0.01f, At({3.0f + 0.1f * i, 0.0f, 0.0f}), rng);
  EXPECT_NEAR(e.particleCount(), 50, 1);
  std::vector<float> xs;
  for (int i = 0; i < e.particleCount(); ++i) xs.push_back(e.GetParticle(i).position.x);
  std::sort(xs.begin(), xs.end());
  EXPECT_GE(xs.front(), 3.0f);
  EXPECT_LE(xs.back(), 13.0f + 1e-4f);
  for (size_t i = 1; i < xs.size(); ++i) EXPECT_NEAR(xs[i] - xs[i - 1], 0.2f, 0.02f);
}

// Emit, bursts and a high rate all press on the same cap at once, over several loops, while deaths
// keep making room for new births.
TEST(ParticleEmitterTest, CapIsNeverExceeded) {
  EmitterDef def = Quiet();
  def.maxParticles = 100;
  def.rateOverTime = 5000.0f;
  def.bursts = {{0.0f, {70, 70}, 5, 0.05f}};
  def.startLifetime = {0.2f, 0.6f};
  def.looping = true;
  def.duration = 0.5f;
  ParticleEmitter e(def);
  Random rng(1);
  e.Emit(1000);
  int highest = 0;
  for (int i = 0; i < 200; ++i) {
    e.Update(1.0f / 60.0f, kIdentity, rng);
    ASSERT_LE(e.particleCount(), 100) << "frame " << i;
    highest = std::max(highest, e.particleCount());
  }
  // Without this the test would also pass for an emitter that stays far below its cap.
  EXPECT_EQ(highest, 100);
}

// Frames of 1/64 s add up exactly, so the duration of 1 s ends in the 64th update. The 33 frames
// after it are 0.516 s, just over the longest life of 0.5 s, by which time the last particle must
// be gone.
TEST(ParticleEmitterTest, OneShotEndsAfterDurationPlusLifetimeAndLoopingGoesOn) {
  EmitterDef def = Quiet();
  def.rateOverTime = 20.0f;
  def.duration = 1.0f;
  def.startLifetime = {0.25f, 0.5f};
  const float dt = 1.0f / 64.0f;
  {
    ParticleEmitter e(def);
    Random rng(1);
    Step(e, 63, dt, rng);
    EXPECT_TRUE(e.isEmitting());
    e.Update(dt, kIdentity, rng);
    EXPECT_FALSE(e.isEmitting());
    EXPECT_TRUE(e.isPlaying());
    Step(e, 33, dt, rng);
    EXPECT_FALSE(e.isPlaying());
    EXPECT_EQ(e.particleCount(), 0);
  }
  {
    def.looping = true;
    ParticleEmitter e(def);
    Random rng(1);
    Step(e, 64 * 3 + 16, dt, rng);
    EXPECT_TRUE(e.isEmitting());
    EXPECT_TRUE(e.isPlaying());
    // After 3.25 s of loops one second long, the time shown is the time within the current loop.
    EXPECT_NEAR(e.time(), 0.25f, 1e-4f);
    EXPECT_GT(e.particleCount(), 0);
  }
}

TEST(ParticleEmitterTest, ShapesPlaceAndAimParticles) {
  struct Case {
    const char* name;
    EmitterShape shape;
    // Checks a birth position p and unit direction d.
    bool (*ok)(glm::vec3 p, glm::vec3 d);
  };
  auto sphere = [] {
    EmitterShape s;
    s.type = ShapeType::Sphere;
    s.radius = 2.0f;
    return s;
  };
  EmitterShape shell = sphere();
  shell.emitFromVolume = false;
  EmitterShape hemi = sphere();
  hemi.type = ShapeType::Hemisphere;
  EmitterShape cone;
  cone.type = ShapeType::Cone;
  cone.angle = 30.0f;
  cone.radius = 0.5f;
  EmitterShape rim = cone;
  rim.emitFromVolume = false;
  EmitterShape circle;
  circle.type = ShapeType::Circle;
  circle.radius = 3.0f;
  circle.arc = 90.0f;
  EmitterShape box;
  box.type = ShapeType::Box;
  box.boxSize = {2.0f, 4.0f, 6.0f};
  EmitterShape boxSurface = box;
  boxSurface.emitFromVolume = false;
  const Case cases[] = {
      {"point", EmitterShape{},
       [](glm::vec3 p, glm::vec3 d) { return p == glm::vec3(0) && d == glm::vec3(0, 0, 1); }},
      {"sphere volume", sphere(),
       [](glm::vec3 p, glm::vec3 d) {
         // The direction points straight out from the centre, so scaling it by the distance must
         // give the position back.
         return glm::length(p) <= 2.0001f && glm::length(p - d * glm::length(p)) < 1e-4f;
       }},
      {"sphere surface", shell,
       [](glm::vec3 p, glm::vec3 d) { return glm::length(p - d * 2.0f) < 1e-4f; }},
      {"hemisphere", hemi,
       [](glm::vec3 p, glm::vec3 d) {
         return d.z >= 0.0f && p.z >= 0.0f && glm::length(p) <= 2.0001f;
       }},
      {"cone base", cone,
       [](glm::vec3 p, glm::vec3 d) {
         // Rounding can leave d.z a little above 1, where acos would give NaN.
         const float lean = std::acos(std::min(d.z, 1.0f));
         const float rho = glm::length(glm::vec2(p)) / 0.5f;
         // The lean grows evenly from the axis to the rim: none in the middle, 15 degrees half-way
         // out at 0.25, and the full 30 at 0.5.
         return p.z == 0.0f && rho <= 1.0001f && std::abs(lean - glm::radians(30.0f) * rho) < 1e-3f;
       }},
      {"cone rim", rim,
       [](glm::vec3 p, glm::vec3 d) {
         // On the rim each direction has the cone's full angle.
         return std::abs(glm::length(glm::vec2(p)) - 0.5f) < 1e-4f &&
                std::abs(d.z - std::cos(glm::radians(30.0f))) < 1e-4f;
       }},
      {"circle quarter arc", circle,
       [](glm::vec3 p, glm::vec3 d) {
         // An arc of 90 degrees starting at +X covers the quarter where x and y are both positive.
         // The direction lies in the plane of the circle and points outward; the lower bound on
         // the length avoids dividing by zero at the centre.
         return p.z == 0.0f && d.z == 0.0f && p.x >= -1e-4f && p.y >= -1e-4f &&
                glm::length(p) <= 3.0001f &&
                glm::length(glm::vec2(p) / std::max(glm::length(p), 1e-6f) - glm::vec2(d)) < 1e-3f;
       }},
      {"box volume", box,
       [](glm::vec3 p, glm::vec3 d) {
         // The box size is the full extent, so the limits are its halves, and box particles fly
         // along +Z wherever they are born.
         return std::abs(p.x) <= 1.0f && std::abs(p.y) <= 2.0f && std::abs(p.z) <= 3.0f &&
                d == glm::vec3(0, 0, 1);
       }},
      {"box surface", boxSurface,
       [](glm::vec3 p, glm::vec3) {
         const bool inside =
             std::abs(p.x) <= 1.0f && std::abs(p.y) <= 2.0f && std::abs(p.z) <= 3.0f;
         // Exact equality is meant: a surface birth has one coordinate set to the half size
         // itself, not to a value near it.
         const bool onFace =
             std::abs(p.x) == 1.0f || std::abs(p.y) == 2.0f || std::abs(p.z) == 3.0f;
         return inside && onFace;
       }},
  };
  for (const Case& c : cases) {
    EmitterDef def = Quiet();
    def.shape = c.shape;
    // With a speed of 1 and no turn in the pose, the velocity read back is the unit direction
    // itself.
    def.startSpeed = {1.0f, 1.0f};
    ParticleEmitter e(def);
    Random rng(2);
    e.Emit(300);
    e.Update(0.0f, kIdentity, rng);
    ASSERT_EQ(e.particleCount(), 300) << c.name;
    for (int i = 0; i < e.particleCount(); ++i) {
      const Particle p = e.GetParticle(i);
      ASSERT_TRUE(c.ok(p.position, p.velocity))
          << c.name << " p=(" << p.position.x << "," << p.position.y << "," << p.position.z
          << ") d=(" << p.velocity.x << "," << p.velocity.y << "," << p.velocity.z << ")";
    }
  }
}

// The turn is applied about the emitter's own origin and the shift after it, so the birth lands at
// (1, 2, 3). The velocity takes the turn but not the shift: 3 m/s along +Z becomes (0, 3, 0).
TEST(ParticleEmitterTest, ShapeFollowsTheEmitterPose) {
  EmitterDef def = Quiet();
  def.startSpeed = {3.0f, 3.0f};
  ParticleEmitter e(def);
  Random rng(1);
  // Turned -90 degrees about X, the emitter's +Z points up the world's +Y.
  const glm::mat4 pose = glm::rotate(At({1, 2, 3}), glm::radians(-90.0f), {1, 0, 0});
  e.Emit(1);
  e.Update(0.0f, pose, rng);
  const Particle p = e.GetParticle(0);
  EXPECT_LT(glm::length(p.position - glm::vec3(1, 2, 3)), 1e-5f);
  EXPECT_LT(glm::length(p.velocity - glm::vec3(0, 3, 0)), 1e-5f);
}

// Bad values are replaced in the emitter's own definition when it is built, so def() shows the
// corrected duration. A cap of 0 is a working setting: the 10 queued births simply find no room.
TEST(ParticleEmitterTest, BadDataLogsAndIsCorrected) {
  Log log;
  LogCapture capture(log);
  EmitterDef def = Quiet();
  def.maxParticles = -5;
  def.duration = 0.0f;
  ParticleEmitter e(def, &log);
  EXPECT_TRUE(capture.Contains("particles: maxParticles -5 is negative; using 0"));
  EXPECT_TRUE(capture.Contains("particles: duration is not positive; using 5"));
  Random rng(1);
  e.Emit(10);
  e.Update(0.1f, kIdentity, rng);
  EXPECT_EQ(e.particleCount(), 0);
  EXPECT_FLOAT_EQ(e.def().duration, 5.0f);
}

}  // namespace
}  // namespace fw
