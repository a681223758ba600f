/*
 * Supplies the base behaviour of the effects and the rules their templates must meet. An effect's
 * Validate joins `rules` checks through First; CheckTemplate runs it and passes any message to
 * Fault, which sets the idle flag. Run-time helpers such as FuseBurntDown, Tapped and RandomClip
 * report to the same Fault, so callers have to test idle() or the returned value before going on.
 */
#include "effects/effect_support.h"

#include "effects/fitil.h"
#include "game/pyrotechnics.h"
#include "input/cam_controller.h"
#include "platform/core/world.h"
#include "platform/render/render.h"

namespace game {

// Null covers two cases: no child of that name, or one that carries no `fitil`.
fitil* FuseOf(const fw::GameObject& root) {
  fw::GameObject* fuse = root.FindChild(kFuseName);
  return fuse ? fuse->GetComponent<fitil>() : nullptr;
}

bool EffectBehaviour::CheckTemplate() {
  // Validate is virtual, so this runs the rules of the concrete effect.
  const std::string problem = Validate();
  if (problem.empty()) return true;
  Fault(problem);
  return false;
}

void EffectBehaviour::Fault(const std::string& problem) {
  // Only the first problem is logged; without this guard a fault met in Update could fill the log
  // tick after tick.
  if (idle_) return;
  idle_ = true;
  Log(TypeName() + " on " + gameObject()->Path() + ": " + problem);
}

bool EffectBehaviour::FuseBurntDown() {
  // Looked up anew on each call, so a fuse destroyed in the meantime is noticed and no stale
  // pointer is kept.
  const fitil* fuse = FuseOf(*gameObject());
  if (!fuse) {
    Fault("its fuse (child \"FIT\" with a fitil) is gone");
    return false;
  }
  return fuse->fit_stop;
}

bool EffectBehaviour::Tapped() {
  const auto* item = gameObject()->GetComponent<Pyrotechnics>();
  if (!item) {
    Fault("its Pyrotechnics is gone");
    return false;
  }
  return item->activ;
}

float EffectBehaviour::Draw(float a, float b) { return world().random().Range(a, b); }

int32_t EffectBehaviour::DrawIndex(size_t count) {
  // The upper bound is exclusive: a count of 4 gives 0 to 3. RandomClip turns away an empty list
  // before it gets here.
  return world().random().Range(int32_t{0}, static_cast<int32_t>(count));
}

void EffectBehaviour::Tilt(fw::Vec3 degrees) { transform().Rotate(degrees, fw::Space::Self); }

fw::Vec3 EffectBehaviour::Lean(float xz, float y) {
  fw::Vec3 angles;
  // Separate statements fix the order of the draws; as arguments of one constructor call their
  // order would be unspecified in C++.
  angles.x = Draw(-xz, xz);
  angles.y = Draw(-y, y);
  angles.z = Draw(-xz, xz);
  Tilt(angles);
  return angles;
}

void EffectBehaviour::Blast(fw::Vec3 at, float degrees) {
  CamController::Shake(world(), at, degrees);
}

fw::Vec3 EffectBehaviour::Lean(float xz) {
  // Starts at zero because y is never drawn, so the tilt adds no turn.
  fw::Vec3 angles(0.0f);
  angles.x = Draw(-xz, xz);
  angles.z = Draw(-xz, xz);
  Tilt(angles);
  return angles;
}

void EffectBehaviour::LevelFirstChild() {
  if (gameObject()->childCount() == 0) return;
  // Sets the angles outright instead of undoing the lean, so it works only when called after the
  // tilt.
  gameObject()->GetChild(0)->transform().SetEulerAngles(fw::Vec3(0.0f));
}

fw::AudioSource* EffectBehaviour::SoundOfChild(size_t index) const {
  // An index equal to the count is already out of range: two children allow 0 and 1.
  if (gameObject()->childCount() <= index) return nullptr;
  return gameObject()->GetChild(index)->GetComponent<fw::AudioSource>();
}

fw::Asset<fw::AudioClip> EffectBehaviour::RandomClip(
    const std::vector<fw::Asset<fw::AudioClip>>& clips, const char* field) {
  if (clips.empty()) {
    Fault("field '" + std::string(field) + "': no clips");
    // The fault has made the behaviour idle, which is how callers tell this null from a usable
    // clip.
    return nullptr;
  }
  return clips[static_cast<size_t>(DrawIndex(clips.size()))];
}

fw::ParticleSystem* EffectBehaviour::CloneEmitterAt(const fw::GameObject& original,
                                                    fw::Vec3 position, fw::Quat rotation,
                                                    fw::GameObject* parent) {
  fw::GameObject* clone = world().Instantiate(original, position, rotation, parent);
  // Null if the template has no ParticleSystem. Callers that use the result directly depend on
  // EmitterTemplate having checked the template.
  return clone->GetComponent<fw::ParticleSystem>();
}

namespace rules {
namespace {
std::string Field(const char* field, const std::string& what) {
  return "field '" + std::string(field) + "': " + what;
}
}  // namespace

std::string Emitter(const char* field, const fw::Ref<fw::ParticleSystem>& emitter) {
  return emitter ? std::string() : Field(field, "required");
}

std::string EmitterTemplate(const char* field, const fw::Ref<fw::GameObject>& original) {
  if (!original) return Field(field, "required");
  // Reached only with a non-null reference, so the component lookup and the name below are valid.
  if (!original->GetComponent<fw::ParticleSystem>())
    return Field(field, "'" + original->name() + "' has no ParticleSystem");
  return {};
}

std::string EmitterTemplates(const char* field, const std::vector<fw::Ref<fw::GameObject>>& list) {
  if (list.empty()) return Field(field, "needs at least one entry");
  // Stops at the first bad entry and counts from zero: a null third charge of `Zaradi` reads
  // "field 'Zaradi': item 2: required".
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i]) return Field(field, "item " + std::to_string(i) + ": required");
    if (!list[i]->GetComponent<fw::ParticleSystem>())
      return Field(
          field, "item " + std::to_string(i) + ": '" + list[i]->name() + "' has no ParticleSystem");
  }
  return {};
}

