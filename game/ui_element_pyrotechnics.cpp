/*
 * Implements one grid cell: it shows a firework's picture, name, lock and selection mark, and
 * turns a tap into either an unlock question or a spawn. The grid's owner fills the cell through
 * the setters right after cloning it, while the tap listener is added later, in Start. A tap does
 * not mark the cell itself; the mark comes back from UIController when the selection changes.
 */
#include "game/ui_element_pyrotechnics.h"

#include "game/log_box_manager.h"
#include "game/main_controller.h"
#include "game/pyrotechnics_controller.h"
#include "game/ui_controller.h"
#include "platform/core/event_list.h"
#include "platform/core/scene_call.h"

namespace game {

void UIelement_pyrotechnics::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("btn_select", btn_select, fw::FieldKind::Runtime);
  f.Add("_img_icon", _img_icon);
  f.Add("_img_selected", _img_selected);
  f.Add("_imag_locked", _imag_locked);
  f.Add("_txt_name", _txt_name);
  f.Add("_locked", _locked, fw::FieldKind::Runtime);
  f.Add("Id", id_, fw::FieldKind::Runtime);
}

void UIelement_pyrotechnics::DeclareMethods(fw::MethodList& m) {
  m.Add("OnClick", [this](const std::string&) { OnClick(); });
}

std::string UIelement_pyrotechnics::Validate() const {
  if (!gameObject()->GetComponent<fw::Button>()) return "a Button on the same object: required";
  return {};
}

void UIelement_pyrotechnics::Start() {
  btn_select = gameObject()->GetComponent<fw::Button>();
  if (!btn_select) {
    Log("UIelement_pyrotechnics: no Button on " + gameObject()->Path() +
        ", the cell cannot be tapped");
    return;
  }
  // The listener captures this, so its id is kept for OnDestroy to remove it; 0 means none was
  // added.
  clickListener_ = btn_select->AddListener([this] { OnClick(); });
}

void UIelement_pyrotechnics::OnDestroy() {
  if (btn_select && clickListener_ != 0) btn_select->RemoveListener(clickListener_);
  clickListener_ = 0;
}

fw::Image* UIelement_pyrotechnics::Image_icon() {
  if (!_img_icon) _img_icon = gameObject()->GetComponent<fw::Image>();
  return _img_icon.get();
}

void UIelement_pyrotechnics::SetSprite(const fw::Asset<fw::Texture>& sprite) {
  if (fw::Image* icon = Image_icon()) icon->sprite = sprite;
}

void UIelement_pyrotechnics::SetName(const std::string& name) {
  if (_txt_name) _txt_name->text = name;
}

void UIelement_pyrotechnics::SetLocked(bool locked) {
  // The lock is worked out once, here: a locked firework gives an unlocked cell as soon as
  // UnlockAllItem() holds.
  const MainController* main = MainController::Instance.get();
  // Without a main controller no unlocks can have been counted, so a lock stands.
  _locked = locked && !(main && main->UnlockAllItem());
  if (_imag_locked) _imag_locked->gameObject()->SetActive(_locked);
}

void UIelement_pyrotechnics::ShowSelected(bool selected) {
  if (_img_selected) _img_selected->gameObject()->SetActive(selected);
}

void UIelement_pyrotechnics::Select(bool select) {
  ShowSelected(select);
  // Deselecting ends here, so clearing a mark never removes or spawns a firework.
  if (!select) return;
  if (PyrotechnicsController* pyro = PyrotechnicsController::Instance.get())
    pyro->SelectAndSpawnPref(id_);
}

void UIelement_pyrotechnics::OnClick() {
  if (_locked) {
    LogBoxManager* box = LogBoxManager::Instance.get();
    if (!box) {
      Log("UIelement_pyrotechnics: no LogBoxManager to ask about unlocking " + std::to_string(id_));
      return;
    }
    // The callback holds the id and not the cell, because a grid rebuild may destroy this cell
    // before the player answers.
    const int32_t id = id_;
    box->ShowLog(kUnlockQuestion, kUnlockAgree, fw::Callback<>(fw::NewCallbackToken(), [id] {
                   if (PyrotechnicsController* pyro = PyrotechnicsController::Instance.get())
                     pyro->UnlockItem(id);
                 }));
    // A locked tap stops here: agreeing only unlocks, and spawning takes another tap.
    return;
  }
  if (PyrotechnicsController* pyro = PyrotechnicsController::Instance.get())
    pyro->SelectAndSpawnPref(id_);
  // Comes after the selection, because ToGame draws the next random item and compares it with the
  // id in use.
  if (UIController* ui = UIController::Instance.get()) ui->ToGame();
}

}  // namespace game
