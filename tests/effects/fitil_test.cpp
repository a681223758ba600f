// The fuse: lit by the tap, it creeps to its depth, counts down, quietens and burns down once.
#include "effects/fitil.h"

#include <gtest/gtest.h>

#include "effects/rand_angle.h"
#include "tests/effects/effect_fixture.h"

namespace game::test {
namespace {

// Lights a fuse by tapping its firework and checks, frame by frame, when it creeps, counts down,
// quietens and goes out. Fuse() rewrites the fuse inside the "Fused" template, so it has to run
// before Spawn, and any override a test wants has to come after Fuse() and still before Spawn. The
// timings are given as lit frames, counted from 1 after the tap. The last test uses the plain
// effect fixture and covers the random lean of a body instead.
class FitilTest : public EffectTest {
 protected:
  // The fuse of the "Fused" template, set up so that one second of creep and one of
  // countdown are whole numbers of 1/64 s frames.
  fitil& Fuse(int32_t pipka, fw::Vec3 start, fw::Vec3 speed) {
    // These values make the usual case exact: 0.25 units at 0.25 per second take 64 frames, and
    // each step of 1/256 is exact in binary, so the fuse lands on its depth without rounding.
    fw::GameObject* fuse = Template("Fused").FindChild("FIT");
    fuse->transform().SetLocalPosition(start);
    auto& f = *fuse->GetComponent<fitil>();
    f.pipka = pipka;
    f.fit_speed = speed;
    f.fitil_depth = 0.25f;
    f.Wait = 1.0f;
    f.iskr_stop = 0.5f;
    f.randomang = 0.0f;
    f.fireangle = 30.0f;
    return f;
  }
};

TEST_F(FitilTest, BurnsDownAfterCreepAndCountdownInEveryBurnMode) {
  struct Case {
    int32_t pipka;
    fw::Vec3 start;
    fw::Vec3 speed;
    fw::Vec3 depth;  // where it stands once it has crept
  };
  // pipka picks the axis and direction that are compared with the depth: 0 sinks along y, 1 rises
  // along y, 2 falls along x. Each case covers 0.25 units, so one set of frame numbers fits them
  // all.
  const Case cases[] = {
      {0, {0, 0.5f, 0}, {0, -0.25f, 0}, {0, 0.25f, 0}},
      {1, {0, 0, 0}, {0, 0.25f, 0}, {0, 0.25f, 0}},
      {2, {0.5f, 0, 0}, {-0.25f, 0, 0}, {0.25f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pipka " + std::to_string(c.pipka));
    Fuse(c.pipka, c.start, c.speed);
    // Drops the sounds of the previous mode, so that exactly one hiss is expected below.
    device->ClearEvents();
    fw::GameObject* firework = Spawn("Fused");
    fitil& fuse = FuseOf(firework);
    fw::GameObject* fuseObject = fuse.gameObject();

    Frames(10);
    EXPECT_FALSE(fuse.fit) << "nothing happens before the tap";
    // The spark and smoke clones are made on lighting, not at spawn.
    EXPECT_EQ(fuseObject->childCount(), 0u);
    ExpectNear(fuseObject->transform().localPosition(), c.start);

    Tap(firework);
    Frames(1);
    ASSERT_TRUE(fuse.fit);
    ASSERT_TRUE(fuse.fire && fuse.smoke);
    EXPECT_EQ(fuse.fire->gameObject()->parent(), fuseObject);
    EXPECT_EQ(fuse.smoke->gameObject()->parent(), fuseObject);
    ExpectNear(fuse.fire->gameObject()->transform().localPosition(), {0, 0.265f, 0});
    ExpectNear(fuse.smoke->gameObject()->transform().localPosition(), {0, 0.3f, 0});
    // The 30 degrees are the fireangle set in Fuse().
    EXPECT_EQ(fuse.fire->effect()->root().def().startRotation.min, 30.0f);
    EXPECT_TRUE(fuse.fire->isEmitting());
    EXPECT_TRUE(fuse.smoke->isEmitting());
    EXPECT_EQ(SoundLines("play"),
              (Lines{"play hiss vol=0.8 pitch=1 min=1 max=500 blend=0 loop=1"}));

    // 64 frames of creep; the 64th already counts down, so 63 more to burn down.
    Frames(62);
    EXPECT_FLOAT_EQ(fuse.Wait, 1.0f);
    // Lit frame 64 both reaches the depth and takes the first 1/64 s off Wait.
    Frames(1);
    ExpectNear(fuseObject->transform().localPosition(), c.depth, 0.0f);
    EXPECT_FLOAT_EQ(fuse.Wait, 1.0f - 1.0f / 64);

    // Wait falls below iskr_stop (0.5) on the 33rd countdown frame, lit frame 96.
    Frames(31);
    // At lit frame 95 Wait has had 32 steps and is exactly 0.5, so this also shows that equality
    // with iskr_stop does not yet stop the sparks.
    EXPECT_FALSE(fuse.zal);
    device->ClearEvents();
    Frames(1);
    EXPECT_TRUE(fuse.zal);
    EXPECT_FALSE(fuse.fire->isEmitting());
    EXPECT_TRUE(fuse.smoke->isEmitting());
    EXPECT_EQ(SoundLines("update"), (Lines{"update volume 0.8 -> 0.4, pitch 1 -> 1.5"}));

    // Lit frame 126 leaves Wait at 1/64; the next frame brings it to 0 and ends the burn.
    Frames(30);
    EXPECT_FALSE(fuse.fit_stop);
    Frames(1);  // lit frame 127
    EXPECT_TRUE(fuse.fit_stop);
    EXPECT_FALSE(fuse.smoke->isEmitting());
    EXPECT_FALSE(fuse.audio->isPlaying());
    // Volume and pitch end at 1, not at the 0.8 the hiss began with.
    EXPECT_EQ(fuse.audio->volume, 1.0f);
    EXPECT_EQ(fuse.audio->pitch, 1.0f);
    // The fuse holds its depth during the countdown instead of creeping on.
    ExpectNear(fuseObject->transform().localPosition(), c.depth, 0.0f);
    EXPECT_EQ(fuseObject->childCount(), 2u) << "the fuse keeps its spark and smoke clones";
    world->Destroy(firework);
    Frames(1);
  }
}

TEST_F(FitilTest, EdgeCasesOfTheCountdown) {
  struct Case {
    const char* name;
    float wait;
    float iskrStop;
    int32_t pipka;
    fw::Vec3 speed;
    int burntAt;       // lit frame of fit_stop, 0: never within 300 frames
    int sparksStopAt;  // lit frame of zal, 0: never
  };
  // With Wait at 0 the burnt-down test holds on lit frame 1, yet the sparks wait for the
  // countdown, which begins on arrival at frame 64; there Wait is -1/64 and below 0.5. The
  // countdown never starts in the last three cases, since the depth is not reached or the mode
  // does not move.
  const Case cases[] = {
      // Burnt down at once; the creep and the countdown still run as written, so the sparks
      // stop once it reaches its depth.
      {"wait 0 burns down in the first lit frame", 0.0f, 0.5f, 0, {0, -0.25f, 0}, 1, 64},
      {"wait below 0 too", -1.0f, 0.5f, 0, {0, -0.25f, 0}, 1, 64},
      {"iskr_stop at Wait stops the sparks in the first countdown frame",
       1.0f,
       1.0f,
       0,
       {0, -0.25f, 0},
       127,
       64},
      {"zero speed creeps forever", 1.0f, 0.5f, 0, {0, 0, 0}, 0, 0},
      {"speed away from the depth creeps forever", 1.0f, 0.5f, 0, {0, 0.25f, 0}, 0, 0},
      {"burn mode 3 lights but never moves or counts", 1.0f, 0.5f, 3, {0, -0.25f, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fitil& t = Fuse(c.pipka, {0, 0.5f, 0}, c.speed);
    // Set after Fuse(), which would otherwise put back 1 and 0.5.
    t.Wait = c.wait;
    t.iskr_stop = c.iskrStop;
    fw::GameObject* firework = Spawn("Fused");
    fitil& fuse = FuseOf(firework);
    Tap(firework);
    int burnt = 0;
    int sparksStopped = 0;
    // 300 frames are well past 127, the latest burn-down expected, so a 0 that remains can be read
    // as "never".
    for (int n = 1; n <= 300; ++n) {
      Frames(1);
      if (!burnt && fuse.fit_stop) burnt = n;
      if (!sparksStopped && fuse.zal) sparksStopped = n;
      // Has to be checked inside the loop: by frame 64 the sparks are off too and the difference
      // is gone.
      if (n == 1 && c.burntAt == 1) {
        EXPECT_TRUE(fuse.fire->isEmitting()) << "burnt down before the sparks were told to stop";
        EXPECT_FALSE(fuse.smoke->isEmitting());
        EXPECT_FALSE(fuse.audio->isPlaying());
        EXPECT_EQ(fuse.audio->volume, 1.0f);
        EXPECT_EQ(fuse.audio->pitch, 1.0f);
      }
    }
    EXPECT_EQ(burnt, c.burntAt);
    EXPECT_EQ(sparksStopped, c.sparksStopAt);
    EXPECT_TRUE(fuse.fire && fuse.smoke) << "lit in every case";
    // Without a countdown the hiss keeps looping and Wait keeps its authored value to the last
    // bit.
    if (c.burntAt == 0) {
      EXPECT_TRUE(fuse.audio->isPlaying());
      EXPECT_EQ(fuse.Wait, c.wait) << "never counted";
    }
    if (c.pipka == 3) ExpectNear(fuse.transform().localPosition(), {0, 0.5f, 0}, 0.0f);
    world->Destroy(firework);
    Frames(1);
  }
}

TEST_F(FitilTest, TappingAgainChangesNothing) {
  Fuse(0, {0, 0.5f, 0}, {0, -0.25f, 0});
  fw::GameObject* firework = Spawn("Fused");
  fitil& fuse = FuseOf(firework);
  Tap(firework);
  // Frame 40 is in the middle of the creep, where a restart would show in both the position and
  // the remaining time.
  Frames(40);
  const fw::Vec3 at = fuse.transform().localPosition();
  Tap(firework);
  Tap(firework);
  EXPECT_EQ(fuse.transform().localPosition(), at);
  // The full burn takes 127 lit frames, so 87 must be left; a restarted fuse would need more.
  EXPECT_EQ(FramesUntil([&] { return fuse.fit_stop; }, 200), 127 - 40);
  EXPECT_EQ(ChildrenNamed(fuse.gameObject(), "FuseSparks").size(), 1u);
  EXPECT_EQ(ChildrenNamed(fuse.gameObject(), "FuseSmoke").size(), 1u);
  // The log is not cleared in this test, so this counts the hiss over the whole run.
  EXPECT_EQ(SoundLines("play").size(), 1u);
  Frames(20);
  EXPECT_EQ(SoundLines("stop").size(), 1u) << "burns down once";
}

TEST_F(FitilTest, DrawsItsOwnTiltAtCreation) {
  fitil& t = Fuse(0, {0, 0.5f, 0}, {0, -0.25f, 0});
  t.randomang = 4.0f;
  fw::Random expected(1234);
  // The earlier fuses stay in the world; each new one takes the next two numbers of the same
  // sequence, x before z, and none for y.
  for (int i = 0; i < 3; ++i) {
    const float x = expected.Range(-4.0f, 4.0f);
    const float z = expected.Range(-4.0f, 4.0f);
    fitil& fuse = FuseOf(Spawn("Fused"));
    EXPECT_EQ(fuse.anglex, x);
    EXPECT_EQ(fuse.anglez, z);
    EXPECT_LE(std::abs(fuse.anglex), 4.0f);
    ExpectSameRotation(fuse.transform().localRotation(), fw::Euler(x, 0.0f, z));
  }
}

TEST_F(EffectTest, RandAngleLeansTheBodyAndKeepsTheFirstChildLevel) {
  fw::GameObject& t = Template("Leaner");
  // The first child starts out tilted on purpose, so finding it level proves that its authored
  // angles are overwritten. The second starts level and must end up with the body's lean.
  t.GetChild(0)->transform().SetLocalEulerAngles({10, 20, 30});
  t.GetChild(1)->transform().SetLocalEulerAngles({0, 0, 0});
  fw::Random expected(1234);
  const float x = expected.Range(-4.0f, 4.0f);
  const float y = expected.Range(-30.0f, 30.0f);
  const float z = expected.Range(-4.0f, 4.0f);
  fw::GameObject* leaner = Spawn("Leaner");
  const auto& lean = *leaner->GetComponent<RAND_ANGLE>();
  EXPECT_EQ(lean.anglex, x);
  EXPECT_EQ(lean.angley, y);
  EXPECT_EQ(lean.anglez, z);
  ExpectSameRotation(leaner->transform().rotation(), fw::Euler(x, y, z));
  ExpectSameRotation(leaner->GetChild(0)->transform().rotation(), fw::Euler(0, 0, 0));
  ExpectSameRotation(leaner->GetChild(1)->transform().rotation(), fw::Euler(x, y, z));

  // With both spreads at 0 the random part vanishes and the authored 45 degrees must survive, so
  // the lean is not a plain overwrite of the body's rotation. The first child is still level in
  // the world and does not take over the 45.
  auto& flat = *t.GetComponent<RAND_ANGLE>();
  flat.randoma_xz = 0.0f;
  flat.randoma_y = 0.0f;
  t.transform().SetLocalEulerAngles({0, 45, 0});
  fw::GameObject* upright = world->Instantiate(t);
  ExpectSameRotation(upright->transform().rotation(), fw::Euler(0, 45, 0));
  ExpectSameRotation(upright->GetChild(0)->transform().rotation(), fw::Euler(0, 0, 0));
}

}  // namespace
}  // namespace game::test
