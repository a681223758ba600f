// What tells the authored shells, confetti and firecrackers apart, measured on their particles as
// the frame loop moves them: a crossette's stars split in four, a willow's trails hang and fall,
// a ring stays flat, a palm throws a few heavy arms, a strobe's stars blink out of step, a
// crackle's flashes pop over most of a second, confetti is still fluttering down long after the
// pop, swaying from side to side, and a firecracker goes off as a string of bangs, not one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "game/components.h"
#include "game/pyrotechnics.h"
#include "platform/audio/audio.h"
#include "platform/core/scene_loader.h"
#include "platform/engine.h"
#include "platform/particles/particle_system.h"
#include "tests/support/world_fixture.h"

namespace fw {
namespace {

const std::filesystem::path kScene =
    std::filesystem::path(FW_SOURCE_DIR) / "assets/scenes/main.json";
const Vec3 kBurstAt(0.0f, 60.0f, 0.0f);

class ShellLooksTest : public test::WorldTest {
 protected:
  static void SetUpTestSuite() {
    RegisterEngineComponents();
    game::RegisterGameComponents();
  }

  void SetUp() override {
    InstallEngine(*world, std::make_unique<NullAudioDevice>());
    const auto error = LoadSceneFile(*world, kScene);
    ASSERT_FALSE(error.has_value()) << *error;
    Frames(2);
  }

  // A clone of the template at `at`, played: what a shell's burst or a korsar's blast does.
  // Null, with a failure, when the scene lacks it.
  ParticleEffect* Play(const std::string& name, Vec3 at = kBurstAt) {
    const GameObject* original = world->FindTemplate(name);
    if (!original) {
      ADD_FAILURE() << "no template " << name;
      return nullptr;
    }
    return PlayOn(world->Instantiate(*original, at, Quat(1, 0, 0, 0)));
  }

  ParticleEffect* PlayOn(GameObject* object) {
    auto* system = object ? object->GetComponent<ParticleSystem>() : nullptr;
    if (!system) {
      ADD_FAILURE() << "no particle system";
      return nullptr;
    }
    system->Play();
    Frames(1);
    return system->effect();
  }

  static std::vector<Particle> Of(const ParticleEffect& effect, int emitter) {
    std::vector<Particle> out;
    effect.emitter(emitter).ForEachParticle([&](const Particle& p) { out.push_back(p); });
    return out;
  }

  static float Seconds(int frames) { return static_cast<float>(frames) / 64.0f; }

 public:
  // A crossette just burst at `at`: every star splits where it goes out, into four pieces with
  // tails that start far from the burst and fly apart.
  void ExpectSplitsInFour(ParticleEffect& fx, const Vec3& at) {
    const int stars = fx.emitter(0).particleCount();
    ASSERT_GT(stars, 10);
    int most = 0;
    for (int f = 0; f < 2 * 64 && fx.emitter(0).particleCount() > 0; ++f) {
      Frames(1);
      most = std::max(most, fx.emitter(2).particleCount());
    }
    EXPECT_EQ(fx.emitter(0).particleCount(), 0) << "every star has split";
    EXPECT_EQ(most, 4 * stars) << "four pieces a star";
    Frames(16);
    const std::vector<Particle> pieces = Of(fx, 2);
    ASSERT_FALSE(pieces.empty());
    for (const Particle& p : pieces) {
      EXPECT_GT(glm::length(p.position - glm::vec3(at.x, at.y, at.z)), 4.0f)
          << "split where the star went out, far from the burst";
      EXPECT_GT(glm::length(p.velocity), 1.0f);
    }
    EXPECT_GT(fx.emitter(3).particleCount(), 0) << "the pieces leave tails";
  }

