#pragma once
// A sky rocket: at creation it gets its coloured flame, a random lean, a wind and a flight
// time; when its fuse has burnt down it climbs up its own axis, wobbling and drifting, then
// bursts, leaves burst and smoke clones at the burst point and is parked at (0, -2, 0).
#include <vector>

#include "effects/effect_support.h"
#include "platform/particles/particles.h"

namespace game {

// rocket: a sky rocket.
class rocket : public EffectBehaviour {
 public:
  float speed = 0.0f;      // current climb speed
  float max_speed = 0.0f;  // acceleration stops here
  float forward = 0.1f;    // added to `speed` on each frame tick (not per second)
  float angle = 0.0f;      // wobble of this frame tick
  float veterMin = 0.0f;   // wind drift rates, degrees per second
  float veterMax = 0.0f;
  // The random tilt; afterwards `anglex` and `anglez` hold the wind drift rates.
  float anglex = 0.0f;
  float angley = 0.0f;
  float anglez = 0.0f;
  float LifeTimeMin = 0.0f;
  float LifeTimeMax = 0.0f;
  float LifeTime = 0.0f;                             // flight time left
  fw::Ref<fw::GameObject> fire;                      // flame template
  fw::Ref<fw::ParticleSystem> fire2;                 // the flame clone, a child of the rocket
  fw::Ref<fw::GameObject> boom;                      // burst template
  fw::Ref<fw::GameObject> smoke;                     // smoke template
  std::vector<fw::Asset<fw::AudioClip>> VzletSound;  // launch: only the first is played
  std::vector<fw::Asset<fw::AudioClip>> BoomSound;   // burst, when TreskSound is empty
  std::vector<fw::Asset<fw::AudioClip>> TreskSound;  // crackling burst, wins when not empty
  fw::Vec3 pos{0.0f};                                // local position of the flame clone
  fw::Gradient FIRE_COLOR;                           // start colour of the flame emitters
  fw::Ref<fw::AudioSource> audio;                    // on the rocket's first child
  bool start = false;                                // launched
  bool stop = false;                                 // burst done

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;
  void Awake() override;
  void Update() override;

 private:
  void Fly(float dt);
  void Burst();
};

}  // namespace game
