#pragma once
// A candle salvo: when its fuse has burnt down it plays its salvo emitter once; how long it
// shows is up to the emitter. It has no sound of its own.
#include "effects/effect_support.h"

namespace game {

// RIMSV: a Roman-candle salvo.
class RIMSV : public EffectBehaviour {
 public:
  fw::Ref<fw::ParticleSystem> zalp;  // the salvo, part of the firework itself
  bool zalpa = false;                // fired
  float anglex = 0.0f;
  float anglez = 0.0f;

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;
  void Awake() override;
  void Update() override;
};

}  // namespace game
