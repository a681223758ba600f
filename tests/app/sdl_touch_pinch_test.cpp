// Touchscreen fingers as SDL reports them, through the desktop input into the game: two fingers
// spreading apart zoom the camera in on the firework, closing together zoom it out.
#include <gtest/gtest.h>

#include "app/session.h"
#include "game/main_controller.h"
#include "input/cam_controller.h"
#include "platform/desktop/sdl_input.h"
#include "platform/input/input.h"
#include "tests/support/world_fixture.h"

namespace fw {
namespace {

constexpr double kFrame = 1.0 / 64.0;

SDL_Event Finger(Uint32 type, SDL_FingerID finger, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = 3;
  e.tfinger.fingerId = finger;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

class SdlTouchPinch : public ::testing::Test {
 protected:
  void SetUp() override {
    RunnerOptions options;
    options.headless = true;
    options.scene = std::string(FW_SOURCE_DIR) + "/tests/scenes/screen_play.json";
    options.dataDir = data.path().string();
    std::string error;
    ASSERT_TRUE(SetUpWorld(world, options, nullptr, std::make_unique<RecordingHost>(), error))
        << error;
    sdl.SetViewport(375, 667, options.screenW, options.screenH);  // a 2x screen
    world.StartScene();
    // The first cell puts its firework on the pad and opens the game panel.
    ScriptParseResult s = ParseScript("at 0.1 click Canvas/Menu/Scroll/Grid/Cell\n", "t");
    ASSERT_TRUE(s.ok()) << s.error;
    ScriptPlayer player(s.commands, "t");
    for (int i = 0; i < 40; ++i) {
      player.BeforeFrame(world, kFrame);
      world.Step(static_cast<float>(kFrame));
    }
    ASSERT_EQ(game::MainController::state, game::GameState::InGame);
  }
  void TearDown() override { game::MainController::state = game::GameState::InMenu; }

  // A frame with these SDL events, as the window's loop feeds them.
  void Frame(std::initializer_list<SDL_Event> events) {
    Input& input = Input::Of(world);
    for (const SDL_Event& e : events) sdl.Handle(e, input);
    sdl.BeforeFrame(input);
    world.Step(static_cast<float>(kFrame));
  }
  // Two fingers about the screen's centre, their separation going from `from` to `to`
  // (fractions of the width) over a few frames.
  float PinchChangesZoomBy(float from, float to) {
    const float before = game::CamController::Instance->CurrentZoomDistance();
    const int steps = 8;
    for (int i = 0; i <= steps; ++i) {
      const float half = (from + (to - from) * static_cast<float>(i) / steps) / 2;
      const Uint32 type = i == 0 ? SDL_FINGERDOWN : SDL_FINGERMOTION;
      Frame({Finger(type, 101, 0.5f - half, 0.5f), Finger(type, 202, 0.5f + half, 0.5f)});
    }
    const float half = to / 2;
    Frame({Finger(SDL_FINGERUP, 101, 0.5f - half, 0.5f),
           Finger(SDL_FINGERUP, 202, 0.5f + half, 0.5f)});
    Frame({});
    return game::CamController::Instance->CurrentZoomDistance() - before;
  }

  test::TempDir data;
  World world;
  SdlInput sdl;
};

TEST_F(SdlTouchPinch, FingersApartZoomInAndTogetherZoomOut) {
  ASSERT_NE(game::CamController::Instance.get(), nullptr);
  const float in = PinchChangesZoomBy(0.2f, 0.6f);
  EXPECT_LT(in, 0.0f) << "apart: closer to the firework";
  const float out = PinchChangesZoomBy(0.6f, 0.2f);
  EXPECT_GT(out, 0.0f) << "together: farther away";
}

}  // namespace
}  // namespace fw
