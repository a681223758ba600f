// The horizontally scrolling view: follow the pointer while dragged, glide (or ease onto a
// page) after release, never leave the viewport.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "platform/ui/ui.h"
#include "platform/ui/ui_internal.h"

namespace fw {

namespace {
// Float noise at an end must not count as hitting it, or a glide away from it would stop.
constexpr float kClampSlack = 1e-3f;
// Below this (UI units per second) a glide is over.
constexpr float kRestSpeed = 1.0f;
// A release picks the page nearest to where the swipe's speed would carry the content in this
// long, so a flick turns the page and a slow drag needs more than half a page to.
constexpr float kFlingSeconds = 0.3f;
// The ease onto a page closes this fraction of the gap per second, in the exponent: a third of
// a page settles in under half a second.
constexpr float kSnapRate = 14.0f;
// Closer than this (UI units) the content is on its page.
constexpr float kOnPage = 0.5f;
}  // namespace

const RectTransform* ScrollRect::viewRect() const {
  if (viewport) return viewport.get();
  return gameObject() ? gameObject()->GetComponent<RectTransform>() : nullptr;
}

float ScrollRect::ContentWidth() const {
  if (!content) return 0.0f;
  float width = content->width();
  if (const auto* grid = ui_internal::FirstOf<const GridLayoutGroup>(*content->gameObject(),
                                                                     ui_internal::Kinds::grid))
    width = std::max(width, grid->ContentWidth());
  return width;
}

void ScrollRect::Clamp() {
  // On one still layout: the move is the last thing it does.
  const ui_internal::StillRects still;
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

float ScrollRect::Offset() const {
  const RectTransform* view = viewRect();
  if (!content || !view) return 0.0f;
  return view->CanvasRect().x - content->CanvasRect().x;
}

float ScrollRect::MaxOffset() const {
  const RectTransform* view = viewRect();
  if (!content || !view) return 0.0f;
  return std::max(0.0f, ContentWidth() - view->CanvasRect().width);
}

float ScrollRect::PageStride() const {
  if (pageWidth > 0.0f) return pageWidth;
  const RectTransform* view = viewRect();
  return view ? view->CanvasRect().width : 0.0f;
}

void ScrollRect::SetOffset(float offset) {
  if (!content) return;
  content->anchoredPosition.x += Offset() - offset;
}

int ScrollRect::pageCount() const {
  const float stride = PageStride();
  if (stride <= 0.0f) return 1;
  return 1 + static_cast<int>(std::ceil(MaxOffset() / stride - kOnPage / stride));
}

int ScrollRect::currentPage() const {
  const float stride = PageStride();
  if (stride <= 0.0f) return 0;
  const int page = static_cast<int>(std::lround(Offset() / stride));
  return std::clamp(page, 0, pageCount() - 1);
}

void ScrollRect::ShowPage(int page) {
  targetPage_ = -1;
  velocity = 0.0f;
  page = std::clamp(page, 0, pageCount() - 1);
  SetOffset(std::min(static_cast<float>(page) * PageStride(), MaxOffset()));
  previousX_ = content ? content->anchoredPosition.x : 0.0f;
  UpdatePageIndicator();
}

namespace {
// Whether `text` holds exactly the dots for `count` pages with `current` filled, read in place:
// the indicator is brought up to date every frame and changes only when the page does.
bool ShowsDots(std::string_view text, int count, int current) {
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !text.starts_with(' ')) return false;
    if (i > 0) text.remove_prefix(1);
    const std::string_view dot = i == current ? ScrollRect::kPageDot : ScrollRect::kOtherPageDot;
    if (!text.starts_with(dot)) return false;
    text.remove_prefix(dot.size());
  }
  return text.empty();
}
}  // namespace

