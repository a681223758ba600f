#include "bridge/email_manager.h"

#include "bridge/ad_manager.h"
#include "platform/core/world.h"

namespace game {

void EmailManager::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("EmailNum", EmailNum);
  f.Add("TestValue", TestValue);
  f.Add("mailDomain", mailDomain);
}

std::string EmailManager::Validate() const {
  if (!EmailNum) return "field 'EmailNum': required";
  return {};
}

void EmailManager::OnAuthoringAttach() {
  Log("邮箱检测器已就绪");
  if (!EmailNum) EmailNum = gameObject()->GetComponentInChildren<fw::Text>(true);
}

void EmailManager::Awake() {
  RegisterHostReceiver("setEmail", [this](const std::string& value) { setEmail(value); });
}

void EmailManager::OnEnable() {
  SetEmail(gameObject()->name(), "setEmail", TestValue);
  // The line is text, not a control: a button on it must not take presses.
  if (auto* button = gameObject()->GetComponent<fw::Button>()) button->SetEnabled(false);
}

void EmailManager::SetEmail(const std::string& EmailManagerName, const std::string& SetMethod,
                            const std::string& testValue) {
  ShowAD("SetEmail", EmailManagerName, SetMethod, testValue);
}

void EmailManager::setEmail(const std::string& value) {
  if (value == "-1") {
    Log("隐藏" + gameObject()->name());
    gameObject()->SetActive(false);
    return;
  }
  if (EmailNum) EmailNum->text = kLabelPrefix + value + "@" + mailDomain;
}

void EmailManager::ShowAD(const std::string& method) { HostCall(world(), method); }

void EmailManager::ShowAD(const std::string& method, const std::string& objectName,
                          const std::string& methodName, const std::string& value) {
  HostCall(world(), method, objectName, methodName, value);
}

}  // namespace game
