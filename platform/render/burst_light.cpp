/*
 * Works out a light's brightness from its age and can tint it to match particles nearby. Start
 * picks the colour once and sets the intensity for the current age; Update then adds the frame
 * time to the age and follows the same curve until the flash is over. Without a Light on the
 * object both do nothing, so the age stands still.
 */
#include "platform/render/burst_light.h"

#include <algorithm>

#include "platform/core/world.h"
#include "platform/particles/particle_system.h"

namespace fw {
namespace {

// The mean of what an emitter's particles start with.
glm::vec3 MeanStartColor(const StartColor& c) {
  if (c.mode == StartColorMode::TwoColors) return glm::vec3(c.colorA + c.colorB) * 0.5f;
  glm::vec3 sum(0.0f);
  // Five even samples, both ends included, stand for the whole gradient; alpha is dropped.
  for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) sum += glm::vec3(c.gradient.Evaluate(t));
  return sum / 5.0f;
}

}  // namespace

void BurstLight::DeclareFields(FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("peak", peak);
  f.Add("flash", flash);
  f.Add("decay", decay);
  f.Add("colorFromBurst", colorFromBurst);
  f.Add("burstRadius", burstRadius);
  f.Add("age", age, FieldKind::Runtime);
}

std::string BurstLight::Validate() const {
  // Negated comparisons make NaN fail too. decay must be above 0 because IntensityAt divides by
  // it; a flash of 0 never reaches its division.
  if (!(peak >= 0.0f)) return "'peak' must be 0 or more";
  if (!(flash >= 0.0f) || !(decay > 0.0f)) return "'flash' must be 0 or more and 'decay' above 0";
  if (!(burstRadius >= 0.0f)) return "'burstRadius' must be 0 or more";
  return {};
}

float BurstLight::IntensityAt(float seconds) const {
  if (seconds < 0.0f) return 0.0f;
  if (seconds < flash) return peak * seconds / flash;
  // With peak 6, flash 0.05 and decay 0.9, at 0.5 s left is 0.5 and the result 1.5.
  const float left = 1.0f - (seconds - flash) / decay;
  return left > 0.0f ? peak * left * left : 0.0f;
}

void BurstLight::TakeBurstColor(Light& light) const {
  const ParticleSystems* systems = world().GetSystem<ParticleSystems>();
  if (!systems) return;
  const Vec3 here = transform().position();
  const ParticleSystem* nearest = nullptr;
  // Serves as both the search limit and the closest squared distance so far; on a tie the later
  // system wins.
  float best = burstRadius * burstRadius;
  for (const ParticleSystem* ps : systems->systems()) {
    if (ps->emitters.empty() || ps->emitters[0].render.blend != BlendMode::Additive) continue;
    const Vec3 d = ps->transform().position() - here;
    const float d2 = glm::dot(d, d);
    if (d2 <= best) best = d2, nearest = ps;
  }
  if (!nearest) return;
  const glm::vec3 c = MeanStartColor(nearest->emitters[0].startColor);
  const float top = std::max({c.x, c.y, c.z});
  // A near-black mean has no usable hue, so the Light keeps its colour.
  if (!(top > 1e-4f)) return;
  // The hue at full brightness, a little whitened: the glare of a burst is paler than its stars.
  const glm::vec3 hue = glm::mix(c / top, glm::vec3(1.0f), 0.2f);
  // A mean of (0.5, 0, 0) ends as (1, 0.2, 0.2).
  light.color = Color{hue.x, hue.y, hue.z, 1.0f};
}

void BurstLight::Start() {
  Light* light = gameObject()->GetComponent<Light>();
  if (!light) return;
  if (colorFromBurst) TakeBurstColor(*light);
  light->intensity = IntensityAt(age);
}

void BurstLight::Update() {
  // A spent flash stays with its burst for seconds: it asks for nothing, not even its Light.
  if (finished()) return;
  Light* light = gameObject()->GetComponent<Light>();
  if (!light) return;
  age += DeltaTime();
  light->intensity = IntensityAt(age);
}

}  // namespace fw
