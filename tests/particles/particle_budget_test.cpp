// The particles of a whole world: the shared budget (the cap holds, every burst still shows,
// trails thin out instead of stopping, replays repeat) and the worker pool (any worker count
// gives the particles of the single-thread run).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/scene_loader.h"
#include "platform/particles/particle_system.h"
#include "platform/particles/particle_workers.h"

namespace fw {
namespace {

// A looping shell: a burst every quarter second whose stars leave trails and crackle when
// they die, like the game's bigger cakes.
constexpr const char* kScene = R"({
  "templates": [{"name": "Shell", "components": [{"type": "ParticleSystem", "emitters": [
    {"duration": 0.25, "looping": true, "startLifetime": [0.6, 1.4], "startSpeed": [6, 12],
     "rateOverTime": 0, "bursts": [{"time": 0, "count": [300, 500]}], "gravityModifier": 0.4,
     "drag": 0.8, "simulationSpace": "world", "maxParticles": 100000,
     "shape": {"type": "sphere", "radius": 0.2},
     "colorOverLifetime": {"alphaKeys": [{"time": 0, "alpha": 1}, {"time": 1, "alpha": 0}]},
     "subEmitters": [{"type": "birth", "emitter": 1}, {"type": "death", "emitter": 2,
                      "count": 6}]},
    {"rateOverTime": 30, "rateOverDistance": 2, "startLifetime": [0.2, 0.4], "startSpeed": 0,
     "maxParticles": 100000},
    {"rateOverTime": 0, "startLifetime": [0.2, 0.5], "startSpeed": [1, 3],
     "maxParticles": 100000, "shape": {"type": "sphere", "radius": 0.05}}]}]},
   {"name": "OneShot", "components": [{"type": "ParticleSystem", "emitters": [
    {"duration": 0.1, "looping": false, "startLifetime": [0.3, 1.2], "startSpeed": [4, 8],
     "rateOverTime": 0, "bursts": [{"time": 0, "count": [20, 60]}], "gravityModifier": 0.4,
     "simulationSpace": "world", "maxParticles": 10000,
     "subEmitters": [{"type": "death", "emitter": 1, "count": 4}]},
    {"rateOverTime": 0, "startLifetime": [0.1, 0.3], "startSpeed": [1, 3],
     "maxParticles": 10000, "shape": {"type": "sphere", "radius": 0.05}}]}]},
   {"name": "Quiet", "components": [{"type": "ParticleSystem", "emitters": [
    {"duration": 0.1, "looping": false, "startLifetime": 5, "startSpeed": [1, 2],
     "rateOverTime": 0, "bursts": [{"time": 0, "count": 30}], "simulationSpace": "world",
     "maxParticles": 1000}]}]},
   {"name": "Fountain", "components": [{"type": "ParticleSystem", "emitters": [
    {"duration": 0.5, "looping": true, "startDelay": 0.2, "startLifetime": [0.3, 0.8],
     "startSpeed": [2, 4], "rateOverTime": 7, "rateOverDistance": 0.5,
     "bursts": [{"time": 0.3, "count": [5, 9]}], "simulationSpace": "world",
     "maxParticles": 1000}]}]},
   {"name": "Still", "components": [{"type": "ParticleSystem", "emitters": [
    {"duration": 1, "looping": false, "startLifetime": 100, "startSpeed": [1, 2],
     "rateOverTime": 0, "simulationSpace": "world", "maxParticles": 100000}]}]}]
})";

constexpr float kDt = 1.0f / 64.0f;

struct Yard {
  std::unique_ptr<World> world = std::make_unique<World>();
  std::vector<ParticleSystem*> shells;

