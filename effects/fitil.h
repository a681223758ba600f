#pragma once
// The fuse of a firework, on the root's direct child "FIT". Lit by the player's tap (`activ` of
// the Pyrotechnics on its parent), it sparks, smokes and hisses, creeps along its own axes to
// `fitil_depth`, counts `Wait` down, quietens below `iskr_stop`, and sets `fit_stop` once when
// it has burnt down; the fuse-lit effects go off on that flag.
#include <cstdint>

#include "effects/effect_support.h"

namespace game {

// fitil: the fuse.
class fitil final : public EffectBehaviour {
 public:
  fw::Ref<fw::GameObject> fit_fire;   // sparks template, cloned at the burning point
  fw::Ref<fw::GameObject> fit_smoke;  // smoke template, cloned at the burning point
  fw::Vec3 fit_speed{0.0f};           // distance per second along the fuse's own axes
  float Wait = 3.0f;                  // countdown once the fuse has reached its depth
  float iskr_stop = 2.0f;             // below this the sparks stop and the hiss changes
  float fitil_depth = 0.151f;         // local coordinate at which the fuse stops creeping
  float randomang = 4.0f;             // half-width of the fuse's own tilt
  // pipka: burn mode. 0 creeps while local y > depth, 1 while local y < depth, 2 while
  // local x > depth; any other value lights but never moves or counts.
  int32_t pipka = 0;
  float fireangle = 0.0f;  // start rotation of every spark, degrees

  bool fit = false;  // lit: the spark and smoke clones exist
  bool zal = false;  // the sparks have been stopped
  float anglex = 0.0f;
  float anglez = 0.0f;
  bool fit_stop = false;  // burnt down
  fw::Ref<fw::ParticleSystem> fire;
  fw::Ref<fw::ParticleSystem> smoke;
  fw::Ref<fw::AudioSource> audio;  // the hiss, on the fuse object itself

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;
  void Awake() override;
  void Update() override;

 private:
  bool Light();
  void Countdown();
};

}  // namespace game
