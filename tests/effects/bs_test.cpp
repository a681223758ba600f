// The battery and its shells: the serpentine salvo, the charge each shell gets, its pauses,
// and the shells' flight, burst, sounds and self-destruction.
#include "effects/bs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "effects/snarad.h"
#include "tests/effects/effect_fixture.h"

namespace game::test {
namespace {

// Steps batteries and shells through the world in frames of 1/64 s and checks what each step
// leaves behind: child objects, component fields and sound device lines. A test may first edit a
// template, which reaches only clones spawned later. Salvo then burns the fuse and turns each new
// flash and shell into a recorded shot. The shell tests skip the fuse: they set the battery's
// charge index by hand and instantiate a shell under it, because a shell copies that index when it
// is made. Expected frame counts are seconds times 64, rounded up.
class BatteryTest : public EffectTest {
 protected:
  bs& Authored() { return TemplateOf<bs>("Battery"); }
  snarad& AuthoredShell() { return TemplateOf<snarad>("Shell"); }

  struct Shot {
    int frame;       // frames since the salvo began (the first shot is frame 0)
    fw::Vec3 tube;   // local position of its muzzle flash
    int32_t charge;  // the index its shell copied
    // A Ref, since shells destroy themselves after a while; it turns false then instead of
    // dangling, so test it before use.
    fw::Ref<fw::GameObject> shell;
  };
  // Burns the fuse of a new battery and records every shot until `frames` have passed.
  std::vector<Shot> Salvo(fw::GameObject* battery, int frames) {
    // BurnFuse returns on the frame that sets fit_stop, before the first shot, so the loop below
    // sees every flash appear.
    BurnFuse(battery);
    std::vector<Shot> shots;
    int frame = -1;
    // The limit counts from the burnt fuse, not from the first shot, so it has to cover the whole
    // salvo.
    for (int n = 0; n < frames; ++n) {
      Frames(1);
      // Stays at -1 until the first shot. With shots in loop steps 1 and 9, the recorded frames
      // are 0 and 8.
      if (frame >= 0) ++frame;
      // Muzzle flashes stay; the shell of a shot is the newest shell at that moment.
      const auto flashes = ChildrenNamed(battery, "Flash");
      // The sizes are unsigned, so a flash that vanished would wrap the difference to a huge
      // number and fail here too.
      EXPECT_LE(flashes.size() - shots.size(), 1u) << "at most one shot per frame";
      if (flashes.size() == shots.size()) continue;
      if (frame < 0) frame = 0;
      // Taking the last shell is right only while at most one shot falls in a frame, as checked
      // above.
      fw::GameObject* shell = ChildrenNamed(battery, "Shell").back();
      shots.push_back({frame, flashes.back()->transform().localPosition(),
                       shell->GetComponent<snarad>()->zaradcount, shell});
    }
    return shots;
  }
};

// The first battery is followed closely up to its first shot; a second one then fires the whole
// salvo for order and timing.
TEST_F(BatteryTest, FiresTwentyFiveTubesInSerpentineOrder) {
  fw::GameObject* battery = Spawn("Battery");
  const auto& b = *battery->GetComponent<bs>();
  EXPECT_LE(std::abs(b.angley), 30.0f);
  ExpectSameRotation(battery->transform().rotation(), fw::Euler(0, b.angley, 0));

  Tap(battery);
  const int burnt = FramesUntil([&] { return FuseOf(battery).fit_stop; }, 100);
  EXPECT_TRUE(ChildrenNamed(battery, "Shell").empty());
  Frames(1);
  EXPECT_EQ(ChildrenNamed(battery, "Shell").size(), 1u)
      << "the first shot comes in the tick that finds the fuse burnt down (after " << burnt << ")";
  EXPECT_TRUE(Emitting(ChildrenNamed(battery, "Flash")[0]));
  EXPECT_TRUE(Emitting(ChildrenNamed(battery, "Shell")[0]));
  ASSERT_EQ(SoundLines("play shot").size(), 1u);
  const std::string shotLine = SoundLines("play shot")[0];
  EXPECT_NE(shotLine.find(" vol=1 pitch=1 min=20 max=250 blend=0.75 loop=0"), std::string::npos)
      << shotLine;
  EXPECT_TRUE(shotLine.rfind("play shot1", 0) == 0 || shotLine.rfind("play shot2", 0) == 0);
  world->Destroy(battery);
  Frames(1);

  // Drops the first battery's shot, so the count of 25 at the end belongs to the second alone.
  device->ClearEvents();
  fw::GameObject* second = Spawn("Battery");
  // The longest salvo spans 20 pauses of 13 frames and 4 row changes of 52, 468 in all; the
  // remaining frames would expose a 26th shot.
  const auto shots = Salvo(second, 1200);
  ASSERT_EQ(shots.size(), 25u);
  // Row 0 runs towards +x and row 1 back again. The positions are local, so the battery's random
  // turn about y does not shift them.
  const fw::Vec3 firstTen[] = {
      {-0.6f, 0, -0.6f}, {-0.3f, 0, -0.6f}, {0, 0, -0.6f}, {0.3f, 0, -0.6f},  {0.6f, 0, -0.6f},
      {0.6f, 0, -0.3f},  {0.3f, 0, -0.3f},  {0, 0, -0.3f}, {-0.3f, 0, -0.3f}, {-0.6f, 0, -0.3f},
  };
  for (size_t i = 0; i < std::size(firstTen); ++i) {
    SCOPED_TRACE("shot " + std::to_string(i));
    ExpectNear(shots[i].tube, firstTen[i], 1e-5f);
  }
  ExpectNear(shots[24].tube, {0.6f, 0, 0.6f}, 1e-5f);  // row 4 runs like row 0
  // Dividing by the spacing of 0.3 and rounding gives whole grid steps, -0.6 becoming -2, so float
  // noise cannot make one tube look like two.
  std::set<std::pair<int, int>> tubes;
  for (const Shot& s : shots)
    tubes.insert({static_cast<int>(std::lround(s.tube.x / 0.3f)),
                  static_cast<int>(std::lround(s.tube.z / 0.3f))});
  EXPECT_EQ(tubes.size(), 25u) << "every tube once";

  // Shot pauses of 0.1 to 0.2 s; each row, the last included, followed by 0.5 to 0.6 s more.
  for (size_t i = 1; i < shots.size(); ++i) {
    SCOPED_TRACE("gap before shot " + std::to_string(i));
    const int gap = shots[i].frame - shots[i - 1].frame;
    // In frames, 0.1 to 0.2 s is 6.4 to 12.8, so 7 to 13, and 0.5 to 0.6 s is 32 to 38.4, so 32 to
    // 39. Both pauses run one after the other here and each is rounded up by itself.
    if (i % 5 == 0) {
      EXPECT_GE(gap, 7 + 32);
      EXPECT_LE(gap, 13 + 39);
    } else {
      EXPECT_GE(gap, 7);
      EXPECT_LE(gap, 13);
    }
  }
  EXPECT_EQ(SoundLines("play shot").size(), 25u);
}

TEST_F(BatteryTest, FinaleModeDropsTheRowPausesAndSpacesTheLastRow) {
  Authored().End = true;
  const auto shots = Salvo(Spawn("Battery"), 800);
  ASSERT_EQ(shots.size(), 25u);
  for (size_t i = 1; i < shots.size(); ++i) {
    SCOPED_TRACE("gap before shot " + std::to_string(i));
    const int gap = shots[i].frame - shots[i - 1].frame;
    // The pause after shot 20 is the first one drawn from EndMin..EndMax.
    if (i > 20) {
      EXPECT_GE(gap, 32);
      EXPECT_LE(gap, 39);
    } else {
      EXPECT_GE(gap, 7);
      EXPECT_LE(gap, 13);
    }
  }
}

// Outside the last row the index stays below the last charge: 4 charges give 0, 1, 2, 0 and so on,
// 2 charges give only 0. With endPart the last row gets the last charge, which for a single charge
// is again 0.
TEST_F(BatteryTest, ChargeIndices) {
  struct Case {
    const char* name;
    size_t charges;
    bool random;
    bool endPart;
    std::vector<int32_t> firstSeven;  // empty: only the range is checked
    std::set<int32_t> allowed;        // indices rows 0 to 3 may give
    std::set<int32_t> lastRow;
  };
  const Case cases[] = {
      {"in turn from -1, the last charge skipped",
       4,
       false,
       false,
       {0, 1, 2, 0, 1, 2, 0},
       {0, 1, 2},
       {0, 1, 2}},
      {"in turn, the last row gets the last charge",
       4,
       false,
       true,
       {0, 1, 2, 0, 1, 2, 0},
       {0, 1, 2},
       {3}},
      {"random, never the last charge", 4, true, false, {}, {0, 1, 2}, {0, 1, 2}},
      {"random, the last charge only for the last row", 4, true, true, {}, {0, 1, 2}, {3}},
      {"two charges in turn", 2, false, false, {0, 0, 0, 0, 0, 0, 0}, {0}, {0}},
      // The turn mode as first written stepped 0, 1, 2, ... here, off the end of the list.
      {"one charge in turn", 1, false, false, {0, 0, 0, 0, 0, 0, 0}, {0}, {0}},
      {"one charge at random", 1, true, false, {0, 0, 0, 0, 0, 0, 0}, {0}, {0}},
      {"one charge, the last row too", 1, false, true, {0, 0, 0, 0, 0, 0, 0}, {0}, {0}},
  };
  // A copy of the full list, so each case cuts from all the charges and not from what the case
  // before left.
  const auto all = Authored().Zaradi;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bs& t = Authored();
    t.Zaradi.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.charges));
    t.RandomZalp = c.random;
    t.EndPart = c.endPart;
    // Without pauses the 25 shots fit into the 60 frames given to Salvo.
    t.WaitMin = t.WaitMax = t.EndMin = t.EndMax = 0.0f;
    t.TreskSound = t.ZaradSound;
    t.ShellkSound = t.ZaradSound;
    fw::GameObject* battery = Spawn("Battery");
    const auto shots = Salvo(battery, 60);
    ASSERT_EQ(shots.size(), 25u);
    std::set<int32_t> seen;
    for (size_t i = 0; i < shots.size(); ++i) {
      if (i < c.firstSeven.size()) {
        EXPECT_EQ(shots[i].charge, c.firstSeven[i]) << "shot " << i;
      }
      // Shots 20 to 24 are the fifth row.
      const auto& allowed = i >= 20 ? c.lastRow : c.allowed;
      EXPECT_TRUE(allowed.count(shots[i].charge)) << "shot " << i << ": " << shots[i].charge;
      if (i < 20) seen.insert(shots[i].charge);
    }
    // If the draws are even, 20 of them miss one of three charges with a chance of about 3 *
    // (2/3)^20, or 0.0009.
    if (c.random && c.charges > 1) {
      EXPECT_EQ(seen, c.allowed) << "20 draws reach every charge";
    }
    // Shells keep the index they were made with, though the battery has moved on since.
    ASSERT_TRUE(shots[0].shell);
    EXPECT_EQ(shots[0].shell->GetComponent<snarad>()->zaradcount, shots[0].charge);
    world->Destroy(battery);
    Frames(1);
  }
}

