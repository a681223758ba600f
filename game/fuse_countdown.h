#pragma once
// FuseCountdown: above every lit fuse of the yard, the seconds until it goes off (one decimal),
// in the screen's font, until it has burnt down. One label per lit firework, cloned from
// `labelTemplate` under this object (named "Countdown<n>", n its place in the yard from 0) and
// placed each frame at the screen point `heightAbove` units above the firework.
#include <optional>
#include <string>
#include <vector>

#include "effects/fitil.h"
#include "game/pyrotechnics.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/ui/ui.h"

namespace game {

// Seconds from now until the fuse burns down: what is left of its creep at its own speed, then
// what is left of its Wait. Empty when it would never burn down (it creeps away or not at all).
std::optional<float> SecondsToGoOff(const fitil& fuse);
// "2.4": one decimal, never below 0.0.
std::string CountdownText(float seconds);

class FuseCountdown : public fw::Behaviour {
 public:
  fw::Ref<fw::Text> labelTemplate;  // a template label, cloned per lit fuse
  float heightAbove = 2.0f;         // scene units above the firework's root

  void DeclareFields(fw::FieldList& f) override;
  void Update() override;

 private:
  struct Label {
    fw::Ref<Pyrotechnics> firework;
    fw::Ref<fw::Text> text;
  };
  fw::Text* LabelFor(Pyrotechnics& firework);

  std::vector<Label> labels_;
};

}  // namespace game
