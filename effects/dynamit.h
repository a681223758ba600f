#pragma once
// A stick of dynamite. Its two explosion emitters are cloned, idle, at fixed world placements
// when it is made; when its fuse has burnt down it plays an explosion sound and both emitters,
// leaves a scorch mark on the ground and sinks one unit down its own axis.
#include <vector>

#include "effects/effect_support.h"

namespace game {

// DYNAMIT: a stick of dynamite.
class DYNAMIT : public EffectBehaviour {
 public:
  static constexpr float kBlastDegrees = 4.0f;  // the camera's jolt right at the blast

  fw::Ref<fw::GameObject> boom_part;   // first explosion emitter template
  fw::Ref<fw::GameObject> boom_part2;  // second explosion emitter template
  fw::Ref<fw::ParticleSystem> boomd2;  // clone of boom_part, made at creation
  fw::Ref<fw::ParticleSystem> boomd3;  // clone of boom_part2, made at creation
  fw::Ref<fw::GameObject> boom_sled;   // scorch mark template
  float anglex = 0.0f;
  float angley = 0.0f;  // the tilt, later the scorch mark's turn
  float anglez = 0.0f;
  bool boom = false;  // exploded
  std::vector<fw::Asset<fw::AudioClip>> Expl;
  fw::Ref<fw::AudioSource> audio;  // on the dynamite's second child

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;
  void Awake() override;
  void Update() override;
};

}  // namespace game
