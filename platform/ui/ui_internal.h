#pragma once
// Shared by the event system and the draw list: the walk over UI objects in draw order.
#include <functional>
#include <optional>
#include <typeinfo>
#include <vector>

#include "platform/ui/ui.h"

namespace fw::ui_internal {

// Which of the UI's types a component is. A cast's answer depends on the dynamic type alone,
// so it is asked once per type: the world holds thousands of components of a few dozen types,
// and the UI's walks cast each of them several times a frame.
struct Kinds {
  const std::type_info* type;
  bool grid, scroll, canvas, wide, fit, rect, image, text, button;
};
const Kinds& KindsOf(const Component& c);

// The first component that is a T, as GetComponent<T> finds it; `kind` is T's flag.
template <class T>
T* FirstOf(const GameObject& o, bool Kinds::*kind) {
  for (const auto& c : o.components())
    if (KindsOf(*c).*kind) return dynamic_cast<T*>(c.get());
  return nullptr;
}

// The outermost canvas above (or on) an object, which sets its scale; null outside any canvas.
const Canvas* RootCanvasOf(const GameObject& object);

// Every active object under the root canvases, back to front (canvases by sortOrder, then
// depth first), with the clip rectangle (pixels) its scroll views put on it.
void VisitInDrawOrder(
    const World& world,
    const std::function<void(GameObject&, const std::optional<Rect>& clip)>& visit);
// The same over root canvases already found (in the world's order, as RootCanvases gives them).
void VisitInDrawOrder(
    std::vector<GameObject*> canvases,
    const std::function<void(GameObject&, const std::optional<Rect>& clip)>& visit);

// The active objects that are a root canvas (a canvas on no other canvas), in the world's order.
std::vector<GameObject*> RootCanvases(const World& world);
bool IsRootCanvas(const GameObject& object);

}  // namespace fw::ui_internal
