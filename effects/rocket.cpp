/*
 * Flies a rocket in two stages that share `LifeTime`: Awake draws it, Fly uses it up while moving
 * the object, and Burst runs once it is spent. `start` guards the launch and `stop` the burst, so
 * each happens once although Update runs on. The flame clone and the sound made ready in Awake
 * serve both stages.
 */
#include "effects/rocket.h"

#include <cmath>

#include "platform/core/world.h"

namespace game {

void rocket::DeclareFields(fw::FieldList& f) {
  EffectBehaviour::DeclareFields(f);
  f.Add("speed", speed, fw::FieldKind::Runtime);
  f.Add("max_speed", max_speed);
  f.Add("forward", forward);
  f.Add("angle", angle, fw::FieldKind::Runtime);
  f.Add("veterMin", veterMin);
  f.Add("veterMax", veterMax);
  f.Add("anglex", anglex, fw::FieldKind::Runtime);
  f.Add("angley", angley, fw::FieldKind::Runtime);
  f.Add("anglez", anglez, fw::FieldKind::Runtime);
  f.Add("LifeTimeMin", LifeTimeMin);
  f.Add("LifeTimeMax", LifeTimeMax);
  f.Add("LifeTime", LifeTime, fw::FieldKind::Runtime);
  f.Add("fire", fire);
  f.Add("fire2", fire2, fw::FieldKind::Runtime);
  f.Add("boom", boom);
  f.Add("smoke", smoke);
  f.Add("VzletSound", VzletSound);
  f.Add("BoomSound", BoomSound);
  f.Add("TreskSound", TreskSound);
  f.Add("pos", pos);
  f.Add("FIRE_COLOR", FIRE_COLOR);
  f.Add("audio", audio, fw::FieldKind::Runtime);
  f.Add("start", start, fw::FieldKind::Runtime);
  f.Add("stop", stop, fw::FieldKind::Runtime);
}

std::string rocket::Validate() const {
  const fw::GameObject& self = *gameObject();
  std::string flame = rules::EmitterTemplate("fire", fire);
  // The template's own verdict comes first, so `fire` is not followed when it was already
  // rejected. The first child is required because Awake colours its emitter without a check.
  if (flame.empty() &&
      (fire->childCount() == 0 || !fire->GetChild(0)->GetComponent<fw::ParticleSystem>()))
    flame = "field 'fire': '" + fire->name() + "' needs a ParticleSystem on its first child";
  std::string burstClips;
  // Mirrors the choice in Burst: only the list that will be played from is checked, so a filled
  // `TreskSound` hides problems in `BoomSound`.
  if (TreskSound.empty() && BoomSound.empty())
    burstClips = "field 'BoomSound': needs at least one clip when 'TreskSound' is empty";
  else if (!TreskSound.empty())
    burstClips = rules::Clips("TreskSound", TreskSound);
  else
    burstClips = rules::Clips("BoomSound", BoomSound);
  return rules::First({rules::FuseChild(self), rules::SoundOnChild(self, 0), flame,
                       rules::EmitterTemplate("boom", boom), rules::EmitterTemplate("smoke", smoke),
                       rules::Clips("VzletSound", VzletSound), burstClips});
}

void rocket::Awake() {
  if (!CheckTemplate()) return;
  fw::GameObject* flame = world().Instantiate(*fire, gameObject(), false);
  flame->transform().SetLocalPosition(pos);
  fire2 = flame->GetComponent<fw::ParticleSystem>();
  fire2->SetStartColor(FIRE_COLOR);
  flame->GetChild(0)->GetComponent<fw::ParticleSystem>()->SetStartColor(FIRE_COLOR);

  const fw::Vec3 lean = Lean(4.0f, 30.0f);
  anglex = lean.x;
  angley = lean.y;
  anglez = lean.z;
  // The tilt angles are spent; the same fields now hold the wind.
  anglex = Draw(veterMin, veterMax);
  anglez = Draw(veterMin, veterMax);
  LifeTime = Draw(LifeTimeMin, LifeTimeMax);
  audio = SoundOfChild(0);
}

void rocket::Update() {
  if (idle() || !FuseBurntDown()) return;
  const float dt = DeltaTime();
  // Fly and Burst can share a tick: with 0.01 s left and a step of 0.02 s the rocket moves once
  // more, `LifeTime` becomes -0.01 and it bursts there. A drawn time of zero or less bursts
  // without any launch.
  if (LifeTime > 0.0f) Fly(dt);
  if (idle()) return;
  if (LifeTime <= 0.0f && !stop) Burst();
}

void rocket::Fly(float dt) {
  if (!start) {
    fw::ParticleSystem* flame = Need(fire2, "fire2");
    fw::AudioSource* sound = Need(audio, "audio");
    if (!flame || !sound) return;
    flame->Play();
    // Taking the front needs a non-empty list, which Validate asks of `VzletSound`.
    sound->clip = VzletSound.front();
    sound->spatialBlend = 0.5f;
    sound->minDistance = 10.0f;
    sound->maxDistance = 350.0f;
    sound->Play();
    start = true;
  }
  LifeTime -= dt;
  // The limit is tested before the addition, so the speed can pass it by up to one `forward`: with
  // a limit of 5, 4.95 + 0.1 gives 5.05 and stays there.
  if (speed < max_speed) speed += forward;
  // A triangle wave of the game's running time, 0 to 0.2 and back every 0.4 s: rockets
  // launched together wobble in step.
  const double phase = std::fmod(Time(), 0.4);
  const float p = static_cast<float>(phase < 0.2 ? phase : 0.4 - phase);
  // Centres the wave on zero, giving -1.2 to 1.2 degrees. A phase of 0.05 gives p 0.05 and 0.6
  // degrees; a phase of 0.3 gives p 0.1 and no turn.
  angle = (0.1f - p) * 12.0f;
  transform().Translate(fw::Vec3(0.0f, speed * dt, 0.0f), fw::Space::Self);
  // The wobble is applied whole on each tick, while the wind is a rate scaled by `dt`: a wind of
  // 10 with a step of 0.02 s adds 0.2 degrees. Turning after the move means the new heading takes
  // effect in the next tick.
  transform().Rotate(fw::Vec3(angle + anglex * dt, 0.0f, angle + anglez * dt), fw::Space::Self);
}

void rocket::Burst() {
  const fw::GameObject* burstTemplate = Need(boom, "boom");
  const fw::GameObject* smokeTemplate = Need(smoke, "smoke");
  fw::ParticleSystem* flame = Need(fire2, "fire2");
  fw::AudioSource* sound = Need(audio, "audio");
  if (!burstTemplate || !smokeTemplate || !flame || !sound) return;

  // Position and angles are read before the rocket is parked, or the clones would appear at the
  // parking spot.
  const fw::Vec3 at = transform().position();
  const fw::Vec3 e = transform().eulerAngles();
  CloneEmitterAt(*burstTemplate, at, fw::Euler(e.x - 90.0f, e.y, e.z))->Play();
  CloneEmitterAt(*smokeTemplate, at, fw::Euler(0.0f, 0.0f, 0.0f))->Play();
  flame->Stop(fw::StopBehavior::StopEmitting);
  // The flame clone and the child holding the sound move with the rocket, so the burst is played
  // from the parking spot and not from the burst point.
  transform().SetPosition(fw::Vec3(0.0f, -2.0f, 0.0f));
  sound->clip = !TreskSound.empty() ? RandomClip(TreskSound, "TreskSound")
                                    : RandomClip(BoomSound, "BoomSound");
  // `stop` stays unset on this way out, because the burst is complete only once its sound plays.
  if (idle()) return;
  sound->Play();
  stop = true;
}

}  // namespace game
