#pragma once
// Admob: a stand-in for a direct interstitial-ad component. The host activity shows every ad
// (see ADManager), so its one operation does nothing and nothing calls it.
#include "platform/core/object.h"

namespace game {

class Admob : public fw::Behaviour {
 public:
  void RequestInterstitial();
};

}  // namespace game
