/*
 * Looks up firework templates by id, remembers the selected one and puts a clone of it into the
 * scene. SelectAndSpawnPref runs the whole path: select, ask the spawner for a clone, then
 * AdoptSpawnedPyro to record it and set up camera and Quad. AdoptSpawnedPyro is also the entry for
 * fireworks placed elsewhere. Spawner, screen and camera are reached through their Instance
 * references, and each may be absent.
 */
#include "game/pyrotechnics_controller.h"

#include "bridge/ad_manager.h"
#include "game/pyro_spawner.h"
#include "game/ui_controller.h"
#include "input/cam_controller.h"
#include "platform/core/world.h"

namespace game {

void PyrotechnicsController::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("CamContr", CamContr);
  f.Add("Quad", Quad);
  f.Add("_spawnPoint", _spawnPoint);
  f.Add("_pyroPrefList", _pyroPrefList);
  f.Add("SelectedPyroPref", selectedPyroPref_, fw::FieldKind::Runtime);
  f.Add("SpawnedPyro", spawnedPyro_, fw::FieldKind::Runtime);
}

std::string PyrotechnicsController::Validate() const {
  // Returns the text for the first empty slot, counted from 0; an empty string means the list
  // passed.
  for (size_t i = 0; i < _pyroPrefList.size(); ++i)
    if (!_pyroPrefList[i]) return "field '_pyroPrefList': item " + std::to_string(i) + " is empty";
  return {};
}

void PyrotechnicsController::Awake() { Instance = this; }

void PyrotechnicsController::OnDestroy() {
  // A newer controller may have taken Instance in its Awake before this one goes; the check keeps
  // it from being cleared.
  if (Instance.get() == this) Instance = nullptr;
}

Pyrotechnics* PyrotechnicsController::GetPyroPrefById(int32_t id) const {
  for (const fw::Ref<Pyrotechnics>& pref : _pyroPrefList)
    if (pref && pref->Id() == id) return pref.get();
  return nullptr;
}

// An unknown id selects null, which replaces an earlier selection and raises the event.
void PyrotechnicsController::SelectPyroPref(int32_t id) {
  Pyrotechnics* found = GetPyroPrefById(id);
  // Set before the event so its listeners can read the new id, and before the early return so it
  // is recorded even when the template stays the same.
  if (UIController* ui = UIController::Instance.get()) ui->inUseItemId = id;
  if (found == SelectedPyroPref()) return;
  selectedPyroPref_ = found;
  OnUpdateSelectedPyroPref.Raise();
}

void PyrotechnicsController::SelectAndSpawnPref(int32_t id) {
  SelectPyroPref(id);
  const Pyrotechnics* pref = SelectedPyroPref();
  if (!pref) {
    // Callers pass catalogue ids only; a stray one must not leave the camera on nothing.
    Log("PyrotechnicsController: no firework with id " + std::to_string(id));
    return;
  }
  PyroSpawner* spawner = PyroSpawner::Instance.get();
  if (!spawner) {
    Log("PyrotechnicsController: no PyroSpawner, firework " + std::to_string(id) + " not spawned");
    return;
  }
  // SpawnPoint() takes its height from the selected template, so the selection above has to come
  // first.
  Pyrotechnics* firework = spawner->CreateObject(pref, SpawnPoint());
  if (!firework) return;
  AdoptSpawnedPyro(*firework);
}

void PyrotechnicsController::AdoptSpawnedPyro(Pyrotechnics& firework) {
  // Replaces the reference without destroying the firework it named before; removing that one is
  // up to the caller.
  spawnedPyro_ = &firework;
  SetUpCamera(firework);
  if (fw::GameObject* quad = Quad.get()) {
    quad->SetActive(firework.QuadActv);
  } else {
    Log("PyrotechnicsController: no Quad to show or hide");
  }
}

void PyrotechnicsController::SetUpCamera(const Pyrotechnics& firework) {
  // Two routes to a camera are served separately: the Instance gets position, zoom and angle, the
  // component on CamContr gets the View-mode values. Missing the first does not stop the second.
  if (CamController* cam = CamController::Instance.get()) {
    cam->ResetCamPos();
    cam->SetZoomDistance(firework.StartDistance(), firework.MinDistance());
    cam->SetStartAngle();
  } else {
    Log("PyrotechnicsController: no CamController, the camera stays");
  }
  CamController* view = CamContr ? CamContr->GetComponent<CamController>() : nullptr;
  if (!view) {
    Log("PyrotechnicsController: no CamController on CamContr for the View-mode values");
    return;
  }
  view->_viewModeStartPosBehindTarget = firework.ViewPos;
  view->_viewModeZoomDistanceMin = firework.ZoomMin;
  view->_viewModeZoomDistanceMax = firework.ZoomMax;
}

void PyrotechnicsController::DestroySpawnedPyro() {
  Pyrotechnics* spawned = SpawnedPyro();
  if (!spawned) return;
  world().Destroy(spawned->gameObject());
  OnDestroySpawnedPyro.Raise();
}

void PyrotechnicsController::CreateLayout() {
  const Pyrotechnics* selected = SelectedPyroPref();
  PyroSpawner* spawner = PyroSpawner::Instance.get();
  if (!selected || !spawner) return;
  spawner->CreateLayout(selected);
}

void PyrotechnicsController::UnlockItem(int32_t id) {
  Pyrotechnics* pref = GetPyroPrefById(id);
  if (!pref) return;
  // The video finishes later, when the template may be gone; the Ref then yields null and the
  // callback does nothing.
  const fw::Ref<Pyrotechnics> remembered = pref;
  ADManager::ShowAD(world(), ADName::UnlockItemVideo,
                    fw::Callback<>(fw::NewCallbackToken(), [remembered] {
                      Pyrotechnics* item = remembered.get();
                      if (!item) return;
                      // Unlock comes before the rebuild so the grid is drawn from the stored flag.
                      item->Unlock();
                      if (UIController* ui = UIController::Instance.get()) ui->UpdatePyroList();
                    }));
}

}  // namespace game
