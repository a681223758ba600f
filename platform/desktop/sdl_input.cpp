#include "platform/desktop/sdl_input.h"

#include <algorithm>

namespace fw {
namespace {
// Fingers of a pinch never come closer than this, so they cannot cross over.
constexpr float kMinSeparation = 8.0f;
}  // namespace

void SdlInput::SetViewport(int windowW, int windowH, int drawableW, int drawableH) {
  windowW_ = std::max(1, windowW);
  windowH_ = std::max(1, windowH);
  drawableW_ = std::max(1, drawableW);
  drawableH_ = std::max(1, drawableH);
}

// Wide enough that two notches at once still close the fingers only part of the way.
float SdlInput::pinchStartSeparation() const {
  return static_cast<float>(std::min(drawableW_, drawableH_)) * 0.9f;
}

// With kWheelPinchFrames this makes a notch zoom about one unit of a firework's zoom speed
// (the scene's pinch factor times the spread summed over the frames), a tenth of its range.
float SdlInput::wheelStep() const {
  return static_cast<float>(std::min(drawableW_, drawableH_)) * 0.4f;
}

Vec2 SdlInput::WindowToPixels(float x, float y) const {
  const float sx = static_cast<float>(drawableW_) / static_cast<float>(windowW_);
  const float sy = static_cast<float>(drawableH_) / static_cast<float>(windowH_);
  return {x * sx, static_cast<float>(drawableH_) - y * sy};
}

Vec2 SdlInput::FingerToPixels(float x, float y) const {
  return {x * static_cast<float>(drawableW_), (1.0f - y) * static_cast<float>(drawableH_)};
}

void SdlInput::QueuePinch(Input& input, TouchPhase phase) const {
  const Vec2 half(pinch_.separation * 0.5f, 0.0f);
  input.QueueTouch(kPinchFingerA, phase, pinch_.centre - half);
  input.QueueTouch(kPinchFingerB, phase, pinch_.centre + half);
}

int32_t SdlInput::FreeFingerId() const {
  for (int32_t id = 0;; ++id) {
    const bool busy = (id == kMouseFinger && mouseFinger_) ||
                      ((id == kPinchFingerA || id == kPinchFingerB) && pinch_.active) ||
                      std::any_of(fingers_.begin(), fingers_.end(),
                                  [&](const FingerSlot& f) { return f.id == id; });
    if (!busy) return id;
  }
}

void SdlInput::Handle(const SDL_Event& event, Input& input) {
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      OnMouseButton(event.button, input);
      break;
    case SDL_MOUSEMOTION:
      OnMouseMotion(event.motion, input);
      break;
    case SDL_MOUSEWHEEL:
      OnWheel(event.wheel, input);
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
      OnFinger(event.tfinger, input);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      OnKey(event.key, input);
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ReleaseAll(input);
      break;
    default:
      break;
  }
}

void SdlInput::OnMouseButton(const SDL_MouseButtonEvent& e, Input& input) {
  if (e.which == SDL_TOUCH_MOUSEID || e.button != SDL_BUTTON_LEFT) return;
  // A real mouse drives button 0 itself; finger 0 must not press it a second time.
  input.simulateMouseWithTouches = false;
  pointer_ = WindowToPixels(static_cast<float>(e.x), static_cast<float>(e.y));
  input.QueueMouseMove(pointer_);
  const bool down = e.type == SDL_MOUSEBUTTONDOWN;
  if (down) {
    if (mouseFinger_ || (pinch_.active && pinch_.byMouse)) return;
    if (ctrl_ && fingers_.empty()) {
      // A wheel pinch in progress is taken over with its fingers still down.
      if (!pinch_.active) {
        pinch_ = Pinch{};
        pinch_.active = true;
        pinch_.centre = pointer_;
        pinch_.separation = pinchStartSeparation();
      }
      if (!pinch_.began) QueuePinch(input, TouchPhase::Began);
      pinch_.began = true;
      pinch_.byMouse = true;
      pinch_.anchorY = pointer_.y;
      pinch_.anchorSeparation = pinch_.separation;
      return;
    }
    mouseFinger_ = true;
    input.QueueTouch(kMouseFinger, TouchPhase::Began, pointer_);
    input.QueueMouseButton(0, true);
    return;
  }
  if (pinch_.active && pinch_.byMouse) {
    QueuePinch(input, TouchPhase::Ended);
    pinch_ = Pinch{};
  }
  if (mouseFinger_) {
    mouseFinger_ = false;
    input.QueueTouch(kMouseFinger, TouchPhase::Ended, pointer_);
    input.QueueMouseButton(0, false);
  }
}

