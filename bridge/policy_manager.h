#pragma once
// PolicyManager: the publisher's privacy-policy button. Each time it is shown it asks the host
// ("SetPolicy") whether to stay; the host answers with the host message `setPolicy`: "-1" hides the
// button, anything else changes nothing. A press opens the host's "Policy" page. Without a host
// the button stays and its presses go nowhere.
#include <string>

#include "bridge/publisher_receiver.h"

namespace game {

class PolicyManager : public PublisherButton {
 public:
  PolicyManager() : PublisherButton({"SetPolicy", "setPolicy", "隐私政策检测器已就绪"}, "Policy") {}

  // The query: host call "SetPolicy" with these three strings, in this order.
  void SetPolicy(const std::string& PolicyManagerName, const std::string& SetMethod,
                 const std::string& testValue) {
    Query(PolicyManagerName, SetMethod, testValue);
  }
  // The host's reply.
  void setPolicy(const std::string& value) { Reply(value); }
  // Press handler, added to the button on this object once.
  void Policy() { Press(); }
};

}  // namespace game
