#pragma once
// PyrotechnicsController: the firework catalogue and the spawn path, one per scene.
//
// Holds the catalogue of firework templates, the selected template and the last spawned
// firework. A tap on an item spawns it at the spawn point and frames it with the camera; a
// locked item is unlocked by a rewarded video.
//
//   auto* pyro = PyrotechnicsController::Instance.get();
//   pyro->SelectAndSpawnPref(3);   // select, clone at SpawnPoint (Installed), set the camera up
//   pyro->DestroySpawnedPyro();    // the spawned firework and its "Exp" leftovers go
//   pyro->UnlockItem(7);           // "UnlockItemVideo"; on Video_CallBack: Unlock + grid rebuild
//
// The camera reads SpawnedPyro (whether a firework stands) and SpawnPoint (where); the game
// screen reads PyroPrefList and SelectedPyroPref and is told the selected id (inUseItemId).
#include <cstdint>
#include <string>
#include <vector>

#include "game/pyrotechnics.h"
#include "platform/core/event_list.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"

namespace game {

class PyrotechnicsController : public fw::Behaviour {
 public:
  // The live controller: set at creation, cleared at destruction.
  static inline fw::Ref<PyrotechnicsController> Instance;
  // Raised when the selected template changes; the game screen shows the new selection.
  static inline fw::EventList<> OnUpdateSelectedPyroPref;
  // Raised after the spawned firework has been asked to go.
  static inline fw::EventList<> OnDestroySpawnedPyro;

  // The object carrying the CamController whose View-mode values each spawn sets.
  fw::Ref<fw::GameObject> CamContr;
  // Shown while the spawned firework's QuadActv is set, hidden otherwise.
  fw::Ref<fw::GameObject> Quad;

  // The catalogue, in authored order.
  const std::vector<fw::Ref<Pyrotechnics>>& PyroPrefList() const { return _pyroPrefList; }
  std::vector<fw::Ref<Pyrotechnics>>& PyroPrefList() { return _pyroPrefList; }
  // The selected template, or null.
  Pyrotechnics* SelectedPyroPref() const { return selectedPyroPref_.get(); }
  // The last firework SelectAndSpawnPref made, or null (also once it has been destroyed).
  Pyrotechnics* SpawnedPyro() const { return spawnedPyro_.get(); }
  // The authored spawn point with its y replaced by the selected template's height (kept).
  fw::Vec3 SpawnPoint() {
    if (const Pyrotechnics* selected = SelectedPyroPref()) _spawnPoint.y = selected->Height();
    return _spawnPoint;
  }

  // The first template with this id, or null.
  Pyrotechnics* GetPyroPrefById(int32_t id) const;
  void SelectPyroPref(int32_t id);
  // Selects, spawns at SpawnPoint and sets the camera up. An id without template only selects.
  void SelectAndSpawnPref(int32_t id);
  void DestroySpawnedPyro();
  // A firework placed by other means (a show) becomes the spawned one: the camera frames it and
  // takes its zoom limits, and the random item replaces it, as after a spawn.
  void AdoptSpawnedPyro(Pyrotechnics& firework);
  // A layout of the selected template, made and kept by the spawner.
  void CreateLayout();
  // Asks for the unlock video; its completion unlocks the template and rebuilds the grid.
  void UnlockItem(int32_t id);

  void DeclareFields(fw::FieldList& f) override;
  std::string Validate() const override;
  void Awake() override;
  void OnDestroy() override;

 private:
  void SetUpCamera(const Pyrotechnics& firework);

  fw::Vec3 _spawnPoint{0.0f};
  std::vector<fw::Ref<Pyrotechnics>> _pyroPrefList;
  fw::Ref<Pyrotechnics> selectedPyroPref_;
  fw::Ref<Pyrotechnics> spawnedPyro_;
};

}  // namespace game
