/*
 * Runs one message box whose agree button is rewired for each question. ShowLog drops the old
 * listener and action before it installs the new ones, and AgreeButtonClick hides the box and runs
 * the stored action. HideLogBox clears both without running anything.
 */
#include "game/log_box_manager.h"

#include "platform/core/scene_call.h"

namespace game {

void LogBoxManager::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("logBoxPrefab", logBoxPrefab);
  f.Add("logText", logText);
  f.Add("agreeButton", agreeButton);
  f.Add("agreeButtonText", agreeButtonText);
  f.Add("disagreeButton", disagreeButton);
}

void LogBoxManager::DeclareMethods(fw::MethodList& m) {
  m.Add("HideLogBox", [this](const std::string&) { HideLogBox(); });
}

// Reports the first missing reference only. disagreeButton is not tested, as no code here uses it.
std::string LogBoxManager::Validate() const {
  if (!logBoxPrefab) return "field 'logBoxPrefab': required";
  if (!logText) return "field 'logText': required";
  if (!agreeButton) return "field 'agreeButton': required";
  if (!agreeButtonText) return "field 'agreeButtonText': required";
  return {};
}

void LogBoxManager::Awake() { Instance = this; }

void LogBoxManager::OnDestroy() {
  if (Instance.get() == this) Instance = nullptr;
}

void LogBoxManager::ShowLog(const std::string& message, const std::string& agreeButtonLabel,
                            fw::Callback<> action) {
  // Must come before the new action is stored, since it clears agreeAction; it also keeps one
  // click from running two questions' listeners.
  ClearButtonListeners();
  if (logText) logText->text = message;
  if (agreeButtonText) agreeButtonText->text = agreeButtonLabel;
  agreeAction = std::move(action);
  if (agreeButton) agreeListener_ = agreeButton->AddListener([this] { AgreeButtonClick(); });
  if (logBoxPrefab) logBoxPrefab->SetActive(true);
}

void LogBoxManager::HideLogBox() {
  ClearButtonListeners();
  if (logBoxPrefab) logBoxPrefab->SetActive(false);
}

void LogBoxManager::AgreeButtonClick() {
  // Hidden before the action runs, so an action that calls ShowLog leaves its new question
  // visible.
  if (logBoxPrefab) logBoxPrefab->SetActive(false);
  // A copy: the action may clear or replace ours while it runs (the unlock rule's HideLogBox).
  const fw::Callback<> action = agreeAction;
  if (action) action();
}

void LogBoxManager::ClearButtonListeners() {
  // Removes every listener of the button, including those added by other code.
  if (agreeButton) agreeButton->RemoveAllListeners();
  agreeListener_ = 0;
  agreeAction = {};
}

}  // namespace game
