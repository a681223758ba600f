// Where particles are stored: the blocks kept for new emitters, and effects made again from the
// ones given up. Both only save allocations and page faults, so a reused block or effect must
// never change a particle.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/particles/particle_internal.h"
#include "platform/particles/particles.h"

namespace fw {
namespace {

using particles_detail::BlockFloats;
using particles_detail::BlockPool;
using particles_detail::StorageClass;

TEST(BlockPoolTest, HandsBackOnlyBlocksOfTheAskedSizeAndKeepsWithinItsCap) {
  constexpr size_t kSmall = 1000, kLarge = 3000;  // floats
  BlockPool pool(sizeof(float) * (2 * kSmall + kLarge));
  EXPECT_EQ(pool.Take(kSmall), nullptr) << "empty";

  auto a = std::make_unique<float[]>(kSmall);
  auto b = std::make_unique<float[]>(kSmall);
  auto big = std::make_unique<float[]>(kLarge);
  float* const pa = a.get();
  float* const pb = b.get();
  float* const pbig = big.get();
  pool.Give(std::move(a), kSmall);
  pool.Give(std::move(big), kLarge);
  pool.Give(std::move(b), kSmall);
  EXPECT_EQ(pool.heldBytes(), sizeof(float) * (2 * kSmall + kLarge));
  EXPECT_EQ(pool.Take(kSmall + 1), nullptr) << "no size but the exact one";
  EXPECT_EQ(pool.Take(kSmall).get(), pb) << "the most recent of the size first";
  EXPECT_EQ(pool.Take(kLarge).get(), pbig);
  EXPECT_EQ(pool.Take(kSmall).get(), pa);
  EXPECT_EQ(pool.Take(kSmall), nullptr);
  EXPECT_EQ(pool.heldBytes(), 0u);

  // Over the cap the oldest blocks go first, whatever their size.
  struct Given {
    size_t floats;
    float* at;
  };
  std::vector<Given> given;
  for (size_t floats : {kLarge, kSmall, kSmall, kSmall, kLarge}) {
    auto block = std::make_unique<float[]>(floats);
    given.push_back({floats, block.get()});
    pool.Give(std::move(block), floats);
    EXPECT_LE(pool.heldBytes(), sizeof(float) * (2 * kSmall + kLarge));
  }
  // Kept: the last large and the two small ones before it.
  EXPECT_EQ(pool.heldBytes(), sizeof(float) * (2 * kSmall + kLarge));
  EXPECT_EQ(pool.Take(kLarge).get(), given[4].at);
  EXPECT_EQ(pool.Take(kLarge), nullptr) << "the first large one was let go";
  EXPECT_EQ(pool.Take(kSmall).get(), given[3].at);
  EXPECT_EQ(pool.Take(kSmall).get(), given[2].at);
  EXPECT_EQ(pool.Take(kSmall), nullptr) << "the oldest small one was let go";

  pool.Give(std::make_unique<float[]>(4 * kLarge), 4 * kLarge);
  EXPECT_EQ(pool.heldBytes(), 0u) << "a block over the cap is not kept";
}

TEST(BlockPoolTest, StorageClassesHoldTheirParticlesInFewSizes) {
  EXPECT_EQ(StorageClass(0), 0);
  std::set<int> classes;
  for (int n = 1; n <= 1 << 20; ++n) {
    const int c = StorageClass(n);
    ASSERT_GE(c, n);
    ASSERT_LE(c, std::max(16, n + n / 2 + 1)) << n;
    ASSERT_GE(StorageClass(c), c) << "a class is its own class";
    ASSERT_EQ(StorageClass(c), c);
    classes.insert(c);
  }
  EXPECT_LE(classes.size(), 2u * 17u);
  // The marks and every stream of a class's block fit, 64-byte aligned, whatever the
  // allocator's alignment, and streams of one length start in different cache sets.
  for (int c : {16, 24, 96, 1000, 12288}) {
    const particles_detail::BlockLayout layout = particles_detail::LayoutFor(c);
    EXPECT_GE(layout.marks * sizeof(float), particles_detail::MarkBytes(c)) << c;
    EXPECT_EQ(layout.marks % 16, 0u) << c;
    EXPECT_GE(layout.stride, static_cast<size_t>(c) + 16) << c;
    EXPECT_EQ(layout.stride % 16, 0u) << c;
    EXPECT_GE(layout.floats, 15 + layout.marks + layout.stride * particles_detail::kStreamCount)
        << c;
    EXPECT_EQ(layout.floats, BlockFloats(c)) << c;
  }
}

const glm::mat4 kAtOrigin(1.0f);

// An emitter's streams move to a bigger block as it fills: every value stored before a move is
// there after it, bit for bit, and the removal's marks (in the block too) still find the dead.
TEST(ParticleStorageTest, GrowingKeepsEveryValueAndTheMarksStillWork) {
  EmitterDef def;
  def.rateOverTime = 0.0f;
  def.startLifetime = {0.5f, 4.0f};
  def.startSpeed = {1.0f, 5.0f};
  def.startSize = {0.1f, 0.4f};
  def.startRotation = {0.0f, 90.0f};
  def.startColor.mode = StartColorMode::TwoColors;
  def.startColor.colorA = {1, 0, 0, 1};
  def.startColor.colorB = {0, 1, 1, 0.5f};
  def.shape.type = ShapeType::Sphere;
  def.gravityModifier = 1.0f;
  def.simulationSpace = SimulationSpace::World;
  def.maxParticles = 20000;
  ParticleEmitter emitter(def);
  Random rng(7);
  const auto streamsOf = [](const ParticleArrays& a) {
    return std::array<const float*, 14>{a.px,     a.py,     a.pz,       a.vx,        a.vy,
                                        a.vz,     a.age,    a.lifetime, a.startSize, a.rotation,
                                        a.startR, a.startG, a.startB,   a.startA};
  };
  const auto values = [&] {
    const ParticleArrays a = emitter.arrays();
    std::vector<float> out;
    for (const float* s : streamsOf(a)) out.insert(out.end(), s, s + a.count);
    return out;
  };
  int moves = 0;
  const float* block = nullptr;
  for (const int births : {1, 20, 300, 900, 2500, 7000}) {
    const int before = emitter.particleCount();
    const std::vector<float> kept = values();
    emitter.Emit(births);
    emitter.Update(0.0f, kAtOrigin, rng);  // no motion: only the births
    ASSERT_EQ(emitter.particleCount(), before + births);
    moves += emitter.arrays().px != block;
    block = emitter.arrays().px;
    const auto streams = streamsOf(emitter.arrays());
    for (size_t s = 0; s < std::size(streams); ++s) {
      for (int i = 0; i < before; ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(streams[s][i]),
                  std::bit_cast<uint32_t>(kept[s * static_cast<size_t>(before) + i]))
            << "stream " << s << " particle " << i << " after " << births << " births";
    }
  }
  EXPECT_GE(moves, 4) << "the emitter must have moved to bigger blocks";
  // A second: the particles whose lifetime it reaches die, the others stay, moved or not.
  const int live = emitter.particleCount();
  int dying = 0;
  for (int i = 0; i < live; ++i) dying += emitter.GetParticle(i).lifetime <= 1.0f;
  ASSERT_GT(dying, 0);
  emitter.Update(1.0f, kAtOrigin, rng);
  EXPECT_EQ(emitter.particleCount(), live - dying);
  for (int i = 0; i < emitter.particleCount(); ++i) {
    const Particle p = emitter.GetParticle(i);
    EXPECT_GT(p.lifetime, 1.0f) << i;
    EXPECT_EQ(p.age, 1.0f) << i;
  }
}

// A shell with trails (rate, distance and a burst at birth) and a crackle at each death, local
// space, a start delay and a looping rate: most of an emitter's per-frame state is in use.
std::vector<EmitterDef> ShellDefs() {
  EmitterDef star;
  star.simulationSpace = SimulationSpace::Local;
  star.shape.type = ShapeType::Sphere;
  star.startSpeed = {4.0f, 9.0f};
  star.startLifetime = {0.3f, 0.9f};
  star.startSize = {0.1f, 0.3f};
  star.startColor.gradient = Gradient::Between({1, 0.2f, 0, 1}, {1, 1, 0.3f, 1});
  star.gravityModifier = 0.5f;
  star.drag = 0.8f;
  star.startDelay = 0.05f;
  star.rateOverTime = 30.0f;
  star.rateOverDistance = 2.0f;
  star.bursts = {{0.0f, {40, 70}, 2, 0.2f}};
  star.duration = 0.6f;
  star.looping = false;
  star.maxParticles = 3000;
  star.subEmitters = {{SubEmitterType::Birth, 1, 0}, {SubEmitterType::Death, 2, 3}};
  EmitterDef trail;
  trail.simulationSpace = SimulationSpace::World;
  trail.startSpeed = {0.0f, 0.5f};
  trail.startLifetime = {0.2f, 0.4f};
  trail.rateOverTime = 20.0f;
  trail.rateOverDistance = 4.0f;
  trail.bursts = {{0.0f, {2, 3}, 1, 0.0f}};
  trail.maxParticles = 5000;
  EmitterDef crackle = trail;
  crackle.bursts.clear();
  crackle.rateOverTime = 0.0f;
  crackle.startSpeed = {1.0f, 2.0f};
  return {star, trail, crackle};
}

// Every stored value of every emitter after `frames` frames from now, bit for bit.
std::vector<float> StoredValues(ParticleEffect& effect, int frames, uint64_t seed,
                                ParticleBudget* budget = nullptr) {
  Random rng(seed);
  effect.SetBudget(budget);
  std::vector<float> out;
  for (int i = 0; i < frames; ++i) {
    if (budget) budget->BeginFrame(effect.particleCount());
    const glm::mat4 pose = glm::translate(kAtOrigin, {0.3f * i, 0.1f * i, 0.0f});
    effect.Update(i % 2 ? 1.0f / 60.0f : 1.0f / 30.0f, pose, rng);
    for (int e = 0; e < effect.emitterCount(); ++e) {
      const ParticleArrays a = effect.emitter(e).arrays();
      out.push_back(static_cast<float>(a.count));
      for (const float* s : {a.px, a.py, a.pz, a.vx, a.vy, a.vz, a.age, a.lifetime, a.startSize,
                             a.rotation, a.startR, a.startG, a.startB, a.startA})
        out.insert(out.end(), s, s + a.count);
    }
  }
  return out;
}

TEST(SpareEffectsTest, AReusedEffectMakesTheParticlesOfANewOne) {
  const std::vector<EmitterDef> defs = ShellDefs();
  ParticleBudget tight(400);  // thins the births: the grants' state is in use too
  struct Case {
    const char* name;
    int framesBefore;  // how far the given-up effect ran
    ParticleBudget* budget;
  };
  const Case cases[] = {
      {"given up mid-flight, particles alive", 20, nullptr},
      {"given up mid-flight, under a budget", 20, &tight},
      {"given up after it went to sleep", 200, nullptr},
      {"given up before its first frame", 0, nullptr},
  };
  for (const Case& c : cases) {
    ParticleBudget fresh(400), reused(400);
    ParticleBudget* freshBudget = c.budget ? &fresh : nullptr;
    ParticleBudget* reusedBudget = c.budget ? &reused : nullptr;
    ParticleEffect made(defs);
    const std::vector<float> expected = StoredValues(made, 90, 7, freshBudget);
    ASSERT_GT(expected.size(), 10000u) << c.name;

    std::unique_ptr<ParticleEffect> first = ParticleEffect::Make(defs);
    StoredValues(*first, c.framesBefore, 3, c.budget);
    const ParticleEffect* const given = first.get();
    ParticleEffect::Recycle(std::move(first));
    std::unique_ptr<ParticleEffect> again = ParticleEffect::Make(defs);
    EXPECT_EQ(again.get(), given) << c.name << ": the spare is reused";
    EXPECT_FALSE(again->asleep()) << c.name;
    EXPECT_EQ(StoredValues(*again, 90, 7, reusedBudget), expected) << c.name;
    // Asleep after 90 frames, its storage given back: played again, it starts over as a new
    // effect does.
    ASSERT_TRUE(again->asleep()) << c.name;
    again->Play();
    ParticleEffect replayed(defs);
    EXPECT_EQ(StoredValues(*again, 40, 9), StoredValues(replayed, 40, 9))
        << c.name << ": played after sleeping";
    ParticleEffect::Recycle(std::move(again));
  }
}

// The asleep flags come from shared slabs: each effect must keep one of its own, at one place
// for its whole life, however effects are moved, dropped and made again.
TEST(ParticleEffectTest, EachEffectKeepsAnAsleepFlagOfItsOwnThroughMovesAndReuse) {
  const std::vector<EmitterDef> defs = ShellDefs();
  std::vector<ParticleEffect> effects;
  for (int i = 0; i < 3; ++i) effects.emplace_back(defs);
  const bool* const second = &effects[1].asleep_flag();
  effects.reserve(64);  // moves every effect
  EXPECT_EQ(&effects[1].asleep_flag(), second) << "the flag stays put when its effect moves";
  effects.erase(effects.begin());  // the first effect's flag goes back
  effects.emplace_back(defs);      // and serves the new one
  std::set<const bool*> flags;
  for (const ParticleEffect& e : effects) flags.insert(&e.asleep_flag());
  EXPECT_EQ(flags.size(), effects.size()) << "no two effects share a flag";

  // One effect runs until it sleeps; the others, never stepped, are not put to sleep with it.
  StoredValues(effects[0], 200, 5);
  ASSERT_TRUE(effects[0].asleep());
  for (size_t i = 1; i < effects.size(); ++i) EXPECT_FALSE(effects[i].asleep()) << i;
  effects[0].Play();
  EXPECT_FALSE(effects[0].asleep());
}

TEST(SpareEffectsTest, OnlyTheSameUnchangedDefsAreReused) {
  const std::vector<EmitterDef> defs = ShellDefs();
  std::vector<EmitterDef> other = defs;
  other[1].startSize.max = 0.5f;

  std::unique_ptr<ParticleEffect> a = ParticleEffect::Make(defs);
  const ParticleEffect* const pa = a.get();
  ParticleEffect::Recycle(std::move(a));
  std::unique_ptr<ParticleEffect> b = ParticleEffect::Make(other);
  EXPECT_NE(b.get(), pa) << "defs that differ in one value";
  std::unique_ptr<ParticleEffect> c = ParticleEffect::Make(defs);
  EXPECT_EQ(c.get(), pa);

  // A spare is matched on its emitters' own defs, which hold the keys sorted and a sub-emitter
  // in world space: defs that differ there only must not take it either. Each case gives up an
  // effect of `base` and asks for `asked`.
  struct Variant {
    const char* name;
    std::function<void(std::vector<EmitterDef>&)> base, asked;
  };
  const auto nothing = [](std::vector<EmitterDef>&) {};
  const auto twoKeys = [](float first, float second) {
    return [=](std::vector<EmitterDef>& d) {
      d[2].sizeOverLifetime.keys = {{0.5f, first}, {0.5f, second}};
    };
  };
  const Variant variants[] = {
      {"the root in world space", nothing,
       [](std::vector<EmitterDef>& d) { d[0].simulationSpace = SimulationSpace::World; }},
      {"a sub-emitter in local space", nothing,
       [](std::vector<EmitterDef>& d) { d[1].simulationSpace = SimulationSpace::Local; }},
      {"a sub-emitter in world space",
       [](std::vector<EmitterDef>& d) { d[2].simulationSpace = SimulationSpace::Local; }, nothing},
      {"colour keys out of order", nothing,
       [](std::vector<EmitterDef>& d) {
         std::swap(d[0].startColor.gradient.colorKeys[0], d[0].startColor.gradient.colorKeys[1]);
       }},
      {"keys at one time in the other order", twoKeys(1.0f, 2.0f), twoKeys(2.0f, 1.0f)},
  };
  for (const Variant& v : variants) {
    std::vector<EmitterDef> base = defs, asked = defs;
    v.base(base);
    v.asked(asked);
    std::unique_ptr<ParticleEffect> spare = ParticleEffect::Make(base);
    const ParticleEffect* const given = spare.get();
    ParticleEffect::Recycle(std::move(spare));
    std::unique_ptr<ParticleEffect> made = ParticleEffect::Make(asked);
    EXPECT_NE(made.get(), given) << v.name;
    ParticleEffect fresh(asked);
    EXPECT_EQ(StoredValues(*made, 30, 4), StoredValues(fresh, 30, 4)) << v.name;
    std::unique_ptr<ParticleEffect> same = ParticleEffect::Make(base);
    EXPECT_EQ(same.get(), given) << v.name << ": the same defs take it";
  }

  // Changed from code: the next one must start from the authored colours, so it is not kept.
  c->root().SetStartColor(Gradient::Between({0, 0, 1, 1}, {0, 1, 1, 1}));
  ParticleEffect::Recycle(std::move(c));
  std::unique_ptr<ParticleEffect> d = ParticleEffect::Make(defs);
  ParticleEffect made(defs);
  EXPECT_EQ(StoredValues(*d, 30, 2), StoredValues(made, 30, 2));

  // Corrected on construction: every new one logs the correction again.
  std::vector<EmitterDef> bad = defs;
  bad[2].duration = -1.0f;
  Log log;
  LogCapture capture(log);
  std::unique_ptr<ParticleEffect> e = ParticleEffect::Make(bad, &log);
  ParticleEffect::Recycle(std::move(e));
  std::unique_ptr<ParticleEffect> f = ParticleEffect::Make(bad, &log);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(capture.Count("particles: duration is not positive; using 5"), 2u);
}

}  // namespace
}  // namespace fw
