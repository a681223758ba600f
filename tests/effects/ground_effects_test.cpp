// Fireworks that stay on the ground: Bengal fire, confetti, candle salvo and smoke pot.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/bengal.h"
#include "effects/confeti.h"
#include "effects/rimsv.h"
#include "effects/smoke.h"
#include "platform/render/render.h"
#include "tests/effects/effect_fixture.h"

namespace game::test {
namespace {

using GroundEffectsTest = EffectTest;

// The burn is driven by offset, which runs from 0.245 to 0.74 at 0.02 per second, that is 24.75 s.
// Texture scroll, fade-out and end all follow from it.
TEST_F(GroundEffectsTest, BengalBurnsDownOverItsCourse) {
  fw::Random expected(1234);
  const float x = expected.Range(-5.0f, 5.0f);
  const float z = expected.Range(-5.0f, 5.0f);
  fw::GameObject* firework = Spawn("Bengal");
  const auto& b = *firework->GetComponent<BENGAL>();
  auto& sound = *firework->GetComponent<fw::AudioSource>();
  auto& renderer = *firework->GetComponent<fw::MeshRenderer>();
  EXPECT_EQ(b.anglex, x);
  EXPECT_EQ(b.anglez, z);
  ExpectSameRotation(firework->transform().rotation(), fw::Euler(x, 0, z));
  fw::GameObject* sparks = b.fire->gameObject();

  Frames(20);
  // Here stop is true while the fire burns and false before and after, the reverse of what the
  // name suggests.
  EXPECT_FALSE(b.stop) << "waits for the tap";
  EXPECT_FALSE(b.fire->isEmitting());
  Tap(firework);
  Frames(1);
  EXPECT_TRUE(b.stop);
  EXPECT_TRUE(b.fire->isEmitting());
  EXPECT_EQ(SoundLines("play"),
            (Lines{"play bengal vol=0.9 pitch=1 min=5 max=500 blend=0 loop=1"}));
  EXPECT_FLOAT_EQ(b.offset, 0.245f + 0.02f / 64);
  // The sparks sink 0.07 units per second as the stick gets shorter, starting from a height of 1.
  EXPECT_FLOAT_EQ(sparks->transform().localPosition().y, 1.0f - 0.07f / 64);
  EXPECT_EQ(renderer.material(2).textureOffset, fw::Vec2(-0.111111f, b.offset));
  EXPECT_FALSE(renderer.hasPrivateMaterial(0)) << "only the burn material scrolls";

  // 24.75 s = 1584 frames, give or take the one frame float sums of 0.02 / 64 may add.
  int burning = 1;
  int fadeFrom = 0;
  // The limit of 1700 ends the loop if the fire never goes out; the frame counts below would then
  // fail.
  while (b.stop && burning < 1700) {
    Frames(1);
    ++burning;
    if (b.offset > 0.7f) {
      if (fadeFrom == 0) fadeFrom = burning;
      // The fade runs from 1 at offset 0.7 to 0.12 at 0.74, for example 0.56 at 0.72. It does not
      // start from the authored 0.9, so the volume first jumps up a little.
      EXPECT_FLOAT_EQ(sound.volume, 1.0f - 22.0f * (b.offset - 0.7f));
    } else {
      ASSERT_EQ(sound.volume, 0.9f) << "the authored volume until 0.7";
    }
    // One step is 0.02 / 64 = 0.0003125, so the last frame ends below 0.741 and the minimum is the
    // offset itself.
    EXPECT_EQ(renderer.material(2).textureOffset.y, std::min(b.offset, 0.74f + 1e-3f));
  }
  EXPECT_GE(burning, 1584);
  EXPECT_LE(burning, 1585);
  // From 0.245 to 0.7 is 0.455, or 22.75 s at 0.02 per second: 1456 frames.
  EXPECT_NEAR(fadeFrom, 1456, 1) << "the fade starts after 22.75 s";
  EXPECT_GE(b.offset, 0.74f);
  EXPECT_NEAR(sound.volume, 0.12f, 0.01f);
  EXPECT_FALSE(sound.isPlaying());
  EXPECT_FALSE(b.fire->isEmitting());
  EXPECT_NEAR(sparks->transform().localPosition().y, 1.0f - 0.07f * 24.75f, 1e-3f);

  device->ClearEvents();
  const float offset = b.offset;
  Frames(60);
  EXPECT_EQ(b.offset, offset) << "burnt out: idle";
  EXPECT_TRUE(SoundLines("play").empty());
}

TEST_F(GroundEffectsTest, BengalAuthoredOffset) {
  struct Case {
    float offset;
    bool burns;
  };
  // An offset of 0.74 or more counts as burnt out, so a tap does nothing. 0.72 lies inside the
  // fade and leaves one second of burning.
  for (const Case c : {Case{0.74f, false}, Case{0.9f, false}, Case{0.72f, true}}) {
    SCOPED_TRACE("offset " + std::to_string(c.offset));
    TemplateOf<BENGAL>("Bengal").offset = c.offset;
    device->ClearEvents();
    fw::GameObject* firework = Spawn("Bengal");
    const auto& b = *firework->GetComponent<BENGAL>();
    Tap(firework);
    Frames(1);
    if (!c.burns) {
      Frames(100);
      EXPECT_FALSE(b.fire->isEmitting());
      EXPECT_TRUE(SoundLines("play").empty());
      EXPECT_EQ(b.offset, c.offset);
    } else {
      // Past 0.7 already: faded from the first burning frame, before the voice starts.
      const float volume = 1.0f - 22.0f * (b.offset - 0.7f);
      EXPECT_FLOAT_EQ(firework->GetComponent<fw::AudioSource>()->volume, volume);
      const Lines plays = SoundLines("play");
      ASSERT_EQ(plays.size(), 1u);
      // The volume in the play line is the one the voice started with. After one frame the offset
      // is 0.7203125, which gives about 0.553; had the fade come after the start, the line would
      // show the authored volume.
      EXPECT_NEAR(std::stof(plays[0].substr(plays[0].find("vol=") + 4)), volume, 1e-4f);
      // The 0.02 left takes 64 frames, one of which has already been stepped; rounding may add
      // one.
      const int rest = FramesUntil([&] { return !b.stop; }, 200);
      EXPECT_GE(rest, 63) << "0.02 more at 0.02 per second";
      EXPECT_LE(rest, 64);
    }
    world->Destroy(firework);
    Frames(1);
  }
}

TEST_F(GroundEffectsTest, ConfettiFiresOnceAndRemovesOnlyItsSecondChild) {
  fw::GameObject& t = Template("Confetti");
  // Ribbon moves up to second place once Cap is gone, so a removal that ran twice would take it as
  // well.
  world->CreateChild(&t, "Ribbon");
  t.GetChild(0)->transform().SetLocalEulerAngles({0, 0, 20});
  fw::Random expected(1234);
  const float x = expected.Range(-3.0f, 3.0f);
  const float y = expected.Range(-30.0f, 30.0f);
  const float z = expected.Range(-3.0f, 3.0f);
  fw::GameObject* firework = Spawn("Confetti");
  const auto& c = *firework->GetComponent<CONFETI>();
  EXPECT_EQ(c.anglex, x);
  EXPECT_EQ(c.angley, y);
  EXPECT_EQ(c.anglez, z);
  ExpectSameRotation(firework->transform().rotation(), fw::Euler(x, y, z));
  ExpectSameRotation(firework->GetChild(0)->transform().rotation(), fw::Euler(0, 0, 0));

  // Refs are needed because Cap is destroyed during the test and is then asked whether it still
  // exists.
  fw::Ref<fw::GameObject> cap(firework->FindChild("Cap"));
  fw::Ref<fw::GameObject> ribbon(firework->FindChild("Ribbon"));
  Frames(10);
  EXPECT_TRUE(cap);
  Tap(firework);
  Frames(1);
  EXPECT_TRUE(c.zalpa);
  EXPECT_FALSE(cap) << "removed in the frame it fires";
  EXPECT_TRUE(c.zalp->isEmitting());
  EXPECT_EQ(SoundLines("play"),
            (Lines{"play confetti vol=1 pitch=1 min=1 max=500 blend=0 loop=0"}));
  // Long enough for a repeated shot to show up as a lost ribbon or a second sound.
  Frames(300);
  EXPECT_TRUE(ribbon) << "the new second child stays: the removal happens once";
  EXPECT_TRUE(c.zalp->isEmitting()) << "the emitter decides how long it shows";
  EXPECT_EQ(SoundLines("play").size(), 1u);
}

TEST_F(GroundEffectsTest, CandleSalvoPlaysOnceWhenTheFuseHasBurntDown) {
  fw::Random expected(1234);
  const float x = expected.Range(-2.0f, 2.0f);
  const float z = expected.Range(-2.0f, 2.0f);
  fw::GameObject* firework = Spawn("Candle");
  const auto& r = *firework->GetComponent<RIMSV>();
  EXPECT_EQ(r.anglex, x);
  EXPECT_EQ(r.anglez, z);
  ExpectSameRotation(firework->GetChild(0)->transform().rotation(), fw::Euler(0, 0, 0));

  Tap(firework);
  // Stops on the frame the fuse burns down; the salvo follows one frame later, as the two checks
  // around the next step show.
  FramesUntil([&] { return FuseOf(firework).fit_stop; }, 100);
  EXPECT_FALSE(r.zalp->isEmitting());
  Frames(1);
  EXPECT_TRUE(r.zalpa);
  EXPECT_TRUE(r.zalp->isEmitting());
  // Stopped by hand, because a running emitter would hide a second start. If the candle played it
  // again, it would be emitting after the 30 frames.
  r.zalp->Stop();
  Frames(30);
  EXPECT_FALSE(r.zalp->isEmitting()) << "played once, not again";
  EXPECT_EQ(SoundLines("play").size(), 1u) << "only the fuse's hiss";
}

TEST_F(GroundEffectsTest, SmokePotSmokesForItsLifeTime) {
  fw::Random expected(1234);
  const float x = expected.Range(-3.0f, 3.0f);
  const float y = expected.Range(-30.0f, 30.0f);
  const float z = expected.Range(-3.0f, 3.0f);
  // The life time is drawn after the three tilts, so this call has to stay last.
  const float lifeTime = expected.Range(2.0f, 3.0f);
  fw::GameObject* firework = Spawn("SmokePot");
  const auto& s = *firework->GetComponent<SMOKE>();
  EXPECT_EQ(s.anglex, x);
  EXPECT_EQ(s.angley, y);
  EXPECT_EQ(s.anglez, z);
  EXPECT_EQ(s.LifeTime, lifeTime);
  EXPECT_EQ(s.audio.get(), firework->GetChild(1)->GetComponent<fw::AudioSource>());
  ExpectSameRotation(firework->GetChild(0)->transform().rotation(), fw::Euler(0, 0, 0));

  BurnFuse(firework);
  EXPECT_FALSE(s.boom) << "it ticks before its fuse and sees the flag a frame later";
  EXPECT_EQ(s.LifeTime, lifeTime) << "counted only from the start";
  Frames(1);
  EXPECT_TRUE(s.boom);
  // The starting tick already counts, so one step of 1/64 s is gone.
  EXPECT_EQ(s.LifeTime, lifeTime - 1.0f / 64);
}

TEST_F(GroundEffectsTest, SmokePotSetsOnlyMaximumDistanceVolumeAndClip) {
  for (const float lifeTime : {2.5f, 0.0f}) {
    SCOPED_TRACE("life time " + std::to_string(lifeTime));
    auto& t = TemplateOf<SMOKE>("SmokePot");
    // Equal limits leave the draw no room, so the life time is known exactly: 2.5 s is 160 ticks,
    // and 0 tests a pot that expires as it starts.
    t.LifeTimeMin = t.LifeTimeMax = lifeTime;
    device->ClearEvents();
    fw::GameObject* firework = Spawn("SmokePot");
    const auto& s = *firework->GetComponent<SMOKE>();
    BurnFuse(firework);
    Frames(1);
    ASSERT_TRUE(s.boom);
    // Maximum distance, volume and clip are set at the start; the two checks marked "authored"
    // guard the values that must be left alone.
    EXPECT_EQ(s.audio->maxDistance, 61.0f);
    EXPECT_EQ(s.audio->volume, 0.6f);
    EXPECT_EQ(s.audio->clip->name, "smoke");
    EXPECT_EQ(s.audio->minDistance, 3.0f) << "authored";
    EXPECT_EQ(s.audio->spatialBlend, 0.25f) << "authored";
    if (lifeTime == 0.0f) {
      EXPECT_TRUE(s.stop) << "starts and stops in the same tick";
      EXPECT_FALSE(s.audio->isPlaying());
      EXPECT_FALSE(s.part->isEmitting());
    } else {
      EXPECT_EQ(SoundLines("play smoke"),
                (Lines{"play smoke vol=0.6 pitch=1 min=3 max=61 blend=0.25 loop=0"}));
      EXPECT_TRUE(s.part->isEmitting());
      // 160 ticks less the one stepped before the checks.
      EXPECT_EQ(FramesUntil([&] { return s.stop; }, 400), 159) << "2.5 s from its first tick";
      EXPECT_FALSE(s.audio->isPlaying());
      EXPECT_FALSE(s.part->isEmitting());
      // Counted since the log was cleared before the spawn, so the fuse's own stop is included.
      EXPECT_EQ(SoundLines("stop").size(), 2u) << "the hiss and the smoke";
    }
    world->Destroy(firework);
    Frames(1);
  }
}

}  // namespace
}  // namespace game::test
