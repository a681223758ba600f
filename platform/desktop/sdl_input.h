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
//   left mouse button   -> finger 0 (press Began, drag Moved, release Ended) and mouse button
//                          0. Input's own simulation is switched off, so the button counts once.
//   mouse motion        -> mouse position
//   wheel               -> scroll, and a pinch of fingers 1 and 2 about the pointer whose
//                          separation opens (wheel up) or closes over kWheelPinchFrames frames,
//                          then ends; more wheel while it runs extends it
//   Ctrl + left drag    -> a pinch of fingers 1 and 2 about the press point; moving the mouse
//                          up widens it, down narrows it (neither pinch while touchscreen
//                          fingers are down)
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

namespace fw {

class SdlInput {
 public:
  static constexpr int32_t kMouseFinger = 0;
  static constexpr int32_t kPinchFingerA = 1;   // left of the centre
  static constexpr int32_t kPinchFingerB = 2;   // right of the centre
  static constexpr int kWheelPinchFrames = 16;  // a quarter second at 64 frames a second

  // Window size in SDL's window coordinates and the drawable size in pixels.
  void SetViewport(int windowW, int windowH, int drawableW, int drawableH);
  // Queues what one event means; events the game does not use are ignored.
  void Handle(const SDL_Event& event, Input& input);
  // Once per frame, after the frame's events: advances a wheel pinch.
  void BeforeFrame(Input& input);

  // The pointer in drawable pixels, origin lower-left.
  Vec2 pointer() const { return pointer_; }
  // Where a pinch starts and how far one wheel notch moves it, in drawable pixels.
  float pinchStartSeparation() const;
  float wheelStep() const;

 private:
  struct FingerSlot {
    SDL_TouchID touch;
    SDL_FingerID finger;
    int32_t id;
    Vec2 at;  // last position, for a cancel
  };
  struct Pinch {
    bool active = false;
    bool began = false;    // wheel: Began has been queued
    bool byMouse = false;  // Ctrl + drag rather than the wheel
    Vec2 centre{0.0f};
    float separation = 0.0f;
    float from = 0.0f, to = 0.0f;                   // wheel: this run's start and target
    int step = 0;                                   // wheel: frames moved in this run
    float anchorY = 0.0f, anchorSeparation = 0.0f;  // Ctrl + drag: where the drag started
  };

  Vec2 WindowToPixels(float x, float y) const;
  Vec2 FingerToPixels(float x, float y) const;
  void QueuePinch(Input& input, TouchPhase phase) const;
  int32_t FreeFingerId() const;
  void OnMouseButton(const SDL_MouseButtonEvent& e, Input& input);
  void OnMouseMotion(const SDL_MouseMotionEvent& e, Input& input);
  void OnWheel(const SDL_MouseWheelEvent& e, Input& input);
  void OnFinger(const SDL_TouchFingerEvent& e, Input& input);
  void OnKey(const SDL_KeyboardEvent& e, Input& input);
  void ReleaseAll(Input& input);

  int windowW_ = 1, windowH_ = 1, drawableW_ = 1, drawableH_ = 1;
  Vec2 pointer_{0.0f};
  bool mouseFinger_ = false;  // the left button holds finger 0
  bool ctrl_ = false;
  Pinch pinch_;
  std::vector<FingerSlot> fingers_;
};

}  // namespace fw
