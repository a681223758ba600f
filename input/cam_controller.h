#pragma once
// CamController: the game's orbit camera rig.
//
// Commands never move the camera: they move an invisible pivot object, and every frame the
// camera follows the pivot (exactly, or smoothly with smoothTransform). Two modes:
//   Object  the pivot orbits the view centre (the spawned firework's spawn point, else a point
//           _rotatePointDistance ahead of the camera) and both look at it; pitch is limited to
//           _objModAngleMin_x .. _objModAngleMax_x (offset by _objModeFixedAngle.x).
//   View    the pivot stands at the fixed height _viewModeStartPosBehindTarget.y, further out,
//           and the camera keeps turning towards the view centre; pitch 0 .. 75 by default.
// Each mode remembers its pivot pose, zoom distance and horizontal distance when it is left.
//
//   CamController::Instance->SetMode(CameraMode::View);
//   CamController::Instance->Rotate({10, 0});        // yaw 10 degrees about the view centre
//   CamController::Instance->Zoom(2, 5, 30, 3);      // 6 units closer, within 5 .. 30
//
// After each spawn the catalogue controller calls ResetCamPos, SetZoomDistance(StartDistance,
// MinDistance) and SetStartAngle, then sets the View-mode position and zoom limits.
#include <cstdint>
#include <string>
#include <utility>

#include "platform/core/event_list.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/render/render.h"

namespace game {

enum class CameraMode : int32_t {
  Object = 1,
  View = 2,
};

}  // namespace game

template <>
struct fw::EnumNames<game::CameraMode> {
  static constexpr std::pair<const char*, game::CameraMode> kNames[] = {
      {"Object", game::CameraMode::Object},
      {"View", game::CameraMode::View},
  };
};

namespace game {

class CamController : public fw::Behaviour {
 public:
  // The registered controller; emptied when it is destroyed.
  static inline fw::Ref<CamController> Instance;
  // Raised after every mode change; nothing in the game listens.
  static inline fw::EventList<> OnUpdateCameraMode;

  // View mode: y is the pivot's height, z the distance when none is remembered (x unused).
  fw::Vec3 _viewModeStartPosBehindTarget{0.0f, 30.0f, 300.0f};
  float _viewModeZoomDistanceMin = -30.0f;  // View mode: lowest zoom offset
  float _viewModeZoomDistanceMax = 10.0f;   // View mode: highest zoom offset
  bool smoothTransform = false;             // follow the pivot smoothly

  // The ground guard: no command, gesture or follow leaves the camera or its pivot under the
  // ground or inside the launch pad's box, whatever the authored limits allow. It acts only
  // where the camera would end up there: Object mode swings the pivot up about the view centre
  // (its distance kept), View mode and the follow lift straight up. Off unless the scene has a
  // ground to keep to.
  bool groundGuard = false;
  float groundHeight = 0.0f;     // y of the ground
  float groundClearance = 0.3f;  // the least height above the ground, or above the pad's box
  fw::Vec3 padBoxMin{0.0f};      // the launch pad's box, in world space; none when empty
  fw::Vec3 padBoxMax{0.0f};
  // The lowest height the camera may take at this point (ground and pad).
  float LowestHeightAt(fw::Vec3 p) const;

  // A blast at `at` shakes the camera briefly: `degrees` of jolt at the blast itself, falling
  // off with the camera's distance (halved at kShakeFalloff metres) and
  // dying away over kShakeSeconds. Only where the world allows it (the headless runner does
  // not, unless asked), so replays and dumps stay still. No controller: nothing happens.
  static void Shake(fw::World& world, fw::Vec3 at, float degrees);
  static constexpr float kShakeSeconds = 0.45f;
  static constexpr float kShakeFalloff = 12.0f;  // metres at which the jolt is halved

  // The camera that follows the pivot, filled from the main camera at first use; null without
  // a registered controller or a camera.
  static fw::Camera* Camera();
  // The pivot, created at the scene origin the first time it is asked for.
  fw::GameObject* Pivot();
  fw::Vec3 StartPos() const { return _startPosition; }
  fw::Vec3 StartAngle() const { return _startAngle; }
  CameraMode Mode() const { return _mode; }
  float ObjectModeAngleMin_X() const { return _objModAngleMin_x + _objModeFixedAngle.x; }
  float ObjectModeAngleMax_X() const { return _objModAngleMax_x + _objModeFixedAngle.x; }
  float ViewModeAngleMin_x() const { return _viewModeAngleMin_x; }
  float ViewModeAngleMax_x() const { return _viewModeAngleMax_x; }
  float ViewModLastDistance() const;
  float ObjModLastDistance() const;
  // The view centre and the zoom distance of the current mode, for the game screen and tests.
  fw::Vec3 ViewCentr() const { return _viewCentr; }
  float CurrentZoomDistance() const { return _currentZoomDistance; }

