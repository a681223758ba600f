/*
 * Takes a firecracker from tap to blast: Awake prepares the sound, the lean and a silent explosion
 * clone, and Update then compares one falling timer with separate thresholds. The `flame` latch
 * starts the emitters once and `smoke` lets Explode complete once. The threshold tests do not
 * depend on each other, so the field values alone decide the order of the phases.
 */
#include "effects/korsar.h"

#include "platform/core/world.h"
#include "platform/render/render.h"

namespace game {

void korsar::DeclareFields(fw::FieldList& f) {
  EffectBehaviour::DeclareFields(f);
  f.Add("boomd", boomd);
  f.Add("boomd2", boomd2, fw::FieldKind::Runtime);
  f.Add("boom_sled", boom_sled);
  // The setting is also the running counter that Update lowers, so the configured length is not
  // kept.
  f.Add("Wait", Wait);
  f.Add("Wait_smoke", Wait_smoke);
  f.Add("Wait_iskr", Wait_iskr);
  f.Add("randomang", randomang);
  f.Add("flame_part", flame_part);
  f.Add("smoke_part", smoke_part);
  f.Add("iskr_part", iskr_part);
  f.Add("mat_id", mat_id);
  f.Add("offset", offset);
  f.Add("Expl", Expl);
  f.Add("boomSledSize", boomSledSize);
  f.Add("anglex", anglex, fw::FieldKind::Runtime);
  f.Add("angley", angley, fw::FieldKind::Runtime);
  f.Add("anglez", anglez, fw::FieldKind::Runtime);
  f.Add("flame", flame, fw::FieldKind::Runtime);
  f.Add("smoke", smoke, fw::FieldKind::Runtime);
  f.Add("audios", audios, fw::FieldKind::Runtime);
}

std::string korsar::Validate() const {
  const fw::GameObject& self = *gameObject();
  std::string material;
  // A negative index is turned away before the cast, where it would become a huge unsigned number.
  // The + 1 turns an index into a count: `mat_id` 2 needs three materials.
  if (mat_id < 0)
    material = "field 'mat_id': " + std::to_string(mat_id) + " is not a material index";
  else
    material = rules::Materials(self, static_cast<size_t>(mat_id) + 1);
  return rules::First(
      {rules::ItemOnSelf(self), rules::SoundOnSelf(self),
       rules::Children(self, 1, "the first child is kept level"), material,
       rules::EmitterTemplate("boomd", boomd), rules::ObjectTemplate("boom_sled", boom_sled),
       rules::Emitter("flame_part", flame_part), rules::Emitter("smoke_part", smoke_part),
       rules::Emitter("iskr_part", iskr_part), rules::Clips("Expl", Expl)});
}

void korsar::Awake() {
  if (!CheckTemplate()) return;
  audios = gameObject()->GetComponent<fw::AudioSource>();
  const fw::Vec3 lean = Lean(randomang, 30.0f);
  anglex = lean.x;
  angley = lean.y;
  anglez = lean.z;
  // Has to follow Lean, because the child is levelled against a tilt that is already applied.
  LevelFirstChild();
  // The point is fixed rather than taken from the firecracker's position; the scorch mark in
  // Explode uses the same x and z.
  boomd2 = CloneEmitterAt(*boomd, fw::Vec3(0.0f, 0.2f, 0.0f), fw::Euler(0.0f, 0.0f, 0.0f));
}

void korsar::Update() {
  if (idle() || !Tapped()) return;
  fw::AudioSource* sound = Need(audios, "audios");
  fw::ParticleSystem* flamePart = Need(flame_part, "flame_part");
  fw::ParticleSystem* smokePart = Need(smoke_part, "smoke_part");
  fw::ParticleSystem* sparks = Need(iskr_part, "iskr_part");
  auto* renderer = gameObject()->GetComponent<fw::MeshRenderer>();
  if (!sound || !flamePart || !smokePart || !sparks) return;
  if (!renderer) {
    Fault("its MeshRenderer is gone");
    return;
  }

  // Counted on every tick from the tap on, after the explosion too.
  Wait -= DeltaTime();
  if (!flame) {
    sound->Play();
    flamePart->Play();
    smokePart->Play();
    sparks->Play();
    flame = true;
  }
  // With the default 3 for all three times, the first step already takes `Wait` below both
  // thresholds, so flame and sparks stop in the tick that starts them. Visible phases need
  // thresholds below the starting `Wait`.
  if (Wait < Wait_smoke) {
    flamePart->Stop(fw::StopBehavior::StopEmitting);
    // The index relies on Validate having asked for `mat_id` + 1 materials.
    renderer->material(static_cast<size_t>(mat_id)).textureOffset = fw::Vec2(offset, 0.0f);
  }
  if (Wait < Wait_iskr) sparks->Stop(fw::StopBehavior::StopEmitting);
  if (Wait <= 0.0f && !smoke) Explode();
}

void korsar::Explode() {
  fw::AudioSource* sound = Need(audios, "audios");
  fw::ParticleSystem* explosion = Need(boomd2, "boomd2");
  const fw::GameObject* scorch = Need(boom_sled, "boom_sled");
  if (!sound || !explosion || !scorch) return;
  sound->maxDistance = 300.0f;
  sound->clip = RandomClip(Expl, "Expl");
  // Picking a clip reports trouble only through the idle state, so this is tested before the blast
  // is heard or seen.
  if (idle()) return;
  sound->Play();
  explosion->Play();
  angley = static_cast<float>(world().random().Range(int32_t{0}, int32_t{360}));
  // The 90 degrees about x lay the mark flat, and the small y keeps it just above height zero.
  fw::GameObject* mark =
      world().Instantiate(*scorch, fw::Vec3(0.0f, 0.001f, 0.0f), fw::Euler(90.0f, 0.0f, angley));
  mark->transform().SetLocalScale(fw::Vec3(boomSledSize, boomSledSize, 1.0f));
  transform().Translate(fw::Vec3(0.0f, -1.0f, 0.0f), fw::Space::Self);
  // Used without Need because Update checked `smoke_part` earlier in the same tick; a new caller
  // of Explode would have to do the same.
  smoke_part->Stop(fw::StopBehavior::StopEmitting);
  smoke = true;
}

}  // namespace game
