#pragma once
// LogBoxManager: the message box. One question at a time: a message, an agree button with a
// caller-chosen label and a disagree button (bound by the scene, usually to HideLogBox).
//
//   LogBoxManager::Instance->ShowLog("播放视频以解锁此项目？", "播放",
//                                    fw::Callback<>(token, [] { ... }));
//
// Agree hides the box, then runs the action. A second question replaces the first, whose
// action is dropped. HideLogBox closes without running anything.
#include <string>

#include "platform/core/event_list.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/ui/ui.h"

namespace game {

class LogBoxManager : public fw::Behaviour {
 public:
  // The registered box (the last one created); never created on demand.
  static inline fw::Ref<LogBoxManager> Instance;

  fw::Ref<fw::GameObject> logBoxPrefab;  // the box's root, shown and hidden, never cloned
  fw::Ref<fw::Text> logText;
  fw::Ref<fw::Button> agreeButton;
  fw::Ref<fw::Text> agreeButtonText;
  fw::Ref<fw::Button> disagreeButton;  // its press is bound by the scene

  // `agreeAction` may be none: agree then only closes the box.
  void ShowLog(const std::string& message, const std::string& agreeButtonLabel,
               fw::Callback<> agreeAction = {});
  void HideLogBox();

  bool hasAgreeAction() const { return static_cast<bool>(agreeAction); }

  void DeclareFields(fw::FieldList& f) override;
  void DeclareMethods(fw::MethodList& m) override;
  std::string Validate() const override;
  void Awake() override;
  void OnDestroy() override;

 private:
  void AgreeButtonClick();
  void ClearButtonListeners();

  fw::Callback<> agreeAction;
  fw::ListenerId agreeListener_ = 0;
};

}  // namespace game
