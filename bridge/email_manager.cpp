#include "bridge/email_manager.h"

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
  PublisherReceiver::OnAuthoringAttach();
  if (!EmailNum) EmailNum = gameObject()->GetComponentInChildren<fw::Text>(true);
}

void EmailManager::Shown(const std::string& value) {
  if (EmailNum) EmailNum->text = kLabelPrefix + value + "@" + mailDomain;
}

// The line is text, not a control: a button on it must not take presses.
void EmailManager::Enabled() {
  if (auto* button = gameObject()->GetComponent<fw::Button>()) button->SetEnabled(false);
}

}  // namespace game
