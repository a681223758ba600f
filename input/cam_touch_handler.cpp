/*
 * Turns the gesture hooks called by the base recogniser into two camera commands, Rotate for drags
 * and Zoom for pinches. Both paths test CameraGate on each call, so a gesture already under way
 * stops acting as soon as the gate closes.
 */
#include "input/cam_touch_handler.h"

#include "game/main_controller.h"
#include "game/pyro_spawner.h"
#include "game/pyrotechnics_controller.h"
#include "input/cam_controller.h"

namespace game {

bool CamTouchHandler::CameraGate() {
  if (MainController::state != GameState::InGame) return false;
  const PyroSpawner* spawner = PyroSpawner::Instance.get();
  // A missing spawner counts as no layout, so the camera still responds.
  return !spawner || !spawner->LayoutActive();
}

void CamTouchHandler::DeclareFields(fw::FieldList& f) {
  TouchHandler::DeclareFields(f);
  f.Add("touchZoomSpeed", touchZoomSpeed);
  f.Add("touchRotateSpeed", touchRotateSpeed);
}

void CamTouchHandler::Awake() {
  // The base call registers the general recogniser and captures the screen size that movements are
  // scaled by.
  TouchHandler::Awake();
  Instance = this;
}

void CamTouchHandler::OnDestroy() {
  TouchHandler::OnDestroy();
  if (Instance.get() == this) Instance = nullptr;
}

void CamTouchHandler::Orbit(fw::Vec2 movement) {
  if (!CameraGate()) return;
  if (CamController* camera = CamController::Instance.get())
    camera->Rotate(touchRotateSpeed * movement);
}

void CamTouchHandler::OnMouseMove(fw::Vec2 deltaPos) { Orbit(deltaPos); }

void CamTouchHandler::OnMouseRotate(fw::Vec2) { Log("OnMouseRotate"); }

void CamTouchHandler::OnMouseDoubleClick() {}

void CamTouchHandler::OnMouseScroll() {}

void CamTouchHandler::OnMove(fw::Touch touch) { Orbit(touch.deltaPosition); }

// Empty on purpose: the base version would log.
void CamTouchHandler::OnDoubleMove(const std::array<fw::Touch, 2>&, fw::Vec2) {}

void CamTouchHandler::OnSwap(const std::array<fw::Touch, 2>&, float deltaDistance) {
  if (!CameraGate()) return;
  Log("ONSWAP");
  // With no controller or nothing spawned, Zoom still runs, with these values.
  float minDistance = 1.0f;
  float maxDistance = 1.0f;
  float zoomSpeed = 1.0f;
  if (const PyrotechnicsController* pyro = PyrotechnicsController::Instance.get()) {
    if (const Pyrotechnics* spawned = pyro->SpawnedPyro()) {
      minDistance = spawned->MinDistance();
      maxDistance = spawned->MaxDistance();
      zoomSpeed = spawned->ZoomSpeed();
    }
  }
  // deltaDistance counts from the start of the pinch: spreads of 200, 210 and 220 give no call,
  // then 10, then 20.
  if (CamController* camera = CamController::Instance.get())
    camera->Zoom(touchZoomSpeed * deltaDistance, minDistance, maxDistance, zoomSpeed);
}

void CamTouchHandler::OnDoubleClick(fw::Touch) {}

}  // namespace game
