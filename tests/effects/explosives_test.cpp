// Fireworks that end in a bang: dynamite, firecracker and ground spinner.
#include <gtest/gtest.h>

#include "effects/bug.h"
#include "effects/dynamit.h"
#include "effects/korsar.h"
#include "platform/render/render.h"
#include "tests/effects/effect_fixture.h"

namespace game::test {
namespace {

// Spawns the dynamite, the firecracker and the ground spinner, sets them off and steps the world
// frame by frame, comparing what shows, sounds and moves with values worked out beforehand. Random
// choices are predicted by a second generator that starts in the same state as the world's and
// must make its draws in the order the effects make theirs. Sounds are read as text lines from the
// device's event log, so the log is cleared just before the moment under test. ClipOf cuts the
// clip name out of such a line for the spinner, whose clip is not predicted.
class ExplosivesTest : public EffectTest {
 protected:
  // The line must begin with "play ". In "play spin1 vol=0.7" the name starts at index 5 and the
  // next space is at 10, so 10 - 5 characters give "spin1".
  std::string ClipOf(const std::string& playLine) {
    return playLine.substr(5, playLine.find(' ', 5) - 5);
  }
};

TEST_F(ExplosivesTest, DynamiteExplodesWhenItsFuseHasBurntDown) {
  fw::Random expected(1234);
  const float x = expected.Range(-3.0f, 3.0f);
  const float y = expected.Range(-30.0f, 30.0f);
  const float z = expected.Range(-3.0f, 3.0f);
  // The results are dropped; the calls step the generator past the fuse's two draws. Without them
  // clip, turn and roll below would be predicted from the wrong numbers.
  expected.Range(-0.0f, 0.0f);  // the fuse's own tilt
  expected.Range(-0.0f, 0.0f);
  const char* clip = expected.Range(int32_t{0}, int32_t{2}) == 0 ? "expl1" : "expl2";
  const auto turn = static_cast<float>(expected.Range(int32_t{0}, int32_t{360}));
  const auto roll = static_cast<float>(expected.Range(int32_t{0}, int32_t{360}));

  fw::GameObject* firework = Spawn("Dynamite", {4, 0, -3});
  const auto& d = *firework->GetComponent<DYNAMIT>();
  EXPECT_EQ(d.anglex, x);
  EXPECT_EQ(d.anglez, z);
  ExpectSameRotation(firework->transform().rotation(), fw::Euler(x, y, z));
  // The first child is levelled in world space, so it does not share the body's tilt.
  ExpectSameRotation(firework->GetChild(0)->transform().rotation(), fw::Euler(0, 0, 0));
  EXPECT_EQ(d.audio.get(), firework->GetChild(1)->GetComponent<fw::AudioSource>());
  // Both blasts exist from the spawn on as idle root objects; the bang merely starts them.
  ASSERT_EQ(RootsNamed("Blast").size(), 1u);
  ASSERT_EQ(RootsNamed("Blast2").size(), 1u);
  fw::GameObject* blast = RootsNamed("Blast")[0];
  fw::GameObject* blast2 = RootsNamed("Blast2")[0];
  EXPECT_EQ(d.boomd2.get(), blast->GetComponent<fw::ParticleSystem>());
  // Fixed, wherever the dynamite stands.
  ExpectNear(blast->transform().position(), {0, 0.35f, 0}, 0.0f);
  ExpectNear(blast2->transform().position(), {0, 0.35f, 0}, 0.0f);
  ExpectSameRotation(blast->transform().rotation(), fw::Euler(0, 0, 0));
  ExpectSameRotation(blast2->transform().rotation(), fw::Euler(-90, 0, 0));
  EXPECT_FALSE(Emitting(blast));
  EXPECT_FALSE(Emitting(blast2));

  BurnFuse(firework);
  // The fuse has burnt down by now, but the dynamite acts on that one frame later.
  EXPECT_FALSE(d.boom);
  const fw::Vec3 before = firework->transform().position();
  // Position and down axis have to be read before the bang, which pushes the dynamite one unit
  // along its own -Y. Untilted it would go from (4, 0, -3) to (4, -1, -3).
  const fw::Vec3 down = firework->transform().rotation() * fw::Vec3(0, -1, 0);
  device->ClearEvents();
  Frames(1);
  ASSERT_TRUE(d.boom);
  EXPECT_EQ(SoundLines("play"),
            (Lines{std::string("play ") + clip + " vol=1 pitch=1 min=20 max=400 blend=0 loop=0"}));
  EXPECT_TRUE(Emitting(blast));
  EXPECT_TRUE(Emitting(blast2));
  // By now angley holds the scorch mark's turn, not the y tilt drawn at spawn.
  EXPECT_EQ(d.angley, turn);
  ASSERT_EQ(RootsNamed("Scorch").size(), 1u);
  const fw::Transform& mark = RootsNamed("Scorch")[0]->transform();
  ExpectNear(mark.position(), {0, 0.001f, 0}, 0.0f);
  // The 90 degrees lay the mark flat; the roll is multiplied on the right, so it acts in the
  // mark's own frame.
  ExpectSameRotation(mark.rotation(), fw::Euler(90, 0, turn) * fw::Euler(0, 0, roll));
  ExpectNear(mark.localScale(), {2.5f, 2.5f, 1});
  ExpectNear(firework->transform().position(), before + down, 1e-5f);

  Frames(60);
  EXPECT_EQ(RootsNamed("Scorch").size(), 1u) << "once";
  EXPECT_EQ(SoundLines("play").size(), 1u);
  // Blast and scorch mark are roots and would outlive the dynamite as far as the hierarchy goes;
  // it is the tag that ties them to it.
  world->Destroy(firework);
  Frames(1);
  EXPECT_TRUE(RootsNamed("Scorch").empty()) << "the clones are tagged \"Exp\"";
  EXPECT_TRUE(RootsNamed("Blast").empty());
}

// The countdown in Wait belongs to the firecracker itself: the tap starts it at 3 s, and flame,
// sparks and bang follow from how much is left.
TEST_F(ExplosivesTest, FirecrackerRunsItsOwnFusePhases) {
  struct Case {
    const char* name;
    float waitSmoke;
    float waitIskr;
    int flameStopsAt;  // tap-lit frame
    int sparksStopAt;
  };
  // After n lit frames Wait is 3 - n / 64. It is first below 2 at n = 65 and first below 1 at n =
  // 129; with thresholds of 3 the first frame already gives 2.984, so both stop at 1. Wait_smoke
  // governs the flame, while the smoke itself goes on until the bang.
  const Case cases[] = {
      {"defaults stop flame and sparks in the first tick", 3.0f, 3.0f, 1, 1},
      {"flame below 2 s left, sparks below 1 s", 2.0f, 1.0f, 65, 129},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The template has to be changed before Spawn. Each case sets both fields, so nothing carries
    // over from the one before.
    auto& t = TemplateOf<korsar>("Firecracker");
    t.Wait_smoke = c.waitSmoke;
    t.Wait_iskr = c.waitIskr;
    // Copied from the world rather than seeded with 1234, because the second case starts where the
    // first left the generator.
    fw::Random expected(world->random());
    const float x = expected.Range(-4.0f, 4.0f);
    const float y = expected.Range(-30.0f, 30.0f);
    const float z = expected.Range(-4.0f, 4.0f);
    fw::GameObject* firework = Spawn("Firecracker", {2, 0, 2});
    const auto& k = *firework->GetComponent<korsar>();
    auto& renderer = *firework->GetComponent<fw::MeshRenderer>();
    ExpectSameRotation(firework->transform().rotation(), fw::Euler(x, y, z));
    ExpectSameRotation(firework->GetChild(0)->transform().rotation(), fw::Euler(0, 0, 0));
    const char* clip = expected.Range(int32_t{0}, int32_t{2}) == 0 ? "expl1" : "expl2";
    const auto turn = static_cast<float>(expected.Range(int32_t{0}, int32_t{360}));
    const auto blasts = RootsNamed("Blast");
    ASSERT_EQ(blasts.size(), 1u);
    ExpectNear(blasts[0]->transform().position(), {0, 0.2f, 0}, 0.0f);
    EXPECT_FALSE(Emitting(blasts[0]));

    Frames(10);
    EXPECT_FALSE(k.flame);
    device->ClearEvents();
    Tap(firework);
    // Frames are counted from 1, which leaves 0 free to mean "still running".
    int flameStopped = 0;
    int sparksStopped = 0;
    for (int n = 1; n < 192; ++n) {
      Frames(1);
      if (n == 1) {
        EXPECT_EQ(SoundLines("play"),
                  (Lines{"play korsar vol=0.5 pitch=1 min=1 max=500 blend=0 loop=0"}));
        EXPECT_TRUE(k.smoke_part->isEmitting());
      }
      if (!flameStopped && !k.flame_part->isEmitting()) flameStopped = n;
      if (!sparksStopped && !k.iskr_part->isEmitting()) sparksStopped = n;
      if (n == flameStopped) {
        EXPECT_EQ(renderer.material(1).textureOffset, fw::Vec2(0.125f, 0));
      }
      // With the default thresholds the flame is out at n = 1 and this check never runs; in the
      // other case it covers frames 1 to 64.
      if (n < flameStopped || !flameStopped) {
        EXPECT_FALSE(renderer.hasPrivateMaterial(1)) << "burn texture only once the flame is out";
      }
    }
    EXPECT_EQ(flameStopped, c.flameStopsAt);
    EXPECT_EQ(sparksStopped, c.sparksStopAt);
    EXPECT_FALSE(k.smoke) << "not yet after 191 ticks";
    const fw::Vec3 before = firework->transform().position();
    const fw::Vec3 down = firework->transform().rotation() * fw::Vec3(0, -1, 0);
    device->ClearEvents();
    // The 192nd lit frame: 192 / 64 s brings Wait from 3 to exactly 0.
    Frames(1);  // 3 s after the tap
    ASSERT_TRUE(k.smoke);
    EXPECT_EQ(SoundLines("play"), (Lines{std::string("play ") + clip +
                                         " vol=0.5 pitch=1 min=1 max=300 blend=0 loop=0"}));
    EXPECT_TRUE(Emitting(blasts[0]));
    EXPECT_FALSE(k.smoke_part->isEmitting());
    EXPECT_EQ(k.angley, turn);
    ASSERT_EQ(RootsNamed("Scorch").size(), 1u);
    const fw::Transform& mark = RootsNamed("Scorch")[0]->transform();
    ExpectNear(mark.position(), {0, 0.001f, 0}, 0.0f);
    ExpectSameRotation(mark.rotation(), fw::Euler(90, 0, turn));
    ExpectNear(mark.localScale(), {0.75f, 0.75f, 1});
    ExpectNear(firework->transform().position(), before + down, 1e-5f);

    // Another 64 ticks take Wait from 0 to -1. It stays below zero, so these checks also show that
    // an expired countdown does not set off a second bang.
    Frames(64);
    EXPECT_FLOAT_EQ(k.Wait, -1.0f) << "keeps counting";
    EXPECT_EQ(RootsNamed("Scorch").size(), 1u);
    EXPECT_EQ(SoundLines("play").size(), 1u);
    // The next case expects exactly one "Blast" root, so this firecracker's clones must be gone
    // first.
    world->Destroy(firework);
    Frames(1);
  }
}

TEST_F(ExplosivesTest, SpinnerSpinsUpLiftsOffAndExplodes) {
  fw::Random expected(1234);
  const float wait = expected.Range(2.75f, 3.0f);
  const float turn = expected.Range(-60.0f, 60.0f);
  const float posx = expected.Range(-5.0f, 5.0f);
  const float posz = expected.Range(-5.0f, 5.0f);
  fw::GameObject* firework = Spawn("Spinner", {2, 0, 3});
  const auto& b = *firework->GetComponent<BUG>();
  EXPECT_EQ(b.wait, wait);
  EXPECT_EQ(b.angley, turn);
  EXPECT_EQ(b.posx, posx);
  EXPECT_EQ(b.posz, posz);
  ExpectSameRotation(firework->transform().rotation(), fw::Euler(0, turn, 0));
  EXPECT_EQ(b.audio.get(), firework->FindChild("Body")->GetComponent<fw::AudioSource>());
  // A Ref turns false once its object is destroyed, which a raw pointer could not show.
  fw::Ref<fw::GameObject> wrapper(firework->FindChild("Wrapper"));

  BurnFuse(firework);
  EXPECT_FALSE(b.start);
  device->ClearEvents();
  Frames(1);
  ASSERT_TRUE(b.start);
  EXPECT_FALSE(wrapper) << "the first child goes at spin-up";
  EXPECT_TRUE(b.fire->isEmitting());
  const Lines spin = SoundLines("play");
  ASSERT_EQ(spin.size(), 1u);
  EXPECT_NE(spin[0].find(" vol=0.7 pitch=1 min=10 max=200 blend=0 loop=0"), std::string::npos)
      << spin[0];
  EXPECT_TRUE(ClipOf(spin[0]) == "spin1" || ClipOf(spin[0]) == "spin2" ||
              ClipOf(spin[0]) == "spin3");
  // -100 after one tick and -6000 after 60 fit a gain of 100 per tick.
  EXPECT_EQ(b.speed, -100.0f);

  Frames(44);
  ExpectNear(firework->transform().position(), {2, 0, 3}, 0.0f);
  EXPECT_EQ(b.speed2, 0.0f) << "on the ground for 45 ticks";
  Frames(1);  // spinning tick 46
  EXPECT_FLOAT_EQ(b.speed2, 0.275f);
  // The first airborne tick drops the spawn point (2, 0, 3): the position is one tick of drift and
  // climb measured from zero.
  ExpectNear(firework->transform().position(), {posx / 64, 0.275f / 64, posz / 64},
             1e-5f);  // the drift starts from the origin
  Frames(14);         // tick 60
  EXPECT_EQ(b.speed, -6000.0f);
  Frames(1);
  EXPECT_EQ(b.speed, -6000.0f) << "and stays there";

  // 1 + 44 + 1 + 14 + 1 spinning ticks have been stepped so far.
  int ticks = 61;
  fw::Vec3 last = firework->transform().position();
  device->ClearEvents();
  while (!b.stop && ticks < 400) {
    // Kept from before each tick, because the exploding tick also parks the spinner and its own
    // position then tells nothing about the flight.
    last = firework->transform().position();
    Frames(1);
    ++ticks;
  }
  // Repeats the subtraction step by step so that it rounds as a per-tick countdown does. A wait of
  // 2.75 gives 176 ticks, one of 3 gives 192.
  int expectedTicks = 0;
  for (float left = wait; left > 0.0f; left -= 1.0f / 64) ++expectedTicks;
  EXPECT_EQ(ticks, expectedTicks);
  const auto blasts = RootsNamed("Blast");
  const auto smokes = RootsNamed("BurstSmoke");
  ASSERT_EQ(blasts.size(), 1u);
  ASSERT_EQ(smokes.size(), 1u);
  const fw::Vec3 at = blasts[0]->transform().position();
  EXPECT_GT(at.y, last.y) << "where this tick's climb took it";
  EXPECT_NEAR(at.x, last.x + posx / 64, 1e-4f);
  EXPECT_NEAR(at.z, last.z + posz / 64, 1e-4f);
  ExpectNear(smokes[0]->transform().position(), at);
  ExpectSameRotation(blasts[0]->transform().rotation(), fw::Euler(0, 0, 0));
  EXPECT_TRUE(Emitting(blasts[0]));
  EXPECT_TRUE(Emitting(smokes[0]));
  EXPECT_FALSE(b.fire->isEmitting());
  EXPECT_EQ(SoundLines("play"),
            (Lines{"play bugboom vol=0.7 pitch=1 min=10 max=200 blend=0 loop=0"}));
  ExpectNear(firework->transform().position(), {0, -1, 0}, 0.0f);
  EXPECT_TRUE(b.audio->isPlaying()) << "the bang goes on from the sound source's new place";

  Frames(30);
  EXPECT_EQ(RootsNamed("Blast").size(), 1u) << "once";
}

// Lift-off depends on the number of ticks, the bang on elapsed seconds, so long frames let the
// bang come first.
TEST_F(ExplosivesTest, SpinnerAtALowFrameRateExplodesOnTheGround) {
  dt = 0.125f;  // its 2.75 to 3 s run out within 24 ticks, before the 46th
  fw::GameObject* firework = Spawn("Spinner", {1, 0, 1});
  const auto& b = *firework->GetComponent<BUG>();
  BurnFuse(firework);
  const int ticks = FramesUntil([&] { return b.stop; }, 100);
  EXPECT_LE(ticks, 25);
  EXPECT_EQ(b.speed2, 0.0f);
  ASSERT_EQ(RootsNamed("Blast").size(), 1u);
  // Without lift-off there is no jump to the origin either, so the blast is where the spinner was
  // set down.
  ExpectNear(RootsNamed("Blast")[0]->transform().position(), {1, 0, 1}, 0.0f);
}

}  // namespace
}  // namespace game::test
