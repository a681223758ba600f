#pragma once
// MainController: the game flow's one scene-wide controller.
//
// Holds the class-wide game state (menu or game), the count of unlocked fireworks with its
// rule that three unlocks make every firework usable, drives the unlock-all button (counter
// label, pulse, hidden once the rule holds) and switches the scene's spot light.
//
//   if (MainController::state == GameState::InGame) ...
//   bool free = MainController::Instance->UnlockAllItem();
//
// The count carries an offset of 5: a fresh device reads 5, each unlock adds 1, so 8 or more
// means three unlocks were made. It is read once at creation from "unlocked_item_count";
// Pyrotechnics::Unlock stores it.
#include <cstdint>
#include <string>

#include "platform/core/event_list.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace game {

enum class GameState : int32_t {
  InMenu = 1,
  InGame = 2,
};

class MainController : public fw::Behaviour {
 public:
  static constexpr int32_t kCountOffset = 5;
  static constexpr int32_t kUnlocksForAll = 3;
  static constexpr const char* kUnlockRuleMessage = "解锁任意三个锁定的烟花，即可使用全部烟花。";
  static constexpr const char* kUnlockRuleAgree = "确定";

  // Menu or game; not stored between runs, and back to the menu whenever a scene starts. The
  // game screen writes it.
  static inline GameState state = GameState::InMenu;
  // The live controller: set at creation, cleared at destruction.
  static inline fw::Ref<MainController> Instance;

  fw::Ref<fw::Light> spotLight;  // may be empty
  fw::Ref<fw::RectTransform> unlockAllButton;
  fw::Ref<fw::Text> unlockAllButtonCountText;
  float buttonSize = 200.0f;           // UI units, current width and height of the button
  float buttonSizeTweenValue = 20.0f;  // UI units per second; its sign flips at the bounds

  bool UnlockAllItem() const { return unlockItemCount > kCountOffset + kUnlocksForAll - 1; }
  int32_t UnlockItemCount() const { return unlockItemCount; }

  // Called once per unlock, before the new count is stored.
  void UpdateUnlockItemCount();
  void EnableLight(bool enable);
  // Press handler: explains the unlock rule in the message box.
  void UnlockAllItemLog();
  void TweenButton();

  void DeclareFields(fw::FieldList& f) override;
  void DeclareMethods(fw::MethodList& m) override;
  std::string Validate() const override;
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void ShowCount();
  void CloseLogBox();

  int32_t unlockItemCount = kCountOffset;
  // One close action serves every unlock-rule message.
  fw::Callback<> closeLogBox_;
};

}  // namespace game
