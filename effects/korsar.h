#pragma once
// A firecracker with its own built-in fuse. Lit by the tap, one countdown `Wait` drives it:
// flame, smoke and sparks start at once; the flame stops and the burn texture shows below
// `Wait_smoke`, the sparks stop below `Wait_iskr`; at zero it explodes, leaves a scorch mark
// and sinks one unit down its own axis.
#include <cstdint>
#include <vector>

#include "effects/effect_support.h"

namespace game {

// korsar: a firecracker.
class korsar : public EffectBehaviour {
 public:
  fw::Ref<fw::GameObject> boomd;           // explosion emitter template
  fw::Ref<fw::ParticleSystem> boomd2;      // its clone, made at creation
  fw::Ref<fw::GameObject> boom_sled;       // scorch mark template
  float Wait = 3.0f;                       // countdown to the explosion, from the tap
  float Wait_smoke = 3.0f;                 // below this the flame stops and the burn texture shows
  float Wait_iskr = 3.0f;                  // below this the sparks stop
  float randomang = 4.0f;                  // half-width of the lean about x and z
  fw::Ref<fw::ParticleSystem> flame_part;  // parts of the firecracker itself
  fw::Ref<fw::ParticleSystem> smoke_part;
  fw::Ref<fw::ParticleSystem> iskr_part;
  int32_t mat_id = 0;     // material of the own renderer that shows the burnt fuse
  float offset = 0.125f;  // its horizontal texture offset
  std::vector<fw::Asset<fw::AudioClip>> Expl;
  float boomSledSize = 0.0f;  // x and y scale of the scorch mark
  float anglex = 0.0f;
  float angley = 0.0f;  // the tilt, later the scorch mark's turn
  float anglez = 0.0f;
  bool flame = false;               // fuse phases started
  bool smoke = false;               // exploded
  fw::Ref<fw::AudioSource> audios;  // on the firecracker's own object

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;
  void Awake() override;
  void Update() override;

 private:
  void Explode();
};

}  // namespace game
