// A trail parent's paths (where each of its particles came from this step) are traced by one
// loop per kind of parent: world space or not, keeping the travelled distance or not (and the
// common kind in rounds of eight or four lanes). Whatever the kind, a trail fed by the same
// parents must get the same particles, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "platform/core/random.h"
#include "platform/particles/particle_internal.h"
#include "platform/particles/particles.h"

namespace fw {
namespace {

std::vector<float> TrailValues(const ParticleEmitter& e) {
  const ParticleArrays a = e.arrays();
  std::vector<float> values;
  for (const float* s : {a.px, a.py, a.pz, a.vx, a.vy, a.vz, a.age, a.lifetime, a.startSize,
                         a.rotation, a.startR, a.startG, a.startB, a.startA})
    values.insert(values.end(), s, s + a.count);
  return values;
}

TEST(ParticlePathsTest, ATrailIsTheSameWhetherOrNotItsParentKeepsTravelled) {
  struct Case {
    const char* name;
    SimulationSpace space;
    int stars;  // the first burst; a second of 3 follows
  };
  const Case cases[] = {
      {"world space, one parent", SimulationSpace::World, 1},
      {"world space, a round of four and a part", SimulationSpace::World, 6},
      {"world space, a round of eight, one of four and a part", SimulationSpace::World, 14},
      {"world space, many", SimulationSpace::World, 37},
      {"local space, many", SimulationSpace::Local, 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmitterDef star;
    star.rateOverTime = 0.0f;
    star.duration = 100.0f;
    star.looping = false;
    star.simulationSpace = c.space;
    star.shape.type = ShapeType::Sphere;
    star.startSpeed = {2.0f, 6.0f};
    star.startLifetime = {0.3f, 2.0f};
    star.gravityModifier = 0.5f;
    star.drag = 0.4f;
    star.bursts = {{0.0f, {static_cast<float>(c.stars), static_cast<float>(c.stars)}, 1, 0.0f},
                   {0.2f, {3.0f, 3.0f}, 1, 0.0f}};
    star.subEmitters = {{SubEmitterType::Birth, 1, 0}};
    EmitterDef trail;
    trail.shape.type = ShapeType::Point;
    trail.startSpeed = {0.0f, 0.0f};
    trail.startLifetime = {0.2f, 0.6f};
    trail.rateOverTime = 40.0f;
    trail.bursts = {{0.0f, {2.0f, 2.0f}, 1, 0.0f}, {0.25f, {1.0f, 2.0f}, 1, 0.0f}};
    // Feeds on distance so little that it is never owed a particle: it only makes its parent
    // keep travelled, and draws nothing.
    EmitterDef watcher = trail;
    watcher.rateOverTime = 0.0f;
    watcher.rateOverDistance = 1e-9f;
    watcher.bursts = {};
    std::vector<EmitterDef> keeping = {star, trail, watcher};
    keeping[0].subEmitters.push_back({SubEmitterType::Birth, 2, 0});
    ParticleEffect plain({star, trail});
    ParticleEffect keeps(keeping);
    Random plainRng(3), keepsRng(3);
    int fed = 0;
    for (int frame = 0; frame < 50; ++frame) {
      // A moving, turning pose, and now and then a paused frame, in which no particle moves.
      const glm::mat4 pose = glm::rotate(
          glm::translate(glm::mat4(1.0f), glm::vec3(0.1f * static_cast<float>(frame), 2.0f, 0.0f)),
          0.05f * static_cast<float>(frame), glm::vec3(0.0f, 1.0f, 0.0f));
      const float dt = frame % 7 == 1 ? 0.0f : 1.0f / 60.0f;
      plain.Update(dt, pose, plainRng);
      keeps.Update(dt, pose, keepsRng);
      EXPECT_EQ(keeps.emitter(2).particleCount(), 0);
      const std::vector<float> a = TrailValues(plain.emitter(1));
      const std::vector<float> b = TrailValues(keeps.emitter(1));
      const bool same =
          a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
      EXPECT_TRUE(same) << "frame " << frame;
      if (!same) break;
      fed += keeps.emitter(1).particleCount();
    }
    EXPECT_GT(fed, 40 * c.stars);
  }
}

// A step of zero time (a frame whose clock did not move) moves nothing, ages nothing and feeds
// nothing: the stars born the frame before must not have their trails' age-0 bursts again.
TEST(ParticlePathsTest, AFrameOfZeroTimeFeedsNoTrail) {
  EmitterDef star;
  star.rateOverTime = 0.0f;
  star.duration = 100.0f;
  star.looping = false;
  star.shape.type = ShapeType::Sphere;
  star.startSpeed = {2.0f, 6.0f};
  star.startLifetime = {1.0f, 2.0f};
  star.bursts = {{0.0f, {12.0f, 12.0f}, 1, 0.0f}, {0.1f, {5.0f, 5.0f}, 1, 0.0f}};
  star.subEmitters = {{SubEmitterType::Birth, 1, 0}};
  EmitterDef trail;
  trail.shape.type = ShapeType::Point;
  trail.startSpeed = {0.0f, 0.0f};
  trail.startLifetime = {0.5f, 0.6f};
  trail.rateOverTime = 40.0f;
  trail.rateOverDistance = 10.0f;
  trail.bursts = {{0.0f, {2.0f, 2.0f}, 1, 0.0f}};
  const glm::mat4 pose = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 20.0f, 0.0f));
  // Paused right after the first burst (its stars at age 0) and after the second.
  for (const int pausedAfter : {1, 7}) {
    SCOPED_TRACE(pausedAfter);
    ParticleEffect fx({star, trail});
    Random rng(5);
    for (int frame = 0; frame < pausedAfter; ++frame) fx.Update(1.0f / 60.0f, pose, rng);
    ASSERT_GT(fx.emitter(1).particleCount(), 0);
    const std::vector<float> stars = TrailValues(fx.emitter(0));
    const std::vector<float> trails = TrailValues(fx.emitter(1));
    fx.Update(0.0f, pose, rng);
    EXPECT_EQ(TrailValues(fx.emitter(0)), stars);
    EXPECT_EQ(TrailValues(fx.emitter(1)), trails) << "the trails were fed in a paused frame";
  }
}

// The births a trail owes at each path are counted eight paths a round where the CPU can. At
// every count (whole rounds and the paths after them) and on every kernel they must be the
// plain difference of the floors: with whole numbers crossed exactly at a path's ends, with
// products of 2^24 and more in some lanes of a round, and with ages below the step.
TEST(ParticlePathsTest, TheBirthsOwedAtEachPathAreTheFloorsDifferenceOnEveryKernel) {
  using particles_detail::PathPoint;
  using particles_detail::StepPath;
  struct Case {
    const char* name;
    float rate;
    float ageMin, ageMax;
    bool wholeAges;  // ages on multiples of 1 / rate (rate a power of two): exact crossings
  };
  const Case cases[] = {
      {"a slow trail, most paths owed none", 0.5f, 0.0f, 5.0f, false},
      {"a birth or so a frame", 60.0f, 0.0f, 5.0f, false},
      {"crossings exactly at the ends", 64.0f, 0.0f, 5.0f, true},
      {"products of 2^24 and more in some lanes", 4.0e6f, 0.0f, 8.0f, false},
      {"ages below the step", 60.0f, 0.0f, 1.0f / 60.0f, false},
  };
  const float dt = 1.0f / 60.0f;
  for (const Case& c : cases) {
    for (const int count : {0, 1, 7, 8, 9, 16, 23, 64}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) + " paths");
      Random rng(static_cast<uint64_t>(count) + 11);
      std::vector<PathPoint> paths(static_cast<size_t>(count));
      std::vector<int> want;
      for (int j = 0; j < count; ++j) {
        PathPoint& p = paths[static_cast<size_t>(j)];
        p.age = rng.Range(c.ageMin, c.ageMax);
        if (c.wholeAges) p.age = std::round(p.age * c.rate) / c.rate;
        p.agePrev = c.wholeAges && j % 2 == 0 ? p.age - 1.0f / c.rate : p.age - dt;
        want.push_back(
            static_cast<int>(std::floor(c.rate * p.age) - std::floor(c.rate * p.agePrev)));
      }
      for (const StepPath path : {StepPath::kBest, StepPath::kPortable}) {
        std::vector<int> owed(static_cast<size_t>(count), -1);
        particles_detail::OwedByAge(c.rate, paths.data(), count, owed.data(), path);
        EXPECT_EQ(owed, want) << (path == StepPath::kBest ? "best kernel" : "portable kernel");
      }
    }
  }
}

}  // namespace
}  // namespace fw
