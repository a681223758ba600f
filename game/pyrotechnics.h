#pragma once
// Pyrotechnics: the item on the root object of every firework, template or clone.
//
// A template in the catalogue carries the firework's identity (id, icon, display name, lock) and
// the camera values used while it is the spawned firework. Clones run the install state machine:
// a layout (placement ghost) turns green or red as other "Pyro" colliders stay in or leave its
// trigger; a spawned firework is Installed (white). A tap on the firework's collider sets
// `activ`, which the effect behaviours and the fuse (child "FIT", flag `fit_stop`) wait for.
//
//   if (!item->IsLocked() || MainController::Instance->UnlockAllItem()) ...
//   item->Unlock();  // stores "unlocked_<name>" = 1 and the new count, flushed
//
// Stored settings owned here: "unlocked_" + template name (1 = unlocked) and
// "unlocked_item_count" (5 + number of unlocks).
#include <cstdint>
#include <string>
#include <utility>

#include "platform/core/event_list.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/input/pointer.h"
#include "platform/render/render.h"

namespace game {

enum class PyroInstallState : int32_t {
  CanBeInstalled = 1,
  NotCanBeInstalled = 2,
  Installed = 3,
};

const char* PyroInstallStateName(PyroInstallState state);

}  // namespace game

template <>
struct fw::EnumNames<game::PyroInstallState> {
  static constexpr std::pair<const char*, game::PyroInstallState> kNames[] = {
      {"CanBeInstalled", game::PyroInstallState::CanBeInstalled},
      {"NotCanBeInstalled", game::PyroInstallState::NotCanBeInstalled},
      {"Installed", game::PyroInstallState::Installed},
  };
};

namespace game {

class Pyrotechnics final : public fw::Behaviour, public fw::PointerEvents {
 public:
  static constexpr const char* kUnlockedPrefix = "unlocked_";
  static constexpr const char* kUnlockedCountKey = "unlocked_item_count";
  static constexpr const char* kPyroTag = "Pyro";
  static constexpr const char* kExpTag = "Exp";

  // Class-wide events, each passing the item concerned. No game code subscribes yet.
  static inline fw::EventList<Pyrotechnics*> OnUpdateInstallState;
  static inline fw::EventList<Pyrotechnics*> OnPyroInstalled;
  static inline fw::EventList<Pyrotechnics*> OnUpdateLayoutState;

  // View-mode camera values, copied into the camera when this firework is spawned.
  fw::Vec3 ViewPos{0.0f, 25.0f, 120.0f};
  float ZoomMin = -30.0f;
  float ZoomMax = 10.0f;
  // QuadActv: whether the controller's Quad object shows while this firework is spawned.
  bool QuadActv = false;
  // activ: set by the player's tap; the effects and the fuse start once it is true.
  bool activ = false;

  PyroInstallState InstallState() const { return _installState; }
  int32_t Id() const { return _id; }
  // The Chinese name the screen shows for this firework, saying what it does (红色牡丹火箭).
  const std::string& DisplayName() const { return _displayName; }
  bool IsLayout() const { return _isLayout; }
  const fw::Asset<fw::Texture>& Sprite() const { return _sprite; }
  // The desktop build renders each template's own meshes into its grid picture at start.
  void SetSprite(fw::Asset<fw::Texture> sprite) { _sprite = std::move(sprite); }
  float MinDistance() const { return _minDistance; }
  float MaxDistance() const { return _maxDistance; }
  float StartDistance() const { return _startDistance; }
  float ZoomSpeed() const { return _zoomSpeed; }
  float Height() const { return _height; }
  // Locked by the template and not unlocked on this device; ignores the three-unlocks rule.
  bool IsLocked() const;

  // Raises the main controller's count, stores the flag and the count, flushes.
  void Unlock();
  void SetIsLayout(bool layout);
  void UpdateInstallState(PyroInstallState newState);
  // Turns a green layout into a placed item; nothing else.
  void Install();

  void DeclareFields(fw::FieldList& f) override;
  void OnTriggerStay(fw::Collider& other) override;
  void OnTriggerExit(fw::Collider& other) override;
  void OnPointerClick(const fw::PointerEventData& e) override;
  // The yard's long press to remove.
  void OnPointerDown(const fw::PointerEventData& e) override;
  void OnPointerUp(const fw::PointerEventData& e) override;
  void OnDestroy() override;

 private:
  void ApplyIndicator();

  int32_t _id = 0;
  std::string _displayName;
  fw::Asset<fw::Texture> _sprite;
  bool _isLayout = false;
  float _minDistance = 5.0f;
  float _maxDistance = 30.0f;
  float _startDistance = 15.0f;
  float _zoomSpeed = 3.0f;
  float _height = 10.0f;
  bool locked = false;
  PyroInstallState _installState = PyroInstallState::NotCanBeInstalled;
};

}  // namespace game
