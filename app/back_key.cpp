/*
 * Runs the back key's choices in a fixed order: an open message box first, then the game panel,
 * then the question before leaving.
 */
#include "app/back_key.h"

#include "game/log_box_manager.h"
#include "game/main_controller.h"
#include "game/ui_controller.h"
#include "platform/core/world.h"

namespace fw {

BackResult PressBack(World& world, const std::function<void()>& leave) {
  game::LogBoxManager* box = game::LogBoxManager::Instance.get();
  if (box && box->logBoxPrefab && box->logBoxPrefab->activeSelf()) {
    box->HideLogBox();
    return BackResult::ClosedMessage;
  }
  if (game::MainController::state == game::GameState::InGame) {
    if (game::UIController* ui = game::UIController::Instance.get()) {
      ui->ToMenu();
      return BackResult::LeftGame;
    }
    return BackResult::Nothing;
  }
  if (!box) return BackResult::Nothing;
  // The callback keeps its own copy of leave, since the answer can come after PressBack has
  // returned.
  box->ShowLog(kLeaveQuestion, kLeaveAgree, Callback<>(NewCallbackToken(), [leave] { leave(); }));
  world.log().Write("back: asks before leaving");
  return BackResult::AskedToLeave;
}

}  // namespace fw
