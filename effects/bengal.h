#pragma once
// A Bengal fire: lit by the tap, it burns down over a fixed course. `offset` runs from its
// authored value up to 0.74 at 0.02 per second, scrolling the burn texture of the third
// material, while the spark emitter sinks; past 0.7 the sound fades, and at 0.74 both stop.
#include "effects/effect_support.h"

namespace game {

// BENGAL: a Bengal fire (sparkler stick).
class BENGAL : public EffectBehaviour {
 public:
  static constexpr float kBurntOut = 0.74f;
  static constexpr float kFadeFrom = 0.7f;

  float anglex = 0.0f;
  float anglez = 0.0f;
  float offset = 0.245f;             // burn progress, also the burn texture's vertical offset
  fw::Ref<fw::ParticleSystem> fire;  // the sparks, part of the firework itself
  bool stop = false;                 // true while the fire burns

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;
  void Awake() override;
  void Update() override;
};

}  // namespace game
