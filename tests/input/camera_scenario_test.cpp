// The camera gestures end to end: the real runner binary on the camera test scenes (the game
// starts in the menu, where no gesture may move the camera), and the same scene and script
// files played by the runner's own set-up and script player in process, in play.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/session.h"
#include "game/main_controller.h"
#include "game/pyro_spawner.h"
#include "input/cam_controller.h"
#include "input/cam_touch_handler.h"
#include "platform/core/fields.h"
#include "tests/support/runner.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

using fw::Json;

// Keeps the log order, so entry 0 is the earlier dump of that object and entry 1 the later one;
// the tests compare the two as before and after. Lines that do not start with "DUMP {" are skipped
// before the parser sees them.
std::vector<Json> Dumps(const std::vector<std::string>& lines, const std::string& name) {
  std::vector<Json> out;
  for (const std::string& line : lines) {
    if (line.rfind("DUMP {", 0) != 0) continue;
    // "DUMP " is five characters, so the text handed to the parser starts at the brace.
    Json j = Json::parse(line.substr(5));
    if (j["name"] == name) out.push_back(std::move(j));
  }
  return out;
}

// Matches whole lines only: counting "OnMouseRotate" leaves out "OnMouseRotate BASE", and
// "_currentZoomDistance: 1" leaves out a line ending in 15.
size_t Count(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

// rfind with start position 0 can match only at the beginning of the line, so the prefix appearing
// later in a line does not count.
size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Compares the dumped JSON values exactly, with no tolerance: a camera that drifts by even the
// last printed digit fails.
void ExpectSamePose(const Json& a, const Json& b) {
  EXPECT_EQ(a["position"], b["position"]);
  EXPECT_EQ(a["euler"], b["euler"]);
}

TEST(CameraScenario, InTheMenuNoGestureMovesTheCamera) {
  fw::test::TempDir data;
  const auto r =
      fw::test::RunScenario("camera_rig.json", "camera_gestures.script", data.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const auto lines = r.Lines();
  const auto camera = Dumps(lines, "Main Camera");
  const auto pivot = Dumps(lines, "CamPivot");
  ASSERT_EQ(camera.size(), 2u) << r.out;
  ASSERT_EQ(pivot.size(), 2u) << r.out;
  ExpectSamePose(camera[0], camera[1]);
  ExpectSamePose(pivot[0], pivot[1]);
  // Equal poses alone could hide a zoom that was undone again; zero log lines show that neither
  // the pinch nor the zoom was reached.
  EXPECT_EQ(Count(lines, "ONSWAP"), 0u) << r.out;
  EXPECT_EQ(CountPrefix(lines, "_currentZoomDistance"), 0u) << r.out;
}

TEST(CameraScenario, ShiftDragLogsRotateOnEveryHeldFrameAndLeavesTheCameraStill) {
  fw::test::TempDir data;
  const auto r =
      fw::test::RunScenario("camera_mouse.json", "camera_shift_drag.script", data.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const auto lines = r.Lines();
  // Held from the frame at 0.125 to the one at 0.1875; released at 0.203125.
  EXPECT_EQ(Count(lines, "OnMouseRotate"), 5u) << r.out;
  EXPECT_EQ(Count(lines, "OnMouseRotate BASE"), 0u);
  const auto camera = Dumps(lines, "Main Camera");
  ASSERT_EQ(camera.size(), 2u) << r.out;
  ExpectSamePose(camera[0], camera[1]);
}

// The same files, in play: the runner's set-up and script player in this process, so the test
// can put the game in the InGame state (the game screen does that in the full game).
class InPlay : public ::testing::Test {
 protected:
  // The game state is static and outlives the fixture, so it is set here before a scene loads and
  // put back to InMenu in TearDown. The capture is attached before Load, so it also holds the
  // lines logged during set-up.
  void SetUp() override {
    MainController::state = GameState::InGame;
    capture = std::make_unique<fw::LogCapture>(world.log());
  }
  void TearDown() override {
    capture.reset();
    MainController::state = GameState::InMenu;
  }

  // The ASSERT leaves only this helper, not the calling test. The controller's Instance and its
  // pivot may be used only after this has run.
  void Load(const std::string& scene) {
    fw::RunnerOptions options;
    options.headless = true;
    options.scene = std::string(FW_SOURCE_DIR) + "/tests/scenes/" + scene;
    options.dataDir = data.path().string();
    options.dt = dt;
    std::string error;
    ASSERT_TRUE(fw::SetUpWorld(world, options, nullptr, nullptr, error)) << error;
    world.StartScene();
    world.Step(static_cast<float>(dt));  // the rig's set-up
  }

  // Script times are read against the world's clock, which has already advanced one step in Load.
  // A quit takes effect in BeforeFrame, so no further step runs after it. The cap of 2000 frames,
  // 31.25 seconds at 1/64, turns a script without a quit into a failure instead of an endless
  // loop.
  void Play(const fw::ScriptParseResult& script) {
    ASSERT_TRUE(script.ok()) << script.error;
    fw::ScriptPlayer player(script.commands, "camera.script");
    for (int frame = 0; frame < 2000; ++frame) {
      player.BeforeFrame(world, dt);
      if (!player.running()) return;
      world.Step(static_cast<float>(dt));
    }
    FAIL() << "script did not quit";
  }
  void PlayFile(const std::string& script) {
    Play(fw::ParseScriptFile(std::string(FW_SOURCE_DIR) + "/tests/scenarios/" + script));
  }
  void PlayText(const std::string& script) { Play(fw::ParseScript(script, "inline.script")); }

  fw::Transform& Pivot() { return CamController::Instance->Pivot()->transform(); }
  std::vector<std::string> Lines() const { return capture->lines(); }

  // 1/64 is exact in binary, so sums of steps carry no rounding and script times such as 0.125 (8
  // steps) fall exactly on a frame.
  double dt = 1.0 / 64.0;
  fw::test::TempDir data;
  // Declared before the capture, which hooks into this world's log, and after the data directory
  // it uses: members are destroyed in reverse order.
  fw::World world;
  std::unique_ptr<fw::LogCapture> capture;
};

TEST_F(InPlay, DragOrbitsAndPinchZoomsWithTheNoFireworkLimits) {
  Load("camera_rig.json");
  PlayFile("camera_gestures.script");
  const auto lines = Lines();
  const auto camera = Dumps(lines, "Main Camera");
  ASSERT_EQ(camera.size(), 2u);
  EXPECT_NE(camera[0]["euler"][1], camera[1]["euler"][1]) << "the drag turned the camera";
  // Needed for the counts below, which would also agree if no pinch had been handled at all.
  EXPECT_GT(Count(lines, "ONSWAP"), 0u);
  // Without a spawned firework both limits are 1: the zoom distance is pinned there.
  EXPECT_EQ(CountPrefix(lines, "_currentZoomDistance: "), Count(lines, "ONSWAP"));
  EXPECT_EQ(Count(lines, "_currentZoomDistance: 1"), Count(lines, "ONSWAP"));
  EXPECT_FLOAT_EQ(CamController::Instance->CurrentZoomDistance(), 1.0f);
}

TEST_F(InPlay, OneFingerDragTurnsByRotateSpeedTimesTheRescaledMovement) {
  Load("camera_rig.json");
  CamController& cam = *CamController::Instance;
  const fw::Vec3 centre = cam.ViewCentr();
  const fw::Vec3 before = Pivot().position();
  // 20 px to the right per frame on the 750 x 1334 screen, starting on a frame: three moved
  // frames, each 20 * 667 / 750 px on the base screen, at 0.5 degrees per pixel.
  PlayText("at 0.125 drag 0 300 600 380 600 0.0625\nat 0.3 quit");
  const fw::Vec3 a = glm::normalize(before - centre);
  const fw::Vec3 b = glm::normalize(Pivot().position() - cam.ViewCentr());
  // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN; the
  // clamp prevents that. The expected turn is 60 * 0.8893 * 0.5, about 26.7 degrees.
  const float turned = glm::degrees(std::acos(std::clamp(glm::dot(a, b), -1.0f, 1.0f)));
  EXPECT_NEAR(turned, 3 * 20 * (667.0f / 750.0f) * 0.5f, 1e-2f);
  EXPECT_NEAR(glm::distance(Pivot().position(), cam.ViewCentr()), glm::distance(before, centre),
              1e-3f);
}

TEST_F(InPlay, RotateSpeedZeroDoesNotOrbit) {
  Load("camera_rig.json");
  // Set after Load, because the handler comes from the scene and its authored speed would
  // otherwise apply.
  CamTouchHandler::Instance->touchRotateSpeed = 0.0f;
  const fw::Vec3 before = Pivot().position();
  PlayText("at 0.125 drag 0 300 600 500 700 0.25\nat 0.5 quit");
  EXPECT_EQ(Pivot().position(), before);
}

TEST_F(InPlay, WhileALayoutExistsNoGestureMovesTheCamera) {
  Load("camera_rig.json");
  const auto* candle = world.FindTemplate("Candle")->GetComponent<Pyrotechnics>();
  // The layout is the only difference from the drag and pinch test above, which plays the same
  // scene and script and does see the camera turn.
  ASSERT_NE(PyroSpawner::Instance->CreateLayout(candle), nullptr);
  PlayFile("camera_gestures.script");
  const auto lines = Lines();
  const auto camera = Dumps(lines, "Main Camera");
  const auto pivot = Dumps(lines, "CamPivot");
  ASSERT_EQ(camera.size(), 2u);
  ExpectSamePose(pivot[0], pivot[1]);
  ExpectSamePose(camera[0], camera[1]);
  EXPECT_EQ(Count(lines, "ONSWAP"), 0u);
}

TEST_F(InPlay, TapsDoubleTapsAndParallelDragsLeaveTheCameraAlone) {
  Load("camera_rig.json");
  const fw::Vec3 before = Pivot().position();
  // Two taps 30 ms apart come first, then two fingers that both move by (20, 10) per frame. They
  // stay 100 px apart, so there is no pinch to measure.
  PlayText(
      "at 0.1 touch 0 began 300 600\nat 0.12 touch 0 ended 300 600\n"
      "at 0.15 touch 0 began 300 600\nat 0.17 touch 0 ended 300 600\n"
      "at 0.2 touch 0 began 300 600\nat 0.2 touch 1 began 400 600\n"
      "at 0.21875 touch 0 moved 320 610\nat 0.21875 touch 1 moved 420 610\n"
      "at 0.234375 touch 0 moved 340 620\nat 0.234375 touch 1 moved 440 620\n"
      "at 0.25 touch 0 ended 340 620\nat 0.25 touch 1 ended 440 620\nat 0.4 quit");
  EXPECT_EQ(Pivot().position(), before);
}

TEST_F(InPlay, MouseClicksDoubleClicksAndTheWheelLeaveTheCameraAlone) {
  Load("camera_mouse.json");
  const fw::Vec3 mouseBefore = Pivot().position();
  // Both clicks press and release at the same point, so the mouse is held without any movement to
  // turn into an orbit.
  PlayText(
      "at 0.1 mouse 300 600 down\nat 0.12 mouse 300 600 up\n"
      "at 0.15 mouse 300 600 down\nat 0.17 mouse 300 600 up\n"
      "at 0.2 scroll 4\nat 0.25 scroll -4\nat 0.4 quit");
  EXPECT_EQ(Pivot().position(), mouseBefore);
}

TEST_F(InPlay, ShiftDragStaysStillWhileAPlainMouseDragOrbits) {
  Load("camera_mouse.json");
  const fw::Vec3 before = Pivot().position();
  PlayFile("camera_shift_drag.script");
  EXPECT_EQ(Pivot().position(), before);
  // At 1/64 s per step, 0.125 is step 8 and 0.1875 is step 12: five held frames, both ends
  // included.
  EXPECT_EQ(Count(Lines(), "OnMouseRotate"), 5u);

  // The world and its clock carry on from the first script, so these times start at 0.5 instead of
  // zero.
  PlayText(
      "at 0.5 mouse 300 600 down\nat 0.55 mouse 340 600\nat 0.6 mouse 340 600 up\n"
      "at 0.7 quit");
  // Shows that the mouse can orbit in this scene, so the stillness checked above comes from the
  // shift key.
  EXPECT_NE(Pivot().position(), before);
}

}  // namespace
}  // namespace game
