/*
 * Fills the global component registry with the game's component types, each flow class paired with
 * a string that repeats its class name. RegisterGameComponents is the single entry that runs the
 * flow, bridge, effect and screen groups in turn.
 */
#include "game/components.h"
#include "game/first_page_control.h"
#include "game/fuse_countdown.h"
#include "game/layout_placer.h"
#include "game/log_box_manager.h"
#include "game/main_controller.h"
#include "game/pyro_spawner.h"
#include "game/pyrotechnics.h"
#include "game/show_menu.h"
#include "game/yard.h"
#include "platform/core/registry.h"

namespace game {

void RegisterFlowComponents() {
  // The strings are plain literals, so renaming a class does not change its registered name.
  auto& registry = fw::ComponentRegistry::Global();
  registry.Add<MainController>("MainController");
  registry.Add<LogBoxManager>("LogBoxManager");
  registry.Add<Pyrotechnics>("Pyrotechnics");
  registry.Add<PyroSpawner>("PyroSpawner");
  registry.Add<FirstPageControl>("FirstPageControl");
  registry.Add<Yard>("Yard");
  registry.Add<LayoutPlacer>("LayoutPlacer");
  registry.Add<FuseCountdown>("FuseCountdown");
  registry.Add<ShowMenu>("ShowMenu");
}

void RegisterGameComponents() {
  RegisterFlowComponents();
  RegisterBridgeComponents();
  RegisterEffectComponents();
  RegisterScreenComponents();
}

}  // namespace game
