#pragma once
// FirstPageControl: the first page, which covers the game's screen at launch. Enter requests
// an ad (StartGameButtonVideo), fades a tip in over 2/3 s, holds it for 2 s, hides the page's
// controls (background, publisher buttons, e-mail line, enter button), fades the tip out over
// 1 s and then switches the whole page off, uncovering the menu underneath.
//
// The scene binds the enter button's click to EnterGame. The tip panel should start hidden.
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace game {

class FirstPageControl : public fw::Behaviour {
 public:
  static constexpr float kFadeInRate = 1.5f;   // opacity per second
  static constexpr float kFadeOutRate = 1.0f;  // opacity per second
  static constexpr float kHoldSeconds = 2.0f;

  fw::Ref<fw::Button> enterGameButton;
  fw::Ref<fw::Image> tipPanel;                           // its colour carries the panel's fade
  std::vector<fw::Asset<fw::Texture>> startPageSprites;  // authored; nothing reads it
  fw::Ref<fw::Text> tipText;                             // its colour carries the text's fade
  // The publisher's controls; a publisher without one of them leaves it empty.
  fw::Ref<fw::GameObject> policyButton;
  fw::Ref<fw::GameObject> moreGameButton;
  fw::Ref<fw::GameObject> logOutButton;
  fw::Ref<fw::GameObject> eMailText;
  fw::Ref<fw::GameObject> backGround;
  bool startTip = false;  // the tip is fading in
  bool endTip = false;    // the tip is fading out
  float tipBackOpacity = 0.0f;
  float tipTextOpacity = 0.0f;

  // Press handler of the enter button.
  void EnterGame();

  void DeclareFields(fw::FieldList& f) override;
  void DeclareMethods(fw::MethodList& m) override;
  std::string Validate() const override;
  void Update() override;

 private:
  void OutTip();
  void ClosePanel();
  void ShowOpacities();
};

}  // namespace game
