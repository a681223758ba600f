/*
 * Reads the input once per Update and calls at most a few virtual hooks, from touches or from the
 * mouse as touchControl says. Both readers share StartPress for double-click timing and use zero
 * as the mark for "none" in positions, times and the pinch baseline. Thresholds are tested on raw
 * pixels first, and movements are rescaled just before a hook receives them. Awake must run before
 * the rescaling has any effect, since it captures the screen size.
 */
#include "input/touch_handler.h"

#include "platform/core/world.h"

namespace game {

namespace {
constexpr fw::Vec2 kZero{0.0f};
}  // namespace

// Base size over actual size: 667 / 1334 gives 0.5. Call it only after Awake, because the screen
// size starts at zero.
float TouchHandler::ResolutionFactorX() const { return _baseResolution.x / _curResolution.x; }
float TouchHandler::ResolutionFactorY() const { return _baseResolution.y / _curResolution.y; }

fw::Vec2 TouchHandler::RelativeDeltaPos(fw::Vec2 deltaPos) const {
  // A recogniser that was never created has no screen size; leave the movement as it is
  // rather than divide by zero.
  const float x =
      _curResolution.x > 0.0f ? deltaPos.x * _baseResolution.x / _curResolution.x : deltaPos.x;
  const float y =
      _curResolution.y > 0.0f ? deltaPos.y * _baseResolution.y / _curResolution.y : deltaPos.y;
  return {x, y};
}

bool TouchHandler::IsDoubleMove(fw::Vec3 deltaPosTouch1, fw::Vec3 deltaPosTouch2) const {
  // Compares whole vectors, so direction counts as well as length: (5, 0) and (4, 1) differ by
  // about 1.4 and pass the default 2, while (5, 0) and (-5, 0) differ by 10 and are treated as a
  // pinch.
  return glm::length(deltaPosTouch1 - deltaPosTouch2) <= _doubleMoveDeltaPosOffset;
}

void TouchHandler::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("touchControl", touchControl);
  f.Add("_doubleClickMaxTime", _doubleClickMaxTime);
  f.Add("_doubleClickMaxDistance", _doubleClickMaxDistance);
  f.Add("_distanceToMove", _distanceToMove);
  f.Add("_doubleMoveDeltaPosOffset", _doubleMoveDeltaPosOffset);
  f.Add("_deltaPositionRelativeToResolution", _deltaPositionRelativeToResolution);
  f.Add("_baseResolution", _baseResolution);
  f.Add("_mouseLeftStartPosition", _mouseLeftStartPosition, fw::FieldKind::Runtime);
  f.Add("_mouseLeftLastPosition", _mouseLeftLastPosition, fw::FieldKind::Runtime);
  f.Add("_mouseLeftLastTime", _mouseLeftLastTime, fw::FieldKind::Runtime);
  f.Add("_swapLastDistance", _swapLastDistance, fw::FieldKind::Runtime);
}

void TouchHandler::Awake() {
  Instance = this;
  // Shared by all recognisers and not refreshed in Update, so a later change of screen size goes
  // unnoticed until another Awake.
  _curResolution = fw::Vec2(static_cast<float>(world().screenWidth()),
                            static_cast<float>(world().screenHeight()));
  fw::Input::Of(world()).simulateMouseWithTouches = true;
}

void TouchHandler::OnDestroy() {
  // Another recogniser created later keeps its registration.
  if (Instance.get() == this) Instance = nullptr;
}

void TouchHandler::Update() { UpdateTouchHandler(); }

// StartPress then returns 0, which both readers take as a single click. The press start and the
// pinch baseline are left alone.
void TouchHandler::ResetActionValues() {
  _mouseLeftLastPosition = kZero;
  _mouseLeftLastTime = 0.0f;
}

void TouchHandler::UpdateTouchHandler() {
  const fw::Input& in = fw::Input::Of(world());
  if (touchControl) {
    UpdateTouches(in);
  } else {
    UpdateMouse(in);
  }
}

float TouchHandler::StartPress(fw::Vec2 position) {
  const float now = static_cast<float>(Time());
  // Makes the first interval 0. Presses at 2.00, 2.08 and 2.50 seconds return 0, 0.08 and 0.42, so
  // with the default limit only the second can be a double click.
  if (_mouseLeftLastTime == 0.0f) _mouseLeftLastTime = now;
  const float interval = now - _mouseLeftLastTime;
  _mouseLeftLastTime = now;
  _mouseLeftStartPosition = position;
  return interval;
}

