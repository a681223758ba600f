#pragma once
// PolicyManager: the publisher's privacy-policy button. Each time it is shown it asks the host
// ("SetPolicy") whether to stay; the host answers with the host message `setPolicy`: "-1" hides the
// button, anything else changes nothing. A press opens the host's "Policy" page. Without a host
// the button stays and its presses go nowhere.
#include <string>

#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace game {

class PolicyManager : public fw::Behaviour {
 public:
  std::string TestValue = "-1";  // sent as the query's third argument
  bool FirstEnable = false;      // the press handler has been added

  // The query: host call "SetPolicy" with these three strings, in this order.
  void SetPolicy(const std::string& PolicyManagerName, const std::string& SetMethod,
                 const std::string& testValue);
  // The host's reply.
  void setPolicy(const std::string& value);
  // Press handler, added to the button on this object once.
  void Policy();

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;
  void OnAuthoringAttach() override;
  void Awake() override;
  void OnEnable() override;

 private:
  void ShowAD(const std::string& method);
  void ShowAD(const std::string& method, const std::string& objectName,
              const std::string& methodName, const std::string& value);
};

}  // namespace game
