#pragma once
// MoreGameManager: the publisher's more-games button. Each time it is shown it asks the host
// ("SetMoreGame") whether to stay; the host answers with the host message `setMoreGame`: "-1" hides
// the button, anything else changes nothing. A press opens the host's "MoreGame" page. Without a
// host the button stays and its presses go nowhere.
#include <string>

#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace game {

class MoreGameManager : public fw::Behaviour {
 public:
  std::string TestValue = "-1";  // sent as the query's third argument
  bool FirstEnable = false;      // the press handler has been added

  // The query: host call "SetMoreGame" with these three strings, in this order.
  void SetMoreGame(const std::string& MoreGameManagerName, const std::string& SetMethod,
                   const std::string& testValue);
  // The host's reply.
  void setMoreGame(const std::string& value);
  // Press handler, added to the button on this object once.
  void MoreGame();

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
