/*
 * Carries the query and reply exchange shared by the host-controlled widgets, with the method
 * names supplied by the subclass. Awake registers the reply receiver, OnEnable sends the query and
 * then calls the Enabled hook, and Reply either hides the object or passes the value to Shown.
 * PublisherButton uses Enabled to attach its press.
 */
#include "bridge/publisher_receiver.h"

#include "bridge/ad_manager.h"
#include "platform/core/world.h"

namespace game {

void PublisherReceiver::OnAuthoringAttach() { Log(names_.ready); }

void PublisherReceiver::Awake() {
  RegisterHostReceiver(names_.reply, [this](const std::string& value) { Reply(value); });
}

void PublisherReceiver::OnEnable() {
  // The reply name sent here is the one registered in Awake. Enabled() still runs if a reply hides
  // the object during this call, so a button gets its listener either way.
  Query(gameObject()->name(), names_.reply, TestValue);
  Enabled();
}

void PublisherReceiver::Query(const std::string& objectName, const std::string& replyMethod,
                              const std::string& testValue) {
  ShowAD(names_.query, objectName, replyMethod, testValue);
}

void PublisherReceiver::Reply(const std::string& value) {
  if (value != "-1") {
    Shown(value);
    return;
  }
  Log("隐藏" + gameObject()->name());
  gameObject()->SetActive(false);
}

void PublisherReceiver::ShowAD(const std::string& method) { HostCall(world(), method); }

void PublisherReceiver::ShowAD(const std::string& method, const std::string& objectName,
                               const std::string& methodName, const std::string& value) {
  HostCall(world(), method, objectName, methodName, value);
}

void PublisherButton::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("TestValue", TestValue);
  f.Add("FirstEnable", FirstEnable, fw::FieldKind::Runtime);
}

std::string PublisherButton::Validate() const {
  if (!gameObject()->GetComponent<fw::Button>()) return "a Button on the same object: required";
  return {};
}

void PublisherButton::Press() { ShowAD(press_); }

void PublisherButton::Enabled() {
  // Enabled runs on every enable, and without this test each one would add another listener and
  // another host call per press.
  if (FirstEnable) return;
  FirstEnable = true;
  if (auto* button = gameObject()->GetComponent<fw::Button>())
    button->AddListener([this] { Press(); });
}

}  // namespace game