void TouchHandler::UpdateTouches(const fw::Input& in) {
  const int count = in.touchCount();
  if (count == 0) return;
  // Dropping the baseline makes a return to two fingers start a new pinch instead of jumping.
  if (count >= 3) {
    _swapLastDistance = 0.0f;
    return;
  }

  if (count == 2) {
    const fw::Touch& t0 = in.GetTouch(0);
    const fw::Touch& t1 = in.GetTouch(1);
    if (t0.phase != fw::TouchPhase::Moved || t1.phase != fw::TouchPhase::Moved) {
      _swapLastDistance = 0.0f;
      return;
    }
    const std::array<fw::Touch, 2> touches{t0, t1};
    if (IsDoubleMove(fw::Vec3(t0.deltaPosition, 0.0f), fw::Vec3(t1.deltaPosition, 0.0f))) {
      // The mean of both fingers: (4, 0) and (6, 0) give (5, 0). This branch keeps the pinch
      // baseline, so a pinch interrupted by one such frame carries on from its old start.
      fw::Vec2 deltaPos = (t0.deltaPosition + t1.deltaPosition) / 2.0f;
      if (_deltaPositionRelativeToResolution) deltaPos = RelativeDeltaPos(deltaPos);
      OnDoubleMove(touches, deltaPos);
      return;
    }
    // Each axis is scaled before the length is taken, so where the two factors differ, turning the
    // fingers can change the distance too.
    fw::Vec2 separation = t0.position - t1.position;
    if (_deltaPositionRelativeToResolution) separation = RelativeDeltaPos(separation);
    const float distance = glm::length(separation);
    // The first pinch frame therefore has a difference of 0 and calls no hook.
    if (_swapLastDistance == 0.0f) _swapLastDistance = distance;
    // Measured from the start of the pinch: the baseline stays until a finger stops.
    const float deltaDistance = distance - _swapLastDistance;
    if (deltaDistance != 0.0f) OnSwap(touches, deltaDistance);
    return;
  }

  // A copy, because the Moved case rescales deltaPosition in place.
  fw::Touch touch = in.GetTouch(0);
  _swapLastDistance = 0.0f;
  switch (touch.phase) {
    case fw::TouchPhase::Began: {
      const float interval = StartPress(touch.position);
      if (interval > 0.0f && glm::length(touch.deltaPosition) <= _doubleClickMaxDistance &&
          interval <= _doubleClickMaxTime) {
        OnDoubleClick(touch);
        OnDoubleClick_event.Raise(touch);
      } else {
        // A single tap is reported without waiting for a second, so a double tap arrives as
        // OnClick and then OnDoubleClick.
        OnClick(touch);
      }
      break;
    }
    case fw::TouchPhase::Moved:
      // Once moves have begun the press start is zero, so this measures from the screen's
      // lower-left corner.
      if (glm::distance(touch.position, _mouseLeftStartPosition) < _distanceToMove) return;
      // Zero lets later moves through without a new wait. Movement held back before this point is
      // not added to the first OnMove.
      _mouseLeftStartPosition = kZero;
      if (_deltaPositionRelativeToResolution)
        touch.deltaPosition = RelativeDeltaPos(touch.deltaPosition);
      OnMove(touch);
      break;
    case fw::TouchPhase::Ended:
    case fw::TouchPhase::Canceled:
      // The press time stays, so the next press can still make a double click.
      _mouseLeftLastPosition = kZero;
      _mouseLeftStartPosition = kZero;
      OnCanceled(touch);
      break;
    case fw::TouchPhase::Stationary:
      break;
  }
}

void TouchHandler::UpdateMouse(const fw::Input& in) {
  // Release comes before press: if both fall in one frame, the new press keeps the start position
  // it sets.
  if (in.GetMouseButtonUp(0)) {
    _mouseLeftLastPosition = kZero;
    _mouseLeftStartPosition = kZero;
    OnMouseUp();
  }
  if (in.GetMouseButtonDown(0)) {
    const float interval = StartPress(in.mousePosition());
    if (interval > 0.0f && interval <= _doubleClickMaxTime) {
      OnMouseDoubleClick();
    } else {
      OnMouseClick();
    }
  }
  if (in.GetMouseButton(0)) {
    const fw::Vec2 position = in.mousePosition();
    if (_mouseLeftLastPosition == kZero) _mouseLeftLastPosition = position;
    fw::Vec2 deltaPos = position - _mouseLeftLastPosition;
    // Stored before the reach test, so held-back travel is dropped: a press at x = 100 that moves
    // to 102 and then 104 sends 2, before scaling, not 4.
    _mouseLeftLastPosition = position;
    if (_deltaPositionRelativeToResolution) deltaPos = RelativeDeltaPos(deltaPos);
    // The Shift path skips the reach test and keeps the press start, so letting go of Shift
    // mid-drag still measures from the press.
    if (in.GetKey(fw::Key::LeftShift)) {
      OnMouseRotate(deltaPos);
    } else {
      // Still within reach of the press: no move and no scroll this frame.
      if (glm::distance(position, _mouseLeftStartPosition) < _distanceToMove) return;
      _mouseLeftStartPosition = kZero;
      OnMouseMove(deltaPos);
    }
  }
  // Needs no button held; the hook gets no amount.
  if (glm::length(in.mouseScrollDelta()) > 0.0f) OnMouseScroll();
}

void TouchHandler::OnMouseMove(fw::Vec2) {}
void TouchHandler::OnMouseRotate(fw::Vec2) { Log("OnMouseRotate BASE"); }
void TouchHandler::OnMouseClick() {}
void TouchHandler::OnMouseDoubleClick() {}
void TouchHandler::OnMouseScroll() {}
void TouchHandler::OnMouseUp() {}
void TouchHandler::OnMove(fw::Touch) {}
void TouchHandler::OnDoubleMove(const std::array<fw::Touch, 2>&, fw::Vec2) { Log("OnDoubleMove"); }
void TouchHandler::OnSwap(const std::array<fw::Touch, 2>&, float) { Log("OnSwap"); }
void TouchHandler::OnClick(fw::Touch) {}
void TouchHandler::OnDoubleClick(fw::Touch) {}
void TouchHandler::OnCanceled(fw::Touch) {}

}  // namespace game
