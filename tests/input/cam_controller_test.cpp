// The orbit camera: set-up, reset, the two modes with their memory, rotation, zoom, the pitch
// limits and the follow.
#include "input/cam_controller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/components.h"
#include "game/main_controller.h"
#include "game/pyrotechnics_controller.h"
#include "input/cam_touch_handler.h"
#include "platform/core/scene_loader.h"
#include "platform/engine.h"
#include "platform/physics/physics.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

void ExpectNear(fw::Vec3 a, fw::Vec3 b, float tolerance = 1e-3f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "axis " << i;
}

float Horizontal(fw::Vec3 v) { return glm::length(fw::Vec2(v.x, v.z)); }

class CamControllerTest : public fw::test::WorldTest {
 protected:
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    RegisterScreenComponents();
  }

  void SetUp() override { fw::InstallEngine(*world, nullptr); }

  // A camera and the rig; `rig` adds to or replaces the controller's authored fields. The
  // default puts the camera at (0, 10, -50) looking along +z: the view centre is (0, 10, 30).
  void Load(fw::Json rig = fw::Json::object(), bool withCamera = true) {
    fw::Json controller = {{"type", "CamController"}, {"_startPosition", {0, 10, -50}}};
    controller.update(rig);
    fw::Json scene = {{"objects", fw::Json::array()}};
    if (withCamera)
      scene["objects"].push_back(
          {{"name", "Main Camera"}, {"tag", "MainCamera"}, {"components", {{{"type", "Camera"}}}}});
    scene["objects"].push_back({{"name", "Rig"}, {"components", {controller}}});
    const auto error = fw::LoadSceneJson(*world, scene, "camera.json");
    ASSERT_FALSE(error) << *error;
    world->StartScene();
    Frames(1);
    cam = CamController::Instance.get();
    ASSERT_NE(cam, nullptr);
  }

  fw::Transform& Pivot() { return cam->Pivot()->transform(); }
  fw::Transform& Eye() { return CamController::Camera()->transform(); }

  CamController* cam = nullptr;
};

