#include "game/components.h"

namespace game {

void RegisterBridgeComponents() {}

}  // namespace game
