#pragma once
// CamTouchHandler: the gesture recogniser the game's scene carries. A one-finger move or a
// mouse drag orbits the camera (touchRotateSpeed degrees per pixel), a two-finger pinch zooms
// it (touchZoomSpeed per pixel of spread); every other gesture leaves the camera alone.
//
// Gestures act only through the camera gate: the game is in play and no layout is being
// placed. Spreading the fingers moves the camera closer.
#include <array>

#include "input/touch_handler.h"

namespace game {

class CamTouchHandler : public TouchHandler {
 public:
  // The registered camera recogniser (apart from TouchHandler::Instance).
  static inline fw::Ref<CamTouchHandler> Instance;

  float touchZoomSpeed = 1.0f;
  // Zero by default: the scene sets it for the camera to orbit; its sign sets the direction.
  float touchRotateSpeed = 0.0f;

  // In play, and no layout waiting to be placed.
  static bool CameraGate();

  void DeclareFields(fw::FieldList& f) override;
  void Awake() override;
  void OnDestroy() override;
  void OnMouseMove(fw::Vec2 deltaPos) override;
  void OnMouseRotate(fw::Vec2 deltaPos) override;
  void OnMouseDoubleClick() override;
  void OnMouseScroll() override;
  void OnMove(fw::Touch touch) override;
  void OnDoubleMove(const std::array<fw::Touch, 2>& touches, fw::Vec2 deltaPos) override;
  void OnSwap(const std::array<fw::Touch, 2>& touches, float deltaDistance) override;
  void OnDoubleClick(fw::Touch touch) override;

 private:
  void Orbit(fw::Vec2 movement);
};

}  // namespace game
