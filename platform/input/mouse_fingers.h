#pragma once
// A mouse standing in for fingers, as on a desktop without a touchscreen. Back-end neutral: the
// window's SDL input feeds it, and so does the runner's script with --mouse-as-finger, so a
// scripted mouse drag orbits the camera exactly as a real one does.
//
//   fw::MouseFingers mouse;
//   each frame: mouse.SetViewport(drawableW, drawableH);
//               mouse.Move(at, input); mouse.Button(true, at, input); mouse.Wheel(dy, input)...
//               mouse.BeforeFrame(input);              // wheel pinches move one step
//               world.Step(dt);
//
// Mapping (positions in pixels, origin at the lower-left corner, as in touch records)
//   left button    -> finger 0 (press Began, drag Moved, release Ended) and mouse button 0;
//                     Input's own simulation is switched off, so the button counts once
//   motion         -> mouse position
//   wheel          -> scroll, and a pinch of fingers 1 and 2 about the pointer whose separation
//                     opens (wheel up) or closes over kWheelPinchFrames frames, then ends; more
//                     wheel while it runs extends it
//   Ctrl + left drag -> a pinch of fingers 1 and 2 about the press point; moving the mouse up
//                     widens it, down narrows it, in proportion: a tenth of the drawable's
//                     height moves as far as one wheel notch, either way, over the whole range
// Neither pinch starts while touchscreen fingers are down (`touchDown`): they pinch themselves.
#include <cstdint>

#include "platform/core/math.h"
#include "platform/input/input.h"

namespace fw {

class MouseFingers {
 public:
  static constexpr int32_t kMouseFinger = 0;
  static constexpr int32_t kPinchFingerA = 1;   // left of the centre
  static constexpr int32_t kPinchFingerB = 2;   // right of the centre
  static constexpr int kWheelPinchFrames = 16;  // a quarter second at 64 frames a second

  // The drawable size in pixels: a pinch's start separation and wheel step scale with it.
  void SetViewport(int drawableW, int drawableH);
  void Move(Vec2 at, Input& input);
  void Button(bool down, Vec2 at, Input& input, bool touchDown = false);
  void Wheel(Vec2 delta, Input& input, bool touchDown = false);
  void SetCtrl(bool down) { ctrl_ = down; }
  // Once per frame, after the frame's events: advances a wheel pinch.
  void BeforeFrame(Input& input);
  // Focus lost: the fingers it holds are cancelled, the button released.
  void CancelAll(Input& input);

  // Whether the mouse holds this finger id now (a touchscreen finger must take another).
  bool Holds(int32_t id) const;
  Vec2 pointer() const { return pointer_; }
  float pinchStartSeparation() const;
  float wheelStep() const;
  // Ctrl + drag: the fingers start this far apart, so a drag can close them by as many notches
  // as a firework's zoom range holds, and move apart by this many pixels for one of drag.
  float dragPinchStartSeparation() const;
  float dragPinchGain() const;

 private:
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
  void QueuePinch(Input& input, TouchPhase phase) const;

  int drawableW_ = 1, drawableH_ = 1;
  Vec2 pointer_{0.0f};
  bool finger_ = false;  // the left button holds finger 0
  bool ctrl_ = false;
  Pinch pinch_;
};

}  // namespace fw
