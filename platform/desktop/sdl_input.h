#pragma once
// SDL events into the engine's input queue (platform/input/input.h). It needs no window: the
// desktop loop hands it every event, and tests feed it synthetic SDL_Event structs.
//
//   fw::SdlInput sdlInput;
//   each frame: sdlInput.SetViewport(windowW, windowH, drawableW, drawableH);
//               for each SDL event e: sdlInput.Handle(e, input);
//               sdlInput.BeforeFrame(input);           // wheel pinches move one step
//               world.Step(dt);
//
// Mapping
//   touchscreen finger  -> a touch record; ids 0, 1, ... lowest free first, kept until it lifts.
//                          Input simulates the mouse from the first finger, as on the phone.
//   mouse: left button, motion, wheel, Ctrl + left drag
//                       -> fingers as platform/input/mouse_fingers.h says (finger 0 for the
//                          button, a pinch of fingers 1 and 2 for the wheel and Ctrl + drag);
//                          the runner's --mouse-as-finger scripts use the same translation
//   left Shift          -> Key::LeftShift
//   focus lost          -> every finger cancelled, mouse button and Shift released
// Positions are window coordinates scaled to drawable pixels (high DPI) with y flipped, so the
// origin is the lower-left corner as in touch records. SDL's mouse events made from touches and
// touches made from the mouse are dropped (the window also turns them off with hints).
#include <SDL.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/input/input.h"
#include "platform/input/mouse_fingers.h"

namespace fw {

class SdlInput {
 public:
  static constexpr int32_t kMouseFinger = MouseFingers::kMouseFinger;
  static constexpr int32_t kPinchFingerA = MouseFingers::kPinchFingerA;
  static constexpr int32_t kPinchFingerB = MouseFingers::kPinchFingerB;
  static constexpr int kWheelPinchFrames = MouseFingers::kWheelPinchFrames;

  // Window size in SDL's window coordinates and the drawable size in pixels.
  void SetViewport(int windowW, int windowH, int drawableW, int drawableH);
  // Queues what one event means; events the game does not use are ignored.
  void Handle(const SDL_Event& event, Input& input);
  // Once per frame, after the frame's events: advances a wheel pinch.
  void BeforeFrame(Input& input);

  // The pointer in drawable pixels, origin lower-left.
  Vec2 pointer() const { return mouse_.pointer(); }
  // Where a pinch starts and how far one wheel notch moves it, in drawable pixels.
  float pinchStartSeparation() const { return mouse_.pinchStartSeparation(); }
  float wheelStep() const { return mouse_.wheelStep(); }
  float dragPinchStartSeparation() const { return mouse_.dragPinchStartSeparation(); }
  float dragPinchGain() const { return mouse_.dragPinchGain(); }

 private:
  struct FingerSlot {
    SDL_TouchID touch;
    SDL_FingerID finger;
    int32_t id;
    Vec2 at;  // last position, for a cancel
  };
  Vec2 WindowToPixels(float x, float y) const;
  Vec2 FingerToPixels(float x, float y) const;
  int32_t FreeFingerId() const;
  void OnMouseButton(const SDL_MouseButtonEvent& e, Input& input);
  void OnMouseMotion(const SDL_MouseMotionEvent& e, Input& input);
  void OnWheel(const SDL_MouseWheelEvent& e, Input& input);
  void OnFinger(const SDL_TouchFingerEvent& e, Input& input);
  void OnKey(const SDL_KeyboardEvent& e, Input& input);
  void ReleaseAll(Input& input);

  int windowW_ = 1, windowH_ = 1, drawableW_ = 1, drawableH_ = 1;
  MouseFingers mouse_;
  std::vector<FingerSlot> fingers_;
};

}  // namespace fw
