#pragma once
// BurstLight: the short flash a burst throws on the ground and the trees. It drives the Light
// on its own object: up to `peak` over `flash` seconds, then down to nothing over `decay`
// (a squared fall, quick at first like a real burst's glare). Put it with a point Light on a
// child of a burst or blast template; each clone flashes once from when it starts.
//
//   {"name": "Flash", "components": [
//     {"type": "Light", "kind": 2, "range": 120},
//     {"type": "BurstLight", "peak": 6, "flash": 0.05, "decay": 0.9, "colorFromBurst": true}]}
//
// With colorFromBurst the light takes its colour from the burst it was thrown with: the
// additive particle system within burstRadius of it (the nearest), by its start colours, so a
// red peony lights the yard red. Without one near, the Light's own colour stays.
#include "platform/core/object.h"
#include "platform/render/render.h"

namespace fw {

class BurstLight final : public Behaviour {
 public:
  float peak = 4.0f;    // the Light's intensity at the top of the flash
  float flash = 0.05f;  // seconds from dark to peak
  float decay = 0.8f;   // seconds from peak back to dark
  bool colorFromBurst = true;
  float burstRadius = 1.5f;  // metres to look for the burst's particles
  float age = 0.0f;          // seconds since it started (runtime)

  // The intensity `seconds` after the start: 0 before and after the flash.
  float IntensityAt(float seconds) const;
  bool finished() const { return age >= flash + decay; }

  void DeclareFields(FieldList& f) override;
  std::string Validate() const override;
  void Start() override;
  void Update() override;

 private:
  void TakeBurstColor(Light& light) const;
};

}  // namespace fw