  Yard(int shellCount, int workers, int limit = 1 << 30) {
    RegisterParticleComponents();
    world->random().Seed(99);
    const auto error = LoadSceneJson(*world, Json::parse(kScene), "shells.json");
    EXPECT_FALSE(error) << *error;
    world->StartScene();
    ParticleSystems& ps = ParticleSystems::Of(*world);
    ps.SetWorkers(workers);
    ps.budget().SetLimit(limit);
    for (int i = 0; i < shellCount; ++i) AddShell(i);
  }
  ParticleSystem* AddShell(int i, const char* kind = "Shell") {
    GameObject* o = world->Instantiate(
        *world->FindTemplate(kind),
        Vec3(static_cast<float>(i % 8) * 5.0f, 20.0f, static_cast<float>(i / 8) * 5.0f),
        Quat(1, 0, 0, 0));
    shells.push_back(o->GetComponent<ParticleSystem>());
    return shells.back();
  }
  int Live() const {
    int n = 0;
    for (const ParticleSystem* s : shells) n += s->particleCount();
    return n;
  }
  int BiggestEmitter() const {
    int most = 0;
    for (const ParticleSystem* s : shells)
      for (int e = 0; e < s->effect()->emitterCount(); ++e)
        most = std::max(most, s->effect()->emitter(e).particleCount());
    return most;
  }
  // Every particle of every emitter, in storage order.
  std::vector<float> Snapshot() const {
    std::vector<float> out;
    for (const ParticleSystem* s : shells) {
      const ParticleEffect& fx = *s->effect();
      for (int e = 0; e < fx.emitterCount(); ++e) {
        out.push_back(static_cast<float>(fx.emitter(e).particleCount()));
        fx.emitter(e).ForEachParticle([&](const Particle& p) {
          out.insert(out.end(), {p.position.x, p.position.y, p.position.z, p.velocity.x,
                                 p.velocity.y, p.velocity.z, p.size, p.rotation, p.color.x,
                                 p.color.y, p.color.z, p.color.w, p.age, p.lifetime});
        });
      }
    }
    return out;
  }
};

TEST(ParticleWorkersTest, EveryJobRunsOnceForAnyThreadCount) {
  for (int threads : {0, 1, 3, 7}) {
    ParticleWorkers pool(threads);
    for (int jobs : {0, 1, 5, 1000}) {
      std::vector<int> runs(static_cast<size_t>(jobs), 0);
      pool.Run(jobs, [&](int j) { ++runs[static_cast<size_t>(j)]; });
      for (int j = 0; j < jobs; ++j) EXPECT_EQ(runs[j], 1) << threads << " threads, job " << j;
    }
  }
}

// Run returns once every job is done, not once every worker has looked in: a worker that
// wakes late must take nothing from a later Run with its old job, nor miss one of the new.
TEST(ParticleWorkersTest, BackToBackRunsOfEverySizeEachRunTheirOwnJobsOnce) {
  ParticleWorkers pool(4);
  std::vector<int> runs;
  for (int r = 0; r < 3000; ++r) {
    const int jobs = 2 + r % 9;
    runs.assign(static_cast<size_t>(jobs), 0);
    pool.Run(jobs, [&runs](int j) { ++runs.at(static_cast<size_t>(j)); });
    for (int j = 0; j < jobs; ++j) ASSERT_EQ(runs[static_cast<size_t>(j)], 1) << "run " << r;
  }
}

// However the step's pieces are put into jobs (small emitters many to a job, up to a job's
// count of pieces or particles; a big emitter in pieces spread over jobs), on the caller alone
// or on the workers, each frame steps every emitter exactly once.
TEST(ParticleWorkersTest, EveryEmitterIsSteppedOnceAFrameWhateverItsJob) {
  std::vector<int> counts;
  for (int i = 0; i < 40; ++i) counts.push_back(1 + (i * 37) % 90);
  for (int i = 1; i <= 12; ++i) counts.push_back(ParticleEmitter::kStepGrain * i);
  counts.push_back(ParticleSystems::kJobParticles - 1);
  counts.push_back(ParticleSystems::kJobParticles + 1);
  counts.push_back(ParticleSystems::kChunkParticles);
  counts.push_back(2 * ParticleSystems::kChunkParticles + 9);
  counts.push_back(3);
  int total = 0;
  for (const int n : counts) total += n;
  ASSERT_GT(total, ParticleSystems::kThreadedParticles) << "the workers must take the step";
  for (const int workers : {0, 3}) {
    SCOPED_TRACE(workers);
    Yard yard(0, workers);
    for (size_t i = 0; i < counts.size(); ++i)
      yard.AddShell(static_cast<int>(i), "Still")->Emit(counts[i]);
    for (int f = 0; f < 4; ++f) {
      yard.world->Step(kDt);
      // Born at the end of the first frame, then stepped once in each frame after it.
      const float age = static_cast<float>(f) * kDt;
      for (size_t i = 0; i < counts.size(); ++i) {
        const ParticleEmitter& e = yard.shells[i]->effect()->root();
        ASSERT_EQ(e.particleCount(), counts[i]) << "frame " << f << " emitter " << i;
        int wrong = 0;
        e.ForEachParticle([&](const Particle& p) { wrong += p.age != age; });
        ASSERT_EQ(wrong, 0) << "frame " << f << " emitter " << i;
      }
      EXPECT_EQ(ParticleSystems::Of(*yard.world).liveParticles(), total) << "frame " << f;
    }
  }
}

