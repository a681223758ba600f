#pragma once
// The screen UI: layout rectangles under a scaled canvas, text labels, images, push buttons, a
// column-by-column grid inside a horizontally scrolling view, and the event system that turns
// this frame's input into pointer events.
//
//   Canvas (root object, scaled from referenceResolution to the screen)
//    └─ Panel      RectTransform + Image
//        └─ Play   RectTransform + Image + Button   (button->AddListener([]{ ... }))
//
// Every UI object carries a RectTransform. Sizes and positions are UI units; one unit is
// Canvas::scaleFactor() pixels, and screen rectangles are pixels with the origin at the
// lower-left corner, as in touch records.
//
// Each frame the EventSystem (InstallUi adds it; a live Canvas adds it too) lays out grids,
// then finds the topmost control under the first touch (or the mouse) and delivers enter, exit,
// down, up and click to the PointerEvents behaviours of the hit object, bubbling up to the
// nearest object that handles them. A click also presses the nearest Button. Nothing under the
// pointer sends it on to scene colliders through the main camera's PhysicsRaycaster.
//
// Draw order, which is also hit order (last drawn is on top): canvases by sortOrder, then depth
// first in scene order, so later siblings and children cover earlier ones. A ScrollRect clips
// what lies below it to its viewport, for drawing and for hits.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/scene_call.h"
#include "platform/core/world.h"
#include "platform/input/pointer.h"
#include "platform/render/render.h"

namespace fw {

// An axis-aligned rectangle: lower-left corner and size.
struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  float xMin() const { return x; }
  float yMin() const { return y; }
  float xMax() const { return x + width; }
  float yMax() const { return y + height; }
  Vec2 min() const { return {x, y}; }
  Vec2 max() const { return {x + width, y + height}; }
  Vec2 size() const { return {width, height}; }
  Vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  // Edges included, so a point on a shared border hits the later (upper) control.
  bool Contains(Vec2 p) const { return p.x >= x && p.x <= xMax() && p.y >= y && p.y <= yMax(); }
  // The overlap; zero-sized when the two do not meet.
  Rect Intersect(const Rect& o) const;
  bool operator==(const Rect&) const = default;
};

enum class Axis : int32_t { Horizontal = 0, Vertical = 1 };

// Screen-space overlay canvas. Its scale factor blends, in log space, between the width and the
// height ratio of screen to reference resolution: match 0 follows the width, 1 the height.
class Canvas final : public Component {
 public:
  Vec2 referenceResolution{667.0f, 1125.0f};
  float matchWidthOrHeight = 0.5f;  // 0..1
  int32_t sortOrder = 0;            // higher draws on top

  float scaleFactor() const;
  // The whole canvas in UI units: lower-left at the origin, screen size / scaleFactor.
  Rect rect() const;

  void DeclareFields(FieldList& f) override;
  std::string Validate() const override;
  void OnAttach() override;
  void OnActivate() override;
};

// The layout rectangle of a UI object, placed inside its parent's rectangle (the canvas for a
// top-level object). The RectTransform on the canvas object itself always covers the canvas.
//
// anchorMin/anchorMax are fractions of the parent's rectangle; where they differ the rectangle
// stretches with the parent and sizeDelta is what it adds to the anchored span. The pivot is a
// fraction of the own rectangle; anchoredPosition places it relative to the anchor point.
class RectTransform final : public Component {
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{0.0f};
  Vec2 sizeDelta{100.0f, 100.0f};

  // Local rectangle, relative to the pivot, in UI units.
  Rect rect() const;
  float width() const { return rect().width; }
  float height() const { return rect().height; }
  // In UI units on the canvas, before any Transform scale.
  Rect CanvasRect() const;
  // In pixels, with the localScale x/y of this object and of its UI parents applied about
  // their pivots (so a pulse by scale shows and hits as it looks).
  Rect ScreenRect() const;
  // Sets the size along one axis and keeps the anchors; with stretched anchors the sizeDelta
  // becomes whatever gives that size.
  void SetSizeWithCurrentAnchors(Axis axis, float size);

  void DeclareFields(FieldList& f) override;

 private:
  Rect ParentCanvasRect() const;
  Rect WorkOutCanvasRect() const;
  // CanvasRect as the still walk `heldWalk_` found it (see ui_internal::StillRects).
  mutable Rect heldRect_{};
  mutable uint64_t heldWalk_ = 0;
};

enum class TextAnchor : int32_t {
  UpperLeft = 0,
  UpperCenter = 1,
  UpperRight = 2,
  MiddleLeft = 3,
  MiddleCenter = 4,
  MiddleRight = 5,
  LowerLeft = 6,
  LowerCenter = 7,
  LowerRight = 8,
};

