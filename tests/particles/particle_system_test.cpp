// ParticleSystem as a component: authored in a scene file, cloned with its template, stepped by
// the frame loop and cleared when its object is hidden.
#include "platform/particles/particle_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/scene_loader.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

// Loads small scenes from JSON text and steps whole worlds to check what a particle component does
// from being authored to being hidden. The playback tests start a scene, clone a template, advance
// frames and read the particles back through the component's effect. A load reports failure
// through its return value, so a false result means the scene is in place. The component types are
// registered once, before the first load, because the scenes name them by string. Frame counts
// follow from the authored lifetimes and durations, so the two must change together.
class ParticleSystemTest : public WorldTest {
 protected:
  static void SetUpTestSuite() { RegisterParticleComponents(); }
};

// The root fires 40 particles at time 0 that live 0.5 s, and each death asks emitter 1 for 2 more.
// Emitter 1 has no rate and does not play on awake, so its particles come from those deaths alone.
constexpr const char* kScene = R"({
  "templates": [{"name": "Burst", "tag": "Exp", "components": [{"type": "ParticleSystem", "emitters": [
    {"duration": 1, "looping": false, "startLifetime": [0.5, 0.5], "startSpeed": 10,
     "rateOverTime": 0, "bursts": [{"time": 0, "count": 40}], "gravityModifier": 1,
     "shape": {"type": "sphere", "radius": 0.1}, "startColor": {"mode": "twoColors",
     "colorA": "#FF0000", "colorB": [1, 1, 0]},
     "subEmitters": [{"type": "death", "emitter": 1, "count": 2}],
     "render": {"blend": "additive", "billboard": "stretched", "speedScale": 0.1}},
    {"duration": 1, "looping": false, "playOnAwake": false, "rateOverTime": 0,
     "startLifetime": 0.25, "startSpeed": [1, 2], "simulationSpace": "world"}]}]}]
})";

TEST_F(ParticleSystemTest, AuthoredBurstPlaysInTheFrameLoopAndDiesOnTime) {
  ASSERT_FALSE(LoadSceneJson(*world, Json::parse(kScene), "p.json"));
  world->StartScene();
  GameObject* clone =
      world->Instantiate(*world->FindTemplate("Burst"), Vec3(0, 10, 0), Quat(1, 0, 0, 0));
  auto* ps = clone->GetComponent<ParticleSystem>();
  ASSERT_NE(ps, nullptr);
  ASSERT_EQ(ps->emitters.size(), 2u);
  EXPECT_EQ(ps->emitters[0].render.billboard, BillboardMode::Stretched);
  // At speed 10 a particle moves about 0.16 in 1/64 s, so after one frame the burst, born within
  // 0.1 of y = 10, is still well above 9.
  Frames(1);
  EXPECT_EQ(ps->effect()->root().particleCount(), 40);
  // Every particle fell from around the spawn point; none started below it by more than a hop.
  ps->effect()->root().ForEachParticle([](const Particle& p) { EXPECT_GT(p.position.y, 9.0f); });
  // 33 frames in all make about 0.516 s, just past the root's lifetime, while the crackle with its
  // 0.25 s is still alive: 40 deaths times 2 gives 80.
  Frames(32);  // 0.5 s at 1/64: the burst dies and its crackle follows
  EXPECT_EQ(ps->effect()->root().particleCount(), 0);
  EXPECT_EQ(ps->effect()->emitter(1).particleCount(), 80);
  EXPECT_TRUE(ps->isPlaying()) << "a one-shot plays out its duration";
  // Now 73 frames, about 1.14 s, so the 1 s duration is over and the crackle has died too.
  Frames(40);
  EXPECT_FALSE(ps->isPlaying());
}

TEST_F(ParticleSystemTest, HidingTheObjectClearsTheEffect) {
  ASSERT_FALSE(LoadSceneJson(*world, Json::parse(kScene), "p.json"));
  world->StartScene();
  GameObject* clone = world->Instantiate(*world->FindTemplate("Burst"), Vec3(0), Quat(1, 0, 0, 0));
  auto* ps = clone->GetComponent<ParticleSystem>();
  Frames(2);
  ASSERT_GT(ps->particleCount(), 0);
  clone->SetActive(false);
  // Checked with no frame in between: hiding has to clear the particles at once, not at the next
  // step.
  EXPECT_EQ(ps->particleCount(), 0);
  Frames(2);
  EXPECT_TRUE(ParticleSystems::Of(*world).systems().empty());
  world->Destroy(clone);
  Frames(1);
}

