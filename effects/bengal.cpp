/*
 * Plays a firework that burns down once after a tap. Awake checks the template and stores a
 * random-looking lean only if that check passes; Update then drives sparks, sound and burn texture
 * from the single value `offset`, with `stop` marking that the effects are running.
 */
#include "effects/bengal.h"

#include "platform/render/render.h"

namespace game {

void BENGAL::DeclareFields(fw::FieldList& f) {
  EffectBehaviour::DeclareFields(f);
  f.Add("anglex", anglex, fw::FieldKind::Runtime);
  f.Add("anglez", anglez, fw::FieldKind::Runtime);
  f.Add("offset", offset);
  f.Add("fire", fire);
  f.Add("stop", stop, fw::FieldKind::Runtime);
}

std::string BENGAL::Validate() const {
  const fw::GameObject& self = *gameObject();
  return rules::First({rules::ItemOnSelf(self), rules::SoundOnSelf(self), rules::Materials(self, 3),
                       rules::Emitter("fire", fire)});
}

void BENGAL::Awake() {
  if (!CheckTemplate()) return;
  const fw::Vec3 lean = Lean(5.0f);
  anglex = lean.x;
  anglez = lean.z;
}

void BENGAL::Update() {
  if (idle() || !Tapped()) return;
  fw::ParticleSystem* sparks = Need(fire, "fire");
  auto* sound = gameObject()->GetComponent<fw::AudioSource>();
  auto* renderer = gameObject()->GetComponent<fw::MeshRenderer>();
  if (!sparks) return;
  if (!sound || !renderer) {
    Fault("its AudioSource or MeshRenderer is gone");
    return;
  }
  const float dt = DeltaTime();
  if (offset < kBurntOut) {
    // Starts the effects on the first burning frame only; from 0.245 the burn then lasts (0.74 -
    // 0.245) / 0.02, about 24.75 s.
    if (!stop) {
      sparks->Play();
      sound->Play();
      stop = true;
    }
    offset += dt * 0.02f;
    sparks->gameObject()->transform().Translate(fw::Vec3(0.0f, -0.07f * dt, 0.0f), fw::Space::Self);
    renderer->material(2).textureOffset = fw::Vec2(-0.111111f, offset);
  }
  // At offset 0.72 the volume is 0.56, and at 0.74 about 0.12, so the stop below cuts a faint
  // sound.
  if (offset > kFadeFrom && stop) sound->volume = 1.0f - 22.0f * (offset - kFadeFrom);
  // Clearing `stop` makes this run once; while offset stays at or past 0.74, the fire cannot
  // relight.
  if (offset >= kBurntOut && stop) {
    sparks->Stop(fw::StopBehavior::StopEmitting);
    sound->Stop();
    stop = false;
  }
}

}  // namespace game
