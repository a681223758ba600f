/*
 * Moves a pivot object about a view centre on command and, once a frame, brings the camera to it,
 * then applies pitch limits, shake and ground guard in that order. Rotate refreshes the view
 * centre before turning; Zoom, SetZoomDistance and the mode changes work from the centre last
 * stored. SetMode trades the current pose, zoom and distance for those remembered from the other
 * mode, so it must save before it moves the pivot. Start places the camera before ResetCamPos
 * because, with no firework spawned, the centre is measured from the camera.
 */
#include "input/cam_controller.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "game/pyrotechnics_controller.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"

namespace game {

namespace {

// Shortest text that reads back as the same float: "15", "-2.5".
std::string Number(float v) {
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the string is built from the range up to result.ptr.
  return std::string(buf, result.ptr);
}

std::string Text(fw::Vec3 v) {
  return "(" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + ")";
}

// The spawned firework that still stands, or null.
Pyrotechnics* Spawned() {
  PyrotechnicsController* pyro = PyrotechnicsController::Instance.get();
  return pyro ? pyro->SpawnedPyro() : nullptr;
}

}  // namespace

void CamController::DeclareFields(fw::FieldList& f) {
  // Entries marked Runtime hold what the rig finds or works out while running, except axisY, which
  // nothing here changes. The three shake fields are not declared.
  Behaviour::DeclareFields(f);
  f.Add("cam", cam, fw::FieldKind::Runtime);
  f.Add("_viewCentr", _viewCentr);
  f.Add("_startAngle", _startAngle);
  f.Add("_startPosition", _startPosition);
  f.Add("_autoUpdateTransformOnStart", _autoUpdateTransformOnStart);
  f.Add("_mode", _mode, fw::FieldKind::Runtime);
  f.Add("_objectModeLastPos", _objectModeLastPos, fw::FieldKind::Runtime);
  f.Add("_objectModeLastAngle", _objectModeLastAngle, fw::FieldKind::Runtime);
  f.Add("_objectModeLastZoomDistance", _objectModeLastZoomDistance, fw::FieldKind::Runtime);
  f.Add("_viewModLastPos", _viewModLastPos, fw::FieldKind::Runtime);
  f.Add("_viewModLastAngle", _viewModLastAngle, fw::FieldKind::Runtime);
  f.Add("_viewModLastZoomDistance", _viewModLastZoomDistance, fw::FieldKind::Runtime);
  f.Add("_viewModLastDistance", _viewModLastDistance, fw::FieldKind::Runtime);
  f.Add("_objModLastDistance", _objModLastDistance, fw::FieldKind::Runtime);
  f.Add("axisY", axisY, fw::FieldKind::Runtime);
  f.Add("_rotatePointDistance", _rotatePointDistance);
  f.Add("_objModAngleMin_x", _objModAngleMin_x);
  f.Add("_objModAngleMax_x", _objModAngleMax_x);
  f.Add("_viewModeStartPosBehindTarget", _viewModeStartPosBehindTarget);
  f.Add("_viewModeAngleMin_x", _viewModeAngleMin_x);
  f.Add("_viewModeAngleMax_x", _viewModeAngleMax_x);
  f.Add("_viewModeZoomDistanceMin", _viewModeZoomDistanceMin);
  f.Add("_viewModeZoomDistanceMax", _viewModeZoomDistanceMax);
  f.Add("_viewModeZoomSpeed", _viewModeZoomSpeed);
  f.Add("_currentZoomDistance", _currentZoomDistance, fw::FieldKind::Runtime);
  f.Add("_objModeFixedAngle", _objModeFixedAngle);
  f.Add("smoothTransform", smoothTransform);
  f.Add("_moveSmoothSpeed", _moveSmoothSpeed);
  f.Add("_rotateSmoothSpeed", _rotateSmoothSpeed);
  f.Add("_pivot", _pivot, fw::FieldKind::Runtime);
  f.Add("groundGuard", groundGuard);
  f.Add("groundHeight", groundHeight);
  f.Add("groundClearance", groundClearance);
  f.Add("padBoxMin", padBoxMin);
  f.Add("padBoxMax", padBoxMax);
}

fw::Camera* CamController::Camera() {
  CamController* controller = Instance.get();
  return controller ? controller->OwnCamera() : nullptr;
}

fw::Camera* CamController::OwnCamera() {
  // The search for the main camera is repeated on each call while the reference is empty. Once
  // this has returned non-null, callers can use cam directly, as GetTargetPos does.
  if (!cam) cam = fw::Camera::Main(world());
  return cam.get();
}

fw::GameObject* CamController::Pivot() {
  // Created on demand, so commands may run before Start.
  if (!_pivot) _pivot = world().CreateObject("CamPivot");
  return _pivot.get();
}

float CamController::ViewModLastDistance() const {
  // Zero stands for "none remembered" and falls back to the default distance, 300 unless
  // configured. ResetCamPos relies on this when it clears the field.
  return _viewModLastDistance != 0.0f ? _viewModLastDistance : _viewModeStartPosBehindTarget.z;
}

float CamController::ObjModLastDistance() const {
  return _objModLastDistance != 0.0f ? _objModLastDistance : _viewModeStartPosBehindTarget.z;
}

fw::Vec3 CamController::GetTargetPos() {
  // Spawned() is non-null just when the catalogue controller exists, so Instance needs no check of
  // its own.
  if (Spawned()) return PyrotechnicsController::Instance->SpawnPoint();
  // Without a camera (it was destroyed) the pivot stands in for it.
  const fw::Transform& eye = OwnCamera() ? cam->transform() : Pivot()->transform();
  return eye.position() + eye.forward() * _rotatePointDistance;
}

float CamController::DistanceToTarget() {
  // Measured from the camera, which can lag behind the pivot when smoothing is on, to the centre
  // last stored.
  const fw::Vec3 eye = OwnCamera() ? cam->transform().position() : Pivot()->transform().position();
  return glm::length(eye - _viewCentr);
}

float CamController::HorizontalDistanceToCentre() {
  const fw::Vec3 p = Pivot()->transform().position();
  // The centre is lifted to the pivot's own height, so height drops out: a pivot 30 above the
  // centre and 40 to the side gives 40.
  return glm::distance(p, fw::Vec3(_viewCentr.x, p.y, _viewCentr.z));
}

// Uses _objectModeLastPos and the pivot's heading, so SetMode must have stored the first and not
// yet moved the pivot. With the centre at the origin, a pivot at (0, 5, -20) facing +z and the
// default distance, the direction is (0, 0, -1) and the result (0, 30, -300).
fw::Vec3 CamController::GetViewModePos() {
  const fw::Vec3 centre(_viewCentr.x, 0.0f, _viewCentr.z);
  fw::Vec3 forward = Pivot()->transform().forward();
  forward.y = 0.0f;
  // One step behind where the pivot stood in Object mode.
  const fw::Vec3 lastPos = fw::Vec3(_objectModeLastPos.x, 0.0f, _objectModeLastPos.z) - forward;
  const fw::Vec3 dir = fw::SafeNormalize(lastPos - centre);
  // Measured from the scene origin, not from the centre.
  const fw::Vec3 p = dir * ViewModLastDistance();
  Log("correctedCentr: " + Text(centre) + "; correctedLastPos: " + Text(lastPos) +
      "; pos: " + Text(p));
  return {p.x, _viewModeStartPosBehindTarget.y, p.z};
}

// Goes back to the height held in Object mode, but in the direction where the pivot stood in View
// mode, so a turn made there carries over. The old angles SetMode restores need not face the
// centre; the next Update aims the pivot again.
fw::Vec3 CamController::GetObjModePos() {
  const float h = _objectModeLastPos.y;
  const fw::Vec3 centre(_viewCentr.x, h, _viewCentr.z);
  const fw::Vec3 viewPos(_viewModLastPos.x, h, _viewModLastPos.z);
  const fw::Vec3 dir = fw::SafeNormalize(viewPos - centre);
  const fw::Vec3 p = dir * ObjModLastDistance();
  return {p.x, h, p.z};
}

void CamController::ResetCamPos() {
  // Leaving View mode stores that mode's pose and distance, so the switch has to come before the
  // lines that clear them.
  SetMode(CameraMode::Object);
  _currentZoomDistance = 0.0f;
  _viewModLastZoomDistance = 0.0f;
  _viewModLastDistance = 0.0f;
  _objectModeLastZoomDistance = 0.0f;
  _viewModLastPos = fw::Vec3(0.0f);
  _viewModLastAngle = fw::Vec3(0.0f);

  fw::Vec3 p = _startPosition;
  if (PyrotechnicsController* pyro = PyrotechnicsController::Instance.get()) {
    if (const Pyrotechnics* selected = pyro->SelectedPyroPref()) p.y += selected->Height();
  }
  fw::Transform& pivot = Pivot()->transform();
  pivot.SetPosition(p);
  pivot.SetRotation(fw::Quat(1.0f, 0.0f, 0.0f, 0.0f));
  // With no spawned firework this point lies ahead of the camera, not of the pivot just placed.
  _viewCentr = GetTargetPos();
}

void CamController::SetMode(CameraMode mode) {
  if (mode == _mode) return;
  _mode = mode;
  fw::Transform& pivot = Pivot()->transform();
  if (mode == CameraMode::View) {
    // The distance and pose are taken while the pivot still stands in Object mode; GetViewModePos
    // reads the position saved here.
    _objModLastDistance = HorizontalDistanceToCentre();
    _objectModeLastPos = pivot.position();
    _objectModeLastAngle = pivot.eulerAngles();
    _objectModeLastZoomDistance = _currentZoomDistance;
    pivot.SetPosition(GetViewModePos());
    // Pitch and roll come from the last View pose, while the yaw the pivot has now is kept.
    pivot.SetEulerAngles(fw::Vec3(_viewModLastAngle.x, pivot.eulerAngles().y, _viewModLastAngle.z));
    _currentZoomDistance = _viewModLastZoomDistance;
    // Filled on entering View mode while still zero; a stored non-zero value is kept. Its x shifts
    // both Object-mode pitch limits.
    if (_objModeFixedAngle == fw::Vec3(0.0f)) _objModeFixedAngle = pivot.eulerAngles();
  } else {
    // As above, the old pose is saved first, since GetObjModePos needs _viewModLastPos.
    _viewModLastDistance = HorizontalDistanceToCentre();
    _viewModLastPos = pivot.position();
    _viewModLastAngle = pivot.eulerAngles();
    _viewModLastZoomDistance = _currentZoomDistance;
    pivot.SetPosition(GetObjModePos());
    pivot.SetEulerAngles(_objectModeLastAngle);
    _currentZoomDistance = _objectModeLastZoomDistance;
  }
  // Raised last, so a listener reads the new mode, pose and zoom.
  OnUpdateCameraMode.Raise();
}

void CamController::AddPhysicsRaycaster() {
  // The whole world is searched, so a raycaster already on another object prevents a second one.
  if (world().FindObjectOfType<fw::PhysicsRaycaster>()) return;
  if (fw::Camera* camera = OwnCamera()) camera->gameObject()->AddComponent<fw::PhysicsRaycaster>();
}

void CamController::Rotate(fw::Vec2 angles) {
  _viewCentr = GetTargetPos();
  fw::Transform& pivot = Pivot()->transform();
  // Yaw comes first, so the pitch below turns about the right axis the yaw has produced. Pitch
  // limits are not applied here but in the next Update.
  pivot.RotateAround(_viewCentr, axisY, angles.x);
  if (_mode == CameraMode::Object) {
    pivot.RotateAround(_viewCentr, pivot.right(), -angles.y);
  } else {
    const fw::Vec3 eye = OwnCamera() ? cam->transform().position() : pivot.position();
    // In View mode pitch turns about the camera's position, so a pivot at the same place tilts
    // without moving; in Object mode it orbits the centre.
    pivot.RotateAround(eye, pivot.right(), -angles.y);
  }
  KeepPivotAboveGround();
}

void CamController::Zoom(float zoomAdd, float minDistance, float maxDistance, float zoomSpeed) {
  float step = zoomAdd * zoomSpeed;
  float lower = minDistance;
  float upper = maxDistance;
  if (_mode == CameraMode::View) {
    step = zoomAdd * _viewModeZoomSpeed;
    lower = _viewModeZoomDistanceMin;
    upper = _viewModeZoomDistanceMax;
  }
  const float d = _currentZoomDistance - step;
  // Overshoot is the signed part of the step beyond a limit, and adding it back shortens the move.
  // At distance 8 with limits 5 to 30, a step of 6 gives d = 2 and overshoot -3: the distance
  // becomes 5 and the pivot moves 3. At 28 a step of -6 gives d = 34 and overshoot 4, so it backs
  // off by 2.
  const float overshoot = d < lower ? d - lower : d > upper ? d - upper : 0.0f;
  _currentZoomDistance = fw::Clamp(d, lower, upper);
  fw::Transform& pivot = Pivot()->transform();
  const fw::Vec3 towardsCentre = fw::SafeNormalize(_viewCentr - pivot.position());
  pivot.SetPosition(pivot.position() + towardsCentre * (step + overshoot));
  KeepPivotAboveGround();
  Log("_currentZoomDistance: " + Number(_currentZoomDistance));
}

void CamController::SetZoomDistance(float zoomDistance, float min) {
  fw::Transform& pivot = Pivot()->transform();
  const float m = glm::distance(pivot.position(), _viewCentr);
  const float n = zoomDistance < min ? min : zoomDistance;
  const fw::Vec3 towardsCentre = fw::SafeNormalize(_viewCentr - pivot.position());
  // The move is the measured distance minus the wanted one, so a pivot 80 away with 12 wanted
  // moves 68 closer, and a negative difference backs it away.
  pivot.SetPosition(pivot.position() + towardsCentre * (m - n));
  Log("newDistance: " + Number(n));
  _currentZoomDistance = zoomDistance;
}

void CamController::SetStartAngle() {
  const fw::Vec3 e = Pivot()->transform().eulerAngles();
  // Rotate negates angles.y, so passing e.x takes the current pitch off, as -e.y does the yaw.
  Rotate(fw::Vec2(-e.y, e.x));
  // A start pitch of 100 passes -10, which turns the pivot by +10 about its right axis.
  Rotate(fw::Vec2(0.0f, 90.0f - _startAngle.x));
  Log("Pivot.localEulerAngles: " + Text(Pivot()->transform().eulerAngles()));
}

float CamController::ClampAngle(float angle, float min, float max) {
  if (angle < -360.0f) angle += 360.0f;
  if (angle > 360.0f) angle -= 360.0f;
  // Angles arrive in [0, 360): lift the limits so that -45 applies to 315.
  if (angle > 180.0f) {
    min += 360.0f;
    max += 360.0f;
  }
  // With limits -45 and 15, an angle of 20 gives 15, 350 stays, and 300 gives 315. The result is
  // not wrapped: 350 against 0 to 75 gives 360, so callers use the difference, here a turn of 10.
  return fw::Clamp(angle, min, max);
}

fw::Vec3 CamController::GetMovePos(float x, float y) {
  fw::Camera* camera = Camera();
  if (!camera) return fw::Vec3(0.0f);
  const fw::Transform& t = camera->transform();
  fw::Vec3 move = t.forward() * y + t.right() * x;
  // The vector is not lengthened again after flattening, so a camera pitched 60 degrees down moves
  // half as far for the same y.
  move.y = 0.0f;
  return move;
}

void CamController::Awake() { Instance = this; }

void CamController::Start() {
  fw::Camera* camera = OwnCamera();
  if (!camera) {
    Log("Main Camera is not found");
    // Without a camera the rig switches its own object off and sets up no pivot pose.
    gameObject()->SetActive(false);
    return;
  }
  if (_autoUpdateTransformOnStart) {
    camera->transform().SetPosition(_startPosition);
    camera->transform().SetEulerAngles(_startAngle);
  }
  AddPhysicsRaycaster();
  ResetCamPos();
}

void CamController::Update() {
  fw::Camera* camera = OwnCamera();
  if (!camera) return;
  fw::Transform& eye = camera->transform();
  fw::Transform& pivot = Pivot()->transform();

  if (smoothTransform) {
    // The product is the share of the gap closed in a frame: at 60 frames a second and speed 3,
    // about 5 percent.
    eye.SetPosition(
        fw::SlerpPosition(eye.position(), pivot.position(), DeltaTime() * _moveSmoothSpeed));
    eye.SetRotation(
        fw::LerpRotation(eye.rotation(), pivot.rotation(), DeltaTime() * _rotateSmoothSpeed));
  } else {
    eye.SetPosition(pivot.position());
    eye.SetRotation(pivot.rotation());
  }

  // The clamp corrections move only the pivot; the camera catches up next frame.
  if (_mode == CameraMode::Object) {
    // Aiming at the centre first makes the pitch read below the angle of the orbit itself, so
    // correcting it swings the pivot round the centre at an unchanged distance.
    pivot.LookAt(_viewCentr);
    eye.LookAt(_viewCentr);
    const float x = pivot.eulerAngles().x;
    const float c = ClampAngle(x, ObjectModeAngleMin_X(), ObjectModeAngleMax_X());
    if (x != c) pivot.RotateAround(_viewCentr, pivot.right(), c - x);
  } else {
    const float x = pivot.eulerAngles().x;
    const float c = ClampAngle(x, _viewModeAngleMin_x, _viewModeAngleMax_x);
    if (x != c) pivot.RotateAround(eye.position(), pivot.right(), c - x);
    // The camera's yaw is taken from the direction to the centre and its roll set to zero, while
    // its pitch stays as followed.
    const float yaw = fw::EulerAngles(fw::LookRotation(_viewCentr - eye.position())).y;
    eye.SetEulerAngles(fw::Vec3(eye.eulerAngles().x, yaw, 0.0f));
    const fw::Vec3 p = pivot.position();
    // Zooming and pitching can change the pivot's height, so the fixed one is restored each frame.
    pivot.SetPosition(fw::Vec3(p.x, _viewModeStartPosBehindTarget.y, p.z));
  }
  // Shake comes after the aiming above, which would otherwise overwrite it, and touches the camera
  // alone, so the pivot keeps a steady pose.
  ApplyShake(eye);
  KeepAboveGround(eye);
}

void CamController::Shake(fw::World& world, fw::Vec3 at, float degrees) {
  CamController* controller = Instance.get();
  // Instance is shared by all worlds, so a blast in another world must not shake this camera.
  if (!controller || !world.cameraShake() || &controller->world() != &world) return;
  fw::Camera* camera = controller->OwnCamera();
  if (!camera) return;
  const float d = glm::distance(camera->transform().position(), at) / kShakeFalloff;
  // At 12 metres d is 1 and the jolt is halved; at 24 metres d is 2 and a fifth is left, so 2
  // degrees become 0.4.
  const float jolt = degrees / (1.0f + d * d);
  // A second blast during a shake makes it stronger, never weaker.
  if (jolt < controller->shakeDegrees_ * controller->shakeLeft_ / kShakeSeconds) return;
  // The comparison is with what is left of the running shake: 2 degrees with half the time gone
  // count as 1, so a jolt of 0.8 is dropped and one of 1.5 starts a full period again.
  controller->shakeDegrees_ = jolt;
  controller->shakeLeft_ = kShakeSeconds;
}

void CamController::ApplyShake(fw::Transform& eye) {
  if (shakeLeft_ <= 0.0f) return;
  // The time is reduced before the strength is worked out, so the last frame of a shake turns the
  // camera by nothing.
  shakeLeft_ = std::max(0.0f, shakeLeft_ - DeltaTime());
  shakeClock_ += DeltaTime();
  // A few incommensurate wobbles read as a jolt, not a swing; no draws from the game's
  // random numbers, so a shaken run replays like a still one.
  const float a = shakeDegrees_ * shakeLeft_ / kShakeSeconds;
  const float t = shakeClock_;
  // The first two angles stay within a degrees either way and the third within half of that.
  const fw::Vec3 turn(a * std::sin(t * 71.0f), a * std::sin(t * 53.0f + 1.3f),
                      0.5f * a * std::sin(t * 61.0f + 2.1f));
  eye.Rotate(turn, fw::Space::Self);
}

float CamController::LowestHeightAt(fw::Vec3 p) const {
  float lowest = groundHeight + groundClearance;
  const bool hasPad = padBoxMax.x > padBoxMin.x && padBoxMax.z > padBoxMin.z;
  const float m = groundClearance;
  // The pad's footprint is widened by the clearance on each side, so the camera also keeps off its
  // walls. With clearance 0.3 and a pad top at 1.2, the lowest height over it is 1.5.
  if (hasPad && p.x > padBoxMin.x - m && p.x < padBoxMax.x + m && p.z > padBoxMin.z - m &&
      p.z < padBoxMax.z + m)
    lowest = std::max(lowest, padBoxMax.y + m);
  return lowest;
}

void CamController::KeepPivotAboveGround() {
  if (!groundGuard) return;
  fw::Transform& pivot = Pivot()->transform();
  const fw::Vec3 p = pivot.position();
  const float lowest = LowestHeightAt(p);
  if (p.y >= lowest) return;
  // A straight lift is the fallback when no swing fits.
  fw::Vec3 raised(p.x, lowest, p.z);
  if (_mode == CameraMode::Object) {
    // Swing up about the view centre, as a pitch limit would, so the distance stays.
    const float r = glm::distance(p, _viewCentr);
    const float up = lowest - _viewCentr.y;
    fw::Vec3 out(p.x - _viewCentr.x, 0.0f, p.z - _viewCentr.z);
    // Straight above or below the centre there is no sideways direction, so the pivot's backward
    // heading is tried. If that is vertical too, out becomes zero and the straight lift is used.
    if (glm::length(out) < 1e-4f) out = -pivot.forward();
    out.y = 0.0f;
    out = fw::SafeNormalize(out);
    // The required height must lie within the orbit's radius, or the square root below would be of
    // a negative number. With r = 10 and up = -6 the pivot lands 8 sideways from the centre, still
    // 10 away.
    if (std::abs(up) < r && out != fw::Vec3(0.0f)) {
      const fw::Vec3 swung = _viewCentr + out * std::sqrt(r * r - up * up) + fw::Vec3(0, up, 0);
      // Swinging may carry it over the pad, whose top is higher still.
      if (swung.y >= LowestHeightAt(swung)) raised = swung;
    }
    pivot.SetPosition(raised);
    pivot.LookAt(_viewCentr);
  } else {
    pivot.SetPosition(raised);
  }
}

void CamController::KeepAboveGround(fw::Transform& eye) {
  if (!groundGuard) return;
  // The pivot is corrected first, but the camera needs its own test: while following smoothly it
  // can be somewhere else.
  KeepPivotAboveGround();
  const fw::Vec3 e = eye.position();
  if (const float lowest = LowestHeightAt(e); e.y < lowest) {
    eye.SetPosition(fw::Vec3(e.x, lowest, e.z));
    // Lifting changes the line to the centre, so Object mode aims again; View mode keeps its
    // direction.
    if (_mode == CameraMode::Object) eye.LookAt(_viewCentr);
  }
}

void CamController::OnDestroy() {
  // Another controller may have registered since, and its registration must survive this one's
  // destruction.
  if (Instance.get() == this) Instance = nullptr;
}

}  // namespace game
