/*
 * Ties a button to the host: each enable sends a query carrying this object's name and the reply
 * method, and the reply may hide the object. Awake registers the receiver under "setMoreGame", the
 * same text OnEnable sends, so the two strings must stay equal for a reply to arrive. Presses and
 * queries both leave through HostCall, which drops failures.
 */
#include "bridge/more_game_manager.h"

#include "bridge/ad_manager.h"
#include "platform/core/world.h"

namespace game {

void MoreGameManager::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("TestValue", TestValue);
  f.Add("FirstEnable", FirstEnable, fw::FieldKind::Runtime);
}

std::string MoreGameManager::Validate() const {
  if (!gameObject()->GetComponent<fw::Button>()) return "a Button on the same object: required";
  return {};
}

void MoreGameManager::OnAuthoringAttach() { Log("更多精彩检测器已就绪"); }

void MoreGameManager::Awake() {
  RegisterHostReceiver("setMoreGame", [this](const std::string& value) { setMoreGame(value); });
}

void MoreGameManager::OnEnable() {
  SetMoreGame(gameObject()->name(), "setMoreGame", TestValue);
  // The query above repeats on every enable, but the listener must not: a second one would make a
  // single press call "MoreGame" twice.
  if (FirstEnable) return;
  FirstEnable = true;
  if (auto* button = gameObject()->GetComponent<fw::Button>())
    button->AddListener([this] { MoreGame(); });
}

void MoreGameManager::SetMoreGame(const std::string& MoreGameManagerName,
                                  const std::string& SetMethod, const std::string& testValue) {
  ShowAD("SetMoreGame", MoreGameManagerName, SetMethod, testValue);
}

void MoreGameManager::setMoreGame(const std::string& value) {
  // The match is exact: "0" or an empty reply leaves the button alone, and no reply shows it
  // again.
  if (value != "-1") return;
  Log("隐藏" + gameObject()->name());
  gameObject()->SetActive(false);
}

void MoreGameManager::MoreGame() { ShowAD("MoreGame"); }

void MoreGameManager::ShowAD(const std::string& method) { HostCall(world(), method); }

void MoreGameManager::ShowAD(const std::string& method, const std::string& objectName,
                             const std::string& methodName, const std::string& value) {
  HostCall(world(), method, objectName, methodName, value);
}

}  // namespace game
