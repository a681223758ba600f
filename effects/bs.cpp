/*
 * Fires a grid of shells from one object over time. Awake checks the template, draws a random turn
 * and keeps the sound source; Update waits for the fuse and then starts the routine a single time.
 * For each tube the routine calls ChooseCharge and then Shot, and that order matters: ChooseCharge
 * leaves the index in `snaradcount`, where the new shell finds it while it is being created. A
 * fault in Shot ends the routine, and `start` stays set, so the salvo does not begin again.
 */
#include "effects/bs.h"

#include "effects/snarad.h"
#include "platform/core/world.h"

namespace game {

void bs::DeclareFields(fw::FieldList& f) {
  EffectBehaviour::DeclareFields(f);
  f.Add("angley", angley, fw::FieldKind::Runtime);
  f.Add("start", start, fw::FieldKind::Runtime);
  f.Add("snaradcount", snaradcount);
  f.Add("zalp", zalp);
  f.Add("snarad", snarad);
  f.Add("z_size", z_size);
  f.Add("x_size", x_size);
  f.Add("y", y);
  f.Add("step", step);
  f.Add("start_x", start_x);
  f.Add("start_z", start_z);
  f.Add("WaitMin", WaitMin);
  f.Add("WaitMax", WaitMax);
  f.Add("RandomZalp", RandomZalp);
  f.Add("End", End);
  f.Add("EndPart", EndPart);
  f.Add("EndMin", EndMin);
  f.Add("EndMax", EndMax);
  f.Add("Zaradi", Zaradi);
  f.Add("ShotSound", ShotSound);
  f.Add("ZaradSound", ZaradSound);
  f.Add("TreskSound", TreskSound);
  f.Add("ShellkSound", ShellkSound);
  f.Add("shot_audio", shot_audio, fw::FieldKind::Runtime);
}

std::string bs::Validate() const {
  const fw::GameObject& self = *gameObject();
  std::string shell = rules::EmitterTemplate("snarad", snarad);
  // EmitterTemplate refuses a null `snarad` first, so an empty message here means the reference
  // can be dereferenced.
  if (shell.empty() && !snarad->GetComponent<game::snarad>())
    shell = "field 'snarad': '" + snarad->name() + "' has no snarad";
  if (shell.empty() && !snarad->GetComponent<fw::AudioSource>())
    shell = "field 'snarad': '" + snarad->name() + "' has no AudioSource";
  const std::string charges = rules::EmitterTemplates("Zaradi", Zaradi);
  std::string index;
  std::string tagged;
  // The loop below dereferences the entries, so it runs only once the list is known to hold no
  // null. With 5 charges `snaradcount` may be -1 to 4.
  if (charges.empty()) {
    const auto count = static_cast<int32_t>(Zaradi.size());
    if (snaradcount < -1 || snaradcount >= count)
      index = "field 'snaradcount': " + std::to_string(snaradcount) + " lies outside -1 .. " +
              std::to_string(count - 1) + " (the charges of 'Zaradi')";
    bool tresk = false;
    bool shellTag = false;
    for (const auto& charge : Zaradi) {
      tresk = tresk || charge->CompareTag(kTreskTag);
      shellTag = shellTag || charge->CompareTag(kShellTag);
    }
    // Each of these two sound lists is required only if some charge carries its tag.
    tagged = rules::First({tresk ? rules::Clips("TreskSound", TreskSound) : std::string(),
                           shellTag ? rules::Clips("ShellkSound", ShellkSound) : std::string()});
  }
  return rules::First({rules::FuseChild(self), rules::SoundOnChild(self, 1),
                       rules::EmitterTemplate("zalp", zalp), shell, charges, index,
                       rules::Clips("ShotSound", ShotSound), rules::Clips("ZaradSound", ZaradSound),
                       tagged});
}

void bs::Awake() {
  if (!CheckTemplate()) return;
  angley = Draw(-30.0f, 30.0f);
  Tilt(fw::Vec3(0.0f, angley, 0.0f));
  shot_audio = SoundOfChild(1);
}

void bs::Update() {
  if (idle() || !FuseBurntDown() || start) return;
  fw::AudioSource* sound = Need(shot_audio, "shot_audio");
  if (!sound) return;
  sound->spatialBlend = 0.75f;
  sound->minDistance = 20.0f;
  sound->maxDistance = 250.0f;
  // Set before the routine runs to its first wait, which already fires the first shot.
  start = true;
  StartRoutine(Zalp_Event());
}

fw::Routine bs::Zalp_Event() {
  float xStep = -step;
  for (int32_t j = 0; j <= z_size; ++j) {
    if (j == z_size && End) {
      WaitMin = EndMin;
      WaitMax = EndMax;
    }
    const float z = start_z + step * static_cast<float>(j);
    // With the default fields, row 0 runs x = -0.6, -0.3, 0, 0.3, 0.6 and row 1 runs back from 0.6
    // to -0.6, while z climbs from -0.6 to 0.6 over the five rows.
    start_x = -start_x;
    xStep = -xStep;
    for (int32_t i = 0; i <= x_size; ++i) {
      ChooseCharge(j);
      const float pause = Draw(WaitMin, WaitMax);
      if (!Shot(start_x + xStep * static_cast<float>(i), z)) co_return;
      co_await fw::Wait(pause);
    }
    if (!End) co_await fw::Wait(Draw(EndMin, EndMax));
  }
}

void bs::ChooseCharge(int32_t j) {
  const auto count = static_cast<int32_t>(Zaradi.size());
  // Range leaves out its upper bound, so with 5 charges both branches give 0 to 3: in turn, 3 is
  // followed by 0. Index 4, the last charge, is reached only through EndPart below.
  if (RandomZalp) {
    snaradcount = world().random().Range(int32_t{0}, count - 1);
  } else {
    // "At or above", not "equal": a single charge, or a count authored past the list, would
    // otherwise walk off the end of Zaradi.
    if (snaradcount >= count - 2) snaradcount = -1;
    snaradcount += 1;
  }
  if (EndPart && j == z_size) snaradcount = count - 1;
}

bool bs::Shot(float x, float z) {
  const fw::GameObject* flashTemplate = Need(zalp, "zalp");
  const fw::GameObject* shellTemplate = Need(snarad, "snarad");
  fw::AudioSource* sound = Need(shot_audio, "shot_audio");
  // All three are resolved before anything is cloned, so a lost reference leaves no flash without
  // its shell.
  if (!flashTemplate || !shellTemplate || !sound) return false;
  const fw::Vec3 tube(x, y, z);
  fw::GameObject* flash = world().Instantiate(*flashTemplate, gameObject(), false);
  // A local position, so the grid turns with the battery.
  flash->transform().SetLocalPosition(tube);
  flash->GetComponent<fw::ParticleSystem>()->Play();
  // The shell's creation step runs inside Instantiate, at the template's local placement; it
  // is moved to its tube right after, before anything of it ticks.
  fw::GameObject* shell = world().Instantiate(*shellTemplate, gameObject(), false);
  shell->transform().SetLocalPosition(tube);
  shell->GetComponent<fw::ParticleSystem>()->Play();
  sound->clip = RandomClip(ShotSound, "ShotSound");
  // RandomClip faults on an empty list, and the routine must then end.
  if (idle()) return false;
  sound->Play();
  return true;
}

}  // namespace game
