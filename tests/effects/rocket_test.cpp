// The sky rocket: launch when the fuse has burnt down, climb and wobble, burst, park below.
#include "effects/rocket.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/effects/effect_fixture.h"

namespace game::test {
namespace {

// Follows a rocket from its spawn through fuse, launch and climb to the burst, and checks the
// sounds and the cases where it hardly flies or does not launch. Authored() gives access to the
// template, so changes through it have to be made before Spawn. BurnFuse ends just before the
// launch frame, and UntilBurst then steps on until the rocket's stop flag is set. The spent rocket
// is parked below the ground, so its flight is judged by where the burst appears.
class RocketTest : public EffectTest {
 protected:
  rocket& Authored() { return TemplateOf<rocket>("Rocket"); }
  // Steps until the rocket has burst; the frames stepped.
  int UntilBurst(const rocket& r, int limit = 400) {
    return FramesUntil([&] { return r.stop; }, limit);
  }
};

TEST_F(RocketTest, LaunchesClimbsAndBursts) {
  fw::Random expected(1234);
  const float tiltX = expected.Range(-4.0f, 4.0f);
  const float tiltY = expected.Range(-30.0f, 30.0f);
  const float tiltZ = expected.Range(-4.0f, 4.0f);
  // Wind is drawn after the tilt, and the life time after both. All of these come before the
  // fuse's two draws and the burst clip, and changing the order would break each later prediction.
  const float windX = expected.Range(-2.0f, 2.0f);
  const float windZ = expected.Range(-2.0f, 2.0f);
  const float lifeTime = expected.Range(1.0f, 1.5f);
  expected.Range(-0.0f, 0.0f);  // the fuse's own tilt, half-width 0
  expected.Range(-0.0f, 0.0f);
  const char* burstClip = expected.Range(int32_t{0}, int32_t{2}) == 0 ? "tresk1" : "tresk2";

  const fw::Vec3 pad(3.0f, 0.0f, -2.0f);
  fw::GameObject* firework = Spawn("Rocket", pad);
  const auto& r = *firework->GetComponent<rocket>();
  ExpectSameRotation(firework->transform().rotation(), fw::Euler(tiltX, tiltY, tiltZ));
  EXPECT_EQ(r.anglex, windX) << "the tilt field now holds the wind";
  EXPECT_EQ(r.angley, tiltY);
  EXPECT_EQ(r.anglez, windZ);
  EXPECT_EQ(r.LifeTime, lifeTime);

  ASSERT_TRUE(r.fire2);
  fw::GameObject* flame = r.fire2->gameObject();
  EXPECT_EQ(flame->parent(), firework);
  EXPECT_EQ(flame->name(), "Flame");
  ExpectNear(flame->transform().localPosition(), {0, -0.2f, 0});
  // The flame and its first child both have to start with the two-key gradient, so a recolouring
  // that stops at the parent fails here.
  for (const fw::GameObject* o : {flame, flame->GetChild(0)}) {
    const auto& colour = o->GetComponent<fw::ParticleSystem>()->effect()->root().def().startColor;
    EXPECT_EQ(colour.mode, fw::StartColorMode::Gradient);
    EXPECT_EQ(colour.gradient.colorKeys.size(), 2u);
  }
  EXPECT_EQ(r.audio.get(), firework->GetChild(0)->GetComponent<fw::AudioSource>());

  Frames(30);
  EXPECT_FALSE(r.start) << "waits for the tap and the fuse";
  const int burnt = BurnFuse(firework);
  // 16 frames of creep and 16 of countdown sharing one; the tilted parent's rotation may
  // round the creep to one more frame.
  EXPECT_GE(burnt, 31);
  EXPECT_LE(burnt, 32);
  EXPECT_FALSE(r.start) << "the rocket ticks before its fuse: it sees the flag a frame later";
  // Clears away the hiss, leaving the launch sound as the one play line.
  device->ClearEvents();
  Frames(1);
  ASSERT_TRUE(r.start);
  EXPECT_TRUE(r.fire2->isEmitting());
  EXPECT_EQ(SoundLines("play"),
            (Lines{"play launch vol=0.9 pitch=1 min=10 max=350 blend=0.5 loop=0"}));
  EXPECT_EQ(r.speed, 0.5f) << "one step of `forward` per tick";
  EXPECT_EQ(r.LifeTime, lifeTime - 1.0f / 64);
  // The wobble is a triangle wave over world time with a period of 0.4 s. The angle is 1.2 at
  // phase 0, passes 0 at 0.1, reaches -1.2 at 0.2 and is back at 0 at 0.3.
  const double phase = std::fmod(world->time(), 0.4);
  EXPECT_NEAR(r.angle, (0.1 - (phase < 0.2 ? phase : 0.4 - phase)) * 12.0, 1e-5);

  int flightFrames = 1;
  // Counts down with the same float steps as the life time; a flight of 1 s gives 64 frames, one
  // of 1.5 s gives 96.
  for (float left = lifeTime - 1.0f / 64; left > 0.0f; left -= 1.0f / 64) ++flightFrames;
  float highest = firework->transform().position().y;
  // Stops one frame short of the burst, so that highest covers the whole flight before it.
  for (int n = 2; n < flightFrames; ++n) {
    Frames(1);
    EXPECT_LE(std::abs(r.angle), 1.2f + 1e-5f);
    highest = std::max(highest, firework->transform().position().y);
  }
  EXPECT_FALSE(r.stop);
  device->ClearEvents();
  Frames(1);
  ASSERT_TRUE(r.stop);
  // Steps of 0.5 reach 8 after 16 ticks, and the speed is held there for the rest of the flight.
  EXPECT_EQ(r.speed, 8.0f);

  const auto bursts = RootsNamed("Burst");
  const auto smokes = RootsNamed("BurstSmoke");
  ASSERT_EQ(bursts.size(), 1u);
  ASSERT_EQ(smokes.size(), 1u);
  const fw::Vec3 burstAt = bursts[0]->transform().position();
  // The last flight step comes before the burst is placed, so the burst must lie above each height
  // seen so far.
  EXPECT_GT(burstAt.y, highest) << "bursts where the last flight step took it";
  ExpectNear(smokes[0]->transform().position(), burstAt);
  // Can still be read after the burst, because parking changes the position and leaves the
  // rotation alone.
  const fw::Vec3 e = firework->transform().eulerAngles();
  ExpectSameRotation(bursts[0]->transform().rotation(), fw::Euler(e.x - 90.0f, e.y, e.z));
  ExpectSameRotation(smokes[0]->transform().rotation(), fw::Euler(0, 0, 0));
  EXPECT_TRUE(Emitting(bursts[0]));
  EXPECT_TRUE(Emitting(smokes[0]));
  EXPECT_FALSE(r.fire2->isEmitting());
  ExpectNear(firework->transform().position(), {0, -2, 0}, 0.0f);
  // The first child carries the sound source, so the burst is heard from the parking place too.
  ExpectNear(firework->GetChild(0)->transform().position(), {0, -2, 0}, 1e-5f);
  EXPECT_EQ(SoundLines("play"), (Lines{std::string("play ") + burstClip +
                                       " vol=0.9 pitch=1 min=10 max=350 blend=0.5 loop=0"}));

  device->ClearEvents();
  Frames(60);
  EXPECT_TRUE(SoundLines("play").empty()) << "spent: stays idle";
  ExpectNear(firework->transform().position(), {0, -2, 0}, 0.0f);
  EXPECT_EQ(RootsNamed("Burst").size(), 1u);

  // Burst and smoke are roots of their own, so nothing in the hierarchy would remove them with the
  // rocket.
  world->Destroy(firework);
  Frames(1);
  EXPECT_TRUE(RootsNamed("Burst").empty()) << "tagged \"Exp\": gone with the firework";
  EXPECT_TRUE(RootsNamed("BurstSmoke").empty());
}

TEST_F(RocketTest, SoundChoices) {
  using Clips = std::vector<std::string>;
  struct Case {
    const char* name;
    Clips launch;
    Clips boom;
    Clips tresk;
    Clips burstFrom;
  };
  // In the first case "launch2" comes first, so a rule that looked for a fixed name or picked at
  // random would be caught. The other two give BoomSound two clips, once beside a filled
  // TreskSound and once beside an empty one.
  const Case cases[] = {
      {"the launch clip is always the first",
       {"launch2", "launch", "boom1"},
       {"boom1"},
       {"tresk1"},
       {"tresk1"}},
      {"TreskSound wins whenever it has a clip",
       {"launch"},
       {"boom1", "boom2"},
       {"tresk2"},
       {"tresk2"}},
      {"BoomSound when TreskSound is empty",
       {"launch"},
       {"boom1", "boom2"},
       {},
       {"boom1", "boom2"}},
  };
  auto clips = [&](const Clips& names) {
    std::vector<fw::Asset<fw::AudioClip>> out;
    for (const auto& n : names) out.push_back(world->assets().Get<fw::AudioClip>(n));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three lists are replaced in each case, so no clips are left over from the previous one.
    Authored().VzletSound = clips(c.launch);
    Authored().BoomSound = clips(c.boom);
    Authored().TreskSound = clips(c.tresk);
    // The burst clip may be a random pick, so a few rounds give a wrong choice more chances to
    // show.
    for (int round = 0; round < 4; ++round) {
      fw::GameObject* firework = Spawn("Rocket");
      const auto& r = *firework->GetComponent<rocket>();
      BurnFuse(firework);
      // BurnFuse returns before the launch, so clearing here removes the hiss and keeps the launch
      // as the first of the two lines.
      device->ClearEvents();
      ASSERT_LE(UntilBurst(r), 400);
      const Lines plays = SoundLines("play");
      ASSERT_EQ(plays.size(), 2u);
      EXPECT_EQ(plays[0].substr(0, plays[0].find(" vol")), "play " + c.launch.front());
      // Skips "play " and stops before " vol": for "play tresk2 vol=0.9" that is 11 - 5 = 6
      // characters, "tresk2".
      const std::string burst = plays[1].substr(5, plays[1].find(" vol") - 5);
      EXPECT_NE(std::find(c.burstFrom.begin(), c.burstFrom.end(), burst), c.burstFrom.end())
          << burst;
      world->Destroy(firework);
      Frames(1);
    }
  }
}

// With the cap at 0 the speed never leaves 0. The rocket still launches and lives out its time,
// but does not climb or drift in the wind, so the burst is at its pad.
TEST_F(RocketTest, WithoutMaxSpeedItBurstsOnThePad) {
  Authored().max_speed = 0.0f;
  fw::GameObject* firework = Spawn("Rocket", {1, 0, 1});
  const auto& r = *firework->GetComponent<rocket>();
  BurnFuse(firework);
  UntilBurst(r);
  EXPECT_TRUE(r.start);
  EXPECT_EQ(r.speed, 0.0f);
  ASSERT_EQ(RootsNamed("Burst").size(), 1u);
  ExpectNear(RootsNamed("Burst")[0]->transform().position(), {1, 0, 1}, 1e-6f);
  ExpectNear(firework->transform().position(), {0, -2, 0}, 0.0f);
}

// A life time of 0 has already run out on the first tick after the fuse, so the burst takes the
// place of the launch.
TEST_F(RocketTest, NoFlightTimeSkipsTheLaunch) {
  Authored().LifeTimeMin = 0.0f;
  Authored().LifeTimeMax = 0.0f;
  fw::GameObject* firework = Spawn("Rocket");
  const auto& r = *firework->GetComponent<rocket>();
  BurnFuse(firework);
  device->ClearEvents();
  Frames(1);
  EXPECT_TRUE(r.stop);
  EXPECT_FALSE(r.start);
  EXPECT_FALSE(r.fire2->isEmitting());
  const Lines plays = SoundLines("play");
  ASSERT_EQ(plays.size(), 1u) << "no launch sound";
  // The 10 to 350 range and the 0.5 blend heard in a normal flight are set by the launch. Skipping
  // it leaves the authored 1 to 500 and 0, while the volume of 0.9 still applies.
  EXPECT_NE(plays[0].find("vol=0.9 pitch=1 min=1 max=500 blend=0 loop=0"), std::string::npos)
      << "authored fall-off and blend: " << plays[0];
}

TEST_F(RocketTest, RocketsLaunchedTogetherWobbleInStep) {
  fw::GameObject* a = Spawn("Rocket", {-2, 0, 0});
  // Spawned seven frames apart but tapped together, so a wobble timed from the spawn would be out
  // of step here.
  Frames(7);
  fw::GameObject* b = Spawn("Rocket", {2, 0, 0});
  Tap(a);
  Tap(b);
  const auto& ra = *a->GetComponent<rocket>();
  const auto& rb = *b->GetComponent<rocket>();
  // The different tilts may round one fuse to an extra frame, so the comparison waits until both
  // rockets are flying.
  FramesUntil([&] { return ra.start && rb.start; }, 100);
  // 40 frames fit inside the shortest flight of 64, and the stop checks end the loop early should
  // either rocket burst.
  for (int n = 0; n < 40 && !ra.stop && !rb.stop; ++n) {
    EXPECT_EQ(ra.angle, rb.angle);
    Frames(1);
  }
}

}  // namespace
}  // namespace game::test
