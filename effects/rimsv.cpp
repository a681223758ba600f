/*
 * Tilts the firework slightly at creation, then polls its fuse each frame and fires one emitter
 * when the fuse has burnt down.
 */
#include "effects/rimsv.h"

namespace game {

void RIMSV::DeclareFields(fw::FieldList& f) {
  EffectBehaviour::DeclareFields(f);
  f.Add("zalp", zalp);
  f.Add("zalpa", zalpa, fw::FieldKind::Runtime);
  f.Add("anglex", anglex, fw::FieldKind::Runtime);
  f.Add("anglez", anglez, fw::FieldKind::Runtime);
}

std::string RIMSV::Validate() const {
  return rules::First({rules::FuseChild(*gameObject()), rules::Emitter("zalp", zalp)});
}

void RIMSV::Awake() {
  if (!CheckTemplate()) return;
  const fw::Vec3 lean = Lean(2.0f);
  anglex = lean.x;
  anglez = lean.z;
  LevelFirstChild();
}

void RIMSV::Update() {
  if (idle() || !FuseBurntDown() || zalpa) return;
  fw::ParticleSystem* salvo = Need(zalp, "zalp");
  // Returning before `zalpa` is set means the salvo counts as fired only when it really was
  // played.
  if (!salvo) return;
  salvo->Play();
  zalpa = true;
}

}  // namespace game
