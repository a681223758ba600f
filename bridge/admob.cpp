#include "bridge/admob.h"

namespace game {

void Admob::RequestInterstitial() {}

}  // namespace game
