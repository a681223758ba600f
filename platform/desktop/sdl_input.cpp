/*
 * Translates SDL events into queued touches and keys for Input. Handle picks a handler by event
 * type: mouse events go through mouse_, while real touches are tracked in fingers_ from down to
 * up. Both share one range of finger ids, so FreeFingerId consults both. SetViewport has to run
 * before events are handled, because the conversions use its sizes; until then each size is 1.
 */
#include "platform/desktop/sdl_input.h"

#include <algorithm>

namespace fw {

void SdlInput::SetViewport(int windowW, int windowH, int drawableW, int drawableH) {
  // At least 1, so that WindowToPixels cannot divide by zero when a window reports size 0.
  windowW_ = std::max(1, windowW);
  windowH_ = std::max(1, windowH);
  drawableW_ = std::max(1, drawableW);
  drawableH_ = std::max(1, drawableH);
  mouse_.SetViewport(drawableW_, drawableH_);
}

Vec2 SdlInput::WindowToPixels(float x, float y) const {
  // A 540x960 window with a 1080x1920 drawable scales by 2, so window point (100, 200) becomes
  // (200, 1920 - 400) = (200, 1520).
  const float sx = static_cast<float>(drawableW_) / static_cast<float>(windowW_);
  const float sy = static_cast<float>(drawableH_) / static_cast<float>(windowH_);
  return {x * sx, static_cast<float>(drawableH_) - y * sy};
}

Vec2 SdlInput::FingerToPixels(float x, float y) const {
  // SDL gives finger positions as fractions of the window, so the window size plays no part here.
  return {x * static_cast<float>(drawableW_), (1.0f - y) * static_cast<float>(drawableH_)};
}

int32_t SdlInput::FreeFingerId() const {
  // Ends because finitely many ids are in use: with ids 0 and 2 held, the result is 1.
  for (int32_t id = 0;; ++id) {
    const bool busy =
        mouse_.Holds(id) || std::any_of(fingers_.begin(), fingers_.end(),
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
  mouse_.Button(e.type == SDL_MOUSEBUTTONDOWN,
                WindowToPixels(static_cast<float>(e.x), static_cast<float>(e.y)), input,
                !fingers_.empty());
}

void SdlInput::OnMouseMotion(const SDL_MouseMotionEvent& e, Input& input) {
  if (e.which == SDL_TOUCH_MOUSEID) return;
  mouse_.Move(WindowToPixels(static_cast<float>(e.x), static_cast<float>(e.y)), input);
}

void SdlInput::OnWheel(const SDL_MouseWheelEvent& e, Input& input) {
  if (e.which == SDL_TOUCH_MOUSEID) return;
  // A flipped wheel reports its amounts with the opposite sign, so this brings both kinds to one
  // direction.
  const float flip = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
  mouse_.Wheel(Vec2(e.preciseX * flip, e.preciseY * flip), input, !fingers_.empty());
}

void SdlInput::BeforeFrame(Input& input) { mouse_.BeforeFrame(input); }

void SdlInput::OnFinger(const SDL_TouchFingerEvent& e, Input& input) {
  if (e.touchId == SDL_MOUSE_TOUCHID) return;
  auto it = std::find_if(fingers_.begin(), fingers_.end(), [&](const FingerSlot& f) {
    return f.touch == e.touchId && f.finger == e.fingerId;
  });
  const Vec2 at = FingerToPixels(e.x, e.y);
  if (e.type == SDL_FINGERDOWN) {
    // A second down for a finger already tracked would queue Began again under another id.
    if (it != fingers_.end()) return;
    input.simulateMouseWithTouches = true;
    const int32_t id = FreeFingerId();
    fingers_.push_back({e.touchId, e.fingerId, id, at});
    input.QueueTouch(id, TouchPhase::Began, at);
    return;
  }
  // Motion or lift of an untracked finger is dropped, such as one cancelled by ReleaseAll while
  // still on the glass.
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
      mouse_.SetCtrl(down);
      break;
    default:
      break;
  }
}

void SdlInput::ReleaseAll(Input& input) {
  // The matching up events may not arrive once focus is lost, so what is held is let go here. Each
  // cancel uses the position saved in its slot.
  for (const FingerSlot& f : fingers_) input.QueueTouch(f.id, TouchPhase::Canceled, f.at);
  fingers_.clear();
  mouse_.CancelAll(input);
  input.QueueKey(Key::LeftShift, false);
}

}  // namespace fw