// A label. The renderer lays out the UTF-8 string inside the rectangle.
class Text final : public Behaviour {
 public:
  std::string text;
  Color color;
  float fontSize = 14.0f;  // UI units
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool raycastTarget = false;

  void DeclareFields(FieldList& f) override;
};

// A picture (or a plain colour when it has none) filling the rectangle.
class Image : public Behaviour {
 public:
  Asset<Texture> sprite;
  Color color;
  bool raycastTarget = true;
  bool preserveAspect = false;  // fit the picture inside the rectangle, centred

  void DeclareFields(FieldList& f) override;
};

using ListenerId = uint64_t;

// A push button. A click runs the calls bound in the scene, then the listeners code added.
class Button final : public Behaviour {
 public:
  bool interactable = true;
  std::vector<SceneCall> onClick;  // authored, checked at load

  ListenerId AddListener(std::function<void()> listener);
  void RemoveListener(ListenerId id);
  // Only the listeners code added; the scene's calls stay.
  void RemoveAllListeners();
  size_t listenerCount() const { return listeners_.size(); }
  // Nothing happens unless the button is interactable, enabled and its object active.
  void Click();

  void DeclareFields(FieldList& f) override;
  std::string Validate() const override;

 private:
  struct Listener {
    ListenerId id;
    std::function<void()> fn;
  };
  std::vector<Listener> listeners_;
  ListenerId nextId_ = 1;
};

struct Padding {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
  void DeclareFields(FieldList& f);
};

// Places the active children of its object in cells from the top-left, column by column:
// child 0 at row 0 of column 0, child 1 below it, ..., child rowsPerColumn at the top of
// column 1. Children are anchored top-left and sized to the cell.
class GridLayoutGroup : public Behaviour {
 public:
  Vec2 cellSize{100.0f, 100.0f};
  Vec2 spacing{0.0f};
  Padding padding;
  int32_t rowsPerColumn = 1;

  // Positions the children now (the event system and the draw list call it every frame).
  void Layout();
  int columnCount() const;
  // Padding, cells and spacing across every column, in UI units.
  float ContentWidth() const;
  float ContentHeight() const;

  void DeclareFields(FieldList& f) override;
  void OnActivate() override;
  std::string Validate() const override;

 private:
  // The children it places, counted again only when its object's treeVersion moves (their
  // number, activity and rectangles are all structure): the scroll views ask every frame.
  int PlacedCount() const;
  mutable uint64_t countedVersion_ = 0;
  mutable int counted_ = 0;
};

// A horizontally scrolling view: dragging inside it moves `content` with the pointer, and on
// release the content glides on, slowing by `decelerationRate` per second. The content never
// leaves the viewport: at either end it stops. A grid on the content sets how wide it is.
//
// With `snapToPages` a release never leaves the content between pages: it eases onto the page
// nearest to where the swipe would carry it (a quick flick turns the page, a slow drag less
// than half a page falls back), and `pageIndicator`, if set, shows one dot per page.
class ScrollRect : public Behaviour {
 public:
  static constexpr const char* kPageDot = "●";
  static constexpr const char* kOtherPageDot = "○";

  Ref<RectTransform> content;
  Ref<RectTransform> viewport;  // empty: this object's own rectangle
  bool inertia = true;
  float decelerationRate = 0.135f;  // speed left after one second
  float velocity = 0.0f;            // UI units per second, runtime
  bool snapToPages = false;
  float pageWidth = 0.0f;  // UI units; 0: the viewport's width
  Ref<Text> pageIndicator;

  bool dragging() const { return dragging_; }
  // Pages of pageWidth (the last one may be partly empty), at least 1; and the one showing
  // most, counted from 0.
  int pageCount() const;
  int currentPage() const;
  // The page a release eases onto, or -1 while none is chosen (dragging, or not snapping).
  int targetPage() const { return targetPage_; }
  // Puts the content on a page at once (clamped to the pages there are).
  void ShowPage(int page);
  // The content's width in UI units: its grid's extent, or its own rectangle if wider.
  float ContentWidth() const;
  // Moves the content back inside the viewport and stops a glide that hit an end.
  void Clamp();
  // The viewport, or this object's own rectangle.
  const RectTransform* viewRect() const;

  void DeclareFields(FieldList& f) override;
  void OnActivate() override;

 private:
  friend class EventSystem;
  void BeginDrag();
  void DragBy(float pixels);
  void EndDrag();
  void Tick(float dt);

  // How far the content has scrolled from its left end, and how far it can, in UI units.
  float Offset() const;
  float MaxOffset() const;
  float PageStride() const;
  void SetOffset(float offset);
  void UpdatePageIndicator();

  bool dragging_ = false;
  float dragStartX_ = 0.0f;
  float previousX_ = 0.0f;
  int targetPage_ = -1;
};

