/*
 * Runs a button that opens a confirmation pop-up and, once confirmed, sends the host the call
 * "CleanPackageData". Start settles visibility from TestValue, then wires three listeners: the
 * button on this object opens the pop-up, `yes` goes through ClearData, `no` just closes it. The
 * references are tested before use, so a missing button or pop-up skips its step.
 */
#include "bridge/clear_package_data.h"

#include "bridge/ad_manager.h"
#include "platform/core/world.h"

namespace game {

void ClearPackageData::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("TestValue", TestValue);
  f.Add("FirstEnable", FirstEnable, fw::FieldKind::Runtime);
  f.Add("pop", pop);
  f.Add("yes", yes);
  f.Add("no", no);
}

std::string ClearPackageData::Validate() const {
  if (!gameObject()->GetComponent<fw::Button>()) return "a Button on the same object: required";
  if (!pop) return "field 'pop': required";
  if (!yes) return "field 'yes': required";
  if (!no) return "field 'no': required";
  return {};
}

void ClearPackageData::OnAuthoringAttach() { Log("请放入提醒窗口"); }

void ClearPackageData::OnEnable() {
  if (!FirstEnable) FirstEnable = true;
}

void ClearPackageData::Start() {
  // With "-1" this deactivates the object, yet Start carries on and still adds the listeners, so
  // the button is wired if something activates it later.
  SetButton(TestValue);
  if (auto* button = gameObject()->GetComponent<fw::Button>())
    button->AddListener([this] { ShowPop(true); });
  // The pop-up's buttons may outlive this button.
  const fw::Ref<ClearPackageData> self = this;
  if (yes)
    yes->AddListener([self] {
      if (self) self->ClearData();
    });
  if (no)
    no->AddListener([self] {
      if (self) self->ShowPop(false);
    });
}

void ClearPackageData::SetButton(const std::string& value) {
  if (value != "-1") return;
  Log("隐藏" + gameObject()->name());
  gameObject()->SetActive(false);
}

// The host's result is not looked at: HostCall drops it, so the pop-up closes even when no host
// took the request.
void ClearPackageData::ClearData() {
  ShowAD("CleanPackageData");
  ShowPop(false);
}

void ClearPackageData::ShowPop(bool show) {
  if (pop) pop->SetActive(show);
}

void ClearPackageData::ShowAD(const std::string& method) { HostCall(world(), method); }

void ClearPackageData::ShowAD(const std::string& method, const std::string& objectName,
                              const std::string& methodName, const std::string& value) {
  HostCall(world(), method, objectName, methodName, value);
}

}  // namespace game
