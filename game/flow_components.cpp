#include "game/components.h"
#include "game/first_page_control.h"
#include "game/log_box_manager.h"
#include "game/main_controller.h"
#include "game/pyro_spawner.h"
#include "game/pyrotechnics.h"
#include "platform/core/registry.h"

namespace game {

void RegisterFlowComponents() {
  auto& registry = fw::ComponentRegistry::Global();
  registry.Add<MainController>("MainController");
  registry.Add<LogBoxManager>("LogBoxManager");
  registry.Add<Pyrotechnics>("Pyrotechnics");
  registry.Add<PyroSpawner>("PyroSpawner");
  registry.Add<FirstPageControl>("FirstPageControl");
}

}  // namespace game