// The births too: made per effect on the workers in the frames that plan enough of them, and
// the trails' counts, made ahead per effect on the workers, under the budget's factor as well.
TEST(ParticleWorkersTest, ThreadedMotionStepAndBirthsGiveTheSingleThreadParticles) {
  struct Case {
    const char* name;
    int limit;
    bool thinned;  // the budget's factor drops below 1, so the trails' counts are scaled
  };
  const Case cases[] = {
      {"no budget", 1 << 30, false},
      {"trails thinned by the budget", 60000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two shells end up with one emitter bigger than a worker's piece: it is stepped in pieces.
    Yard single(16, 0, c.limit), threaded(16, 4, c.limit);
    for (Yard* y : {&single, &threaded}) {
      for (int i = 0; i < 2; ++i) {
        ParticleSystem* big = y->shells[static_cast<size_t>(i)];
        big->effect()->emitter(1).Emit(ParticleSystems::kChunkParticles + 5000);
      }
    }
    bool wentThreaded = false, chunked = false, birthsThreaded = false, trailsThreaded = false;
    bool thinned = false;
    for (int f = 0; f < 64; ++f) {
      single.world->Step(kDt);
      threaded.world->Step(kDt);
      const ParticleSystems& ps = ParticleSystems::Of(*threaded.world);
      wentThreaded = wentThreaded || threaded.Live() > ParticleSystems::kThreadedParticles;
      chunked = chunked || threaded.BiggestEmitter() > ParticleSystems::kChunkParticles;
      birthsThreaded = birthsThreaded || ps.births() >= ParticleSystems::kThreadedBirths;
      trailsThreaded = trailsThreaded || ps.trailParents() > 0;
      thinned = thinned || ps.budget().scale() < 1.0f;
      if (f % 8 == 7) {
        ASSERT_EQ(single.Snapshot(), threaded.Snapshot()) << "frame " << f;
      }
    }
    EXPECT_TRUE(wentThreaded) << "the scene must be big enough to use the workers";
    EXPECT_TRUE(chunked) << "an emitter must be big enough to be stepped in pieces";
    EXPECT_TRUE(birthsThreaded) << "some frames must make their births on the workers";
    EXPECT_TRUE(trailsThreaded) << "some frames must count their trails on the workers";
    EXPECT_EQ(thinned, c.thinned);
  }
}

// With workers, each effect's plan is made ahead as far as it draws nothing and grants
// nothing, and an effect left with nothing to emit is skipped by the plan in order. One played
// again (asleep or not) or given an Emit, with nothing else to emit that frame, and crackle fed
// by dying stars must still get their births in that very frame, as on one thread.
TEST(ParticleWorkersTest, EffectsPlannedAheadStillPlanWhenWokenOrFed) {
  // Shells 0, 2, 4, ... burst once and crackle; 1, 5, 9, ... burst once, and their stars fly
  // on quietly; 3, 7, 11, ... play on, spawning a particle every few frames by their rate or
  // their path (they move) and a burst each cycle, after a delay.
  struct Wake {
    int frame;
    int shell;
    bool play;  // Play again, or Emit(40)
  };
  const Wake wakes[] = {{30, 1, true},   {31, 5, false},  {32, 1, false},
                        {60, 4, false},  {70, 7, false},  {100, 6, true},
                        {100, 9, false}, {101, 6, false}, {120, 8, true}};
  Yard single(0, 0), threaded(0, 4);
  for (Yard* y : {&single, &threaded})
    for (int i = 0; i < 2 * ParticleSystems::kThreadedPlan; ++i)
      y->AddShell(i, i % 2 == 0 ? "OneShot" : i % 4 == 1 ? "Quiet" : "Fountain");
  bool skipped = false, wokeAsleep = false, fed = false;
  const auto crackle = [&] {
    int n = 0;
    for (const ParticleSystem* s : threaded.shells)
      if (s->effect()->emitterCount() > 1) n += s->effect()->emitter(1).particleCount();
    return n;
  };
  for (int f = 0; f < 128; ++f) {
    std::vector<int> woken;
    for (const Wake& w : wakes) {
      if (w.frame != f) continue;
      woken.push_back(w.shell);
      for (Yard* y : {&single, &threaded}) {
        ParticleSystem* s = y->shells[static_cast<size_t>(w.shell)];
        wokeAsleep = wokeAsleep || s->effect()->asleep();
        if (w.play)
          s->Play();
        else
          s->Emit(40);
      }
    }
    const int crackleBefore = crackle();
    for (Yard* y : {&single, &threaded}) {
      for (size_t i = 3; i < y->shells.size(); i += 4)
        y->shells[i]->transform().SetPosition(
            Vec3(static_cast<float>(i) * 5.0f, 20.0f + 0.05f * static_cast<float>(f), 0.0f));
    }
    single.world->Step(kDt);
    threaded.world->Step(kDt);
    // Born at the end of this frame's step: the only particles of age 0.
    for (const int w : woken) {
      const ParticleArrays a =
          threaded.shells[static_cast<size_t>(w)]->effect()->emitter(0).arrays();
      EXPECT_GT(std::count(a.age, a.age + a.count, 0.0f), 0)
          << "shell " << w << " woken in frame " << f << " made no births";
    }
    const ParticleSystems& ps = ParticleSystems::Of(*threaded.world);
    skipped = skipped || ps.finishedAhead() > 0;
    fed = fed || (f > 40 && f < 90 && crackle() > crackleBefore);
    ASSERT_EQ(single.Snapshot(), threaded.Snapshot()) << "frame " << f;
  }
  EXPECT_TRUE(skipped) << "some effects must be planned whole ahead";
  EXPECT_TRUE(wokeAsleep) << "a shell must be played again after it went to sleep";
  EXPECT_TRUE(fed) << "dying stars must feed crackle while no root emits";
}

TEST(ParticleBudgetTest, TheCapHoldsAndTheSceneStaysNearIt) {
  const int limit = 20000;
  Yard yard(24, 0, limit);
  Yard free(24, 0);
  int most = 0, busyFrames = 0;
  for (int f = 0; f < 192; ++f) {
    yard.world->Step(kDt);
    free.world->Step(kDt);
    const int live = yard.Live();
    ASSERT_LE(live, limit) << "frame " << f;
    EXPECT_EQ(live, ParticleSystems::Of(*yard.world).liveParticles());
    most = std::max(most, live);
    busyFrames += live > limit / 2;
  }
  EXPECT_GT(free.Live(), 3 * limit) << "unbudgeted, the scene would be far over the cap";
  EXPECT_GT(most, limit * 3 / 4) << "the budget is used, not wasted";
  EXPECT_GT(busyFrames, 100);
  EXPECT_LT(ParticleSystems::Of(*yard.world).budget().scale(), 0.5f);
}

TEST(ParticleBudgetTest, EveryBurstShowsAndTrailsThinInsteadOfStopping) {
  Yard yard(24, 0, 20000);
  for (int f = 0; f < 64; ++f) yard.world->Step(kDt);
  ASSERT_LT(ParticleSystems::Of(*yard.world).budget().scale(), 0.5f) << "the budget is engaged";
  // A new shell's first burst still makes stars, and each frame every star keeps its trail.
  ParticleSystem* late = yard.AddShell(40);
  yard.world->Step(kDt);
  EXPECT_GT(late->effect()->emitter(0).particleCount(), 0);
  // Trails get sparser with the factor, but they go on while their stars fly.
  int withStars = 0, withTrails = 0;
  for (int f = 0; f < 64; ++f) {
    yard.world->Step(kDt);
    for (const ParticleSystem* s : yard.shells) {
      const ParticleEffect& fx = *s->effect();
      if (fx.emitter(0).particleCount() == 0) continue;
      ++withStars;
      withTrails += fx.emitter(1).particleCount() > 0;
    }
  }
  EXPECT_GT(withTrails, withStars * 9 / 10) << withTrails << " of " << withStars;
}

// Steady trails alone, wanting far more than the level: each frame they ask for 5,000 births
// as scaled, and every particle lives 30 frames.
TEST(ParticleBudgetTest, SteadyTrailsThinByTheFactorInsteadOfBeingRefusedAtTheReserve) {
  ParticleBudget budget(100000);
  std::vector<int> born(30, 0);  // the last 30 frames' births, oldest next
  int live = 0;
  int64_t asked = 0, granted = 0;
  for (int f = 0; f < 600; ++f) {
    live -= born[static_cast<size_t>(f % 30)];
    budget.BeginFrame(live);
    const int want = static_cast<int>(std::lround(5000.0f * budget.scale()));
    const int got = budget.Take(want, false);
    born[static_cast<size_t>(f % 30)] = got;
    live += got;
    ASSERT_LE(live, budget.level() - budget.level() / 8) << "frame " << f << ": the reserve";
    if (f < 300) continue;
    asked += want;
    granted += got;
  }
  EXPECT_LT(budget.scale(), 0.9f) << "the factor thins the trails";
  EXPECT_GT(granted, asked * 95 / 100) << granted << " of " << asked << " asked were born";
}

TEST(ParticleBudgetTest, TheFactorClimbsBackSmoothlyAndReplaysRepeat) {
  Yard a(24, 0, 20000), b(24, 3, 20000);
  float last = 1.0f;
  for (int f = 0; f < 240; ++f) {
    a.world->Step(kDt);
    b.world->Step(kDt);
    const float scale = ParticleSystems::Of(*a.world).budget().scale();
    EXPECT_LE(scale, last + ParticleBudget::kRise + 1e-6f) << "frame " << f;
    last = scale;
    if (f == 80) {
      // Every shell stops: the factor must find its way back up, a step at a time.
      for (ParticleSystem* s : a.shells) s->Stop();
      for (ParticleSystem* s : b.shells) s->Stop();
    }
  }
  EXPECT_EQ(a.Snapshot(), b.Snapshot()) << "same seed, same budget: same particles";
  EXPECT_FLOAT_EQ(last, 1.0f);
}

TEST(ParticleBudgetTest, FrameTimeFeedbackLowersTheLevelAndRaisesItBack) {
  ParticleBudget budget(100000);
  EXPECT_EQ(budget.level(), 100000);
  for (int i = 0; i < 5; ++i) budget.FrameTime(0.030f);
  EXPECT_LT(budget.level(), 70000);
  for (int i = 0; i < 100; ++i) budget.FrameTime(0.030f);
  EXPECT_EQ(budget.level(), 25000) << "never below a quarter of the limit";
  for (int i = 0; i < 10; ++i) budget.FrameTime(0.016f);
  EXPECT_EQ(budget.level(), 25000) << "frames near the target hold the level";
  for (int i = 0; i < 100; ++i) budget.FrameTime(0.005f);
  EXPECT_EQ(budget.level(), 100000) << "short frames raise it back up to the limit";
  budget.BeginFrame(99000);
  EXPECT_EQ(budget.room(), 1000);
  EXPECT_EQ(budget.Take(600), 600);
  EXPECT_EQ(budget.Take(600), 400) << "never beyond the room";
  EXPECT_EQ(budget.Take(600), 0);
}

}  // namespace
}  // namespace fw
