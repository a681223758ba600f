/*
 * Flies one shell and turns it into a charge. Awake copies the charge index from the parent
 * battery and draws the flight values, Update moves the shell until `LifeTime` is spent, and Burst
 * clones the charge under the battery and picks a sound by the clone's tag. Shell is an optional
 * delayed tail of Burst. The parent battery is needed throughout, for the index, the charges and
 * the clips.
 */
#include "effects/snarad.h"

#include "effects/bs.h"
#include "platform/core/world.h"

namespace game {

void snarad::DeclareFields(fw::FieldList& f) {
  EffectBehaviour::DeclareFields(f);
  f.Add("smoke", smoke);
  f.Add("audio", audio, fw::FieldKind::Runtime);
  f.Add("AngleMin", AngleMin);
  f.Add("AngleMax", AngleMax);
  f.Add("SpeedMin", SpeedMin);
  f.Add("SpeedMax", SpeedMax);
  f.Add("Speed", Speed, fw::FieldKind::Runtime);
  f.Add("LifeTimeMin", LifeTimeMin);
  f.Add("LifeTimeMax", LifeTimeMax);
  f.Add("waitDestr", waitDestr);
  f.Add("waitShell", waitShell);
  f.Add("LifeTime", LifeTime, fw::FieldKind::Runtime);
  f.Add("boom", boom, fw::FieldKind::Runtime);
  f.Add("zaradcount", zaradcount, fw::FieldKind::Runtime);
}

std::string snarad::Validate() const {
  const fw::GameObject& self = *gameObject();
  // A shell template stands alone until a battery clones it; anywhere else it must sit
  // directly under one.
  const bool standaloneTemplate = self.isTemplate() && !self.parent();
  // Both conditions are needed: a template that already sits under a parent must still have a
  // battery there.
  std::string placement;
  if (!standaloneTemplate && !(self.parent() && self.parent()->GetComponent<bs>()))
    placement = "a shell must be a direct child of an object with a bs";
  std::string emitter;
  if (!self.GetComponent<fw::ParticleSystem>())
    emitter = "needs a ParticleSystem on its own object (the shell in flight)";
  return rules::First(
      {placement, emitter, rules::SoundOnSelf(self), rules::EmitterTemplate("smoke", smoke)});
}

// Looks the battery up afresh on each call; on null the fault is already reported, so callers only
// have to leave.
bs* snarad::Battery() {
  fw::GameObject* parent = gameObject()->parent();
  bs* battery = parent ? parent->GetComponent<bs>() : nullptr;
  if (!battery) Fault("a shell must be a direct child of an object with a bs");
  return battery;
}

void snarad::Awake() {
  if (!CheckTemplate()) return;
  // Read once here, so this shell keeps its own charge even if the battery's counter changes
  // later.
  zaradcount = Battery()->snaradcount;
  Speed = Draw(SpeedMin, SpeedMax);
  LifeTime = Draw(LifeTimeMin, LifeTimeMax);
  audio = gameObject()->GetComponent<fw::AudioSource>();
  // Two separate draws let the shell lean differently about x and z.
  const float ax = Draw(AngleMin, AngleMax);
  const float az = Draw(AngleMin, AngleMax);
  Tilt(fw::Vec3(ax, 0.0f, az));
  // The clock starts now, not at the burst, so `waitDestr` must outlast the flight and any second
  // report. A flight of 3 s with a `waitShell` of 1.25 s needs more than 4.25 s.
  world().Destroy(gameObject(), waitDestr);
}

void snarad::Update() {
  if (idle()) return;
  if (LifeTime > 0.0f) {
    const float dt = DeltaTime();
    LifeTime -= dt;
    // Speed falls by 10 per second: a launch at 30 is down to 20 after 1 s and to 0 after 3 s.
    // Nothing stops it at zero, so a longer flight sinks back along the same axis.
    Speed += -10.0f * dt;
    transform().Translate(fw::Vec3(0.0f, Speed * dt, 0.0f), fw::Space::Self);
  }
  if (LifeTime <= 0.0f && !boom) Burst();
}

void snarad::Burst() {
  bs* battery = Battery();
  fw::AudioSource* sound = Need(audio, "audio");
  const fw::GameObject* smokeTemplate = Need(smoke, "smoke");
  if (!battery || !sound || !smokeTemplate) return;
  // The sign is tested before the cast to an unsigned index, and an empty slot is refused like an
  // index out of range.
  if (zaradcount < 0 || static_cast<size_t>(zaradcount) >= battery->Zaradi.size() ||
      !battery->Zaradi[static_cast<size_t>(zaradcount)]) {
    Fault("charge " + std::to_string(zaradcount) + " is not in the battery's Zaradi (" +
          std::to_string(battery->Zaradi.size()) + " charges)");
    return;
  }
  const fw::GameObject& chargeTemplate = *battery->Zaradi[static_cast<size_t>(zaradcount)];
  fw::GameObject* batteryObject = battery->gameObject();
  const fw::Vec3 at = transform().position();
  const fw::Quat level = fw::Euler(0.0f, 0.0f, 0.0f);
  // Charge and smoke hang under the battery, not under this shell, so they are not tied to the
  // shell's own destruction.
  fw::GameObject* charge = world().Instantiate(chargeTemplate, at, level, batteryObject);
  charge->GetComponent<fw::ParticleSystem>()->Play();
  CloneEmitterAt(*smokeTemplate, at, level, batteryObject)->Play();
  if (auto* inFlight = gameObject()->GetComponent<fw::ParticleSystem>())
    inFlight->Stop(fw::StopBehavior::StopEmitting);

  // The tag is read from the cloned charge, so the charge template decides which of the battery's
  // clip lists is used.
  sound->clip = charge->CompareTag(bs::kTreskTag) ? RandomClip(battery->TreskSound, "TreskSound")
                                                  : RandomClip(battery->ZaradSound, "ZaradSound");
  if (idle()) return;
  // The routine waits before it touches the sound, so the burst clip below is still the first to
  // play.
  if (charge->CompareTag(bs::kShellTag)) StartRoutine(Shell());
  sound->Play();
  // Only a shell that bursts low is felt; high ones are seen, not felt.
  if (at.y < kLowBurstHeight) Blast(at, kLowBurstDegrees);
  boom = true;
}

fw::Routine snarad::Shell() {
  co_await fw::Wait(waitShell);
  // The battery and sound are fetched again because pointers taken before the wait may no longer
  // hold. The new clip goes on the same source as the burst.
  bs* battery = Battery();
  fw::AudioSource* sound = Need(audio, "audio");
  if (!battery || !sound) co_return;
  sound->clip = RandomClip(battery->ShellkSound, "ShellkSound");
  if (idle()) co_return;
  sound->Play();
}

}  // namespace game
