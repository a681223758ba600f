#pragma once
// PublisherReceiver: what the publisher's service controls share. Each time its control is shown
// the receiver asks the host (a query with three strings: the control's object name, the reply
// method, `TestValue`) whether to stay; the host answers with a host message to the reply
// method: "-1" hides the control, anything else is handed to Shown(). Host failures are dropped,
// so without a host the control stays as authored.
//
// PublisherButton adds the press: on the first enable the control's push button gets one
// listener that makes the press's host call. The concrete receivers (EmailManager,
// MoreGameManager, PolicyManager) only name their host methods and keep their own operations.
#include <string>

#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace game {

class PublisherReceiver : public fw::Behaviour {
 public:
  std::string TestValue = "-1";  // sent as the query's third argument

  void OnAuthoringAttach() override;
  void Awake() override;
  void OnEnable() override;

 protected:
  struct Names {
    const char* query;  // host method of the query, e.g. "SetMoreGame"
    const char* reply;  // host message back, e.g. "setMoreGame"
    const char* ready;  // the line written when the receiver is first attached
  };
  explicit PublisherReceiver(Names names) : names_(names) {}

  // The query: host call `names.query` with these three strings, in this order.
  void Query(const std::string& objectName, const std::string& replyMethod,
             const std::string& testValue);
  // The host's reply: "-1" hides the control (and says so), anything else goes to Shown().
  void Reply(const std::string& value);
  virtual void Shown(const std::string& /*value*/) {}
  // Runs after the query on every enable.
  virtual void Enabled() {}

  void ShowAD(const std::string& method);
  void ShowAD(const std::string& method, const std::string& objectName,
              const std::string& methodName, const std::string& value);

 private:
  Names names_;
};

class PublisherButton : public PublisherReceiver {
 public:
  bool FirstEnable = false;  // the press handler has been added

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;

 protected:
  PublisherButton(Names names, const char* press) : PublisherReceiver(names), press_(press) {}
  // The press: host call `press` without arguments.
  void Press();
  void Enabled() override;

 private:
  const char* press_;
};

}  // namespace game
