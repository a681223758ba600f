/*
 * Runs the fuse as a chain of frame steps: Update waits for the parent's `activ`, lights through
 * Light, moves the fuse, then hands the timer to Countdown. `fit`, `zal` and `fit_stop` are
 * one-way latches, so lighting, quietening and burning out happen once each. Each latch is set as
 * the last act of its step, after the references it needs have been found.
 */
#include "effects/fitil.h"

#include "game/pyrotechnics.h"
#include "platform/core/world.h"

namespace game {

void fitil::DeclareFields(fw::FieldList& f) {
  EffectBehaviour::DeclareFields(f);
  f.Add("fit_fire", fit_fire);
  f.Add("fit_smoke", fit_smoke);
  f.Add("fit_speed", fit_speed);
  // `Wait` is both the configured length and the live counter, so its starting value is gone once
  // counting begins.
  f.Add("Wait", Wait);
  f.Add("iskr_stop", iskr_stop);
  f.Add("fitil_depth", fitil_depth);
  f.Add("randomang", randomang);
  f.Add("pipka", pipka);
  f.Add("fireangle", fireangle);
  f.Add("fit", fit, fw::FieldKind::Runtime);
  f.Add("zal", zal, fw::FieldKind::Runtime);
  f.Add("anglex", anglex, fw::FieldKind::Runtime);
  f.Add("anglez", anglez, fw::FieldKind::Runtime);
  f.Add("fit_stop", fit_stop, fw::FieldKind::Runtime);
  f.Add("fire", fire, fw::FieldKind::Runtime);
  f.Add("smoke", smoke, fw::FieldKind::Runtime);
  f.Add("audio", audio, fw::FieldKind::Runtime);
}

std::string fitil::Validate() const {
  const fw::GameObject& self = *gameObject();
  std::string placement;
  if (self.name() != kFuseName)
    placement = "the fuse object must be named \"FIT\" (it is '" + self.name() + "')";
  else if (!self.parent() || !self.parent()->GetComponent<Pyrotechnics>())
    placement = "the fuse's parent needs a Pyrotechnics";
  return rules::First({placement, rules::EmitterTemplate("fit_fire", fit_fire),
                       rules::EmitterTemplate("fit_smoke", fit_smoke), rules::SoundOnSelf(self)});
}

void fitil::Awake() {
  if (!CheckTemplate()) return;
  audio = gameObject()->GetComponent<fw::AudioSource>();
  const fw::Vec3 lean = Lean(randomang);
  anglex = lean.x;
  anglez = lean.z;
}

void fitil::Update() {
  if (idle()) return;
  const fw::GameObject* parent = gameObject()->parent();
  const auto* item = parent ? parent->GetComponent<Pyrotechnics>() : nullptr;
  if (!item) {
    Fault("the fuse's parent has no Pyrotechnics any more");
    return;
  }
  if (!item->activ) return;
  // Light is called only while `fit` is false, and a successful call falls through, so creeping
  // starts in the lighting frame.
  if (!fit && !Light()) return;

  const float dt = DeltaTime();
  fw::Transform& t = transform();
  // `fit_speed` must carry the sign that brings the tested coordinate towards the depth; otherwise
  // the fuse moves away and never counts.
  const bool creeps = (pipka == 0 && t.localPosition().y > fitil_depth) ||
                      (pipka == 1 && t.localPosition().y < fitil_depth) ||
                      (pipka == 2 && t.localPosition().x > fitil_depth);
  if (creeps) t.Translate(fit_speed * dt, fw::Space::Self);
  // Read again: the frame that reaches the depth already counts down.
  const fw::Vec3 p = t.localPosition();
  // These tests are the exact opposites of those above, so a fuse at its depth counts and no
  // longer creeps. With mode 0 and depth 0.151, a step from y 0.16 to 0.14 both moves and counts
  // in one frame.
  const bool counts = (pipka == 0 && p.y <= fitil_depth) || (pipka == 1 && p.y >= fitil_depth) ||
                      (pipka == 2 && p.x <= fitil_depth);
  if (counts) Countdown();
  if (idle()) return;

  // Countdown left the hiss at half volume and pitch 1.5; both go to 1 here, whatever the volume
  // was before.
  if (Wait <= 0.0f && !fit_stop) {
    fw::ParticleSystem* smokeNow = Need(smoke, "smoke");
    fw::AudioSource* hiss = Need(audio, "audio");
    if (!smokeNow || !hiss) return;
    smokeNow->Stop(fw::StopBehavior::StopEmitting);
    hiss->Stop();
    hiss->volume = 1.0f;
    hiss->pitch = 1.0f;
    fit_stop = true;
  }
}

bool fitil::Light() {
  fw::AudioSource* hiss = Need(audio, "audio");
  const fw::GameObject* sparksTemplate = Need(fit_fire, "fit_fire");
  const fw::GameObject* smokeTemplate = Need(fit_smoke, "fit_smoke");
  // All three references are checked before the first clone is made, so a failed lighting leaves
  // no half-built fuse behind.
  if (!hiss || !sparksTemplate || !smokeTemplate) return false;
  fw::GameObject* sparks = world().Instantiate(*sparksTemplate, gameObject(), false);
  sparks->transform().SetLocalPosition(fw::Vec3(0.0f, 0.265f, 0.0f));
  fire = sparks->GetComponent<fw::ParticleSystem>();
  fire->SetStartRotation(fireangle);
  fw::GameObject* fumes = world().Instantiate(*smokeTemplate, gameObject(), false);
  fumes->transform().SetLocalPosition(fw::Vec3(0.0f, 0.3f, 0.0f));
  smoke = fumes->GetComponent<fw::ParticleSystem>();
  fire->Play();
  smoke->Play();
  hiss->Play();
  fit = true;
  return true;
}

void fitil::Countdown() {
  Wait -= DeltaTime();
  // Without `zal` the volume would halve again on each tick. With `Wait` 3 and `iskr_stop` 2 this
  // happens just after one second of counting, since exactly 2 does not pass.
  if (Wait < iskr_stop && !zal) {
    fw::AudioSource* hiss = Need(audio, "audio");
    fw::ParticleSystem* sparks = Need(fire, "fire");
    if (!hiss || !sparks) return;
    hiss->volume = hiss->volume * 0.5f;
    hiss->pitch = 1.5f;
    sparks->Stop(fw::StopBehavior::StopEmitting);
    zal = true;
  }
}

}  // namespace game
