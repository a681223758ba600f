// --mouse-as-finger: a script's mouse and wheel go through the window's mouse translation, so a
// scripted mouse drag orbits the camera and the wheel zooms exactly as a touch drag and a pinch
// do; without it `mouse` and `scroll` keep reaching the mouse state only.
#include <gtest/gtest.h>

#include "app/session.h"
#include "game/main_controller.h"
#include "input/cam_controller.h"
#include "platform/input/mouse_fingers.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

class MouseAsFinger : public ::testing::Test {
 protected:
  void SetUp() override { MainController::state = GameState::InGame; }
  void TearDown() override { MainController::state = GameState::InMenu; }

  struct Played {
    fw::Vec3 pivot;  // where the camera's pivot ended
    size_t pinches;  // frames the camera saw a two-finger pinch ("ONSWAP")
  };
  // The camera rig in play, after the script.
  Played Play(const std::string& script, bool mouseAsFinger) {
    fw::World world;
    fw::LogCapture log(world.log());
    fw::test::TempDir data;
    fw::RunnerOptions options;
    options.headless = true;
    options.scene = std::string(FW_SOURCE_DIR) + "/tests/scenes/camera_rig.json";
    options.dataDir = data.path().string();
    options.dt = dt;
    std::string error;
    EXPECT_TRUE(fw::SetUpWorld(world, options, nullptr, nullptr, error)) << error;
    world.StartScene();
    world.Step(static_cast<float>(dt));
    const auto parsed = fw::ParseScript(script + "at 1.5 quit\n", "mouse.script");
    EXPECT_TRUE(parsed.ok()) << parsed.error;
    fw::ScriptPlayer player(parsed.commands, "mouse.script", mouseAsFinger);
    for (int frame = 0; frame < 1000 && player.running(); ++frame) {
      player.BeforeFrame(world, dt);
      if (player.running()) world.Step(static_cast<float>(dt));
    }
    return {CamController::Instance->Pivot()->transform().position(), log.Count("ONSWAP")};
  }

  double dt = 1.0 / 64.0;
};

constexpr const char* kMouseDrag =
    "at 0.125 mouse 300 600 down\nat 0.140625 mouse 340 610\nat 0.15625 mouse 380 620\n"
    "at 0.171875 mouse 380 620 up\n";
constexpr const char* kTouchDrag =
    "at 0.125 touch 0 began 300 600\nat 0.140625 touch 0 moved 340 610\n"
    "at 0.15625 touch 0 moved 380 620\nat 0.171875 touch 0 ended 380 620\n";

TEST_F(MouseAsFinger, AScriptedMouseDragOrbitsAsTheSameTouchDragDoes) {
  const fw::Vec3 still = Play("", false).pivot;
  const fw::Vec3 touch = Play(kTouchDrag, false).pivot;
  EXPECT_NE(touch, still) << "the touch drag orbits";
  EXPECT_EQ(Play(kMouseDrag, true).pivot, touch) << "the translated mouse drag is finger 0's";
  EXPECT_EQ(Play(kMouseDrag, false).pivot, still) << "the old `mouse` leaves the camera alone";
}

// The wheel pinches over a few frames, Ctrl + drag pinches by the vertical movement: the camera
// zooms (its pinch handler runs), and only with the translation.
TEST_F(MouseAsFinger, WheelAndCtrlDragPinch) {
  const struct {
    const char* script;
    bool pinches;
  } cases[] = {
      {"at 0.2 mouse 375 667\nat 0.25 scroll 3\n", true},
      {"at 0.2 mouse 375 667\nat 0.25 scroll -3\n", true},
      {"at 0.2 key LeftCtrl down\nat 0.25 mouse 375 667 down\nat 0.265625 mouse 375 717\n"
       "at 0.28125 mouse 375 767\nat 0.296875 mouse 375 817\nat 0.3125 mouse 375 817 up\n"
       "at 0.3125 key LeftCtrl up\n",
       true},
      // Without Ctrl the same drag is finger 0's: no pinch.
      {"at 0.25 mouse 375 667 down\nat 0.265625 mouse 375 717\nat 0.28125 mouse 375 767\n"
       "at 0.296875 mouse 375 817\nat 0.3125 mouse 375 817 up\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Play(c.script, false).pinches, 0u);
    EXPECT_EQ(Play(c.script, true).pinches > 0, c.pinches);
  }
}

}  // namespace
}  // namespace game