TEST_F(BatteryTest, ShellFliesBurstsAndDestroysItself) {
  struct Case {
    const char* name;
    int32_t charge;
    const char* chargeName;
    std::vector<std::string> burstClips;
    bool secondReport;
  };
  const Case cases[] = {
      {"plain charge", 0, "Charge", {"zarad1", "zarad2"}, false},
      {"crackling charge", 1, "ChargeTresk", {"tresk1", "tresk2"}, false},
      {"charge with a second report", 2, "ChargeShell", {"zarad1", "zarad2"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fw::GameObject* battery = Spawn("Battery");
    battery->GetComponent<bs>()->snaradcount = c.charge;
    // A copy of the world's generator foretells the shell's draws without using them up. The four
    // ranges must be drawn in the shell's own order, and nothing may draw from the world between
    // here and Instantiate.
    fw::Random expected(world->random());
    const float speed = expected.Range(20.0f, 25.0f);
    const float lifeTime = expected.Range(1.0f, 1.5f);
    const float ax = expected.Range(-5.0f, 5.0f);
    const float az = expected.Range(-5.0f, 5.0f);
    fw::GameObject* shell = world->Instantiate(Template("Shell"), battery, false);
    const auto& s = *shell->GetComponent<snarad>();
    EXPECT_EQ(s.zaradcount, c.charge);
    EXPECT_EQ(s.Speed, speed);
    EXPECT_EQ(s.LifeTime, lifeTime);
    ExpectSameRotation(shell->transform().localRotation(), fw::Euler(ax, 0, az));
    // From here the battery names another charge than the shell in the second and third cases, so
    // a burst that read the battery again would show the wrong one.
    battery->GetComponent<bs>()->snaradcount = 0;

    int flight = 0;
    // Counts down by subtraction frame by frame, so a life of exactly 1.25 s gives 80 frames and
    // 1.01 s gives 65.
    for (float left = lifeTime; left > 0.0f; left -= 1.0f / 64) ++flight;
    device->ClearEvents();
    Frames(flight - 1);
    EXPECT_FALSE(s.boom);
    EXPECT_GT(shell->transform().localPosition().y, 1.0f) << "climbs up its own axis";
    Frames(1);
    ASSERT_TRUE(s.boom);
    const int burstFrame = flight;
    // Speed drops by 10 per second: after 80 frames a shell that started at 20 is down to 7.5.
    EXPECT_NEAR(s.Speed, speed - 10.0f * static_cast<float>(flight) / 64, 1e-3f);

    const auto charges = ChildrenNamed(battery, c.chargeName);
    const auto smokes = ChildrenNamed(battery, "ShellSmoke");
    ASSERT_EQ(charges.size(), 1u);
    ASSERT_EQ(smokes.size(), 1u);
    ExpectNear(charges[0]->transform().position(), shell->transform().position());
    ExpectNear(smokes[0]->transform().position(), shell->transform().position());
    // The shell is tilted by its random angles, but the burst and smoke stand upright in the
    // world.
    ExpectSameRotation(charges[0]->transform().rotation(), fw::Euler(0, 0, 0));
    ExpectSameRotation(smokes[0]->transform().rotation(), fw::Euler(0, 0, 0));
    EXPECT_TRUE(Emitting(charges[0]));
    EXPECT_TRUE(Emitting(smokes[0]));
    EXPECT_FALSE(Emitting(shell)) << "the shell's own trail stops";
    const Lines plays = SoundLines("play");
    ASSERT_EQ(plays.size(), 1u);
    // "play " is 5 characters long; the clip name runs from there to the next space.
    const std::string clip = plays[0].substr(5, plays[0].find(' ', 5) - 5);
    EXPECT_NE(std::find(c.burstClips.begin(), c.burstClips.end(), clip), c.burstClips.end())
        << clip;
    EXPECT_NE(plays[0].find("vol=0.7 pitch=1 min=1 max=500 blend=0"), std::string::npos)
        << "the shell template's own settings: " << plays[0];

    device->ClearEvents();
    Frames(79);
    EXPECT_TRUE(SoundLines("play").empty());
    Frames(1);  // 1.25 s after the burst
    const Lines second = SoundLines("play");
    if (c.secondReport) {
      ASSERT_EQ(second.size(), 1u);
      EXPECT_TRUE(second[0].rfind("play shellk", 0) == 0) << second[0];
    } else {
      EXPECT_TRUE(second.empty());
    }

    // waitDestr 4 s: 256 frames from its creation.
    Frames(256 - burstFrame - 80 - 1);
    // Flight, 80 and the rest add up to 255 frames here. The longest flight is 96 frames, so the
    // count stepped above stays positive.
    EXPECT_TRUE(fw::Ref<fw::GameObject>(shell)) << "still there one frame before";
    fw::Ref<fw::GameObject> gone(shell);
    Frames(1);
    EXPECT_FALSE(gone);
    EXPECT_EQ(ChildrenNamed(battery, c.chargeName).size(), 1u)
        << "its burst stays with the battery";
    EXPECT_EQ(ChildrenNamed(battery, "ShellSmoke").size(), 1u);
    world->Destroy(battery);
    Frames(1);
  }
}

// Equal minimum and maximum values pin the shell's draws, so each case has a known course.
TEST_F(BatteryTest, ShellEdgeCases) {
  struct Case {
    const char* name;
    float speed;
    float waitDestr;
    bool bursts;
    bool secondReport;
    bool fallsBack;
  };
  // All burst at 1.25 s, frame 80, if they live that long. At speed 5 the shell turns after 0.5 s
  // and falls for 0.75 s. A waitDestr of 0.5 s ends it at frame 32, before the burst; 2.4 s ends
  // it at frame 154, just before the second report due at frame 160.
  const Case cases[] = {
      {"slow shell turns and falls before bursting", 5.0f, 4.0f, true, true, true},
      {"destroyed in flight never bursts", 20.0f, 0.5f, false, false, false},
      {"a second report after waitDestr is never heard", 20.0f, 2.4f, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    snarad& t = AuthoredShell();
    t.SpeedMin = t.SpeedMax = c.speed;
    t.LifeTimeMin = t.LifeTimeMax = 1.25f;
    t.AngleMin = t.AngleMax = 0.0f;
    t.waitDestr = c.waitDestr;
    fw::GameObject* battery = Spawn("Battery");
    // Charge 2 is the one with a second report.
    battery->GetComponent<bs>()->snaradcount = 2;
    fw::GameObject* shell = world->Instantiate(Template("Shell"), battery, false);
    fw::Ref<fw::GameObject> alive(shell);
    device->ClearEvents();
    float peak = 0.0f;
    float atBurst = 0.0f;
    // 300 frames outlast the longest waitDestr, 256 frames.
    for (int n = 0; n < 300; ++n) {
      Frames(1);
      // Must come before the shell pointer is used, which is no longer valid once the shell is
      // destroyed.
      if (!alive) break;
      const float height = shell->transform().localPosition().y;
      peak = std::max(peak, height);
      // Zero means not recorded yet, so later frames do not replace the height at the burst.
      if (shell->GetComponent<snarad>()->boom && atBurst == 0.0f) atBurst = height;
    }
    EXPECT_EQ(ChildrenNamed(battery, "ChargeShell").size(), c.bursts ? 1u : 0u);
    EXPECT_EQ(SoundLines("play shellk").size(), c.secondReport ? 1u : 0u);
    if (c.fallsBack) {
      EXPECT_LT(atBurst, peak - 0.5f);
    }
    world->Destroy(battery);
    Frames(1);
  }
}

}  // namespace
}  // namespace game::test
