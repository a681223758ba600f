/*
 * Registers the bridge's components with the global component registry, each under its own class
 * name written as text. Renaming a class in C++ leaves its registered name unchanged unless the
 * string here is edited too.
 */
#include "bridge/ad_manager.h"
#include "bridge/admob.h"
#include "bridge/clear_package_data.h"
#include "bridge/email_manager.h"
#include "bridge/more_game_manager.h"
#include "bridge/policy_manager.h"
#include "game/components.h"
#include "platform/core/registry.h"

namespace game {

void RegisterBridgeComponents() {
  auto& registry = fw::ComponentRegistry::Global();
  registry.Add<ADManager>("ADManager");
  registry.Add<Admob>("Admob");
  registry.Add<EmailManager>("EmailManager");
  registry.Add<MoreGameManager>("MoreGameManager");
  registry.Add<PolicyManager>("PolicyManager");
  registry.Add<ClearPackageData>("ClearPackageData");
}

}  // namespace game