void SdlInput::OnMouseMotion(const SDL_MouseMotionEvent& e, Input& input) {
  if (e.which == SDL_TOUCH_MOUSEID) return;
  input.simulateMouseWithTouches = false;
  pointer_ = WindowToPixels(static_cast<float>(e.x), static_cast<float>(e.y));
  input.QueueMouseMove(pointer_);
  if (mouseFinger_) input.QueueTouch(kMouseFinger, TouchPhase::Moved, pointer_);
  if (pinch_.active && pinch_.byMouse) {
    pinch_.separation =
        std::max(kMinSeparation, pinch_.anchorSeparation + (pointer_.y - pinch_.anchorY));
    QueuePinch(input, TouchPhase::Moved);
  }
}

void SdlInput::OnWheel(const SDL_MouseWheelEvent& e, Input& input) {
  if (e.which == SDL_TOUCH_MOUSEID) return;
  const float flip = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
  const Vec2 delta(e.preciseX * flip, e.preciseY * flip);
  input.QueueScroll(delta);
  // Fingers on a touchscreen already pinch for themselves.
  if (delta.y == 0.0f || (pinch_.active && pinch_.byMouse) || !fingers_.empty()) return;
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

void SdlInput::BeforeFrame(Input& input) {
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

void SdlInput::OnFinger(const SDL_TouchFingerEvent& e, Input& input) {
  if (e.touchId == SDL_MOUSE_TOUCHID) return;
  auto it = std::find_if(fingers_.begin(), fingers_.end(), [&](const FingerSlot& f) {
    return f.touch == e.touchId && f.finger == e.fingerId;
  });
  const Vec2 at = FingerToPixels(e.x, e.y);
  if (e.type == SDL_FINGERDOWN) {
    if (it != fingers_.end()) return;
    input.simulateMouseWithTouches = true;
    const int32_t id = FreeFingerId();
    fingers_.push_back({e.touchId, e.fingerId, id, at});
    input.QueueTouch(id, TouchPhase::Began, at);
    return;
  }
  if (it == fingers_.end()) return;
  it->at = at;
  if (e.type == SDL_FINGERMOTION) {
    input.QueueTouch(it->id, TouchPhase::Moved, at);
    return;
  }
  input.QueueTouch(it->id, TouchPhase::Ended, at);
  fingers_.erase(it);
}

void SdlInput::OnKey(const SDL_KeyboardEvent& e, Input& input) {
  if (e.repeat) return;
  const bool down = e.type == SDL_KEYDOWN;
  switch (e.keysym.scancode) {
    case SDL_SCANCODE_LSHIFT:
      input.QueueKey(Key::LeftShift, down);
      break;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
      ctrl_ = down;
      break;
    default:
      break;
  }
}

void SdlInput::ReleaseAll(Input& input) {
  for (const FingerSlot& f : fingers_) input.QueueTouch(f.id, TouchPhase::Canceled, f.at);
  fingers_.clear();
  if (mouseFinger_) {
    input.QueueTouch(kMouseFinger, TouchPhase::Canceled, pointer_);
    input.QueueMouseButton(0, false);
    mouseFinger_ = false;
  }
  // A wheel pinch that has not put its fingers down yet has nothing to cancel.
  if (pinch_.active && pinch_.began) QueuePinch(input, TouchPhase::Canceled);
  pinch_ = Pinch{};
  input.QueueKey(Key::LeftShift, false);
  ctrl_ = false;
}

}  // namespace fw