  // The spawned firework's spawn point, else the point _rotatePointDistance ahead of the camera.
  fw::Vec3 GetTargetPos();
  fw::Vec3 GetViewModePos();
  fw::Vec3 GetObjModePos();
  float DistanceToTarget();
  // Object mode, View-mode memory forgotten, pivot at the start position (raised by the
  // selected firework's height), level, looking at the target point.
  void ResetCamPos();
  void SetMode(CameraMode mode);
  // Lets pointer clicks reach the fireworks' colliders.
  void AddPhysicsRaycaster();

  // angles.x: yaw degrees about axisY through the view centre; angles.y: pitch degrees.
  void Rotate(fw::Vec2 angles);
  // Positive zoomAdd moves closer. View mode uses its own limits and speed.
  void Zoom(float zoomAdd, float minDistance, float maxDistance, float zoomSpeed);
  // Puts the pivot max(zoomDistance, min) from the view centre.
  void SetZoomDistance(float zoomDistance, float min);
  // Levels the pivot, then pitches it by _startAngle.x - 90 degrees about the view centre.
  void SetStartAngle();
  // Clamps an angle read in [0, 360) against limits that may be negative.
  static float ClampAngle(float angle, float min, float max);
  // The camera's forward times y plus right times x, flattened (y = 0).
  static fw::Vec3 GetMovePos(float x, float y);
  static fw::Vec3 GetMovePos(fw::Vec2 move) { return GetMovePos(move.x, move.y); }

  void DeclareFields(fw::FieldList& f) override;
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  // This controller's camera, filled from the main camera when empty.
  fw::Camera* OwnCamera();
  // Distance from the pivot to the view centre, measured in the pivot's horizontal plane.
  float HorizontalDistanceToCentre();
  // The ground guard: after every command for the pivot, and after the follow and the pitch
  // clamp for the camera too.
  void KeepPivotAboveGround();
  void KeepAboveGround(fw::Transform& eye);

  fw::Ref<fw::Camera> cam;
  fw::Vec3 _viewCentr{0.0f};      // view centre: the point the rig orbits and looks at
  fw::Vec3 _startAngle{0.0f};     // camera Euler angles at set-up; x: the start pitch
  fw::Vec3 _startPosition{0.0f};  // camera position at set-up; pivot position on every reset
  bool _autoUpdateTransformOnStart = true;
  CameraMode _mode = CameraMode::Object;
  fw::Vec3 _objectModeLastPos{0.0f};
  fw::Vec3 _objectModeLastAngle{0.0f};
  float _objectModeLastZoomDistance = 0.0f;
  fw::Vec3 _viewModLastPos{0.0f};
  fw::Vec3 _viewModLastAngle{0.0f};
  float _viewModLastZoomDistance = 0.0f;
  float _viewModLastDistance = 0.0f;  // 0: none remembered
  float _objModLastDistance = 0.0f;   // 0: none remembered
  fw::Vec3 axisY{0.0f, 1.0f, 0.0f};
  float _rotatePointDistance = 80.0f;
  float _objModAngleMin_x = -45.0f;
  float _objModAngleMax_x = 15.0f;
  float _viewModeAngleMin_x = 0.0f;
  float _viewModeAngleMax_x = 75.0f;
  float _viewModeZoomSpeed = 1.3f;
  float _currentZoomDistance = 0.0f;
  fw::Vec3 _objModeFixedAngle{0.0f};  // offset of the Object-mode pitch limits (x)
  float _moveSmoothSpeed = 3.0f;      // per second
  float _rotateSmoothSpeed = 3.0f;    // per second
  fw::Ref<fw::GameObject> _pivot;
  // The shake in progress: its jolt in degrees and the time left.
  float shakeDegrees_ = 0.0f;
  float shakeLeft_ = 0.0f;
  float shakeClock_ = 0.0f;
  void ApplyShake(fw::Transform& eye);
};

}  // namespace game
