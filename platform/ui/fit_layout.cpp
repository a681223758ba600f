// Layouts that depend on the screen's shape: other rectangle values on wide canvases, and a
// uniform scale that fits a block of controls into the room it has.
#include <algorithm>

#include "platform/ui/ui.h"
#include "platform/ui/ui_internal.h"

namespace fw {

namespace {
// The rectangle a UI object is placed in: its UI parent's, else its canvas's.
Rect ParentRectOf(const GameObject& o) {
  for (const GameObject* p = o.parent(); p; p = p->parent())
    if (const auto* rt = p->GetComponent<RectTransform>()) return rt->CanvasRect();
  if (const Canvas* c = ui_internal::RootCanvasOf(o)) return c->rect();
  return Rect{0.0f, 0.0f, static_cast<float>(o.world().screenWidth()),
              static_cast<float>(o.world().screenHeight())};
}
}  // namespace

bool IsWideCanvas(const GameObject& object) {
  const Canvas* c = ui_internal::RootCanvasOf(object);
  const Rect r = c ? c->rect()
                   : Rect{0.0f, 0.0f, static_cast<float>(object.world().screenWidth()),
                          static_cast<float>(object.world().screenHeight())};
  // A square canvas counts as wide. The canvas rectangle already has the safe area taken off, so a
  // 1000 x 1040 screen with a top inset of 50 measures 1000 by 990 at scale 1 and is wide.
  return r.width >= r.height;
}

// ---- WideLayout -----------------------------------------------------------------------------

void WideLayout::Apply() {
  auto* rt = gameObject()->GetComponent<RectTransform>();
  if (!rt) return;
  const int wide = IsWideCanvas(*gameObject()) ? 1 : 0;
  // Nothing is written until the shape changes, so values set on the rectangle in between stay in
  // force.
  if (wide == applied_) return;
  // Saved while the rectangle does not yet hold the wide values; saving once it does would lose
  // the tall ones and leave nothing to go back to.
  if (applied_ != 1)
    tall_ = {rt->anchorMin, rt->anchorMax, rt->pivot, rt->anchoredPosition, rt->sizeDelta};
  const Values v = wide ? Values{anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta} : tall_;
  rt->anchorMin = v.anchorMin;
  rt->anchorMax = v.anchorMax;
  rt->pivot = v.pivot;
  rt->anchoredPosition = v.anchoredPosition;
  rt->sizeDelta = v.sizeDelta;
  applied_ = wide;
}

void WideLayout::DeclareFields(FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("anchorMin", anchorMin);
  f.Add("anchorMax", anchorMax);
  f.Add("pivot", pivot);
  f.Add("anchoredPosition", anchoredPosition);
  f.Add("sizeDelta", sizeDelta);
}

// ---- ScaleToFit -----------------------------------------------------------------------------

void ScaleToFit::Apply() {
  auto* rt = gameObject()->GetComponent<RectTransform>();
  if (!rt) return;
  const Rect parent = ParentRectOf(*gameObject());
  const bool wide = IsWideCanvas(*gameObject());
  const Padding& m = wide ? wideMargins : margins;
  // Margins larger than the parent leave zero room, not negative room.
  const Vec2 room{std::max(0.0f, parent.width - m.left - m.right),
                  std::max(0.0f, parent.height - m.top - m.bottom)};
  const Vec2 size = rt->sizeDelta;
  float scale = maxScale;
  // The tighter axis decides: 600 x 400 in a room of 300 x 400 gives 0.5 and 1, so the scale is
  // 0.5 and 300 x 200 is shown. An axis without a positive size is skipped, which also avoids
  // dividing by zero.
  if (size.x > 0.0f) scale = std::min(scale, room.x / size.x);
  if (size.y > 0.0f) scale = std::min(scale, room.y / size.y);
  scale = std::max(scale, 0.0f);
  const Vec2 shown = size * scale;
  const Vec2 a = glm::clamp(wide ? wideAlignment : alignment, Vec2{0.0f}, Vec2{1.0f});
  // Scaled about a centred pivot, so the centre is where the shown rectangle's centre goes.
  const Vec2 corner{parent.x + m.left + (room.x - shown.x) * a.x,
                    parent.y + m.bottom + (room.y - shown.y) * a.y};
  // With both anchors on the parent's lower left corner, sizeDelta is the whole size and
  // anchoredPosition counts from that corner, hence the subtraction of parent.min() below.
  rt->anchorMin = rt->anchorMax = Vec2{0.0f, 0.0f};
  rt->pivot = Vec2{0.5f, 0.5f};
  rt->anchoredPosition = corner + shown * 0.5f - parent.min();
  const Vec3 s = gameObject()->transform().localScale();
  if (s.x != scale || s.y != scale) gameObject()->transform().SetLocalScale({scale, scale, s.z});
}

void ScaleToFit::DeclareFields(FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("margins", margins);
  f.Add("wideMargins", wideMargins);
  f.Add("alignment", alignment);
  f.Add("wideAlignment", wideAlignment);
  f.Add("maxScale", maxScale);
}

std::string ScaleToFit::Validate() const {
  // Written as a negation so that NaN is rejected too.
  if (!(maxScale > 0.0f)) return "field 'maxScale' must be positive";
  return {};
}

}  // namespace fw
