#include "game/components.h"

namespace game {

void RegisterScreenComponents() {}

}  // namespace game
