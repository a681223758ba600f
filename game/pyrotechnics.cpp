/*
 * Keeps a firework's lock, layout and install state, and turns trigger and pointer callbacks into
 * changes of them. Trigger contacts move a layout between its two placement states through
 * UpdateInstallState, which recolours the mesh and then tells listeners; Install ends the layout.
 * A tap is offered to the yard first and sets `activ` when the yard does not take it. The lock is
 * split between a template field and the settings store, which Unlock writes and IsLocked reads.
 */
#include "game/pyrotechnics.h"

#include <cassert>

#include "game/main_controller.h"
#include "game/yard.h"
#include "platform/core/settings.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"

namespace game {

// Searches the EnumNames table, so a new state needs its entry there; a value without one reads
// "Unknown".
const char* PyroInstallStateName(PyroInstallState state) {
  for (const auto& [name, value] : fw::EnumNames<PyroInstallState>::kNames)
    if (value == state) return name;
  return "Unknown";
}

void Pyrotechnics::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("_id", _id);
  f.Add("_displayName", _displayName);
  f.Add("_sprite", _sprite);
  f.Add("_isLayout", _isLayout);
  f.Add("_minDistance", _minDistance);
  f.Add("_maxDistance", _maxDistance);
  f.Add("_startDistance", _startDistance);
  f.Add("_zoomSpeed", _zoomSpeed);
  f.Add("_height", _height);
  f.Add("locked", locked);
  f.Add("_installState", _installState, fw::FieldKind::Runtime);
  f.Add("ViewPos", ViewPos);
  f.Add("ZoomMin", ZoomMin);
  f.Add("ZoomMax", ZoomMax);
  f.Add("QuadActv", QuadActv);
  f.Add("activ", activ);
}

bool Pyrotechnics::IsLocked() const {
  // The key is built from the object's name, so renaming a template cuts it off from an unlock
  // stored earlier.
  const int32_t stored = world().settings().GetInt(kUnlockedPrefix + gameObject()->name(), 0);
  // A stored 1 wins over the template: locked = true gives true with 0 stored and false with 1
  // stored; locked = false gives false whatever is stored.
  return stored != 1 && locked;
}

void Pyrotechnics::Unlock() {
  MainController* main = MainController::Instance.get();
  if (!main) {
    assert(false && "Unlock needs a MainController in the scene");
    Log("Pyrotechnics: no MainController, " + gameObject()->name() + " stays locked");
    return;
  }
  // The count must go up before UnlockItemCount() is read below, or the old number would be stored
  // beside the new flag.
  main->UpdateUnlockItemCount();
  fw::Settings& settings = world().settings();
  settings.SetInt(kUnlockedPrefix + gameObject()->name(), 1);
  settings.SetInt(kUnlockedCountKey, main->UnlockItemCount());
  settings.Flush();
  Log("编号：" + std::to_string(_id) + "号烟花已经解锁");
}

void Pyrotechnics::SetIsLayout(bool layout) {
  if (layout == _isLayout) return;
  _isLayout = layout;
  Log(std::string("SetIsLayout: ") + (layout ? "True" : "False"));
  OnUpdateLayoutState.Raise(this);
}

// The state is stored before ApplyIndicator, which reads it, and the event comes last so listeners
// see both state and colour updated. Asking for the current state does nothing, not even a
// recolour.
void Pyrotechnics::UpdateInstallState(PyroInstallState newState) {
  if (newState == _installState) return;
  _installState = newState;
  Log(std::string("UpdateInstallState: ") + PyroInstallStateName(newState));
  ApplyIndicator();
  OnUpdateInstallState.Raise(this);
}

void Pyrotechnics::ApplyIndicator() {
  Log("Update install state indicator");
  auto* renderer = gameObject()->GetComponent<fw::MeshRenderer>();
  if (!renderer) {
    Log("Pyrotechnics: no MeshRenderer on " + gameObject()->Path() + " to show the install state");
    return;
  }
  fw::Material& own = renderer->material();
  switch (_installState) {
    case PyroInstallState::CanBeInstalled:
      own.color = fw::Color{0.0f, 1.0f, 0.0f, 1.0f};
      break;
    case PyroInstallState::NotCanBeInstalled:
      own.color = fw::Color{1.0f, 0.0f, 0.0f, 1.0f};
      break;
    case PyroInstallState::Installed:
      own.color = fw::Color{1.0f, 1.0f, 1.0f, 1.0f};
      break;
  }
}

void Pyrotechnics::Install() {
  if (!_isLayout || _installState != PyroInstallState::CanBeInstalled) return;
  // The layout flag drops first, so OnUpdateLayoutState precedes OnPyroInstalled and listeners of
  // the latter find IsLayout() false.
  SetIsLayout(false);
  Log("pyro installed");
  OnPyroInstalled.Raise(this);
}

// Can arrive over and over during one contact; the equality check in UpdateInstallState keeps
// repeats from logging and raising events.
void Pyrotechnics::OnTriggerStay(fw::Collider& other) {
  if (_isLayout && other.gameObject()->CompareTag(kPyroTag))
    UpdateInstallState(PyroInstallState::NotCanBeInstalled);
}

// Leaving one of two overlapping colliders turns the layout green until the next OnTriggerStay for
// the other turns it red again.
void Pyrotechnics::OnTriggerExit(fw::Collider& other) {
  if (_isLayout && other.gameObject()->CompareTag(kPyroTag))
    UpdateInstallState(PyroInstallState::CanBeInstalled);
}

void Pyrotechnics::OnPointerClick(const fw::PointerEventData& e) {
  // The yard's remove mode and the end of a layout drag are not taps that light.
  if (Yard* yard = Yard::Instance.get(); yard && yard->TakeTap(*this, e)) return;
  activ = true;
}

void Pyrotechnics::OnPointerDown(const fw::PointerEventData& e) {
  if (Yard* yard = Yard::Instance.get()) yard->PressStarted(*this, e);
}

void Pyrotechnics::OnPointerUp(const fw::PointerEventData&) {
  if (Yard* yard = Yard::Instance.get()) yard->PressEnded(*this);
}

void Pyrotechnics::OnDestroy() {
  // What the effects leave behind goes with any firework, so a fresh one starts on a clean scene.
  for (fw::GameObject* leftover : world().FindObjectsWithTag(kExpTag)) world().Destroy(leftover);
}

}  // namespace game
