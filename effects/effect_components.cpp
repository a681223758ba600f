/*
 * Enters the twelve effect classes in the global component registry, each under a string spelled
 * exactly like its class, including upper and lower case.
 */
#include "effects/bengal.h"
#include "effects/bs.h"
#include "effects/bug.h"
#include "effects/confeti.h"
#include "effects/dynamit.h"
#include "effects/fitil.h"
#include "effects/korsar.h"
#include "effects/rand_angle.h"
#include "effects/rimsv.h"
#include "effects/rocket.h"
#include "effects/smoke.h"
#include "effects/snarad.h"
#include "game/components.h"
#include "platform/core/registry.h"

namespace game {

void RegisterEffectComponents() {
  // Bound as a reference, so the entries go into the shared registry itself and not into a local
  // copy.
  auto& registry = fw::ComponentRegistry::Global();
  registry.Add<fitil>("fitil");
  registry.Add<RAND_ANGLE>("RAND_ANGLE");
  registry.Add<rocket>("rocket");
  registry.Add<bs>("bs");
  registry.Add<snarad>("snarad");
  registry.Add<BENGAL>("BENGAL");
  registry.Add<CONFETI>("CONFETI");
  registry.Add<RIMSV>("RIMSV");
  registry.Add<SMOKE>("SMOKE");
  registry.Add<DYNAMIT>("DYNAMIT");
  registry.Add<korsar>("korsar");
  registry.Add<BUG>("BUG");
}

}  // namespace game