// The frame loop skips an asleep effect (no particles, nothing playing or queued). Against the
// same effect kept awake every frame (Emit(0) wakes it and emits nothing), the skipped frames
// must change nothing: not the particles after it wakes, where it was moved meanwhile, or its
// play state.
TEST_F(ParticleSystemTest, AnAsleepEffectIsSkippedAndWakesAsIfSteppedAllAlong) {
  // One complete world with its own clone. Both runs share seed, scene and pose, so they stay
  // equal number for number unless skipping frames changes something.
  struct Run {
    std::unique_ptr<World> world = std::make_unique<World>();
    ParticleSystem* ps = nullptr;
    GameObject* object = nullptr;
    explicit Run(const std::filesystem::path& dir) {
      world->random().Seed(1234);
      world->SetDataDirectory(dir);
      // EXPECT rather than ASSERT, because a fatal assertion returns from the function and gtest
      // does not allow that in a constructor.
      EXPECT_FALSE(LoadSceneJson(*world, Json::parse(kScene), "p.json"));
      world->StartScene();
      object = world->Instantiate(*world->FindTemplate("Burst"), Vec3(3, 10, -2),
                                  Quat(Vec3(0.2f, 0.9f, 0.0f)));
      ps = object->GetComponent<ParticleSystem>();
    }
    // Flattens what is compared into one list: play state, then each emitter's count followed by
    // nine numbers per particle. The comparison is exact, so even a shifted random draw would
    // show.
    std::vector<float> State() const {
      std::vector<float> out{static_cast<float>(ps->isPlaying())};
      for (int e = 0; e < ps->effect()->emitterCount(); ++e) {
        out.push_back(static_cast<float>(ps->effect()->emitter(e).particleCount()));
        ps->effect()->emitter(e).ForEachParticle([&](const Particle& p) {
          out.insert(out.end(), {p.position.x, p.position.y, p.position.z, p.velocity.x,
                                 p.velocity.y, p.velocity.z, p.size, p.color.x, p.age});
        });
      }
      return out;
    }
  };
  Run skipped(data.path()), awake(data.path());
  int asleepFrames = 0;
  // At 1/64 s a frame the first burst is over by about frame 64 and the effect sleeps until Play
  // at 120; that burst ends near 184 and it sleeps again until Emit at 240. The moves at 110 and
  // 230 fall inside these gaps.
  for (int f = 0; f < 280; ++f) {
    if (f == 110 || f == 230) {
      // Moved while asleep, then woken: by Play (the root bursts again) and by Emit.
      for (Run* r : {&skipped, &awake}) r->object->transform().SetPosition(Vec3(-4, 6, f));
    }
    if (f == 120) {
      skipped.ps->Play();
      awake.ps->Play();
    }
    if (f == 240) {
      skipped.ps->Emit(7);
      awake.ps->Emit(7);
    }
    awake.ps->effect()->root().Emit(0);
    skipped.world->Step(dt);
    awake.world->Step(dt);
    asleepFrames += skipped.ps->effect()->asleep();
    ASSERT_EQ(skipped.State(), awake.State()) << "frame " << f;
  }
  EXPECT_GT(asleepFrames, 50) << "the effect must have slept between its bursts";
  EXPECT_FALSE(awake.ps->effect()->asleep());
}

// Still, world-space dots: a particle emitted in a frame stays where the system stood then.
constexpr const char* kDots = R"({"templates": [
  {"name": "Dot", "components": [{"type": "ParticleSystem", "emitters": [
    {"duration": 1, "looping": false, "playOnAwake": false, "rateOverTime": 0, "startSpeed": 0,
     "startLifetime": 100, "simulationSpace": "world", "shape": {"type": "sphere", "radius": 0}}]}]},
  {"name": "Pair", "components": [
    {"type": "ParticleSystem", "emitters": [{"duration": 1, "looping": false, "playOnAwake": false,
     "rateOverTime": 0, "startSpeed": 0, "startLifetime": 100, "simulationSpace": "world",
     "shape": {"type": "sphere", "radius": 0}}]},
    {"type": "ParticleSystem", "emitters": [{"duration": 1, "looping": false, "playOnAwake": false,
     "rateOverTime": 0, "startSpeed": 0, "startLifetime": 100, "simulationSpace": "world",
     "shape": {"type": "sphere", "radius": 0}}]}]}]})";

