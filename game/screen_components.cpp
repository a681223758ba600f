/*
 * Adds seven component types to the one global registry, each under a string repeating its class
 * name; the string is separate from the type, so renaming a class leaves the registered name as it
 * was until the string is edited too.
 */
#include "game/components.h"
#include "game/pyrotechnics_controller.h"
#include "game/ui_controller.h"
#include "game/ui_element_pyrotechnics.h"
#include "input/cam_controller.h"
#include "input/cam_touch_handler.h"
#include "input/pointer_handler.h"
#include "input/touch_handler.h"
#include "platform/core/registry.h"

namespace game {

void RegisterScreenComponents() {
  auto& registry = fw::ComponentRegistry::Global();
  registry.Add<TouchHandler>("TouchHandler");
  registry.Add<CamTouchHandler>("CamTouchHandler");
  registry.Add<CamController>("CamController");
  registry.Add<PointerHandler>("PointerHandler");
  registry.Add<PyrotechnicsController>("PyrotechnicsController");
  registry.Add<UIController>("UIController");
  registry.Add<UIelement_pyrotechnics>("UIelement_pyrotechnics");
}

}  // namespace game
