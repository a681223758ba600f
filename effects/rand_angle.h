#pragma once
// A firework body that only leans: a random tilt at creation, its first child kept level.
#include "effects/effect_support.h"

namespace game {

// RAND_ANGLE: a random lean of a firework at creation, nothing else.
class RAND_ANGLE : public EffectBehaviour {
 public:
  float randoma_xz = 4.0f;  // half-width of the lean about x and z
  float randoma_y = 30.0f;  // half-width of the turn about y

  float anglex = 0.0f;
  float angley = 0.0f;
  float anglez = 0.0f;

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;
  void Awake() override;
};

}  // namespace game
