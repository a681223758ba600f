#pragma once
// One shell of a battery (`bs`), always a direct child of it. It flies up its own slightly
// leaning axis, slowing down, bursts after its flight time into the charge the battery chose
// for it, leaves smoke, plays a burst or crackle (and, for "Shell" charges, a second report)
// and is destroyed `waitDestr` seconds after it was made, whatever it is doing then.
#include <cstdint>

#include "effects/effect_support.h"
#include "platform/core/routine.h"

namespace game {

class bs;

// snarad: an aerial shell fired by a battery.
class snarad : public EffectBehaviour {
 public:
  static constexpr float kLowBurstHeight = 20.0f;  // metres: below this a burst jolts the camera
  static constexpr float kLowBurstDegrees = 2.0f;

  fw::Ref<fw::GameObject> smoke;   // smoke template, left where the shell bursts
  fw::Ref<fw::AudioSource> audio;  // on the shell's own object
  float AngleMin = 0.0f;           // lean about x and z
  float AngleMax = 0.0f;
  float SpeedMin = 0.0f;  // launch speed
  float SpeedMax = 0.0f;
  float Speed = 0.0f;  // along the shell's own up axis
  float LifeTimeMin = 0.0f;
  float LifeTimeMax = 0.0f;
  float waitDestr = 0.0f;   // life of the shell object from its creation
  float waitShell = 1.25f;  // delay of a "Shell" charge's second report
  float LifeTime = 0.0f;    // flight time left
  bool boom = false;        // burst done
  int32_t zaradcount = 0;   // index into the battery's Zaradi

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;
  void Awake() override;
  void Update() override;

  fw::Routine Shell();

 private:
  bs* Battery();
  void Burst();
};

}  // namespace game