TEST(CamClampAngle, AnglesReadIn0To360MeetLimitsThatMayBeNegative) {
  struct Case {
    float angle, min, max, expected;
  };
  const Case cases[] = {
      {350, -45, 15, 350},  // 10 degrees up: inside
      {30, -45, 15, 15},   {200, -45, 15, 315},
      {-400, 0, 75, 0},    {315, -45, 15, 315},  // on the limits
      {15, -45, 15, 15},   {300, -45, 15, 315},  // 60 up: held at 45 up
      {0, -45, 15, 0},     {370, -45, 15, 10},   // one turn too many
      {-30, -45, 15, -30},                       // not wrapped: already within
      {80, 0, 75, 75},     {359, 0, 75, 360},    // a hair up in View mode: level (360 reads as 0)
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(CamController::ClampAngle(c.angle, c.min, c.max), c.expected)
        << c.angle << " in " << c.min << " .. " << c.max;
}

TEST_F(CamControllerTest, SetUpPlacesCameraAndPivotAndAimsAheadWithoutAFirework) {
  struct Counter {
    int n = 0;
    void Seen() { ++n; }
  } modes;
  const auto cb = fw::Callback<>::Bind<&Counter::Seen>(&modes);
  CamController::OnUpdateCameraMode.Subscribe(cb);
  Load({{"_startPosition", {0, 0, 0}}});
  CamController::OnUpdateCameraMode.Unsubscribe(cb);

  ExpectNear(cam->GetTargetPos(), {0, 0, 80});
  ExpectNear(cam->ViewCentr(), {0, 0, 80});
  EXPECT_EQ(Pivot().position(), fw::Vec3(0.0f));
  EXPECT_EQ(cam->Mode(), CameraMode::Object);
  EXPECT_EQ(modes.n, 0) << "the first reset finds Object mode in force";
  EXPECT_NE(Eye().gameObject().GetComponent<fw::PhysicsRaycaster>(), nullptr);
  EXPECT_FLOAT_EQ(cam->ObjModLastDistance(), 300.0f);
  EXPECT_FLOAT_EQ(cam->ViewModLastDistance(), 300.0f);
}

TEST_F(CamControllerTest, StartAppliesTheAuthoredCameraPoseAndResetsThePivotLevel) {
  Load({{"_startPosition", {1, 2, 3}}, {"_startAngle", {0, 90, 0}}});
  // After one tick the camera has the pivot's pose, looking at the target ahead of where the
  // start angle pointed it: (1, 2, 3) + 80 along +x.
  ExpectNear(cam->ViewCentr(), {81, 2, 3});
  ExpectNear(Eye().position(), {1, 2, 3});
  ExpectNear(Pivot().forward(), {1, 0, 0});
}

TEST_F(CamControllerTest, TheSceneCanKeepTheCameraWhereItIs) {
  Load({{"_autoUpdateTransformOnStart", false}, {"_startPosition", {0, 0, -20}}});
  // The camera stayed at the origin looking along +z, so the centre is 80 ahead of it.
  ExpectNear(cam->ViewCentr(), {0, 0, 80});
  ExpectNear(Pivot().position(), {0, 0, -20});
}

TEST_F(CamControllerTest, WithoutACameraTheRigSwitchesItselfOff) {
  Load(fw::Json::object(), /*withCamera=*/false);
  EXPECT_TRUE(log->Contains("Main Camera is not found"));
  EXPECT_FALSE(cam->gameObject()->activeSelf());
}

TEST_F(CamControllerTest, AnExistingRaycasterIsNotDoubled) {
  world->CreateObject("Other")->AddComponent<fw::PhysicsRaycaster>();
  Load();
  EXPECT_EQ(Eye().gameObject().GetComponent<fw::PhysicsRaycaster>(), nullptr);
}

TEST_F(CamControllerTest, ObjectModeZoomStopsAtTheLimit) {
  Load();
  cam->SetZoomDistance(10, 0);  // 10 from the centre, zoom distance 10
  const fw::Vec3 before = Pivot().position();
  cam->Zoom(8, 5, 20, 1);
  EXPECT_FLOAT_EQ(cam->CurrentZoomDistance(), 5.0f);
  EXPECT_NEAR(glm::distance(before, Pivot().position()), 5.0f, 1e-4f) << "5 units, not 8";
  EXPECT_NEAR(glm::distance(Pivot().position(), cam->ViewCentr()), 5.0f, 1e-4f);
  EXPECT_TRUE(log->Contains("_currentZoomDistance: 5"));

  const fw::Vec3 atLimit = Pivot().position();
  cam->Zoom(8, 5, 20, 1);
  cam->Zoom(1, 5, 20, 3);
  EXPECT_EQ(Pivot().position(), atLimit) << "zooming in at the limit moves nothing";

  cam->Zoom(-2, 5, 20, 3);  // out by 6
  EXPECT_FLOAT_EQ(cam->CurrentZoomDistance(), 11.0f);
  EXPECT_NEAR(glm::distance(Pivot().position(), cam->ViewCentr()), 11.0f, 1e-4f);
}

TEST_F(CamControllerTest, ViewModeZoomUsesItsOwnSpeedAndLimits) {
  Load();
  cam->SetMode(CameraMode::View);
  ASSERT_FLOAT_EQ(cam->CurrentZoomDistance(), 0.0f);
  const fw::Vec3 before = Pivot().position();
  const fw::Vec3 towards = glm::normalize(cam->ViewCentr() - before);
  cam->Zoom(10, 1, 1, 1);
  EXPECT_FLOAT_EQ(cam->CurrentZoomDistance(), -13.0f);
  ExpectNear(Pivot().position(), before + towards * 13.0f);
  Frames(1);
  EXPECT_FLOAT_EQ(Pivot().position().y, 30.0f) << "the tick puts the View-mode height back";

  cam->Zoom(100, 1, 1, 1);  // far past the -30 limit
  EXPECT_FLOAT_EQ(cam->CurrentZoomDistance(), -30.0f);
}

TEST_F(CamControllerTest, SetZoomDistanceKeepsTheRequestedValueButNotBelowTheMinimum) {
  Load({{"_rotatePointDistance", 20}});  // the centre is (0, 10, -30), 20 ahead
  ASSERT_NEAR(glm::distance(Pivot().position(), cam->ViewCentr()), 20.0f, 1e-4f);
  cam->SetZoomDistance(12, 15);
  EXPECT_NEAR(glm::distance(Pivot().position(), cam->ViewCentr()), 15.0f, 1e-4f);
  ExpectNear(Pivot().position(), {0, 10, -45});
  EXPECT_FLOAT_EQ(cam->CurrentZoomDistance(), 12.0f);
  EXPECT_TRUE(log->Contains("newDistance: 15"));

  cam->SetZoomDistance(40, 15);  // no upper limit
  ExpectNear(Pivot().position(), {0, 10, -70});
}

TEST_F(CamControllerTest, FirstViewModeStandsFromTheOriginAtTheDefaultDistanceAndHeight) {
  Load();
  cam->SetZoomDistance(12, 0);  // 12 short of the centre (0, 10, 30)
  cam->Rotate({90, 0});         // now at (-12, 10, 30), looking along +x
  Frames(1);
  ExpectNear(Pivot().position(), {-12, 10, 30});
  const float yaw = Pivot().eulerAngles().y;
  ASSERT_NEAR(yaw, 90.0f, 1e-3f);

  cam->SetMode(CameraMode::View);
  // One step behind the pivot is (-13, 0, 30): from the centre (0, 0, 30) that is -x, and 300
  // along it measured from the scene origin.
  ExpectNear(Pivot().position(), {-300, 30, 0});
  const fw::Vec3 e = Pivot().eulerAngles();
  EXPECT_NEAR(e.x, 0.0f, 1e-3f);
  EXPECT_NEAR(e.y, yaw, 1e-3f);
  EXPECT_NEAR(e.z, 0.0f, 1e-3f);
  EXPECT_FLOAT_EQ(cam->CurrentZoomDistance(), 0.0f);
  // The diagnostic line; the last step's x carries float noise (-12.999999).
  size_t lines = 0;
  for (const std::string& line : log->lines()) {
    if (line.rfind("correctedCentr: ", 0) != 0) continue;
    ++lines;
    EXPECT_EQ(line.rfind("correctedCentr: (0, 0, 30); correctedLastPos: (-1", 0), 0u) << line;
    EXPECT_TRUE(line.ends_with(", 0, 30); pos: (-300, 0, 0)")) << line;
  }
  EXPECT_EQ(lines, 1u);
}

TEST_F(CamControllerTest, ObjectViewObjectRestoresTheObjectModePose) {
  Load();
  cam->Rotate({35, 10});
  cam->SetZoomDistance(25, 5);
  Frames(3);
  const fw::Vec3 angles = Pivot().eulerAngles();
  const float height = Pivot().position().y;
  const float horizontal = glm::distance(fw::Vec2(Pivot().position().x, Pivot().position().z),
                                         fw::Vec2(cam->ViewCentr().x, cam->ViewCentr().z));

  cam->SetMode(CameraMode::View);
  Frames(2);
  cam->Rotate({-50, 5});
  cam->Zoom(3, 0, 0, 0);
  Frames(2);
  const float viewZoom = cam->CurrentZoomDistance();
  cam->SetMode(CameraMode::Object);

  ExpectNear(Pivot().eulerAngles(), angles, 1e-3f);
  EXPECT_EQ(Pivot().position().y, height);
  EXPECT_FLOAT_EQ(cam->CurrentZoomDistance(), 25.0f);
  EXPECT_NEAR(Horizontal(Pivot().position()), horizontal, 1e-3f)
      << "the remembered horizontal distance, from the scene origin";

  // And View mode comes back as it was left.
  cam->SetMode(CameraMode::View);
  EXPECT_FLOAT_EQ(cam->CurrentZoomDistance(), viewZoom);
}

TEST_F(CamControllerTest, SetModeToTheModeInForceChangesNothing) {
  Load();
  struct Counter {
    int n = 0;
    void Seen() { ++n; }
  } modes;
  const auto cb = fw::Callback<>::Bind<&Counter::Seen>(&modes);
  CamController::OnUpdateCameraMode.Subscribe(cb);
  const fw::Vec3 before = Pivot().position();
  cam->SetMode(CameraMode::Object);
  EXPECT_EQ(modes.n, 0);
  EXPECT_EQ(Pivot().position(), before);
  cam->SetMode(CameraMode::View);
  cam->SetMode(CameraMode::View);
  EXPECT_EQ(modes.n, 1);
  CamController::OnUpdateCameraMode.Unsubscribe(cb);
}

TEST_F(CamControllerTest, ResetForgetsViewModeButKeepsTheObjectModeMemory) {
  Load();
  cam->SetMode(CameraMode::View);
  cam->Zoom(5, 0, 0, 0);
  Frames(1);
  cam->ResetCamPos();
  EXPECT_EQ(cam->Mode(), CameraMode::Object);
  EXPECT_FLOAT_EQ(cam->CurrentZoomDistance(), 0.0f);
  EXPECT_FLOAT_EQ(cam->ViewModLastDistance(), 300.0f) << "forgotten: the default again";
  ExpectNear(Pivot().position(), {0, 10, -50});
  ExpectNear(Pivot().eulerAngles(), {0, 0, 0});
  cam->SetMode(CameraMode::View);
  EXPECT_FLOAT_EQ(cam->CurrentZoomDistance(), 0.0f);
  EXPECT_FLOAT_EQ(Pivot().position().y, 30.0f);
}

TEST_F(CamControllerTest, YawOrbitsTheCentreAtAConstantDistance) {
  Load();
  const fw::Vec3 centre = cam->ViewCentr();
  const fw::Vec3 before = Pivot().position();
  cam->Rotate({10, 0});
  EXPECT_NEAR(glm::distance(Pivot().position(), centre), glm::distance(before, centre), 1e-3f);
  const fw::Vec3 a = before - centre;
  const fw::Vec3 b = Pivot().position() - centre;
  EXPECT_NEAR(glm::degrees(std::acos(glm::dot(glm::normalize(a), glm::normalize(b)))), 10.0f,
              1e-2f);
  EXPECT_FLOAT_EQ(Pivot().position().y, before.y) << "about the vertical axis";
}

TEST_F(CamControllerTest, PitchSettlesWithinTheObjectModeLimits) {
  struct Case {
    float pitch;     // Rotate's y: positive raises the camera's view upwards
    float expected;  // the pivot's Euler x after the clamp
  };
  const Case cases[] = {{80, 315}, {-80, 15}, {20, 340}, {-10, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    log.reset();
    world = std::make_unique<fw::World>();
    world->SetDataDirectory(data.path());
    log = std::make_unique<fw::LogCapture>(world->log());
    SetUp();
    Load();
    const float distance = glm::distance(Pivot().position(), cam->ViewCentr());
    cam->Rotate({0, c.pitch});
    Frames(3);
    EXPECT_NEAR(Pivot().eulerAngles().x, c.expected, 1e-2f);
    EXPECT_NEAR(glm::distance(Pivot().position(), cam->ViewCentr()), distance, 1e-3f);
    Frames(1);
    EXPECT_NEAR(Eye().eulerAngles().x, c.expected, 1e-2f) << "the camera caught up";
  }
}

// The rig stands 10 above a ground at 8 (a pad box round the centre's foot): pitched down
// past the ground in Object mode it swings back up about the centre, its distance kept; in View
// mode it is lifted; the camera never follows it below. Without the guard the limits alone rule.
TEST_F(CamControllerTest, GroundGuardKeepsCameraAndPivotAboveTheGroundAndThePad) {
  struct Case {
    const char* what;
    bool guard;
    CameraMode mode;
  };
  const Case cases[] = {{"object", true, CameraMode::Object},
                        {"view", true, CameraMode::View},
                        {"no guard", false, CameraMode::Object}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world->UnloadScene();
    Load({{"groundGuard", c.guard},
          {"groundHeight", 8},
          {"groundClearance", 0.5},
          {"padBoxMin", {-2, 8, 26}},
          {"padBoxMax", {2, 8.5, 34}},
          {"_objModAngleMin_x", -80},
          {"_viewModeStartPosBehindTarget", {0, 5, 300}}});
    cam->SetMode(c.mode);
    Frames(2);
    const float distance = glm::distance(Pivot().position(), cam->ViewCentr());
    float lowest = 1e9f;
    for (int i = 0; i < 40; ++i) {
      cam->Rotate({0, 4});  // the view up: the camera goes down
      Frames(1);
      lowest = std::min({lowest, Pivot().position().y, Eye().position().y});
    }
    if (!c.guard) {
      EXPECT_LT(lowest, 8.0f) << "the authored limits alone let it under";
      continue;
    }
    EXPECT_GE(lowest, 8.5f - 1e-4f);
    if (c.mode == CameraMode::Object) {
      EXPECT_NEAR(glm::distance(Pivot().position(), cam->ViewCentr()), distance, 1e-3f);
      // Closer in, over the pad: above its top.
      cam->SetZoomDistance(2, 2);
      cam->Rotate({0, 40});
      Frames(2);
      ASSERT_LT(std::abs(Eye().position().z - 30.0f), 4.0f);
      EXPECT_GE(Eye().position().y, 9.0f - 1e-4f);
    }
  }
}

TEST_F(CamControllerTest, ViewModePitchIsHeldBetweenLevelAnd75Down) {
  Load();
  cam->SetMode(CameraMode::View);
  Frames(1);
  cam->Rotate({0, 30});  // would look upwards
  Frames(2);
  const float pitch = Pivot().eulerAngles().x;
  EXPECT_NEAR(pitch > 180 ? pitch - 360 : pitch, 0.0f, 1e-2f) << "held level";
  cam->Rotate({0, -85});
  Frames(2);
  EXPECT_NEAR(Pivot().eulerAngles().x, 75.0f, 1e-2f);
  EXPECT_FLOAT_EQ(Pivot().position().y, 30.0f);
}

TEST_F(CamControllerTest, ExactFollowGivesTheCameraThePivotPoseEveryTick) {
  Load();
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    cam->Rotate({7, i % 2 ? 2.0f : -2.0f});
    const fw::Vec3 pivotBefore = Pivot().position();
    Frames(1);
    EXPECT_EQ(Eye().position(), pivotBefore);
    ExpectNear(Eye().forward(), Pivot().forward(), 1e-4f);
    ExpectNear(Eye().forward(), glm::normalize(cam->ViewCentr() - Eye().position()), 1e-4f);
  }
}

TEST_F(CamControllerTest, SmoothFollowClosesInOnThePivot) {
  Load({{"smoothTransform", true}});
  cam->Rotate({60, 0});
  float gap = glm::distance(Eye().position(), Pivot().position());
  ASSERT_GT(gap, 10.0f);
  for (int i = 0; i < 5; ++i) {
    Frames(1);
    const float next = glm::distance(Eye().position(), Pivot().position());
    EXPECT_LT(next, gap);
    EXPECT_GT(next, 0.0f) << "a fraction of the way each frame, not all of it";
    gap = next;
  }
  Frames(400);
  EXPECT_LT(glm::distance(Eye().position(), Pivot().position()), 1e-2f);
}

// The follow swings about the scene origin; near the end the angle left is tiny, and the
// camera must still close in on the pivot however far out the two stand.
TEST_F(CamControllerTest, SmoothFollowSettlesOnThePivotAtEveryDistance) {
  for (float d : {1.0f, 5.0f, 20.0f, 96.0f, 200.0f, 500.0f}) {
    SCOPED_TRACE(testing::Message() << "distance " << d);
    world->UnloadScene();
    Load({{"smoothTransform", true}, {"_startPosition", {0, 0, -d}}});
    // Five degrees round the origin and a little further out: level, so no clamp moves it.
    const float a = 5.0f * fw::kDeg2Rad;
    const fw::Vec3 target(1.02f * d * std::sin(a), 0.0f, -1.02f * d * std::cos(a));
    Pivot().SetPosition(target);
    Frames(20 * 64);
    EXPECT_LT(glm::distance(Eye().position(), target), 1e-3f);
    EXPECT_EQ(Pivot().position(), target);
  }
}

// A blast jolts the camera off its pivot's view for a moment, more the nearer it is, then the
// camera is back on the pivot's pose; a world that does not allow shaking never moves.
TEST_F(CamControllerTest, ShakeJoltsTheCameraBrieflyByDistanceWhereTheWorldAllowsIt) {
  const auto jolt = [&](bool allowed, fw::Vec3 at) {
    world->UnloadScene();
    world->SetCameraShake(allowed);
    Load();
    Frames(2);
    CamController::Shake(*world, at, 4.0f);
    float most = 0.0f;
    const int frames = static_cast<int>(CamController::kShakeSeconds * 64) + 2;
    for (int i = 0; i < frames; ++i) {
      Frames(1);
      most = std::max(
          most,
          glm::degrees(std::acos(std::min(1.0f, glm::dot(Eye().forward(), Pivot().forward())))));
    }
    ExpectNear(Eye().forward(), Pivot().forward(), 1e-4f);  // over
    EXPECT_EQ(Eye().position(), Pivot().position()) << "a turn, not a move";
    return most;
  };
  const float near = jolt(true, {0, 10, -45});
  const float far = jolt(true, {0, 10, 100});
  EXPECT_GT(near, 1.0f);
  EXPECT_LT(near, 4.0f * 1.5f);
  EXPECT_LT(far, near / 5);
  EXPECT_EQ(jolt(false, {0, 10, -45}), 0.0f);
}

TEST_F(CamControllerTest, StartAngleLevelsThenPitchesAboutTheCentre) {
  Load({{"_startAngle", {30, 0, 0}}});
  cam->Rotate({25, -10});
  cam->SetStartAngle();
  // Levelled, then pitched by 30 - 90 degrees: the view turned 60 degrees upwards.
  ExpectNear(Pivot().eulerAngles(), {300, 0, 0}, 1e-2f);
  bool logged = false;
  for (const std::string& line : log->lines())
    logged |= line.rfind("Pivot.localEulerAngles: (", 0) == 0;
  EXPECT_TRUE(logged);
}

TEST_F(CamControllerTest, MovePosIsFlatInTheCameraFrame) {
  Load();
  Eye().SetEulerAngles({30, 90, 0});
  // Forward is +x tipped down, right is -z.
  const fw::Vec3 move = CamController::GetMovePos(2, 3);
  EXPECT_FLOAT_EQ(move.y, 0.0f);
  ExpectNear(move, {3 * std::cos(glm::radians(30.0f)), 0, -2});
  ExpectNear(CamController::GetMovePos(fw::Vec2(2, 3)), move);
}

TEST_F(CamControllerTest, RegistrationEndsWithItsOwnController) {
  Load();
  auto* other = world->CreateObject("Other")->AddComponent<CamController>();
  EXPECT_EQ(CamController::Instance.get(), other);
  world->Destroy(other->gameObject());
  Frames(1);
  EXPECT_EQ(CamController::Instance.get(), nullptr);
  world->Destroy(cam->gameObject());
  Frames(1);
  EXPECT_EQ(CamController::Instance.get(), nullptr);
  EXPECT_EQ(CamController::Camera(), nullptr);
}

// With the catalogue: a selected template raises the reset height, a spawned firework is the
// target point and gives the pinch its limits.
class CamWithFireworkTest : public fw::test::WorldTest {
 protected:
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    RegisterFlowComponents();
    RegisterScreenComponents();
  }
  void SetUp() override {
    fw::InstallEngine(*world, nullptr);
    const auto error = fw::LoadSceneJson(*world, fw::Json::parse(kScene), "firework.json");
    ASSERT_FALSE(error) << *error;
    world->StartScene();
    Frames(1);
    cam = CamController::Instance.get();
    pyro = PyrotechnicsController::Instance.get();
    ASSERT_NE(cam, nullptr);
    ASSERT_NE(pyro, nullptr);
  }
  void TearDown() override { MainController::state = GameState::InMenu; }

  static constexpr const char* kScene = R"({
    "templates": [{"name": "Candle", "tag": "Pyro", "components": [
      {"type": "SphereCollider"},
      {"type": "Pyrotechnics", "_id": 3, "_height": 2, "_startDistance": 15, "_minDistance": 5,
       "_maxDistance": 30, "_zoomSpeed": 3}]}],
    "objects": [
      {"name": "Main Camera", "tag": "MainCamera", "components": [{"type": "Camera"}]},
      {"name": "Rig", "components": [
        {"type": "CamController", "_startPosition": [0, 1, -10]},
        {"type": "CamTouchHandler", "touchZoomSpeed": 2}]},
      {"name": "Spawner", "components": [{"type": "PyroSpawner"}]},
      {"name": "Catalogue", "components": [{"type": "PyrotechnicsController",
        "_spawnPoint": [0, 0, 20], "_pyroPrefList": [{"$template": "Candle"}]}]}
    ]
  })";

  CamController* cam = nullptr;
  PyrotechnicsController* pyro = nullptr;
};

