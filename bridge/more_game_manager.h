#pragma once
// MoreGameManager: the publisher's more-games button. Each time it is shown it asks the host
// ("SetMoreGame") whether to stay; the host answers with the host message `setMoreGame`: "-1" hides
// the button, anything else changes nothing. A press opens the host's "MoreGame" page. Without a
// host the button stays and its presses go nowhere.
#include <string>

#include "bridge/publisher_receiver.h"

namespace game {

class MoreGameManager : public PublisherButton {
 public:
  MoreGameManager()
      : PublisherButton({"SetMoreGame", "setMoreGame", "更多精彩检测器已就绪"}, "MoreGame") {}

  // The query: host call "SetMoreGame" with these three strings, in this order.
  void SetMoreGame(const std::string& MoreGameManagerName, const std::string& SetMethod,
                   const std::string& testValue) {
    Query(MoreGameManagerName, SetMethod, testValue);
  }
  // The host's reply.
  void setMoreGame(const std::string& value) { Reply(value); }
  // Press handler, added to the button on this object once.
  void MoreGame() { Press(); }
};

}  // namespace game
