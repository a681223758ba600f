#pragma once
// A confetti salvo: lit by the tap, it fires once. It removes its second child (the cap),
// plays its confetti emitter and its own sound.
#include "effects/effect_support.h"

namespace game {

// CONFETI: a confetti salvo.
class CONFETI : public EffectBehaviour {
 public:
  fw::Ref<fw::ParticleSystem> zalp;  // the confetti, part of the firework itself
  bool zalpa = false;                // fired
  float anglex = 0.0f;
  float anglez = 0.0f;
  float angley = 0.0f;

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;
  void Awake() override;
  void Update() override;
};

}  // namespace game
