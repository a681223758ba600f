/*
 * Gives an object a random tilt once, in Awake, and has no Update, so nothing here changes it
 * afterwards.
 */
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
  const fw::Vec3 lean = Lean(randoma_xz, randoma_y);
  anglex = lean.x;
  angley = lean.y;
  anglez = lean.z;
  // Comes after Lean so that the child is levelled against the finished tilt, which is why
  // Validate insists on a first child.
  LevelFirstChild();
}

}  // namespace game
