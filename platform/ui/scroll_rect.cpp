// The horizontally scrolling view: follow the pointer while dragged, glide after release,
// never leave the viewport.
#include <algorithm>
#include <cmath>

#include "platform/ui/ui.h"
#include "platform/ui/ui_internal.h"

namespace fw {

namespace {
// Float noise at an end must not count as hitting it, or a glide away from it would stop.
constexpr float kClampSlack = 1e-3f;
// Below this (UI units per second) a glide is over.
constexpr float kRestSpeed = 1.0f;
}  // namespace

const RectTransform* ScrollRect::viewRect() const {
  if (viewport) return viewport.get();
  return gameObject() ? gameObject()->GetComponent<RectTransform>() : nullptr;
}

float ScrollRect::ContentWidth() const {
  if (!content) return 0.0f;
  float width = content->width();
  if (const auto* grid = content->gameObject()->GetComponent<GridLayoutGroup>())
    width = std::max(width, grid->ContentWidth());
  return width;
}

void ScrollRect::Clamp() {
  const RectTransform* view = viewRect();
  if (!content || !view) return;
  const Rect v = view->CanvasRect();
  const Rect c = content->CanvasRect();
  const float width = ContentWidth();
  float shift = 0.0f;
  if (width <= v.width || c.x > v.x + kClampSlack) {
    shift = v.x - c.x;  // too narrow to scroll, or pulled past the left end
  } else if (c.x + width < v.xMax() - kClampSlack) {
    shift = v.xMax() - (c.x + width);
  }
  if (std::abs(shift) <= kClampSlack) return;
  content->anchoredPosition.x += shift;
  if (!dragging_) velocity = 0.0f;
}

void ScrollRect::BeginDrag() {
  dragging_ = true;
  velocity = 0.0f;
  if (!content) return;
  dragStartX_ = content->anchoredPosition.x;
  previousX_ = dragStartX_;
}

void ScrollRect::DragBy(float pixels) {
  if (!content) return;
  const Canvas* canvas = ui_internal::RootCanvasOf(*gameObject());
  const float scale = canvas ? canvas->scaleFactor() : 1.0f;
  content->anchoredPosition.x = dragStartX_ + pixels / scale;
  Clamp();
}

void ScrollRect::EndDrag() { dragging_ = false; }

void ScrollRect::Tick(float dt) {
  if (!content || dt <= 0.0f) return;
  const float x = content->anchoredPosition.x;
  if (dragging_) {
    // Smoothed like common engines do, so one jerky frame does not decide the fling.
    velocity = Lerp(velocity, (x - previousX_) / dt, dt * 10.0f);
  } else if (inertia && velocity != 0.0f) {
    velocity *= std::pow(std::clamp(decelerationRate, 0.0f, 1.0f), dt);
    if (std::abs(velocity) < kRestSpeed) velocity = 0.0f;
    content->anchoredPosition.x += velocity * dt;
    Clamp();
  } else if (!inertia) {
    velocity = 0.0f;
  }
  previousX_ = content->anchoredPosition.x;
}

void ScrollRect::DeclareFields(FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("content", content);
  f.Add("viewport", viewport);
  f.Add("inertia", inertia);
  f.Add("decelerationRate", decelerationRate);
  f.Add("velocity", velocity, FieldKind::Runtime);
}

}  // namespace fw
