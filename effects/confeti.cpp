/*
 * Fires a single salvo on a tap, without a fuse. Awake leans the object at random, and Update
 * polls the tap until `zalpa` records the shot and blocks later runs.
 */
#include "effects/confeti.h"

#include "platform/core/world.h"

namespace game {

void CONFETI::DeclareFields(fw::FieldList& f) {
  EffectBehaviour::DeclareFields(f);
  f.Add("zalp", zalp);
  f.Add("zalpa", zalpa, fw::FieldKind::Runtime);
  f.Add("anglex", anglex, fw::FieldKind::Runtime);
  f.Add("anglez", anglez, fw::FieldKind::Runtime);
  f.Add("angley", angley, fw::FieldKind::Runtime);
}

std::string CONFETI::Validate() const {
  const fw::GameObject& self = *gameObject();
  return rules::First({rules::ItemOnSelf(self), rules::SoundOnSelf(self),
                       rules::Children(self, 2, "the first is kept level, the second removed"),
                       rules::Emitter("zalp", zalp)});
}

void CONFETI::Awake() {
  if (!CheckTemplate()) return;
  const fw::Vec3 lean = Lean(3.0f, 30.0f);
  anglex = lean.x;
  angley = lean.y;
  anglez = lean.z;
  // Has to follow Lean, whose tilt turns the child along with the body.
  LevelFirstChild();
}

void CONFETI::Update() {
  if (idle() || !Tapped() || zalpa) return;
  fw::ParticleSystem* confetti = Need(zalp, "zalp");
  auto* sound = gameObject()->GetComponent<fw::AudioSource>();
  if (!confetti) return;
  // Checked before anything changes, so a fault here leaves the second child in place and the
  // emitter silent.
  if (!sound || gameObject()->childCount() < 2) {
    Fault("its AudioSource or its second child is gone");
    return;
  }
  world().Destroy(gameObject()->GetChild(1));
  confetti->Play();
  sound->Play();
  zalpa = true;
}

}  // namespace game
