#pragma once
// A battery (a cake of firing tubes). When its fuse has burnt down, the routine `Zalp_Event`
// fires one shot per tube of a (z_size + 1) × (x_size + 1) grid, row by row in serpentine
// order, with random pauses: a muzzle flash, a shell (`snarad`) and a shot sound each. Shells
// read the charge index `snaradcount` when they are made and the charge and sound lists when
// they burst.
#include <cstdint>
#include <vector>

#include "effects/effect_support.h"
#include "platform/core/routine.h"

namespace game {

// bs: a battery of firing tubes.
class bs final : public EffectBehaviour {
 public:
  static constexpr const char* kTreskTag = "Tresk";  // charges that crackle
  static constexpr const char* kShellTag = "Shell";  // charges with a second report

  float angley = 0.0f;
  bool start = false;              // the salvo has been started
  int32_t snaradcount = -1;        // charge index for the next shell
  fw::Ref<fw::GameObject> zalp;    // muzzle flash template
  fw::Ref<fw::GameObject> snarad;  // shell template: a snarad, an emitter, a sound source
  int32_t z_size = 4;              // last row index
  int32_t x_size = 4;              // last column index
  float y = 0.0f;                  // local height of the tube mouths
  float step = 0.3f;               // distance between neighbouring tubes
  float start_x = 0.6f;            // magnitude of a row's first x; its sign flips each row
  float start_z = -0.6f;           // z of row 0
  float WaitMin = 0.0f;            // pause after each shot
  float WaitMax = 0.0f;
  bool RandomZalp = false;  // charges drawn at random instead of in turn
  bool End = false;         // finale: no row pauses, the last row spaced by EndMin..EndMax
  bool EndPart = false;     // the last row fires the last charge
  float EndMin = 0.0f;
  float EndMax = 0.0f;
  std::vector<fw::Ref<fw::GameObject>> Zaradi;  // charge templates
  std::vector<fw::Asset<fw::AudioClip>> ShotSound;
  std::vector<fw::Asset<fw::AudioClip>> ZaradSound;   // bursts of untagged and "Shell" charges
  std::vector<fw::Asset<fw::AudioClip>> TreskSound;   // bursts of "Tresk" charges
  std::vector<fw::Asset<fw::AudioClip>> ShellkSound;  // second reports of "Shell" charges
  fw::Ref<fw::AudioSource> shot_audio;                // on the battery's second child

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;
  void Awake() override;
  void Update() override;

  fw::Routine Zalp_Event();

 private:
  // Fires the tube at local (x, y, z); false once the battery has faulted.
  bool Shot(float x, float z);
  void ChooseCharge(int32_t j);
};

}  // namespace game
