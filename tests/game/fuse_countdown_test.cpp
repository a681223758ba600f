// The countdown's reading of a fuse: its creep left at its own speed, seen in its parent's
// space, then its Wait; nothing for a fuse that never burns down.
#include "game/fuse_countdown.h"

#include <gtest/gtest.h>

#include <optional>

#include "game/pyrotechnics.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

// Checks the seconds left on a fuse, and their text, against values worked out by hand. Each case
// puts a fuse under a firework root, sets its burn mode, speed, depth and wait, and calls
// SecondsToGoOff without stepping the world. The expected time is the distance left to the depth
// divided by the speed seen in the parent's space, plus the wait.
class FuseCountdownTest : public fw::test::WorldTest {};

TEST_F(FuseCountdownTest, SecondsToGoOffFollowTheBurnMode) {
  struct Case {
    const char* what;
    int32_t pipka;
    fw::Vec3 local;  // the fuse's local position
    fw::Vec3 speed;  // fit_speed
    float depth;     // fitil_depth
    float wait;      // Wait
    fw::Vec3 euler;  // the fuse's local rotation
    float parentScale;
    std::optional<float> seconds;
  };
  // Down from 0.5 to 0.1 at 0.2 a second is 2 s, and the wait of 1 makes 3. Turned over, the
  // fuse's own down is the parent's up, so 1.045 - 0.865 at 0.06 gives 3 s, plus 0.8. Under a
  // parent of scale 2 the local speed halves, so the same 0.4 takes 4 s, plus 1. Past its depth, a
  // fuse has only its wait left, and never less than zero.
  const Case cases[] = {
      {"creeps down", 0, {0, 0.5f, 0}, {0, -0.2f, 0}, 0.1f, 1.0f, {}, 1.0f, 3.0f},
      {"creeps up", 1, {0, 0.0f, 0}, {0, 0.1f, 0}, 0.3f, 0.5f, {}, 1.0f, 3.5f},
      {"creeps along x", 2, {1, 0, 0}, {-0.25f, 0, 0}, 0.5f, 0.0f, {}, 1.0f, 2.0f},
      {"already counting", 0, {0, 0.05f, 0}, {0, -0.2f, 0}, 0.1f, 0.7f, {}, 1.0f, 0.7f},
      {"counted past zero", 0, {0, 0.05f, 0}, {0, -0.2f, 0}, 0.1f, -0.3f, {}, 1.0f, 0.0f},
      {"turned over, its own down is up",
       1,
       {0, 0.865f, 0},
       {0, -0.06f, 0},
       1.045f,
       0.8f,
       {180, 0, 0},
       1.0f,
       3.8f},
      {"a scaled parent slows the local creep",
       0,
       {0, 0.5f, 0},
       {0, -0.2f, 0},
       0.1f,
       1.0f,
       {},
       2.0f,
       5.0f},
      {"creeps away", 0, {0, 0.5f, 0}, {0, 0.2f, 0}, 0.1f, 1.0f, {}, 1.0f, std::nullopt},
      {"does not creep", 0, {0, 0.5f, 0}, {0, 0, 0}, 0.1f, 1.0f, {}, 1.0f, std::nullopt},
      {"unknown burn mode", 3, {0, 0.5f, 0}, {0, -0.2f, 0}, 0.1f, 1.0f, {}, 1.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fw::GameObject* root = world->CreateObject("Firework");
    root->AddComponent<Pyrotechnics>();
    root->transform().SetLocalScale(fw::Vec3(c.parentScale));
    fw::GameObject* fuseObject = world->CreateChild(root, "FIT");
    auto* fuse = fuseObject->AddComponent<fitil>();
    fuse->pipka = c.pipka;
    fuse->fit_speed = c.speed;
    fuse->fitil_depth = c.depth;
    fuse->Wait = c.wait;
    fuseObject->transform().SetLocalPosition(c.local);
    fuseObject->transform().SetLocalEulerAngles(c.euler);
    const std::optional<float> seconds = SecondsToGoOff(*fuse);
    // Stops the test when only one side has a value, so the expected value is not read when it is
    // empty.
    ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
    if (seconds) {
      EXPECT_NEAR(*seconds, *c.seconds, 1e-4f);
    }
  }
}

TEST(CountdownTextTest, OneDecimalNeverBelowZero) {
  EXPECT_EQ(CountdownText(3.04f), "3.0");
  EXPECT_EQ(CountdownText(2.96f), "3.0");
  EXPECT_EQ(CountdownText(0.04f), "0.0");
  EXPECT_EQ(CountdownText(-0.5f), "0.0");
  // 12.25 is exact in binary, so it lies halfway between two texts, and the tie goes to the even
  // digit.
  EXPECT_EQ(CountdownText(12.25f), "12.2");
}

}  // namespace
}  // namespace game
