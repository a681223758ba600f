/*
 * Prepares its explosion early and sets it off once. Awake checks the template, keeps the sound
 * source, leans the body and clones both emitters; Update waits for the fuse, plays what Awake
 * prepared, and sets `boom` so that it does not run again.
 */
#include "effects/dynamit.h"

#include "platform/core/world.h"

namespace game {

void DYNAMIT::DeclareFields(fw::FieldList& f) {
  EffectBehaviour::DeclareFields(f);
  f.Add("boom_part", boom_part);
  f.Add("boom_part2", boom_part2);
  f.Add("boomd2", boomd2, fw::FieldKind::Runtime);
  f.Add("boomd3", boomd3, fw::FieldKind::Runtime);
  f.Add("boom_sled", boom_sled);
  f.Add("anglex", anglex, fw::FieldKind::Runtime);
  f.Add("angley", angley, fw::FieldKind::Runtime);
  f.Add("anglez", anglez, fw::FieldKind::Runtime);
  f.Add("boom", boom, fw::FieldKind::Runtime);
  f.Add("Expl", Expl);
  f.Add("audio", audio, fw::FieldKind::Runtime);
}

std::string DYNAMIT::Validate() const {
  const fw::GameObject& self = *gameObject();
  return rules::First({rules::FuseChild(self), rules::SoundOnChild(self, 1),
                       rules::EmitterTemplate("boom_part", boom_part),
                       rules::EmitterTemplate("boom_part2", boom_part2),
                       rules::ObjectTemplate("boom_sled", boom_sled), rules::Clips("Expl", Expl)});
}

void DYNAMIT::Awake() {
  if (!CheckTemplate()) return;
  audio = SoundOfChild(1);
  const fw::Vec3 lean = Lean(3.0f, 30.0f);
  anglex = lean.x;
  angley = lean.y;
  anglez = lean.z;
  LevelFirstChild();
  const fw::Vec3 at(0.0f, 0.35f, 0.0f);
  // Both templates are dereferenced here, which relies on CheckTemplate having refused null ones.
  boomd2 = CloneEmitterAt(*boom_part, at, fw::Euler(0.0f, 0.0f, 0.0f));
  boomd3 = CloneEmitterAt(*boom_part2, at, fw::Euler(-90.0f, 0.0f, 0.0f));
}

void DYNAMIT::Update() {
  if (idle() || !FuseBurntDown() || boom) return;
  fw::AudioSource* sound = Need(audio, "audio");
  fw::ParticleSystem* first = Need(boomd2, "boomd2");
  fw::ParticleSystem* second = Need(boomd3, "boomd3");
  const fw::GameObject* scorch = Need(boom_sled, "boom_sled");
  // One lost reference cancels the whole explosion, before any sound or emitter has started.
  if (!sound || !first || !second || !scorch) return;

  sound->minDistance = 20.0f;
  sound->maxDistance = 400.0f;
  sound->clip = RandomClip(Expl, "Expl");
  // Leaves if RandomClip found the list empty and faulted; the emitters have not been played yet.
  if (idle()) return;
  sound->Play();
  first->Play();
  second->Play();
  // Must come before the Translate below, or the blast would be centred one unit further down.
  Blast(transform().position(), kBlastDegrees);
  // The upper bound is left out, so the turn is a whole number of degrees from 0 to 359.
  angley = static_cast<float>(world().random().Range(int32_t{0}, int32_t{360}));
  fw::GameObject* mark =
      world().Instantiate(*scorch, fw::Vec3(0.0f, 0.001f, 0.0f), fw::Euler(90.0f, 0.0f, angley));
  mark->transform().SetLocalScale(fw::Vec3(2.5f, 2.5f, 1.0f));
  const auto r = static_cast<float>(world().random().Range(int32_t{0}, int32_t{360}));
  mark->transform().Rotate(fw::Vec3(0.0f, 0.0f, r), fw::Space::Self);
  transform().Translate(fw::Vec3(0.0f, -1.0f, 0.0f), fw::Space::Self);
  boom = true;
}

}  // namespace game
