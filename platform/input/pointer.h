#pragma once
// Pointer callbacks: a behaviour that also derives from PointerEvents receives the pointer
// events of its object — a UI control under the pointer, or a scene collider hit through the
// camera's PhysicsRaycaster. Order for a tap: down, up, click (click only if released over the
// object it went down on); enter and exit as the pointer moves over and off.
//
//   class Relay : public fw::Behaviour, public fw::PointerEvents {
//     void OnPointerDown(const fw::PointerEventData& e) override { ... }
//   };
#include "platform/core/math.h"

namespace fw {

class GameObject;

struct PointerEventData {
  int32_t pointerId = 0;         // finger id, or -1 for the mouse
  Vec2 position{0.0f};           // pixels, origin at the lower-left corner
  Vec2 pressPosition{0.0f};      // where the press began
  Vec2 delta{0.0f};              // movement since the last frame
  GameObject* target = nullptr;  // the object the event is delivered to (transient)
};

class PointerEvents {
 public:
  virtual ~PointerEvents() = default;
  // The slot order of the game's pointer relay: click, down, enter, exit, up.
  virtual void OnPointerClick(const PointerEventData&) {}
  virtual void OnPointerDown(const PointerEventData&) {}
  virtual void OnPointerEnter(const PointerEventData&) {}
  virtual void OnPointerExit(const PointerEventData&) {}
  virtual void OnPointerUp(const PointerEventData&) {}
};

}  // namespace fw
