// What the renderer draws for the UI: images and texts, back to front, in pixels.
#include <cmath>

#include "platform/ui/ui.h"
#include "platform/ui/ui_internal.h"

namespace fw {

namespace {
// The largest rectangle of the picture's aspect that fits, centred.
Rect FitAspect(const Rect& r, const Texture& t) {
  // An empty picture or rectangle comes back unchanged, which also keeps the divisions below from
  // meeting a zero.
  if (t.width <= 0 || t.height <= 0 || r.width <= 0.0f || r.height <= 0.0f) return r;
  const float aspect = static_cast<float>(t.width) / static_cast<float>(t.height);
  // Tries the full width first. A 200 x 100 picture in a 300 x 100 rectangle would be 150 high, so
  // the height is cut to 100 and the width becomes 200, leaving 50 free on each side.
  float w = r.width;
  float h = w / aspect;
  if (h > r.height) {
    h = r.height;
    w = h * aspect;
  }
  const Vec2 c = r.center();
  return Rect{c.x - w * 0.5f, c.y - h * 0.5f, w, h};
}

// Text grows with the scale pulses of its object and its parents, as the rectangle does.
float VerticalScale(const GameObject& o, const GameObject* canvas) {
  float s = 1.0f;
  // Stops before the canvas, whose own scale factor the caller multiplies in separately. With a
  // null canvas the walk goes up to the root.
  for (const GameObject* n = &o; n && n != canvas; n = n->parent())
    s *= std::abs(n->transform().localScale().y);
  return s;
}
}  // namespace

std::vector<UiDrawItem> BuildUiDrawList(World& world) {
  // Must come first: the rectangles read below depend on the layout it applies.
  UpdateUiLayout(world);
  std::vector<UiDrawItem> items;
  ui_internal::VisitInDrawOrder(world, [&](GameObject& o, const std::optional<Rect>& clip) {
    const auto* rt = o.GetComponent<RectTransform>();
    if (!rt) return;
    const Rect screen = rt->ScreenRect();
    // An object's images and texts are added in component order, so a later one is drawn over an
    // earlier one.
    for (const auto& c : o.components()) {
      UiDrawItem item;
      item.clipped = clip.has_value();
      if (clip) item.clip = *clip;
      if (const auto* image = dynamic_cast<const Image*>(c.get())) {
        if (!image->isActiveAndEnabled()) continue;
        item.kind = UiDrawItem::Kind::Image;
        item.color = image->color;
        item.texture = image->sprite;
        item.screenRect =
            image->preserveAspect && image->sprite ? FitAspect(screen, *image->sprite) : screen;
        items.push_back(std::move(item));
      } else if (const auto* text = dynamic_cast<const Text*>(c.get())) {
        if (!text->isActiveAndEnabled()) continue;
        const Canvas* canvas = ui_internal::RootCanvasOf(o);
        item.kind = UiDrawItem::Kind::Text;
        item.screenRect = screen;
        item.color = text->color;
        // A size of 20 under a canvas factor of 1.5 and a parent scaled to 0.5 gives 15 pixels.
        item.fontSize = text->fontSize * (canvas ? canvas->scaleFactor() : 1.0f) *
                        VerticalScale(o, canvas ? canvas->gameObject() : nullptr);
        item.alignment = text->alignment;
        item.text = text->text;
        items.push_back(std::move(item));
      }
    }
  });
  return items;
}

}  // namespace fw
