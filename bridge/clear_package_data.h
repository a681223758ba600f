#pragma once
// ClearPackageData: the publisher's clear-data button with its confirmation pop-up. The host is
// not asked about it: the authored TestValue decides on the first frame tick ("-1" hides the
// button). A press shows `pop`; `yes` asks the host to clear the app's data
// ("CleanPackageData") and closes the pop-up, `no` just closes it.
#include <string>

#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/ui/ui.h"

namespace game {

class ClearPackageData : public fw::Behaviour {
 public:
  std::string TestValue = "-1";  // "-1" hides the button on its first frame tick
  bool FirstEnable = false;      // set on the first enable; nothing reads it
  fw::Ref<fw::GameObject> pop;   // the confirmation pop-up
  fw::Ref<fw::Button> yes;       // the pop-up's confirm button
  fw::Ref<fw::Button> no;        // the pop-up's cancel button

  // "-1" hides the button; anything else changes nothing.
  void SetButton(const std::string& value);
  void ClearData();

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;
  void OnAuthoringAttach() override;
  void OnEnable() override;
  void Start() override;

 private:
  void ShowPop(bool show);
  void ShowAD(const std::string& method);
  void ShowAD(const std::string& method, const std::string& objectName,
              const std::string& methodName, const std::string& value);
};

}  // namespace game
