// The camera never goes under the ground or into the launch pad, on the authored scene: every
// gesture driven to its limits in both modes, the swoop after a spawn from the menu, from View
// mode and by the random-item button, for a firework of every kind. Checked on every frame, for
// the camera and for its pivot.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/session.h"
#include "game/main_controller.h"
#include "game/pyrotechnics_controller.h"
#include "input/cam_controller.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

// The launch pad's kerbs (world.json) and the camera's near plane: the ground must not cut
// the picture, so the eye stays at least the near distance above it.
constexpr float kNear = 0.1f;
constexpr float kPadHalf = 1.7f;
constexpr float kPadTop = 0.115f;

class CameraGround : public ::testing::Test {
 protected:
  void SetUp() override {
    capture = std::make_unique<fw::LogCapture>(world.log());
    fw::RunnerOptions options;
    options.headless = true;
    options.scene = std::string(FW_SOURCE_DIR) + "/assets/scenes/main.json";
    options.dataDir = data.path().string();
    options.dt = dt;
    options.screenW = 540;
    options.screenH = 960;
    std::string error;
    ASSERT_TRUE(fw::SetUpWorld(world, options, nullptr, nullptr, error)) << error;
    world.StartScene();
  }
  void TearDown() override {
    capture.reset();
    MainController::state = GameState::InMenu;
  }

  // Plays `lines` ("AT COMMAND", AT in seconds from now) and checks every frame.
  void Play(const std::vector<std::pair<double, std::string>>& lines, const std::string& what) {
    std::string text;
    const double now = world.time();
    for (const auto& [at, command] : lines)
      text += "at " + std::to_string(now + at) + " " + command + "\n";
    const double end = now + (lines.empty() ? 0.0 : lines.back().first) + 0.5;
    const auto script = fw::ParseScript(text, what);
    ASSERT_TRUE(script.ok()) << script.error;
    fw::ScriptPlayer player(script.commands, what);
    while (world.time() < end) {
      player.BeforeFrame(world, dt);
      world.Step(static_cast<float>(dt));
      Check(what);
    }
  }

  void Check(const std::string& what) {
    CamController* cam = CamController::Instance.get();
    ASSERT_NE(cam, nullptr);
    const fw::Vec3 eye = CamController::Camera()->transform().position();
    const fw::Vec3 pivot = cam->Pivot()->transform().position();
    for (const auto& [name, p] : {std::pair{"camera", eye}, std::pair{"pivot", pivot}}) {
      lowest = std::min(lowest, p.y);
      const bool overPad = std::abs(p.x) < kPadHalf + kNear && std::abs(p.z) < kPadHalf + kNear;
      const float floor = overPad ? kPadTop + kNear : kNear;
      if (p.y < floor && failures++ < 5)
        ADD_FAILURE() << what << ": the " << name << " at (" << p.x << ", " << p.y << ", " << p.z
                      << ") in frame " << world.frameCount()
                      << (overPad ? " is inside the pad" : " is under the ground");
    }
  }

  // Every gesture to its limits: one-finger drags up, down and across, pinches both ways (held
  // long, so the zoom runs into its limits), drags while zoomed out and in, mouse and wheel.
  static std::vector<std::pair<double, std::string>> Gestures() {
    return {
        {0.0, "drag 0 270 200 270 900 1.0"},   // up the whole screen
        {1.5, "drag 0 270 900 270 60 1.0"},    // down the whole screen
        {3.0, "drag 0 60 480 500 480 0.6"},    // across
        {4.0, "pinch 270 480 500 40 2.0"},     // together: farther away, to the limit
        {6.5, "drag 0 270 200 270 900 1.0"},   // up, zoomed out
        {8.0, "drag 0 270 900 270 60 1.0"},    // down, zoomed out
        {9.5, "pinch 270 480 40 520 2.0"},     // apart: closer, to the limit
        {12.0, "drag 0 270 200 270 900 1.0"},  // up, zoomed in
        {13.5, "drag 0 270 900 270 100 1.0"},  // down, zoomed in
        {15.0, "mouse 270 300 down"},          // the mouse, dragged up and down
        {15.1, "mouse 270 900"},
        {15.3, "mouse 270 60"},
        {15.5, "mouse 270 60 up"},
        {16.0, "scroll 10"},
        {16.5, "scroll -10"},
        {17.0, "drag 0 270 200 270 900 0.2"},  // a fast flick up
    };
  }

  double dt = 1.0 / 64.0;
  fw::test::TempDir data;
  fw::World world;
  std::unique_ptr<fw::LogCapture> capture;
  float lowest = 1e9f;
  int failures = 0;
};

TEST_F(CameraGround, NoGestureOrSwoopTakesTheCameraUnderTheGroundOrIntoThePad) {
  Play({{0.5, "click OverlayCanvas/FirstPage/Enter"}, {6.0, "quit"}}, "menu");
  // The first cell: the swoop from the menu's camera pose.
  Play({{0.0, "click MenuCanvas/MenuPanel/PyroList/Content/ItemCell"}, {3.0, "quit"}}, "spawn");
  ASSERT_EQ(MainController::state, GameState::InGame);
  ASSERT_NE(PyrotechnicsController::Instance->SpawnedPyro(), nullptr);
  auto gestures = Gestures();
  Play(gestures, "object mode");
  Play({{0.0, "click GameCanvas/GamePanel/CamView"}, {3.0, "quit"}}, "to view mode");
  ASSERT_EQ(CamController::Instance->Mode(), CameraMode::View);
  Play(gestures, "view mode");
  Play({{0.0, "click GameCanvas/GamePanel/CamObject"}, {3.0, "quit"}}, "back to object mode");
  Play(gestures, "object mode again");

  // One firework of each kind (ids 1 to 9) and the tallest (10), each spawned while the camera
  // stands where the last one left it: in View mode, zoomed out and pitched down, so each
  // spawn's swoop crosses the scene.
  for (int id = 1; id <= 10; ++id) {
    const std::string what = "firework " + std::to_string(id);
    PyrotechnicsController::Instance->SelectAndSpawnPref(id);
    Play({{0.0, "pinch 270 480 500 40 0.6"}, {0.7, "drag 0 270 200 270 900 0.3"}}, what);
    Play({{0.0, "click GameCanvas/GamePanel/CamView"},
          {0.2, "pinch 270 480 40 520 0.5"},
          {0.8, "drag 0 270 900 270 60 0.3"}},
         what + " view");
  }
  // The random-item button takes the last one away and spawns another: one more swoop.
  Play({{0.0, "click GameCanvas/GamePanel/PlayMore"}, {3.0, "quit"}}, "random item");
  EXPECT_GT(lowest, kNear) << "the lowest the camera or its pivot came";
}

}  // namespace
}  // namespace game
