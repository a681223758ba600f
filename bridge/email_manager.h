#pragma once
// EmailManager: the publisher's customer-service e-mail line. Each time the line is shown it
// asks the host ("SetEmail") what to show; the host answers with the host message `setEmail`:
// "-1" hides the line, anything else is the address's local part, shown as
// "客服邮箱：" + value + "@" + mailDomain. Without a host the authored text stays.
#include <string>

#include "bridge/publisher_receiver.h"
#include "platform/core/ref.h"
#include "platform/ui/ui.h"

namespace game {

class EmailManager : public PublisherReceiver {
 public:
  static constexpr const char* kLabelPrefix = "客服邮箱：";

  fw::Ref<fw::Text> EmailNum;              // the label that shows the address
  std::string mailDomain = "example.com";  // the publisher's mail domain, after the "@"

  EmailManager() : PublisherReceiver({"SetEmail", "setEmail", "邮箱检测器已就绪"}) {}

  // The query: host call "SetEmail" with these three strings, in this order.
  void SetEmail(const std::string& EmailManagerName, const std::string& SetMethod,
                const std::string& testValue) {
    Query(EmailManagerName, SetMethod, testValue);
  }
  // The host's reply.
  void setEmail(const std::string& value) { Reply(value); }

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;
  void OnAuthoringAttach() override;

 protected:
  void Shown(const std::string& value) override;
  void Enabled() override;
};

}  // namespace game
