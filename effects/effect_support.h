#pragma once
// What the firework effects share: the fuse contract, the template checks and the one-line
// fault report, random tilts and clips.
//
// Every effect derives from EffectBehaviour. Its Validate() names the first broken template
// rule; the scene loader reports that at load time, and the effect runs the same check at
// creation, so a clone made from a bad template logs one line and stays idle instead of
// crashing. Faults found later (a referenced object destroyed meanwhile) go the same way.
//
//   void Awake() override {
//     if (!CheckTemplate()) return;
//     ...draws, clones...
//   }
//   void Update() override {
//     if (idle() || !FuseBurntDown()) return;
//     ...
//   }
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/audio_source.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/particles/particle_system.h"

namespace game {

class fitil;
class Pyrotechnics;

inline constexpr const char* kFuseName = "FIT";

// The fuse of a firework: the `fitil` on the first direct child named "FIT", or null.
fitil* FuseOf(const fw::GameObject& root);

class EffectBehaviour : public fw::Behaviour {
 public:
  // A broken template or a lost reference has been reported; nothing more happens.
  bool idle() const { return idle_; }

 protected:
  // Runs Validate() on this object; false (after one log line) when a rule is broken.
  bool CheckTemplate();
  // Logs "<class> on <path>: <problem>" once and leaves the behaviour idle.
  void Fault(const std::string& problem);
  // The fuse contract: the fuse under this object has burnt down. A missing fuse is a fault.
  bool FuseBurntDown();
  // `activ` of the Pyrotechnics on this object. A missing item is a fault.
  bool Tapped();
  // A reference that must still be there: the target, or a fault naming the field.
  template <class T>
  T* Need(const fw::Ref<T>& ref, const char* field) {
    T* target = ref.get();
    if (!target) Fault("field '" + std::string(field) + "': no longer there");
    return target;
  }
  // Uniform in [a, b].
  float Draw(float a, float b);
  // Uniform whole number in [0, count).
  int32_t DrawIndex(size_t count);
  // Turns this object by the Euler angles about its own axes.
  void Tilt(fw::Vec3 degrees);
  // The random lean every firework takes when it is placed: pitch and roll uniform in
  // [-xz, xz], turn uniform in [-y, y], drawn in the order x, y, z (replays depend on it), then
  // tilted by them. The angles drawn.
  fw::Vec3 Lean(float xz, float y);
  // As above without a turn: only pitch and roll are drawn (x, then z).
  fw::Vec3 Lean(float xz);
  // A blast here jolts a near camera by up to `degrees`.
  void Blast(fw::Vec3 at, float degrees);
  // Keeps the first child level while the body leans.
  void LevelFirstChild();
  // The sound source on the child at `index`, or null.
  fw::AudioSource* SoundOfChild(size_t index) const;
  // A random clip of the list (checked not empty by Validate), or a fault.
  fw::Asset<fw::AudioClip> RandomClip(const std::vector<fw::Asset<fw::AudioClip>>& clips,
                                      const char* field);
  // Clones an emitter template at a world placement without parent; its particle system.
  fw::ParticleSystem* CloneEmitterAt(const fw::GameObject& original, fw::Vec3 position,
                                     fw::Quat rotation, fw::GameObject* parent = nullptr);

 private:
  bool idle_ = false;
};

// Template checks. Each returns "" when the rule holds, else the message for Validate().
namespace rules {
std::string Emitter(const char* field, const fw::Ref<fw::ParticleSystem>& emitter);
std::string EmitterTemplate(const char* field, const fw::Ref<fw::GameObject>& original);
std::string EmitterTemplates(const char* field, const std::vector<fw::Ref<fw::GameObject>>& list);
std::string ObjectTemplate(const char* field, const fw::Ref<fw::GameObject>& original);
std::string Clip(const char* field, const fw::Asset<fw::AudioClip>& clip);
std::string Clips(const char* field, const std::vector<fw::Asset<fw::AudioClip>>& clips,
                  size_t atLeast = 1);
std::string SoundOnSelf(const fw::GameObject& object);
std::string SoundOnChild(const fw::GameObject& object, size_t index);
std::string Children(const fw::GameObject& object, size_t atLeast, const char* why);
std::string FuseChild(const fw::GameObject& object);
std::string ItemOnSelf(const fw::GameObject& object);
std::string Materials(const fw::GameObject& object, size_t atLeast);
// The first non-empty message of the list.
std::string First(std::initializer_list<std::string> problems);
}  // namespace rules

}  // namespace game