// Whether a canvas is wide (landscape or square: at least as wide as tall); the layouts below
// switch on it.
bool IsWideCanvas(const GameObject& object);

// Other rectangle values for wide canvases. The authored RectTransform values hold for tall
// (portrait) canvases; on a wide one these replace them, and going back restores them.
class WideLayout : public Behaviour {
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{0.0f};
  Vec2 sizeDelta{100.0f, 100.0f};

  // Puts the values for the canvas's shape in place; called by the layout pass every frame,
  // it writes only when the shape changes.
  void Apply();

  void DeclareFields(FieldList& f) override;
  void OnActivate() override;

 private:
  struct Values {
    Vec2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
  };
  Values tall_{};
  int applied_ = -1;  // -1 nothing yet, 0 tall, 1 wide
};

// Scales its object uniformly (localScale) so its authored size fits inside the parent's
// rectangle less the margins, never above maxScale, and places it there by `alignment`
// (0..1 across the free space; 0.5 centres). Everything under it scales alike: pictures,
// texts, hits. It owns its object's anchors, pivot, position and scale; sizeDelta is the size.
class ScaleToFit : public Behaviour {
 public:
  Padding margins;      // UI units of the parent, on tall canvases
  Padding wideMargins;  // on wide ones
  Vec2 alignment{0.5f, 0.5f};
  Vec2 wideAlignment{0.5f, 0.5f};
  float maxScale = 1.0f;

  void Apply();

  void DeclareFields(FieldList& f) override;
  void OnActivate() override;
  std::string Validate() const override;
};

// Reads input and delivers pointer events, once per frame in the DispatchPointer phase.
class EventSystem final : public WorldSystem {
 public:
  // The world's event system, added on first use (with the input system it reads).
  static EventSystem& Of(World& world);
  explicit EventSystem(World& world) : world_(world) {}

  // A press that moves further than this (pixels) becomes a drag and no longer clicks.
  float dragThreshold = 10.0f;

  void DispatchPointer(World& world) override;

  // The topmost active control under a screen point, or null.
  GameObject* RaycastUi(Vec2 screenPoint) const;
  // A control, or else the scene object the main camera's PhysicsRaycaster picks.
  GameObject* Raycast(Vec2 screenPoint) const;
  // Down, up and click at once at a screen point, as a tap there would give, without touching
  // the input queue or the pointer being tracked.
  void SendClickAt(Vec2 screenPoint);
  // Where to tap an object: the centre of its screen rectangle, or its collider's (or its
  // position's) projection through the main camera; empty when neither is on screen.
  static std::optional<Vec2> ScreenPointOf(const GameObject& object);

  GameObject* pressedObject() const { return press_.target.get(); }
  GameObject* hoveredObject() const { return hover_.empty() ? nullptr : hover_.front().get(); }

  // What the last walk over the world found (event_system.cpp).
  struct UiFound;

 private:
  friend void UpdateUiLayout(World& world);  // lays out from the same findings
  struct Press {
    bool active = false;
    Ref<GameObject> target;  // the object that takes up and click
    Ref<ScrollRect> scroll;
    int32_t pointerId = -1;
    Vec2 position{0.0f};
    bool clickEligible = false;
    bool dragging = false;
  };
  void Hover(GameObject* hit, const PointerEventData& data);
  void Down(GameObject* hit, PointerEventData data);
  void Up(GameObject* hit, PointerEventData data, bool canceled);
  void TickScrolls();

  World& world_;
  Press press_;
  std::vector<Ref<GameObject>> hover_;       // hovered object first, then its ancestors
  std::vector<Ref<GameObject>> hoverSpare_;  // Hover's buffers, kept from frame to frame
  std::vector<GameObject*> hoverChain_;
  Vec2 lastPosition_{0.0f};
  bool hadPointer_ = false;
  bool touchLast_ = false;
  Vec2 parkedMouse_{0.0f};  // where simulated touches left the mouse
  bool mouseParked_ = false;
  std::shared_ptr<UiFound> found_;
};

// What the renderer draws for the UI, back to front.
struct UiDrawItem {
  enum class Kind : int32_t { Image = 0, Text = 1 };
  Kind kind = Kind::Image;
  Rect screenRect;  // pixels
  Color color;
  bool clipped = false;
  Rect clip;  // pixels, when clipped
  // Images.
  Asset<Texture> texture;
  // Texts.
  float fontSize = 0.0f;  // pixels
  TextAnchor alignment = TextAnchor::UpperLeft;
  std::string text;
};

std::vector<UiDrawItem> BuildUiDrawList(World& world);
// Lays out every active grid and keeps every scroll view inside its ends.
void UpdateUiLayout(World& world);

void RegisterUiComponents();
// Adds the event system (and input) to a world; hosts call it once when they make the world.
void InstallUi(World& world);

}  // namespace fw
