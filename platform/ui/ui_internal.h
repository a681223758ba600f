#pragma once
// Shared by the event system and the draw list: the walk over UI objects in draw order.
#include <cassert>
#include <cstdint>
#include <functional>
#include <optional>
#include <typeinfo>
#include <vector>

#include "platform/ui/ui.h"

namespace fw::ui_internal {

// Which of the UI's types a component is: bits of its kind word (Component::kindWord). A cast's
// answer depends on the dynamic type alone, so it is worked out once per type (a small table)
// and kept on each component the first time a walk asks: the world holds thousands of
// components of a few dozen types, and the UI's walks test each of them several times a frame.
struct Kinds {
  static constexpr uint16_t grid = 1u << 0;
  static constexpr uint16_t scroll = 1u << 1;
  static constexpr uint16_t canvas = 1u << 2;
  static constexpr uint16_t wide = 1u << 3;
  static constexpr uint16_t fit = 1u << 4;
  static constexpr uint16_t rect = 1u << 5;
  static constexpr uint16_t image = 1u << 6;
  static constexpr uint16_t text = 1u << 7;
  static constexpr uint16_t button = 1u << 8;
  static constexpr uint16_t known = 1u << 15;  // in every worked-out word, so none is 0
};
// Works the word out and keeps it on the component.
uint16_t WorkOutKinds(const Component& c);
inline uint16_t KindsOf(const Component& c) {
  const uint16_t k = c.kindWord();
  return k != 0 ? k : WorkOutKinds(c);
}

// A component whose kind flag for T is set, as a T. The flag is a dynamic_cast's answer for the
// component's type, so the static_cast is the same cast without the search (and it only
// compiles where Component is a plain, unambiguous base of T); debug builds check each one.
template <class T, class C>
T* KindCast(C* c) {
  T* t = static_cast<T*>(c);
  assert(t == dynamic_cast<T*>(c) && "kind flag and dynamic type disagree");
  return t;
}

// The first component that is a T, as GetComponent<T> finds it; `kind` is T's flag.
template <class T>
T* FirstOf(const GameObject& o, uint16_t kind) {
  for (const auto& c : o.components())
    if ((KindsOf(*c) & kind) != 0) return KindCast<T>(c.get());
  return nullptr;
}

// While one lives, nothing in the UI moves (no layout runs, no game code): each rectangle on
// the canvas is worked out once and kept for the rest of it. The hit test's walk asks for a
// control's rectangle and, through its pivots and parents, for its ancestors' over and over.
// Only the outermost one counts; rectangles kept by one are never read after it.
class StillRects {
 public:
  StillRects();
  ~StillRects();
  StillRects(const StillRects&) = delete;
  StillRects& operator=(const StillRects&) = delete;
  static uint64_t current();  // the live walk's number, 0 when none

 private:
  bool outer_;
};

// The outermost canvas above (or on) an object, which sets its scale; null outside any canvas.
const Canvas* RootCanvasOf(const GameObject& object);

// Root canvases back to front: by sortOrder, equal ones in the order given.
void SortInDrawOrder(std::vector<GameObject*>& canvases);

// Every active object under the root canvases, back to front (canvases by sortOrder, then
// depth first), with the clip rectangle (pixels) its scroll views put on it.
void VisitInDrawOrder(
    const World& world,
    const std::function<void(GameObject&, const std::optional<Rect>& clip)>& visit);
// The same over root canvases already found (in the world's order, as RootCanvases gives them).
void VisitInDrawOrder(
    const std::vector<GameObject*>& canvases,
    const std::function<void(GameObject&, const std::optional<Rect>& clip)>& visit);

// The active objects that are a root canvas (a canvas on no other canvas), in the world's order.
std::vector<GameObject*> RootCanvases(const World& world);
bool IsRootCanvas(const GameObject& object);

}  // namespace fw::ui_internal