TEST_F(CamWithFireworkTest, ResetRaisesTheStartPositionByTheSelectedHeight) {
  pyro->SelectPyroPref(3);
  cam->ResetCamPos();
  EXPECT_EQ(cam->Pivot()->transform().position(), fw::Vec3(0, 3, -10));
  EXPECT_EQ(cam->Pivot()->transform().rotation(), fw::Quat(1, 0, 0, 0));
}

TEST_F(CamWithFireworkTest, TheSpawnedFireworkIsTheTargetUntilItIsGone) {
  pyro->SelectAndSpawnPref(3);
  ASSERT_NE(pyro->SpawnedPyro(), nullptr);
  ExpectNear(cam->GetTargetPos(), {0, 2, 20});
  ExpectNear(cam->ViewCentr(), {0, 2, 20});
  EXPECT_NEAR(glm::distance(cam->Pivot()->transform().position(), cam->ViewCentr()), 15.0f, 1e-3f)
      << "framed at the firework's start distance";

  pyro->DestroySpawnedPyro();
  Frames(1);
  const fw::Transform& eye = CamController::Camera()->transform();
  ExpectNear(cam->GetTargetPos(), eye.position() + eye.forward() * 80.0f);
}

TEST_F(CamWithFireworkTest, PinchZoomsWithTheSpawnedFireworksLimitsAndSpeed) {
  MainController::state = GameState::InGame;
  pyro->SelectAndSpawnPref(3);
  ASSERT_FLOAT_EQ(cam->CurrentZoomDistance(), 15.0f);
  CamTouchHandler& touch = *CamTouchHandler::Instance;
  touch.OnSwap({}, 1.5f);  // 2 * 1.5 * 3 = 9 closer
  EXPECT_FLOAT_EQ(cam->CurrentZoomDistance(), 6.0f);
  touch.OnSwap({}, 1.5f);  // held at the firework's minimum, 5
  EXPECT_FLOAT_EQ(cam->CurrentZoomDistance(), 5.0f);
  touch.OnSwap({}, -10.0f);  // out past its maximum, 30
  EXPECT_FLOAT_EQ(cam->CurrentZoomDistance(), 30.0f);
  EXPECT_EQ(log->Count("ONSWAP"), 3u);
}

}  // namespace
}  // namespace game
