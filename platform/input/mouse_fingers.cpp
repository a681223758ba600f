#include "platform/input/mouse_fingers.h"

#include <algorithm>

namespace fw {
namespace {
// Fingers of a pinch never come closer than this, so they cannot cross over.
constexpr float kMinSeparation = 8.0f;
// A wheel notch is a tenth of a zoom range; room for the whole range and some to spare.
constexpr float kDragPinchNotches = 12.0f;
// The share of the drawable's height a Ctrl + drag moves for one notch.
constexpr float kDragHeightPerNotch = 0.1f;
}  // namespace

void MouseFingers::SetViewport(int drawableW, int drawableH) {
  drawableW_ = std::max(1, drawableW);
  drawableH_ = std::max(1, drawableH);
}

// Wide enough that two notches at once still close the fingers only part of the way.
float MouseFingers::pinchStartSeparation() const {
  return static_cast<float>(std::min(drawableW_, drawableH_)) * 0.9f;
}

// With kWheelPinchFrames this makes a notch zoom about one unit of a firework's zoom speed
// (the scene's pinch factor times the spread summed over the frames), a tenth of its range.
float MouseFingers::wheelStep() const {
  return static_cast<float>(std::min(drawableW_, drawableH_)) * 0.4f;
}

float MouseFingers::dragPinchStartSeparation() const {
  return std::max(pinchStartSeparation(), kDragPinchNotches * wheelStep() + kMinSeparation);
}

float MouseFingers::dragPinchGain() const {
  return wheelStep() / (kDragHeightPerNotch * static_cast<float>(drawableH_));
}

bool MouseFingers::Holds(int32_t id) const {
  return (id == kMouseFinger && finger_) ||
         ((id == kPinchFingerA || id == kPinchFingerB) && pinch_.active);
}

void MouseFingers::QueuePinch(Input& input, TouchPhase phase) const {
  const Vec2 half(pinch_.separation * 0.5f, 0.0f);
  input.QueueTouch(kPinchFingerA, phase, pinch_.centre - half);
  input.QueueTouch(kPinchFingerB, phase, pinch_.centre + half);
}

void MouseFingers::Button(bool down, Vec2 at, Input& input, bool touchDown) {
  // A real mouse drives button 0 itself; finger 0 must not press it a second time.
  input.simulateMouseWithTouches = false;
  pointer_ = at;
  input.QueueMouseMove(pointer_);
  if (down) {
    if (finger_ || (pinch_.active && pinch_.byMouse)) return;
    if (ctrl_ && !touchDown) {
      // A wheel pinch in progress is taken over with its fingers still down.
      if (!pinch_.active) {
        pinch_ = Pinch{};
        pinch_.active = true;
        pinch_.centre = pointer_;
        pinch_.separation = dragPinchStartSeparation();
      }
      if (!pinch_.began) QueuePinch(input, TouchPhase::Began);
      pinch_.began = true;
      pinch_.byMouse = true;
      pinch_.anchorY = pointer_.y;
      pinch_.anchorSeparation = pinch_.separation;
      return;
    }
    finger_ = true;
    input.QueueTouch(kMouseFinger, TouchPhase::Began, pointer_);
    input.QueueMouseButton(0, true);
    return;
  }
  if (pinch_.active && pinch_.byMouse) {
    QueuePinch(input, TouchPhase::Ended);
    pinch_ = Pinch{};
  }
  if (finger_) {
    finger_ = false;
    input.QueueTouch(kMouseFinger, TouchPhase::Ended, pointer_);
    input.QueueMouseButton(0, false);
  }
}

void MouseFingers::Move(Vec2 at, Input& input) {
  input.simulateMouseWithTouches = false;
  pointer_ = at;
  input.QueueMouseMove(pointer_);
  if (finger_) input.QueueTouch(kMouseFinger, TouchPhase::Moved, pointer_);
  if (pinch_.active && pinch_.byMouse) {
    pinch_.separation = std::max(
        kMinSeparation, pinch_.anchorSeparation + (pointer_.y - pinch_.anchorY) * dragPinchGain());
    QueuePinch(input, TouchPhase::Moved);
  }
}

void MouseFingers::Wheel(Vec2 delta, Input& input, bool touchDown) {
  input.QueueScroll(delta);
  if (delta.y == 0.0f || (pinch_.active && pinch_.byMouse) || touchDown) return;
  if (!pinch_.active) {
    pinch_ = Pinch{};
    pinch_.active = true;
    pinch_.centre = pointer_;
    pinch_.separation = pinchStartSeparation();
    pinch_.to = pinch_.separation;
  }
  pinch_.from = pinch_.separation;
  pinch_.to = std::max(kMinSeparation, pinch_.to + delta.y * wheelStep());
  pinch_.step = 0;
}

void MouseFingers::BeforeFrame(Input& input) {
  if (!pinch_.active || pinch_.byMouse) return;
  if (!pinch_.began) {
    // The first frame only puts the fingers down, so the pinch's start separation is seen.
    pinch_.began = true;
    QueuePinch(input, TouchPhase::Began);
    return;
  }
  if (pinch_.step < kWheelPinchFrames) {
    ++pinch_.step;
    const float t = static_cast<float>(pinch_.step) / static_cast<float>(kWheelPinchFrames);
    pinch_.separation = pinch_.from + (pinch_.to - pinch_.from) * t;
    QueuePinch(input, TouchPhase::Moved);
    return;
  }
  QueuePinch(input, TouchPhase::Ended);
  pinch_ = Pinch{};
}

void MouseFingers::CancelAll(Input& input) {
  if (finger_) {
    input.QueueTouch(kMouseFinger, TouchPhase::Canceled, pointer_);
    input.QueueMouseButton(0, false);
    finger_ = false;
  }
  // A wheel pinch that has not put its fingers down yet has nothing to cancel.
  if (pinch_.active && pinch_.began) QueuePinch(input, TouchPhase::Canceled);
  pinch_ = Pinch{};
  ctrl_ = false;
}

}  // namespace fw
