/*
 * Asks the host on each enable whether this button should stay, and sends the host call "Policy"
 * when it is pressed. OnEnable passes the object's name and "setPolicy"; the host's message under
 * that name reaches setPolicy through the receiver added in Awake. FirstEnable separates the
 * repeated query from the one-time button wiring.
 */
#include "bridge/policy_manager.h"

#include "bridge/ad_manager.h"
#include "platform/core/world.h"

namespace game {

void PolicyManager::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("TestValue", TestValue);
  f.Add("FirstEnable", FirstEnable, fw::FieldKind::Runtime);
}

std::string PolicyManager::Validate() const {
  if (!gameObject()->GetComponent<fw::Button>()) return "a Button on the same object: required";
  return {};
}

void PolicyManager::OnAuthoringAttach() { Log("隐私政策检测器已就绪"); }

void PolicyManager::Awake() {
  RegisterHostReceiver("setPolicy", [this](const std::string& value) { setPolicy(value); });
}

void PolicyManager::OnEnable() {
  SetPolicy(gameObject()->name(), "setPolicy", TestValue);
  // Disabling and enabling again sends a new query but stops here, so one press still makes one
  // host call.
  if (FirstEnable) return;
  FirstEnable = true;
  if (auto* button = gameObject()->GetComponent<fw::Button>())
    button->AddListener([this] { Policy(); });
}

void PolicyManager::SetPolicy(const std::string& PolicyManagerName, const std::string& SetMethod,
                              const std::string& testValue) {
  ShowAD("SetPolicy", PolicyManagerName, SetMethod, testValue);
}

void PolicyManager::setPolicy(const std::string& value) {
  // Hiding is one-way: "-1" deactivates the object, while a later reply such as "1" returns here
  // without activating it, so something else has to.
  if (value != "-1") return;
  Log("隐藏" + gameObject()->name());
  gameObject()->SetActive(false);
}

void PolicyManager::Policy() { ShowAD("Policy"); }

void PolicyManager::ShowAD(const std::string& method) { HostCall(world(), method); }

void PolicyManager::ShowAD(const std::string& method, const std::string& objectName,
                           const std::string& methodName, const std::string& value) {
  HostCall(world(), method, objectName, methodName, value);
}

}  // namespace game
