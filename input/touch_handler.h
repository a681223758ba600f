#pragma once
// input/: from fingers and the mouse to gestures, from gestures to the orbit camera, and the
// pointer relay of the UI controls. Start here.
//
//   TouchHandler     (this file) turns the frame's touches, or mouse button 0, position, scroll
//                    and left Shift, into gesture hooks; the base hooks do next to nothing.
//   CamTouchHandler  (cam_touch_handler.h) overrides the hooks: a drag orbits, a pinch zooms.
//   CamController    (cam_controller.h) owns the camera rig: commands move a pivot, the
//                    camera follows it every frame, in Object or View mode.
//   PointerHandler   (pointer_handler.h) republishes a control's pointer events class-wide.
//
// A subclass overrides only the hooks it needs:
//   class MyHandler : public game::TouchHandler {
//     void OnMove(fw::Touch touch) override { ... touch.deltaPosition ... }
//   };
//
// Taps are reported when the finger touches down (OnClick or OnDoubleClick), moves once the
// pointer has travelled _distanceToMove pixels from where it pressed, and the end of every touch
// as OnCanceled. Movements (and the pinch separation) are rescaled to _baseResolution when
// _deltaPositionRelativeToResolution is set; every threshold compares raw pixels.
#include <array>

#include "platform/core/event_list.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/input/input.h"

namespace game {

class TouchHandler : public fw::Behaviour {
 public:
  // The recogniser created last; emptied when it is destroyed.
  static inline fw::Ref<TouchHandler> Instance;
  // Raised with the touch right after OnDoubleClick; nothing in the game listens.
  static inline fw::EventList<fw::Touch> OnDoubleClick_event;

  // Screen width and height in pixels, captured when the last recogniser was created.
  static fw::Vec2 Resolution() { return _curResolution; }
  float ResolutionFactorX() const;
  float ResolutionFactorY() const;
  // A movement in pixels of this screen, as it would be on a _baseResolution screen.
  fw::Vec2 RelativeDeltaPos(fw::Vec2 deltaPos) const;
  // The two fingers moved alike: their movements differ by at most _doubleMoveDeltaPosOffset.
  bool IsDoubleMove(fw::Vec3 deltaPosTouch1, fw::Vec3 deltaPosTouch2) const;

  void DeclareFields(fw::FieldList& f) override;

  // Hooks, in this order (subclasses rely on it).
  void Awake() override;
  void OnDestroy() override;
  void Update() override;
  // Forgets the previous press and the mouse path: the next press is a single click.
  virtual void ResetActionValues();
  virtual void UpdateTouchHandler();
  virtual void OnMouseMove(fw::Vec2 deltaPos);
  virtual void OnMouseRotate(fw::Vec2 deltaPos);
  virtual void OnMouseClick();
  virtual void OnMouseDoubleClick();
  virtual void OnMouseScroll();
  virtual void OnMouseUp();
  virtual void OnMove(fw::Touch touch);
  virtual void OnDoubleMove(const std::array<fw::Touch, 2>& touches, fw::Vec2 deltaPos);
  virtual void OnSwap(const std::array<fw::Touch, 2>& touches, float deltaDistance);
  virtual void OnClick(fw::Touch touch);
  virtual void OnDoubleClick(fw::Touch touch);
  virtual void OnCanceled(fw::Touch touch);

 protected:
  // Authored settings.
  bool touchControl = true;                // false: mouse, scroll wheel and left Shift instead
  float _doubleClickMaxTime = 0.1f;        // seconds between presses for a double click
  float _doubleClickMaxDistance = 5.0f;    // pixels the second touch may report moving
  float _distanceToMove = 3.0f;            // pixels from the press before moves count
  float _doubleMoveDeltaPosOffset = 2.0f;  // pixels between the fingers' movements
  bool _deltaPositionRelativeToResolution = true;
  fw::Vec2 _baseResolution{667.0f, 1125.0f};  // width, height

  // Run-time state.
  fw::Vec2 _mouseLeftStartPosition{0.0f};  // press start; zero once moves have begun
  fw::Vec2 _mouseLeftLastPosition{0.0f};   // mouse position last frame while held; zero: none
  float _mouseLeftLastTime = 0.0f;         // game time of the previous press; 0: none
  float _swapLastDistance = 0.0f;          // pinch baseline; 0: none

 private:
  static inline fw::Vec2 _curResolution{0.0f};

  void UpdateTouches(const fw::Input& in);
  void UpdateMouse(const fw::Input& in);
  // Starts a press here and now; the time since the previous press (0 for the first).
  float StartPress(fw::Vec2 position);
};

}  // namespace game