std::string ObjectTemplate(const char* field, const fw::Ref<fw::GameObject>& original) {
  return original ? std::string() : Field(field, "required");
}

std::string Clip(const char* field, const fw::Asset<fw::AudioClip>& clip) {
  return clip ? std::string() : Field(field, "required");
}

std::string Clips(const char* field, const std::vector<fw::Asset<fw::AudioClip>>& clips,
                  size_t atLeast) {
  // Three clips for `bugsound`, which asks for 4, give "field 'bugsound': needs at least 4 clips".
  if (clips.size() < atLeast)
    return Field(field, atLeast == 1 ? std::string("needs at least one clip")
                                     : "needs at least " + std::to_string(atLeast) + " clips");
  for (size_t i = 0; i < clips.size(); ++i)
    if (!clips[i]) return Field(field, "item " + std::to_string(i) + ": required");
  return {};
}

std::string SoundOnSelf(const fw::GameObject& object) {
  return object.GetComponent<fw::AudioSource>() ? std::string()
                                                : "needs an AudioSource on its own object";
}

std::string SoundOnChild(const fw::GameObject& object, size_t index) {
  const std::string which = index == 0   ? "first"
                            : index == 1 ? "second"
                                         : std::to_string(index + 1) + "th";
  // The count is tested first, so GetChild is not called with an index out of range.
  if (object.childCount() <= index || !object.GetChild(index)->GetComponent<fw::AudioSource>())
    return "needs an AudioSource on its " + which + " child";
  return {};
}

std::string Children(const fw::GameObject& object, size_t atLeast, const char* why) {
  if (object.childCount() >= atLeast) return {};
  return "needs at least " + std::to_string(atLeast) + (atLeast == 1 ? " child" : " children") +
         " (" + why + ")";
}

std::string FuseChild(const fw::GameObject& object) {
  return FuseOf(object) ? std::string() : "needs a direct child named \"FIT\" carrying a fitil";
}

std::string ItemOnSelf(const fw::GameObject& object) {
  return object.GetComponent<Pyrotechnics>() ? std::string()
                                             : "needs a Pyrotechnics on its own object";
}

std::string Materials(const fw::GameObject& object, size_t atLeast) {
  const auto* renderer = object.GetComponent<fw::MeshRenderer>();
  // A missing renderer and one with too few materials share the same message.
  if (renderer && renderer->materialCount() >= atLeast) return {};
  return "needs a MeshRenderer with at least " + std::to_string(atLeast) +
         (atLeast == 1 ? " material" : " materials") + " on its own object";
}

std::string First(std::initializer_list<std::string> problems) {
  // The caller has already evaluated all the checks when this loop starts, so each must cope with
  // a broken object by itself; the order of the list only decides which message wins.
  for (const auto& p : problems)
    if (!p.empty()) return p;
  return {};
}

}  // namespace rules
}  // namespace game
