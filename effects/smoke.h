#pragma once
// A smoke pot: when its fuse has burnt down it plays its smoke and sound for a random time
// drawn at creation, then stops both.
#include "effects/effect_support.h"

namespace game {

// SMOKE: a smoke pot.
class SMOKE : public EffectBehaviour {
 public:
  float anglex = 0.0f;
  float angley = 0.0f;
  float anglez = 0.0f;
  bool boom = false;  // started
  bool stop = false;  // stopped
  float LifeTimeMin = 0.0f;
  float LifeTimeMax = 0.0f;
  float LifeTime = 0.0f;             // smoking time left
  fw::Ref<fw::ParticleSystem> part;  // the smoke, part of the firework itself
  fw::Asset<fw::AudioClip> sound;
  float volume = 0.0f;
  fw::Ref<fw::AudioSource> audio;  // on the firework's second child

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;
  void Awake() override;
  void Update() override;
};

}  // namespace game
