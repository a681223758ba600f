/*
 * Waits for the fuse, then runs one smoking period whose length was drawn in Awake. `boom` and
 * `stop` latch its start and end, so after the end Update still runs but changes nothing.
 */
#include "effects/smoke.h"

namespace game {

void SMOKE::DeclareFields(fw::FieldList& f) {
  EffectBehaviour::DeclareFields(f);
  f.Add("anglex", anglex, fw::FieldKind::Runtime);
  f.Add("angley", angley, fw::FieldKind::Runtime);
  f.Add("anglez", anglez, fw::FieldKind::Runtime);
  f.Add("boom", boom, fw::FieldKind::Runtime);
  f.Add("stop", stop, fw::FieldKind::Runtime);
  f.Add("LifeTimeMin", LifeTimeMin);
  f.Add("LifeTimeMax", LifeTimeMax);
  f.Add("LifeTime", LifeTime, fw::FieldKind::Runtime);
  f.Add("part", part);
  f.Add("sound", sound);
  f.Add("volume", volume);
  f.Add("audio", audio, fw::FieldKind::Runtime);
}

std::string SMOKE::Validate() const {
  const fw::GameObject& self = *gameObject();
  return rules::First({rules::FuseChild(self), rules::SoundOnChild(self, 1),
                       rules::Emitter("part", part), rules::Clip("sound", sound)});
}

void SMOKE::Awake() {
  if (!CheckTemplate()) return;
  // Index 1 is the second child, the same one Validate checks for a sound; reordering the children
  // breaks both.
  audio = SoundOfChild(1);
  const fw::Vec3 lean = Lean(3.0f, 30.0f);
  anglex = lean.x;
  angley = lean.y;
  anglez = lean.z;
  LevelFirstChild();
  LifeTime = Draw(LifeTimeMin, LifeTimeMax);
}

void SMOKE::Update() {
  if (idle() || !FuseBurntDown()) return;
  fw::AudioSource* source = Need(audio, "audio");
  fw::ParticleSystem* fumes = Need(part, "part");
  if (!source || !fumes) return;
  if (!boom) {
    source->maxDistance = 61.0f;
    source->volume = volume;
    source->clip = sound;
    source->Play();
    fumes->Play();
    boom = true;
  }
  // The starting tick is counted too. A drawn time of zero or less therefore starts and stops the
  // smoke within a single tick.
  if (LifeTime > 0.0f) LifeTime -= DeltaTime();
  if (LifeTime <= 0.0f && !stop) {
    // The sound and the emitter are stopped together, and `stop` then keeps this from repeating.
    source->Stop();
    fumes->Stop(fw::StopBehavior::StopEmitting);
    stop = true;
  }
}

}  // namespace game