void ScrollRect::UpdatePageIndicator() {
  if (!pageIndicator) return;
  int count = 0;
  int current = 0;
  {
    const ui_internal::StillRects still;  // reads only
    count = pageCount();
    current = currentPage();
  }
  if (ShowsDots(pageIndicator->text, count, current)) return;
  std::string dots;
  for (int i = 0; i < count; ++i) {
    if (i > 0) dots += ' ';
    dots += i == current ? kPageDot : kOtherPageDot;
  }
  pageIndicator->text = std::move(dots);
}

void ScrollRect::BeginDrag() {
  dragging_ = true;
  velocity = 0.0f;
  targetPage_ = -1;
  if (!content) return;
  dragStartX_ = content->anchoredPosition.x;
  previousX_ = dragStartX_;
}

void ScrollRect::DragBy(float pixels) {
  if (!content) return;
  // Pixels per unit of the content: the canvas's scale and any scale on the view and above.
  float scale = 1.0f;
  if (const Canvas* canvas = ui_internal::RootCanvasOf(*gameObject()))
    scale = canvas->scaleFactor();
  if (const RectTransform* view = viewRect(); view && view->CanvasRect().width > 0.0f)
    scale = view->ScreenRect().width / view->CanvasRect().width;
  content->anchoredPosition.x = dragStartX_ + pixels / scale;
  Clamp();
}

void ScrollRect::EndDrag() {
  dragging_ = false;
  if (!snapToPages) return;
  const float stride = PageStride();
  if (stride <= 0.0f) return;
  // Content moving right (positive velocity) scrolls back towards the first page.
  const float released = Offset() / stride;
  const int page = static_cast<int>(std::lround((Offset() - velocity * kFlingSeconds) / stride));
  // The speed picks one of the two pages either side of where the finger let go, never one
  // further on.
  const int before = static_cast<int>(std::floor(released + kOnPage / stride));
  const int after = static_cast<int>(std::ceil(released - kOnPage / stride));
  targetPage_ = std::clamp(std::clamp(page, before, after), 0, pageCount() - 1);
  velocity = 0.0f;
}

void ScrollRect::Tick(float dt) {
  if (!content || dt <= 0.0f) return;
  const float x = content->anchoredPosition.x;
  if (dragging_) {
    // Smoothed like common engines do, so one jerky frame does not decide the fling.
    velocity = Lerp(velocity, (x - previousX_) / dt, dt * 10.0f);
  } else if (snapToPages) {
    // On one still layout, so each rectangle is worked out once: the move is the last thing
    // it does, and nothing reads a rectangle after it.
    const ui_internal::StillRects still;
    // Also after a resize or a rebuilt grid: the content never rests between pages.
    if (targetPage_ < 0) targetPage_ = currentPage();
    const float target = std::min(static_cast<float>(targetPage_) * PageStride(), MaxOffset());
    const float gap = target - Offset();
    if (std::abs(gap) <= kOnPage) {
      SetOffset(target);
      targetPage_ = -1;
    } else {
      SetOffset(Offset() + gap * (1.0f - std::exp(-kSnapRate * dt)));
    }
    velocity = 0.0f;
  } else if (inertia && velocity != 0.0f) {
    velocity *= std::pow(std::clamp(decelerationRate, 0.0f, 1.0f), dt);
    if (std::abs(velocity) < kRestSpeed) velocity = 0.0f;
    content->anchoredPosition.x += velocity * dt;
    Clamp();
  } else if (!inertia) {
    velocity = 0.0f;
  }
  previousX_ = content->anchoredPosition.x;
  UpdatePageIndicator();
}

void ScrollRect::DeclareFields(FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("content", content);
  f.Add("viewport", viewport);
  f.Add("inertia", inertia);
  f.Add("decelerationRate", decelerationRate);
  f.Add("velocity", velocity, FieldKind::Runtime);
  f.Add("snapToPages", snapToPages);
  f.Add("pageWidth", pageWidth);
  f.Add("pageIndicator", pageIndicator);
}

}  // namespace fw
