/*
 * Clones firework templates either as finished fireworks or as the layout to be placed, and
 * remembers the latest layout in layoutActive_. Other code reads it through LayoutActive, and it
 * empties when the layout is destroyed or when OnInstalled hears that it was installed.
 */
#include "game/pyro_spawner.h"

#include "platform/core/world.h"
#include "platform/physics/physics.h"

namespace game {

void PyroSpawner::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("LayoutActive", layoutActive_, fw::FieldKind::Runtime);
}

void PyroSpawner::Awake() {
  Instance = this;
  Pyrotechnics::OnPyroInstalled.Subscribe(
      fw::Callback<Pyrotechnics*>::Bind<&PyroSpawner::OnInstalled>(this));
}

void PyroSpawner::OnDestroy() {
  if (Instance.get() == this) Instance = nullptr;
  Pyrotechnics::OnPyroInstalled.Unsubscribe(
      fw::Callback<Pyrotechnics*>::Bind<&PyroSpawner::OnInstalled>(this));
}

void PyroSpawner::OnInstalled(Pyrotechnics* item) {
  // Installing some other firework must not release the layout still being placed, hence the
  // identity test.
  if (item && item == layoutActive_.get()) layoutActive_ = nullptr;
}

Pyrotechnics* PyroSpawner::CreateObject(const Pyrotechnics* pref, fw::Vec3 pos) {
  if (!pref) {
    Log("PyroSpawner: CreateObject without a template");
    return nullptr;
  }
  fw::GameObject* clone = world().Instantiate(*pref->gameObject(), pos, fw::Quat{1, 0, 0, 0});
  // The template is itself a Pyrotechnics on the cloned object, so the clone has one and the
  // pointer is used unchecked.
  auto* item = clone->GetComponent<Pyrotechnics>();
  item->SetIsLayout(false);
  item->UpdateInstallState(PyroInstallState::Installed);
  // Raised last, so subscribers find the flag and state already set.
  OnSpawnNewPyroObject.Raise(item);
  return item;
}

Pyrotechnics* PyroSpawner::CreateLayout(const Pyrotechnics* pref) {
  if (!pref) {
    Log("PyroSpawner: CreateLayout without a template");
    return nullptr;
  }
  const fw::GameObject& original = *pref->gameObject();
  fw::GameObject* clone =
      world().Instantiate(original, fw::Vec3{0.0f}, original.transform().rotation());
  // A ghost must not block anything, and only a trigger hears the fireworks it overlaps.
  for (fw::Collider* collider : clone->GetComponents<fw::Collider>()) collider->isTrigger = true;
  auto* item = clone->GetComponent<Pyrotechnics>();
  // Set before the state, so that a listener to the state change that reads IsLayout, as
  // LayoutPlacer::ShowAsGhost does, sees a layout.
  item->SetIsLayout(true);
  item->UpdateInstallState(PyroInstallState::CanBeInstalled);
  layoutActive_ = item;
  return item;
}

}  // namespace game
