#pragma once
// Shared by the event system and the draw list: the walk over UI objects in draw order.
#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/ui.h"

namespace fw::ui_internal {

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