// The frame loop keeps each system's world matrix between frames and reads its transform only
// when something above it changed: every change must still reach the next particles born.
TEST_F(ParticleSystemTest, KeptEmitterMatricesFollowEveryChangeAbove) {
  ASSERT_FALSE(LoadSceneJson(*world, Json::parse(kDots), "dots.json"));
  world->StartScene();
  // Dot and Pair both hang under Q, which hangs under P, while R is a separate tree that Dot joins
  // later.
  GameObject* p = world->CreateObject("P");
  GameObject* q = world->CreateChild(p, "Q");
  GameObject* r = world->CreateObject("R");
  GameObject* dot = world->Instantiate(*world->FindTemplate("Dot"), q, false);
  GameObject* pair = world->Instantiate(*world->FindTemplate("Pair"), q, false);
  pair->transform().SetLocalPosition({0, 2, 0});
  std::vector<ParticleSystem*> systems = {dot->GetComponent<ParticleSystem>()};
  for (ParticleSystem* ps : pair->GetComponents<ParticleSystem>()) systems.push_back(ps);
  ASSERT_EQ(systems.size(), 3u);
  struct Case {
    const char* change;
    std::function<void()> apply;
  };
  // The changes add up, so their order matters. For example, the parent's turn leaves Pair at
  // height 2, since its offset lies on the turning axis, and the root's scale then lifts it to 4.
  const Case cases[] = {
      {"nothing", [] {}},
      {"leaf moved",
       [&] {
         dot->transform().SetLocalPosition({1, 2, 3});
       }},
      {"nothing again", [] {}},
      {"parent turned", [&] { q->transform().SetLocalRotation(Euler(0, 90, 0)); }},
      {"root scaled",
       [&] {
         p->transform().SetLocalScale({2, 2, 2});
       }},
      {"leaf moved to another tree", [&] { dot->SetParent(r, false); }},
      {"other tree moved",
       [&] {
         r->transform().SetLocalPosition({-5, 0, 4});
       }},
      {"old tree moved",
       [&] {
         p->transform().SetLocalPosition({7, 1, 0});
       }},
      {"leaf hidden, its tree moved, shown again",
       [&] {
         dot->SetActive(false);
         r->transform().SetLocalPosition({0, 9, 0});
         dot->SetActive(true);
       }},
      {"one of the pair destroyed, the other moved",
       [&] {
         // Entry 1 is the first of Pair's two systems. It must leave the list too, since the loop
         // below emits from every entry after this change.
         world->Destroy(systems[1]);
         systems.erase(systems.begin() + 1);
         pair->transform().SetPosition({3, 3, 3});
       }},
      {"hidden leaf's tree moved, shown after a frame",
       [&] {
         dot->SetActive(false);
         r->transform().SetLocalPosition({1, 1, 1});
         world->Step(dt);
         dot->SetActive(true);
       }},
  };
  for (const Case& k : cases) {
    k.apply();
    for (ParticleSystem* ps : systems) ps->Emit(1);
    world->Step(dt);
    for (ParticleSystem* ps : systems) {
      // NAN makes the comparison fail if the system holds no particles. Dots live 100 s, so older
      // ones are still there; the last one visited is taken as the newest.
      Vec3 newest(NAN);
      ps->effect()->root().ForEachParticle([&](const Particle& pt) { newest = pt.position; });
      const Vec3 at = ps->transform().position();
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(newest[i], at[i], 1e-4f) << k.change << ": " << ps->gameObject()->Path();
    }
  }
}

TEST_F(ParticleSystemTest, BadEmitterDataStopsTheLoad) {
  const auto error =
      LoadSceneJson(*world, Json::parse(R"({"objects": [{"name": "Fx", "components": [
      {"type": "ParticleSystem", "emitters": [{"shape": {"type": "cube"}}]}]}]})"),
                    "p.json");
  ASSERT_TRUE(error);
  EXPECT_EQ(*error,
            "p.json: object 'Fx': component 'ParticleSystem': field 'emitters': item 0: field "
            "'shape': field 'type': unknown value 'cube' (one of point, sphere, hemisphere, cone, "
            "circle, box)");
  // The list holds a single emitter, index 0, so 3 names nothing after it.
  const auto sub = LoadSceneJson(*world, Json::parse(R"({"objects": [{"name": "Fx", "components": [
      {"type": "ParticleSystem", "emitters": [{"subEmitters": [{"emitter": 3}]}]}]}]})"),
                                 "p.json");
  ASSERT_TRUE(sub);
  EXPECT_NE(sub->find("sub-emitter 3 must name a later emitter"), std::string::npos) << *sub;
  const auto light =
      LoadSceneJson(*world, Json::parse(R"({"objects": [{"name": "Fx", "components": [
      {"type": "ParticleSystem", "emitters": [{"render": {"minLight": 1.5}}]}]}]})"),
                    "p.json");
  ASSERT_TRUE(light);
  EXPECT_NE(light->find("field 'render': field 'minLight': must be from 0 to 1"), std::string::npos)
      << *light;
}

}  // namespace
}  // namespace fw::test