  // A strobe just burst: past its opening flash, each star blinks on and off several times a
  // second, and at nearly every moment some are lit and some dark.
  void ExpectBlinksOutOfStep(ParticleEffect& fx) {
    Frames(64);
    const int n = fx.emitter(0).particleCount();
    ASSERT_GT(n, 40);
    std::vector<int> switches(static_cast<size_t>(n), 0);
    std::vector<bool> lit(static_cast<size_t>(n), true);
    int mixedFrames = 0, frames = 0;
    for (; frames < 64 && fx.emitter(0).particleCount() == n; ++frames) {
      int on = 0;
      for (int i = 0; i < n; ++i) {
        const bool now = fx.emitter(0).GetParticle(i).color.w > 0.5f;
        if (frames > 0 && now != lit[i]) ++switches[i];
        lit[i] = now;
        on += now ? 1 : 0;
      }
      mixedFrames += (on > n / 8 && on < n - n / 8) ? 1 : 0;
      Frames(1);
    }
    ASSERT_EQ(frames, 64) << "no star went out in that second";
    EXPECT_GT(mixedFrames, 48) << "some lit and some dark at once, nearly all the time";
    int steady = 0;
    for (int i = 0; i < n; ++i) steady += switches[i] < 6;
    EXPECT_EQ(steady, 0) << "stars that do not blink";
  }
};

TEST_F(ShellLooksTest, CrossetteStarsSplitInFourWhereTheyGoOut) {
  ParticleEffect* played = Play("Star_Crossette_Gold");
  ASSERT_NE(played, nullptr);
  ExpectSplitsInFour(*played, kBurstAt);
}

TEST_F(ShellLooksTest, WillowTrailsHangLongAndFallWhilePeonyIsGone) {
  ParticleEffect* willowFx = Play("Star_Willow_Gold");
  ASSERT_NE(willowFx, nullptr);
  ParticleEffect& willow = *willowFx;
  ParticleEffect* peonyFx = Play("Star_Peony_Gold", kBurstAt + Vec3(200.0f, 0.0f, 0.0f));
  ASSERT_NE(peonyFx, nullptr);
  ParticleEffect& peony = *peonyFx;
  Frames(64 * 4);
  EXPECT_EQ(peony.particleCount(), 0) << "a peony is over in a little more than two seconds";
  const std::vector<Particle> heads = Of(willow, 0);
  const std::vector<Particle> trail = Of(willow, 1);
  ASSERT_GT(heads.size(), 40u) << "willow heads still burn four seconds on";
  ASSERT_GT(trail.size(), 1000u);
  float oldest = 0.0f, lowest = kBurstAt.y, meanY = 0.0f;
  for (const Particle& p : trail) {
    oldest = std::max(oldest, p.age);
    lowest = std::min(lowest, p.position.y);
    meanY += p.position.y / static_cast<float>(trail.size());
  }
  EXPECT_GT(oldest, 2.0f) << "the trails hang for seconds";
  EXPECT_LT(lowest, kBurstAt.y - 6.0f) << "and droop well below the burst";
  EXPECT_LT(meanY, kBurstAt.y - 1.0f);
  for (const Particle& p : heads) {
    EXPECT_LT(p.velocity.y, 0.0f) << "the heads fall";
    EXPECT_GT(p.velocity.y, -4.0f) << "slowly";
  }
}

TEST_F(ShellLooksTest, RingStaysFlatAndPalmThrowsAFewHeavyArms) {
  ParticleEffect* ringFx = Play("Star_Ring_Blue");
  ASSERT_NE(ringFx, nullptr);
  ParticleEffect& ring = *ringFx;
  ParticleEffect* palmFx = Play("Star_Palm_Gold", kBurstAt + Vec3(200.0f, 0.0f, 0.0f));
  ASSERT_NE(palmFx, nullptr);
  ParticleEffect& palm = *palmFx;
  Frames(48);
  const std::vector<Particle> stars = Of(ring, 0);
  ASSERT_GT(stars.size(), 40u);
  // The middle of the stars' extent, not their mean: random angles bunch up on one side by
  // chance, and the mean moves that way.
  glm::vec3 low(stars[0].position), high(stars[0].position);
  for (const Particle& p : stars) {
    low = glm::min(low, p.position);
    high = glm::max(high, p.position);
  }
  const glm::vec3 centre = (low + high) * 0.5f;
  float radius = 0.0f;
  for (const Particle& p : stars) radius += glm::length(p.position - centre) / stars.size();
  EXPECT_GT(radius, 5.0f);
  // Unturned, the ring lies in the clone's XY plane: flat, and every star on one circle.
  for (const Particle& p : stars) {
    EXPECT_LT(std::abs(p.position.z - centre.z), 0.05f * radius);
    EXPECT_NEAR(glm::length(p.position - centre), radius, 0.1f * radius);
  }
  const std::vector<Particle> arms = Of(palm, 0);
  EXPECT_GE(arms.size(), 6u);
  EXPECT_LE(arms.size(), 16u) << "a palm has few arms";
  int tail = palm.emitter(1).particleCount();
  EXPECT_GT(tail, 40 * static_cast<int>(arms.size())) << "each a thick comet";
}

TEST_F(ShellLooksTest, StrobeStarsBlinkOnAndOffOutOfStep) {
  ParticleEffect* played = Play("Star_Strobe_Silver");
  ASSERT_NE(played, nullptr);
  ExpectBlinksOutOfStep(*played);
}

// The rockets that fire the cakes' crossette and strobe stars: lit on the pad, each climbs and
// bursts high up into stars of that kind, which behave as the cakes' do.
TEST_F(ShellLooksTest, CrossetteAndStrobeRocketsBurstIntoTheirKind) {
  struct Case {
    const char* rocket;
    const char* burst;  // the template its burst is cloned from
    void (*check)(ShellLooksTest&, ParticleEffect&, const Vec3&);
  };
  const Case cases[] = {
      {"Rocket_Palm", "Star_Crossette_Gold_Exp",
       [](ShellLooksTest& t, ParticleEffect& fx, const Vec3& at) { t.ExpectSplitsInFour(fx, at); }},
      {"Rocket_Chrysanthemum", "Star_Strobe_Silver_Exp",
       [](ShellLooksTest& t, ParticleEffect& fx, const Vec3&) { t.ExpectBlinksOutOfStep(fx); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rocket);
    const GameObject* original = world->FindTemplate(c.rocket);
    ASSERT_NE(original, nullptr);
    const float height = original->GetComponent<game::Pyrotechnics>()->Height();
    GameObject* rocket = world->Instantiate(*original, Vec3(0, height, 0), Quat(1, 0, 0, 0));
    Frames(2);
    rocket->GetComponent<game::Pyrotechnics>()->activ = true;
    ParticleSystem* burst = nullptr;
    for (int f = 0; f < 64 * 20 && !burst; ++f) {
      Frames(1);
      for (ParticleSystem* s : ParticleSystems::Of(*world).systems()) {
        if (s->gameObject()->name().rfind(c.burst, 0) == 0 && s->particleCount() > 0) burst = s;
      }
    }
    ASSERT_NE(burst, nullptr) << "the rocket bursts into " << c.burst;
    const Vec3 at = burst->gameObject()->transform().position();
    EXPECT_GT(at.y, 30.0f) << "high in the sky";
    c.check(*this, *burst->effect(), at);
    world->Destroy(rocket);
    Frames(64 * 4);
  }
}

TEST_F(ShellLooksTest, CrackleFlashesPopOverMostOfASecond) {
  ParticleEffect* played = Play("Star_Crackle_Gold");
  ASSERT_NE(played, nullptr);
  ParticleEffect& fx = *played;
  const int flashes = fx.emitterCount() - 1;
  std::set<int> popping;
  int first = -1, last = -1, most = 0;
  for (int f = 0; f < 64 * 4; ++f) {
    const int live = fx.emitter(flashes).particleCount();
    if (live > 0) {
      if (popping.empty()) {
        for (const Particle& p : Of(fx, flashes))
          EXPECT_GT(p.color.x + p.color.y + p.color.z, 2.5f) << "white flashes";
      }
      popping.insert(f);
      first = first < 0 ? f : first;
      last = f;
    }
    most = std::max(most, live);
    Frames(1);
  }
  ASSERT_GE(first, 0) << "it crackles";
  EXPECT_GT(Seconds(last - first), 0.7f) << "a glitter, not one flash";
  EXPECT_GT(static_cast<int>(popping.size()), 40);
  EXPECT_LT(most, fx.emitter(flashes).def().maxParticles) << "no flash lost to the cap";
}

TEST_F(ShellLooksTest, ConfettiStillFluttersDownLongAfterThePop) {
  const GameObject* original = world->FindTemplate("Confetti_Rainbow");
  ASSERT_NE(original, nullptr);
  GameObject* firework = world->Instantiate(*original, Vec3(0, 0, 0), Quat(1, 0, 0, 0));
  GameObject* paper = world->Find(firework->name() + "/Tube/Paper");
  ASSERT_NE(paper, nullptr);
  ParticleEffect* played = PlayOn(paper);
  ASSERT_NE(played, nullptr);
  ParticleEffect& fx = *played;
  Frames(8);
  const int thrown = fx.particleCount();
  ASSERT_GT(thrown, 300);
  Frames(64 * 6);
  const std::vector<Particle> flakes = Of(fx, 0);
  EXPECT_EQ(static_cast<int>(flakes.size()), thrown) << "none has faded six seconds on";
  float sizeMin = 1e9f, sizeMax = 0.0f;
  for (const Particle& p : flakes) {
    EXPECT_GT(p.position.y, 0.3f) << "still in the air";
    EXPECT_LT(p.velocity.y, 0.0f) << "falling";
    EXPECT_GT(p.velocity.y, -1.5f) << "slowly, as paper does";
    EXPECT_GT(p.color.w, 0.99f) << "not fading";
    sizeMin = std::min(sizeMin, p.size);
    sizeMax = std::max(sizeMax, p.size);
  }
  EXPECT_GT(sizeMax, 2.5f * sizeMin) << "tumbling flakes turn edge on and face on";
  auto meanHeight = [&] {
    float y = 0.0f;
    for (const Particle& p : Of(fx, 0)) y += p.position.y / static_cast<float>(fx.particleCount());
    return y;
  };
  const float at6 = meanHeight();
  // Swaying as they fall: over two seconds each flake turns back on its sideways way a few
  // times, a swing of a few tens of centimetres; the pop's own sideways speed is long spent.
  std::vector<glm::vec2> last(flakes.size()), step(flakes.size(), glm::vec2(0.0f));
  std::vector<glm::vec2> lo(flakes.size(), glm::vec2(1e9f)), hi(flakes.size(), glm::vec2(-1e9f));
  std::vector<int> turns(flakes.size(), 0);
  for (int f = 0; f < 128; ++f) {
    const std::vector<Particle> now = Of(fx, 0);
    ASSERT_EQ(now.size(), flakes.size());
    for (size_t i = 0; i < now.size(); ++i) {
      const glm::vec2 at(now[i].position.x, now[i].position.z);
      lo[i] = glm::min(lo[i], at);
      hi[i] = glm::max(hi[i], at);
      if (f > 0) {
        const glm::vec2 moved = at - last[i];
        if (glm::dot(moved, step[i]) < 0.0f) ++turns[i];
        step[i] = moved;
      }
      last[i] = at;
    }
    Frames(1);
  }
  int still = 0, drifting = 0;
  for (size_t i = 0; i < flakes.size(); ++i) {
    const float swing = glm::length(hi[i] - lo[i]);
    still += turns[i] < 2 || swing < 0.1f;
    drifting += swing > 0.8f;
  }
  EXPECT_EQ(still, 0) << "flakes that do not swing from side to side";
  EXPECT_EQ(drifting, 0) << "flakes that drift off instead of swaying";
  Frames(64 * 2);
  EXPECT_EQ(fx.particleCount(), thrown) << "ten seconds on, all still coming down";
  EXPECT_LT(meanHeight(), at6 - 1.0f);
  Frames(64 * 5);
  EXPECT_EQ(fx.particleCount(), 0) << "gone once they have landed";
}

TEST_F(ShellLooksTest, FirecrackerGoesOffAsAStringOfBangs) {
  ParticleEffect* played = Play("Blast_Firecracker", Vec3(0.0f, 0.2f, 0.0f));
  ASSERT_NE(played, nullptr);
  ParticleEffect& fx = *played;
  int bangs = 0, previous = 0, first = -1, last = -1;
  for (int f = 0; f < 64 * 3; ++f) {
    // A bang is a frame in which new flashes appear.
    const int flashes = fx.emitter(1).particleCount();
    if (flashes > previous) {
      ++bangs;
      first = first < 0 ? f : first;
      last = f;
    }
    previous = flashes;
    Frames(1);
  }
  EXPECT_GE(bangs, 20) << "many small bangs";
  EXPECT_GT(Seconds(last - first), 1.5f) << "rattling on for a while";
  EXPECT_GT(fx.emitter(3).particleCount(), 60) << "torn paper still flying";
}

}  // namespace
}  // namespace fw
