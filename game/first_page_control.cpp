/*
 * Leads from the start page into the game through a fading tip. EnterGame asks for an ad, shows
 * the panel and sets `startTip`; Update fades the tip in and schedules OutTip, which clears the
 * page and sets `endTip`; Update then fades out and closes the page. The two flags and the two
 * opacities carry the whole sequence between frames.
 */
#include "game/first_page_control.h"

#include <algorithm>

#include "bridge/ad_manager.h"
#include "platform/core/event_list.h"
#include "platform/core/scene_call.h"
#include "platform/core/world.h"

namespace game {

namespace {
// Accepts an unset reference, since Validate does not require the buttons and the mail text passed
// to it.
void Hide(const fw::Ref<fw::GameObject>& object) {
  if (object) object->SetActive(false);
}
}  // namespace

void FirstPageControl::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("enterGameButton", enterGameButton);
  f.Add("tipPanel", tipPanel);
  f.Add("startPageSprites", startPageSprites);
  f.Add("tipText", tipText);
  f.Add("policyButton", policyButton);
  f.Add("moreGameButton", moreGameButton);
  f.Add("logOutButton", logOutButton);
  f.Add("eMailText", eMailText);
  f.Add("backGround", backGround);
  f.Add("startTip", startTip, fw::FieldKind::Runtime);
  f.Add("endTip", endTip, fw::FieldKind::Runtime);
  f.Add("tipBackOpacity", tipBackOpacity, fw::FieldKind::Runtime);
  f.Add("tipTextOpacity", tipTextOpacity, fw::FieldKind::Runtime);
}

void FirstPageControl::DeclareMethods(fw::MethodList& m) {
  // Makes the method callable by name; the string argument is ignored.
  m.Add("EnterGame", [this](const std::string&) { EnterGame(); });
}

std::string FirstPageControl::Validate() const {
  if (!enterGameButton) return "field 'enterGameButton': required";
  if (!tipPanel) return "field 'tipPanel': required";
  if (!tipText) return "field 'tipText': required";
  if (!backGround) return "field 'backGround': required";
  return {};
}

void FirstPageControl::EnterGame() {
  // The page goes on whether or not the host shows the ad, so its callback has nothing to do.
  ADManager::ShowAD(world(), ADName::StartGameButtonVideo,
                    fw::Callback<>(fw::NewCallbackToken(), [] {}));
  if (tipPanel) tipPanel->gameObject()->SetActive(true);
  startTip = true;
}

void FirstPageControl::Update() {
  const float t = DeltaTime();
  if (startTip) {
    // Clamping makes the later tests against 1 and 0 dependable: a step from 0.98 that would reach
    // 1.03 ends at exactly 1.
    tipBackOpacity = std::clamp(tipBackOpacity + kFadeInRate * t, 0.0f, 1.0f);
    tipTextOpacity = std::clamp(tipTextOpacity + kFadeInRate * t, 0.0f, 1.0f);
    ShowOpacities();
    if (tipBackOpacity >= 1.0f) {
      // Cleared before the delayed call is set up, so later ticks do not schedule OutTip again.
      startTip = false;
      Invoke(&FirstPageControl::OutTip, kHoldSeconds);
    }
  }
  if (endTip) {
    tipBackOpacity = std::clamp(tipBackOpacity - kFadeOutRate * t, 0.0f, 1.0f);
    tipTextOpacity = std::clamp(tipTextOpacity - kFadeOutRate * t, 0.0f, 1.0f);
    ShowOpacities();
    // `endTip` is never cleared here; the fade ends by switching off the page's own object.
    if (tipBackOpacity <= 0.0f) ClosePanel();
  }
}

void FirstPageControl::ShowOpacities() {
  if (tipPanel) tipPanel->color = fw::Color{0.0f, 0.0f, 0.0f, tipBackOpacity};
  if (tipText) tipText->color = fw::Color{1.0f, 1.0f, 1.0f, tipTextOpacity};
}

// Runs while the black panel is at full opacity, so the page's parts are gone before the panel
// starts to fade.
void FirstPageControl::OutTip() {
  Hide(backGround);
  Hide(policyButton);
  Hide(moreGameButton);
  Hide(logOutButton);
  Hide(eMailText);
  if (enterGameButton) enterGameButton->gameObject()->SetActive(false);
  endTip = true;
}

void FirstPageControl::ClosePanel() { gameObject()->SetActive(false); }

}  // namespace game
