#pragma once
// PyroSpawner: makes the clones of firework templates.
//
//   Pyrotechnics* fw = PyroSpawner::Instance->CreateObject(pref, spawnPoint);  // Installed
//   PyroSpawner::Instance->CreateLayout(pref);  // green ghost at the origin, LayoutActive
//
// CreateObject raises OnSpawnNewPyroObject with the new firework before it returns. While a
// layout exists (LayoutActive set) the camera gestures stay off; nothing here removes it. Once
// Install() has turned the layout into a firework it is no layout any more, and LayoutActive
// lets go of it so that the camera orbits again.
#include "game/pyrotechnics.h"
#include "platform/core/event_list.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"

namespace game {

class PyroSpawner : public fw::Behaviour {
 public:
  // The live spawner: set at creation, cleared at destruction.
  static inline fw::Ref<PyroSpawner> Instance;
  // Raised with every firework CreateObject makes, before it returns.
  static inline fw::EventList<Pyrotechnics*> OnSpawnNewPyroObject;

  // The current layout, or null (also once it has been destroyed).
  Pyrotechnics* LayoutActive() const { return layoutActive_.get(); }

  // A clone at `pos` with no rotation, Installed. Null (and a log line) without a template.
  Pyrotechnics* CreateObject(const Pyrotechnics* pref, fw::Vec3 pos);
  // A clone at the origin with the template's rotation, a green layout; becomes LayoutActive.
  Pyrotechnics* CreateLayout(const Pyrotechnics* pref);

  void DeclareFields(fw::FieldList& f) override;
  void Awake() override;
  void OnDestroy() override;

 private:
  void OnInstalled(Pyrotechnics* item);

  fw::Ref<Pyrotechnics> layoutActive_;
};

}  // namespace game
