#include "game/components.h"

namespace game {

void RegisterEffectComponents() {}

}  // namespace game
