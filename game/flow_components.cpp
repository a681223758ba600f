#include "game/components.h"

namespace game {

void RegisterFlowComponents() {}

}  // namespace game
