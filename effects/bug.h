#pragma once
// A ground spinner. When its fuse has burnt down it drops its first child (the wrapper), spins
// up with sparks and a spinning sound, lifts off from its 46th spinning tick while drifting
// sideways, and after a random 2.75 to 3 seconds explodes where it is and vanishes to
// (0, -1, 0). Its spin and climb ramps are counted per tick, its countdown in seconds.
#include <vector>

#include "effects/effect_support.h"

namespace game {

// BUG: a ground spinner (flying "bug").
class BUG : public EffectBehaviour {
 public:
  float angley = 0.0f;  // the random turn about y
  bool start = false;   // spinning started
  bool stop = false;    // exploded
  float speed = 0.0f;   // spin rate about the own y axis, degrees per second; runs negative
  float speed2 = 0.0f;  // climb speed
  float posx = 0.0f;    // drift rates along world x and z
  float posz = 0.0f;
  float posx2 = 0.0f;  // world x and z reached by the drift
  float posz2 = 0.0f;
  float wait = 0.0f;                 // time left until the explosion
  fw::Ref<fw::ParticleSystem> fire;  // sparks while spinning, part of the spinner itself
  fw::Ref<fw::GameObject> boom;      // explosion template
  fw::Ref<fw::GameObject> smoke;     // explosion smoke template
  // Entries 0 to 2: spinning sounds; entry 3: the explosion.
  std::vector<fw::Asset<fw::AudioClip>> bugsound;
  fw::Ref<fw::AudioSource> audio;  // on the spinner's second child

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;
  void Awake() override;
  void Update() override;

 private:
  void Spin(float dt);
  void Explode();
};

}  // namespace game
