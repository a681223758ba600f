// Canvas scaling, rectangles from anchors, and the column-by-column grid.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/ui/ui.h"
#include "platform/ui/ui_internal.h"

namespace fw {

Rect Rect::Intersect(const Rect& o) const {
  const float x0 = std::max(x, o.x);
  const float y0 = std::max(y, o.y);
  const float x1 = std::min(xMax(), o.xMax());
  const float y1 = std::min(yMax(), o.yMax());
  // Rectangles that do not meet give a zero size: spans 0..10 and 20..30 start at 20 with width 0.
  return Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

namespace ui_internal {

namespace {
// Shared by the threads so that no two walks get the same number. The first is 1, which leaves 0
// to mean that no walk is open.
std::atomic<uint64_t> stillWalks{0};
thread_local uint64_t stillWalk = 0;
}  // namespace

// A guard made inside another joins the outer walk, and the outermost one ends it. Rectangles held
// during a walk are not worked out again, so a field changed while it is open may not show until
// it closes.
StillRects::StillRects() : outer_(stillWalk == 0) {
  if (outer_) stillWalk = ++stillWalks;
}
StillRects::~StillRects() {
  // The held rectangles need no clearing: the next walk has a new number, which their heldWalk_
  // does not match.
  if (outer_) stillWalk = 0;
}
uint64_t StillRects::current() { return stillWalk; }

const Canvas* RootCanvasOf(const GameObject& object) {
  const Canvas* found = nullptr;
  // Goes on to the top instead of stopping at the first hit, so the outermost canvas wins over
  // nested ones. The object itself counts.
  for (const GameObject* o = &object; o; o = o->parent())
    if (const auto* c = FirstOf<const Canvas>(*o, Kinds::canvas)) found = c;
  return found;
}

namespace {
void VisitTree(GameObject& o, const std::optional<Rect>& clip,
               const std::function<void(GameObject&, const std::optional<Rect>&)>& visit) {
  // A scroll view's own object gets the clip from outside; the narrower one is for what lies below
  // it.
  visit(o, clip);
  std::optional<Rect> inner = clip;
  if (const auto* scroll = FirstOf<const ScrollRect>(o, Kinds::scroll);
      scroll && scroll->isActiveAndEnabled()) {
    if (const RectTransform* view = scroll->viewRect()) {
      const Rect r = view->ScreenRect();
      // Nested views clip to their overlap, in screen pixels.
      inner = clip ? clip->Intersect(r) : r;
    }
  }
  for (size_t i = 0; i < o.childCount(); ++i) {
    GameObject* child = o.GetChild(i);
    // An inactive child takes its whole subtree out of the walk.
    if (child->activeSelf()) VisitTree(*child, inner, visit);
  }
}
}  // namespace

bool IsRootCanvas(const GameObject& o) {
  const auto* c = FirstOf<const Canvas>(o, Kinds::canvas);
  return c && RootCanvasOf(o) == c;
}

std::vector<GameObject*> RootCanvases(const World& world) {
  std::vector<GameObject*> canvases;
  world.VisitActive([&](GameObject& o) {
    if (IsRootCanvas(o)) canvases.push_back(&o);
    return true;
  });
  return canvases;
}

void SortInDrawOrder(std::vector<GameObject*>& canvases) {
  // By insertion, which keeps equal sort orders in the world's order without the scratch
  // memory a stable sort takes. There are a handful of canvases.
  const auto orderOf = [](const GameObject* o) {
    // Each entry must carry a Canvas, as those from RootCanvases do.
    return FirstOf<const Canvas>(*o, Kinds::canvas)->sortOrder;
  };
  for (size_t i = 1; i < canvases.size(); ++i) {
    GameObject* c = canvases[i];
    size_t j = i;
    // The strict comparison stops at an equal order and so keeps ties in place: with 0, 2, 2, 1
    // the last moves past both 2s, which stay in their order.
    for (; j > 0 && orderOf(c) < orderOf(canvases[j - 1]); --j) canvases[j] = canvases[j - 1];
    canvases[j] = c;
  }
}

void VisitInDrawOrder(const std::vector<GameObject*>& canvases,
                      const std::function<void(GameObject&, const std::optional<Rect>&)>& visit) {
  // Sorted in a buffer kept from call to call (taken while in use).
  static thread_local std::vector<GameObject*> spare;
  // A visit that calls back into this function finds the spare empty and sorts in a buffer of its
  // own, so the list being looped over here is not disturbed.
  std::vector<GameObject*> sorted = std::move(spare);
  sorted.assign(canvases.begin(), canvases.end());
  SortInDrawOrder(sorted);
  for (GameObject* c : sorted) VisitTree(*c, std::nullopt, visit);
  // Drops the object pointers but keeps the capacity for the next call.
  sorted.clear();
  spare = std::move(sorted);
}

void VisitInDrawOrder(const World& world,
                      const std::function<void(GameObject&, const std::optional<Rect>&)>& visit) {
  VisitInDrawOrder(RootCanvases(world), visit);
}

}  // namespace ui_internal

// ---- Canvas ---------------------------------------------------------------------------------

float Canvas::scaleFactor() const {
  if (!gameObject() || referenceResolution.x <= 0.0f || referenceResolution.y <= 0.0f) return 1.0f;
  const World& w = world();
  const float logWidth = std::log2(static_cast<float>(w.screenWidth()) / referenceResolution.x);
  const float logHeight = std::log2(static_cast<float>(w.screenHeight()) / referenceResolution.y);
  // Screen pixels per canvas unit. Blending logarithms lets opposite ratios cancel: twice the
  // reference width and half its height, matched at 0.5, give 1, where a plain average would give
  // 1.25.
  return std::exp2(Lerp(logWidth, logHeight, Clamp01(matchWidthOrHeight)));
}

Rect Canvas::rect() const {
  if (!gameObject()) return {};
  // The scale follows the whole screen, so controls keep their size; the safe area only moves
  // the edges they hang from.
  const float s = scaleFactor();
  const World::SafeArea& inset = world().safeArea();
  // Insets are in pixels and are divided by the scale with the rest: a 1000 pixel width with 50
  // off either side at scale 2 starts at 25 and is 450 units wide.
  const float w = static_cast<float>(world().screenWidth() - inset.left - inset.right);
  const float h = static_cast<float>(world().screenHeight() - inset.top - inset.bottom);
  return Rect{static_cast<float>(inset.left) / s, static_cast<float>(inset.bottom) / s,
              std::max(w, 0.0f) / s, std::max(h, 0.0f) / s};
}

void Canvas::DeclareFields(FieldList& f) {
  Component::DeclareFields(f);
  f.Add("referenceResolution", referenceResolution);
  f.Add("matchWidthOrHeight", matchWidthOrHeight);
  f.Add("sortOrder", sortOrder);
}

std::string Canvas::Validate() const {
  if (!(referenceResolution.x > 0.0f && referenceResolution.y > 0.0f))
    return "field 'referenceResolution' must be positive";
  if (!(matchWidthOrHeight >= 0.0f && matchWidthOrHeight <= 1.0f))
    return "field 'matchWidthOrHeight' must lie in 0..1";
  return {};
}

// A scene with a canvas gets pointer events without the host having to remember InstallUi.
void Canvas::OnAttach() {
  // A world that already has an EventSystem is left as it is, so further canvases do not install
  // the UI again.
  if (!world().GetSystem<EventSystem>()) InstallUi(world());
}

// ---- RectTransform --------------------------------------------------------------------------

namespace {
const RectTransform* ParentRectOf(const GameObject& o) {
  for (const GameObject* p = o.parent(); p; p = p->parent())
    if (const auto* rt = ui_internal::FirstOf<const RectTransform>(*p, ui_internal::Kinds::rect))
      return rt;
  return nullptr;
}

// The canvas object's own rectangle is the canvas, whatever its fields say.
bool CoversCanvas(const GameObject& o) {
  // A canvas with a RectTransform somewhere above it does not qualify and is placed by its own
  // anchors.
  return ui_internal::FirstOf<const Canvas>(o, ui_internal::Kinds::canvas) != nullptr &&
         ParentRectOf(o) == nullptr;
}

Vec2 PivotPoint(const RectTransform& rt) {
  const Rect r = rt.CanvasRect();
  return r.min() + rt.pivot * r.size();
}

float ScaleFactorOf(const GameObject& o) {
  const Canvas* c = ui_internal::RootCanvasOf(o);
  return c ? c->scaleFactor() : 1.0f;
}
}  // namespace

Rect RectTransform::ParentCanvasRect() const {
  const GameObject& o = *gameObject();
  if (const RectTransform* parent = ParentRectOf(o)) return parent->CanvasRect();
  if (const Canvas* c = ui_internal::RootCanvasOf(o)) return c->rect();
  return Rect{0.0f, 0.0f, static_cast<float>(world().screenWidth()),
              static_cast<float>(world().screenHeight())};
}

Rect RectTransform::CanvasRect() const {
  const uint64_t walk = ui_internal::StillRects::current();
  // During a walk the first call stores its result and later ones return it. Outside a walk every
  // call works its way up through the ancestors again, so changed fields show at once.
  if (walk != 0 && heldWalk_ == walk) return heldRect_;
  const Rect r = WorkOutCanvasRect();
  if (walk != 0) {
    heldRect_ = r;
    heldWalk_ = walk;
  }
  return r;
}

Rect RectTransform::WorkOutCanvasRect() const {
  const GameObject* o = gameObject();
  // Without an object there is no parent to measure against, so sizeDelta alone is the size.
  if (!o) return Rect{0.0f, 0.0f, sizeDelta.x, sizeDelta.y};
  if (CoversCanvas(*o)) return ui_internal::RootCanvasOf(*o)->rect();
  const Rect parent = ParentCanvasRect();
  // For a parent spanning 0..400, anchors 0.25 and 0.75, sizeDelta 20, pivot 0.5 and
  // anchoredPosition 10: lo is 100, hi 300, the size 220, the pivot lands at 210 and the corner at
  // 100.
  const Vec2 lo = parent.min() + anchorMin * parent.size();
  const Vec2 hi = parent.min() + anchorMax * parent.size();
  const Vec2 size = (hi - lo) + sizeDelta;
  const Vec2 at = lo + (hi - lo) * pivot + anchoredPosition;
  const Vec2 corner = at - pivot * size;
  return Rect{corner.x, corner.y, size.x, size.y};
}

Rect RectTransform::rect() const {
  const Rect r = CanvasRect();
  // The same size, but measured from the pivot, which sits at the origin.
  return Rect{-pivot.x * r.width, -pivot.y * r.height, r.width, r.height};
}

Rect RectTransform::ScreenRect() const {
  const GameObject* o = gameObject();
  if (!o) return {};
  const Rect own = CanvasRect();
  Vec2 lo = own.min();
  Vec2 hi = own.max();
  // Applies the scales from the object outwards, each about its owner's unscaled pivot point. A
  // span 100..200 scaled by 0.5 about 150 becomes 125..175, and a parent's scale of 2 about 0
  // makes that 250..350. Rotation plays no part.
  for (const GameObject* n = o; n; n = n->parent()) {
    if (CoversCanvas(*n)) break;  // an overlay canvas is never scaled by its transform
    const auto* rt = ui_internal::FirstOf<const RectTransform>(*n, ui_internal::Kinds::rect);
    // The scale of an object without a RectTransform is left out, as there is no pivot to scale
    // about.
    if (!rt) continue;
    const Vec2 p = PivotPoint(*rt);
    const Vec3 s = n->transform().localScale();
    const Vec2 scale{s.x, s.y};
    lo = p + (lo - p) * scale;
    hi = p + (hi - p) * scale;
  }
  const float k = ScaleFactorOf(*o);
  // A negative scale swaps the corners; sorting them keeps the width and height from going
  // negative.
  const Vec2 a = glm::min(lo, hi) * k;
  const Vec2 b = glm::max(lo, hi) * k;
  return Rect{a.x, a.y, b.x - a.x, b.y - a.y};
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  const int i = axis == Axis::Horizontal ? 0 : 1;
  const float parentSize = gameObject() ? ParentCanvasRect().size()[i] : 0.0f;
  // Solves the size formula of WorkOutCanvasRect for sizeDelta: with anchors 0 and 1 in a parent
  // 400 wide, a size of 300 needs -100. It holds for the parent's present size; if that changes,
  // stretched anchors change the result.
  sizeDelta[i] = size - (anchorMax[i] - anchorMin[i]) * parentSize;
}

void RectTransform::DeclareFields(FieldList& f) {
  Component::DeclareFields(f);
  f.Add("anchorMin", anchorMin);
  f.Add("anchorMax", anchorMax);
  f.Add("pivot", pivot);
  f.Add("anchoredPosition", anchoredPosition);
  f.Add("sizeDelta", sizeDelta);
}

// ---- GridLayoutGroup ------------------------------------------------------------------------

namespace {
// The children the grid places, in order: the active ones with a rectangle. Visited rather than
// listed, as the scroll views ask for the count every frame.
template <class Visit>
void VisitPlaced(const GameObject& o, Visit&& visit) {
  for (size_t i = 0; i < o.childCount(); ++i) {
    const GameObject* child = o.GetChild(i);
    if (!child->activeSelf()) continue;
    if (auto* rt = ui_internal::FirstOf<RectTransform>(*child, ui_internal::Kinds::rect))
      visit(*rt);
  }
}

}  // namespace

int GridLayoutGroup::PlacedCount() const {
  const GameObject* o = gameObject();
  if (!o) return 0;
  // Recounts when the tree version differs from that of the last count, so the count relies on the
  // version moving whenever the set of placed children changes.
  if (o->treeVersion() != countedVersion_) {
    int n = 0;
    VisitPlaced(*o, [&n](RectTransform&) { ++n; });
    counted_ = n;
    countedVersion_ = o->treeVersion();
  }
  return counted_;
}

void Padding::DeclareFields(FieldList& f) {
  f.Add("left", left);
  f.Add("right", right);
  f.Add("top", top);
  f.Add("bottom", bottom);
}

void GridLayoutGroup::Layout() {
  if (!gameObject()) return;
  // Keeps a row count below 1 from dividing by zero; columnCount and ContentHeight do the same so
  // that they agree with the placement.
  const int rows = std::max(1, rowsPerColumn);
  int i = 0;
  VisitPlaced(*gameObject(), [&](RectTransform& rt) {
    const int col = i / rows;
    const int row = i % rows;
    // Counts placed children, not child indices, so a hidden child leaves no empty cell.
    ++i;
    // Anchored to the parent's top left corner. Since y grows upwards, rows further down get more
    // negative positions.
    rt.anchorMin = rt.anchorMax = Vec2{0.0f, 1.0f};
    rt.sizeDelta = cellSize;
    // The pivot terms put the cell's corner in the same spot whatever the child's pivot. With 3
    // rows, cells of 100 x 50, spacing 10, no padding and a centred pivot, index 4 is column 1,
    // row 1 and lands at (160, -85).
    rt.anchoredPosition = Vec2{
        padding.left + static_cast<float>(col) * (cellSize.x + spacing.x) + rt.pivot.x * cellSize.x,
        -(padding.top + static_cast<float>(row) * (cellSize.y + spacing.y) +
          (1.0f - rt.pivot.y) * cellSize.y)};
  });
}

int GridLayoutGroup::columnCount() const {
  if (!gameObject()) return 0;
  const int rows = std::max(1, rowsPerColumn);
  const int n = PlacedCount();
  // Rounds up, so a part-filled column counts: 7 children in rows of 3 give 3 columns, and none
  // give 0.
  return (n + rows - 1) / rows;
}

float GridLayoutGroup::ContentWidth() const {
  const int cols = columnCount();
  // There is one gap fewer than there are columns; the max keeps an empty grid from subtracting
  // one, leaving just the padding.
  return padding.left + padding.right + static_cast<float>(cols) * cellSize.x +
         static_cast<float>(std::max(0, cols - 1)) * spacing.x;
}

float GridLayoutGroup::ContentHeight() const {
  const int n = PlacedCount();
  // The first column fills before the second starts, so it is the tallest: 2 children with 3 rows
  // allowed need the height of 2.
  const int rows = std::min(n, std::max(1, rowsPerColumn));
  return padding.top + padding.bottom + static_cast<float>(rows) * cellSize.y +
         static_cast<float>(std::max(0, rows - 1)) * spacing.y;
}

void GridLayoutGroup::DeclareFields(FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("cellSize", cellSize);
  f.Add("spacing", spacing);
  f.Add("padding", padding);
  f.Add("rowsPerColumn", rowsPerColumn);
}

std::string GridLayoutGroup::Validate() const {
  if (rowsPerColumn < 1) return "field 'rowsPerColumn' must be at least 1";
  if (cellSize.x < 0.0f || cellSize.y < 0.0f) return "field 'cellSize' must not be negative";
  return {};
}

}  // namespace fw
