/*
 * Moves through three stages: waiting for the fuse, spinning, exploded. Once the fuse is down,
 * Update calls Spin each tick until `wait` is used up, and Explode follows within that same tick.
 * The first Spin also does the one-time start, recorded in `start`. Update keeps asking
 * FuseBurntDown after the wrapper is gone, so neither the fuse nor the sparks may be part of that
 * wrapper.
 */
#include "effects/bug.h"

#include "platform/core/world.h"

namespace game {

void BUG::DeclareFields(fw::FieldList& f) {
  EffectBehaviour::DeclareFields(f);
  f.Add("angley", angley, fw::FieldKind::Runtime);
  f.Add("start", start, fw::FieldKind::Runtime);
  f.Add("stop", stop, fw::FieldKind::Runtime);
  f.Add("speed", speed, fw::FieldKind::Runtime);
  f.Add("speed2", speed2, fw::FieldKind::Runtime);
  f.Add("posx", posx, fw::FieldKind::Runtime);
  f.Add("posz", posz, fw::FieldKind::Runtime);
  f.Add("posx2", posx2, fw::FieldKind::Runtime);
  f.Add("posz2", posz2, fw::FieldKind::Runtime);
  f.Add("wait", wait, fw::FieldKind::Runtime);
  f.Add("fire", fire);
  f.Add("boom", boom);
  f.Add("smoke", smoke);
  f.Add("bugsound", bugsound);
  f.Add("audio", audio, fw::FieldKind::Runtime);
}

std::string BUG::Validate() const {
  const fw::GameObject& self = *gameObject();
  std::string dropped;
  if (self.childCount() > 0) {
    const fw::GameObject* first = self.GetChild(0);
    if (FuseOf(self) && self.FindChild(kFuseName) == first)
      dropped = "the fuse \"FIT\" must not be the first child, which is removed at spin-up";
    // Climbs from the emitter through its parents, so sparks on the first child itself or at any
    // depth below it are refused.
    for (const fw::GameObject* o = fire ? fire->gameObject() : nullptr; o && dropped.empty();
         o = o->parent())
      if (o == first)
        dropped = "field 'fire': must not lie under the first child, which is removed at spin-up";
  }
  return rules::First({rules::FuseChild(self), dropped, rules::SoundOnChild(self, 1),
                       rules::Emitter("fire", fire), rules::EmitterTemplate("boom", boom),
                       rules::EmitterTemplate("smoke", smoke),
                       rules::Clips("bugsound", bugsound, 4)});
}

void BUG::Awake() {
  if (!CheckTemplate()) return;
  wait = Draw(2.75f, 3.0f);
  angley = Draw(-60.0f, 60.0f);
  Tilt(fw::Vec3(0.0f, angley, 0.0f));
  posx = Draw(-5.0f, 5.0f);
  posz = Draw(-5.0f, 5.0f);
  // Taken by index while the first child is still there; after its removal, index 1 would no
  // longer name this child.
  audio = SoundOfChild(1);
}

void BUG::Update() {
  if (idle() || !FuseBurntDown()) return;
  // Spin and Explode index entries 0 to 3 without a check of their own.
  if (bugsound.size() < 4) {
    Fault("field 'bugsound': needs at least 4 clips");
    return;
  }
  const float dt = DeltaTime();
  if (wait > 0.0f) Spin(dt);
  // Spin may have faulted on a lost reference in the same tick that ended the countdown.
  if (idle()) return;
  if (wait <= 0.0f && !stop) Explode();
}

void BUG::Spin(float dt) {
  wait -= dt;
  // Tick 45 brings the speed to -4500, which is not yet below the climb limit; tick 46 gives
  // -4600. Growth ends at -6000, after 60 ticks.
  if (speed > -6000.0f) speed += -100.0f;
  if (speed < -4500.0f) {
    if (speed2 < 50.0f) speed2 += 0.275f;
    posx2 += posx * dt;
    posz2 += posz * dt;
    fw::Transform& t = transform();
    // The climb comes first, because SetPosition reads the new height back while it replaces x and
    // z.
    t.Translate(fw::Vec3(0.0f, speed2 * dt, 0.0f), fw::Space::Self);
    // The drift is measured from the scene origin, not from where the spinner stood.
    t.SetPosition(fw::Vec3(posx2, t.position().y, posz2));
  }
  transform().Rotate(fw::Vec3(0.0f, speed * dt, 0.0f), fw::Space::Self);
  if (!start) {
    fw::ParticleSystem* sparks = Need(fire, "fire");
    fw::AudioSource* sound = Need(audio, "audio");
    if (!sparks || !sound) return;
    if (gameObject()->childCount() > 0) world().Destroy(gameObject()->GetChild(0));
    sparks->Play();
    sound->clip = bugsound[static_cast<size_t>(world().random().Range(int32_t{0}, int32_t{3}))];
    sound->minDistance = 10.0f;
    sound->maxDistance = 200.0f;
    sound->Play();
    start = true;
  }
}

void BUG::Explode() {
  const fw::GameObject* explosion = Need(boom, "boom");
  const fw::GameObject* fumes = Need(smoke, "smoke");
  fw::ParticleSystem* sparks = Need(fire, "fire");
  fw::AudioSource* sound = Need(audio, "audio");
  if (!explosion || !fumes || !sparks || !sound) return;
  // Read before the spinner is moved away below, so both clones appear where it exploded.
  const fw::Vec3 at = transform().position();
  CloneEmitterAt(*explosion, at, fw::Euler(0.0f, 0.0f, 0.0f))->Play();
  CloneEmitterAt(*fumes, at, fw::Euler(0.0f, 0.0f, 0.0f))->Play();
  sparks->Stop(fw::StopBehavior::StopEmitting);
  sound->clip = bugsound[3];
  sound->Play();
  // `wait` stays at or below zero from now on, so this flag is what keeps Update from exploding
  // again.
  stop = true;
  transform().SetPosition(fw::Vec3(0.0f, -1.0f, 0.0f));
}

}  // namespace game
