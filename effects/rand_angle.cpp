#include "effects/rand_angle.h"

namespace game {

void RAND_ANGLE::DeclareFields(fw::FieldList& f) {
  EffectBehaviour::DeclareFields(f);
  f.Add("randoma_xz", randoma_xz);
  f.Add("randoma_y", randoma_y);
  f.Add("anglex", anglex, fw::FieldKind::Runtime);
  f.Add("angley", angley, fw::FieldKind::Runtime);
  f.Add("anglez", anglez, fw::FieldKind::Runtime);
}

std::string RAND_ANGLE::Validate() const {
  return rules::Children(*gameObject(), 1, "the first child is kept level");
}

void RAND_ANGLE::Awake() {
  if (!CheckTemplate()) return;
  anglex = Draw(-randoma_xz, randoma_xz);
  angley = Draw(-randoma_y, randoma_y);
  anglez = Draw(-randoma_xz, randoma_xz);
  Tilt(fw::Vec3(anglex, angley, anglez));
  LevelFirstChild();
}

}  // namespace game
