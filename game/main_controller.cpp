/*
 * Tracks the menu or game state and the unlock count, and keeps the unlock-all button in step with
 * that count. Awake loads the stored count, Start shows it and hides the button if the rule
 * already holds, and UpdateUnlockItemCount repeats both steps after each unlock. While the button
 * is visible, Update pulses its size. Pressing it opens the rule message through LogBoxManager,
 * with closeLogBox_ as the agree action.
 */
#include "game/main_controller.h"

#include <cassert>

#include "game/log_box_manager.h"
#include "game/pyrotechnics.h"
#include "platform/core/scene_call.h"
#include "platform/core/settings.h"
#include "platform/core/world.h"

namespace game {

namespace {
constexpr float kButtonSizeMax = 230.0f;
// Just under the rest size, so the shrinking pulse passes 200 before it turns.
constexpr float kButtonSizeMin = 199.9f;
}  // namespace

void MainController::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("spotLight", spotLight);
  f.Add("unlockAllButton", unlockAllButton);
  f.Add("unlockAllButtonCountText", unlockAllButtonCountText);
  f.Add("buttonSize", buttonSize, fw::FieldKind::Runtime);
  f.Add("buttonSizeTweenValue", buttonSizeTweenValue);
  f.Add("unlockItemCount", unlockItemCount, fw::FieldKind::Runtime);
}

void MainController::DeclareMethods(fw::MethodList& m) {
  m.Add("UnlockAllItemLog", [this](const std::string&) { UnlockAllItemLog(); });
}

std::string MainController::Validate() const {
  if (!unlockAllButton) return "field 'unlockAllButton': required";
  if (!unlockAllButtonCountText) return "field 'unlockAllButtonCountText': required";
  return {};
}

void MainController::Awake() {
  Instance = this;
  // The state is class-wide: a scene started again (after clearing data) begins in the menu
  // like a fresh launch, not in the game the last scene was left in.
  state = GameState::InMenu;
  // The default for a device with no stored count is the offset itself, which ShowCount displays
  // as 0/3.
  unlockItemCount = world().settings().GetInt(Pyrotechnics::kUnlockedCountKey, kCountOffset);
  closeLogBox_ = fw::Callback<>::Bind<&MainController::CloseLogBox>(this);
}

void MainController::Start() {
  ShowCount();
  if (UnlockAllItem() && unlockAllButton) unlockAllButton->gameObject()->SetActive(false);
}

void MainController::Update() {
  // A hidden button is not resized; buttonSize keeps its value until the button shows again.
  if (unlockAllButton && unlockAllButton->gameObject()->activeInHierarchy()) TweenButton();
}

void MainController::OnDestroy() {
  if (Instance.get() == this) Instance = nullptr;
}

void MainController::TweenButton() {
  // Scaling by DeltaTime ties the pace to time and not to frames: at 20 units per second, growing
  // from 200 to 230 takes 1.5 s.
  buttonSize += buttonSizeTweenValue * DeltaTime();
  if (unlockAllButton) {
    unlockAllButton->SetSizeWithCurrentAnchors(fw::Axis::Horizontal, buttonSize);
    unlockAllButton->SetSizeWithCurrentAnchors(fw::Axis::Vertical, buttonSize);
  }
  if (buttonSize >= kButtonSizeMax || buttonSize <= kButtonSizeMin)
    buttonSizeTweenValue = -buttonSizeTweenValue;
}

void MainController::UpdateUnlockItemCount() {
  Log("开");
  // Changes the count in memory only. Going from 7 to 8 makes UnlockAllItem true, so the label
  // reads 3/3 and the button is hidden in the same call.
  ++unlockItemCount;
  ShowCount();
  if (UnlockAllItem() && unlockAllButton) unlockAllButton->gameObject()->SetActive(false);
}

void MainController::EnableLight(bool enable) {
  if (spotLight) spotLight->gameObject()->SetActive(enable);
}

void MainController::UnlockAllItemLog() {
  LogBoxManager* box = LogBoxManager::Instance.get();
  if (!box) {
    // Stops a build with asserts enabled; with NDEBUG the log line and the return take over.
    assert(false && "UnlockAllItemLog needs a LogBoxManager in the scene");
    Log("MainController: no LogBoxManager to explain the unlock rule");
    return;
  }
  box->ShowLog(kUnlockRuleMessage, kUnlockRuleAgree, closeLogBox_);
}

void MainController::CloseLogBox() {
  // Looks the box up when pressed, because it may have been replaced or destroyed since the
  // message opened.
  if (LogBoxManager* box = LogBoxManager::Instance.get()) box->HideLogBox();
}

void MainController::ShowCount() {
  if (!unlockAllButtonCountText) return;
  // The offset is taken off for display: a count of 7 reads 2/3.
  unlockAllButtonCountText->text =
      std::to_string(unlockItemCount - kCountOffset) + "/" + std::to_string(kUnlocksForAll);
}

}  // namespace game
