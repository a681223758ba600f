#pragma once
// PointerHandler: the pointer relay of a UI control. It takes the control's five pointer
// callbacks and raises the matching class-wide event with itself, so one listener serves many
// controls and tells them apart by the ids the scene gave each relay.
//
//   PointerHandler::OnDown.Subscribe(fw::Callback<PointerHandler*>::Bind<&Screen::Down>(this));
//   void Screen::Down(PointerHandler* relay) { if (relay->ObjectId() == 1) ...layout... }
//
// A relay on a button that is not interactable raises nothing.
#include <cstdint>
#include <utility>

#include "platform/core/event_list.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/input/pointer.h"
#include "platform/ui/ui.h"

namespace game {

// The kind of control a relay sits on; stored and reported only.
enum class SelectableType : int32_t {
  Button = 1,
  Toggle = 2,
  Image = 3,
  Text = 4,
};

}  // namespace game

template <>
struct fw::EnumNames<game::SelectableType> {
  static constexpr std::pair<const char*, game::SelectableType> kNames[] = {
      {"Button", game::SelectableType::Button},
      {"Toggle", game::SelectableType::Toggle},
      {"Image", game::SelectableType::Image},
      {"Text", game::SelectableType::Text},
  };
};

namespace game {

class PointerHandler : public fw::Behaviour, public fw::PointerEvents {
 public:
  static inline fw::EventList<PointerHandler*> OnClick;
  static inline fw::EventList<PointerHandler*> OnEnter;
  static inline fw::EventList<PointerHandler*> OnDown;
  static inline fw::EventList<PointerHandler*> OnUp;
  static inline fw::EventList<PointerHandler*> OnExit;

  // This control's id for listeners; 1 is the layout button.
  int32_t ObjectId() const { return _objectId; }
  int32_t GetObjectTypeId() const { return _objectTypeId; }
  SelectableType GetSelectableType() const { return _selectableType; }
  // The button on this relay's object, looked up at first use and kept; null if none.
  fw::Button* GetSelectable();

  void DeclareFields(fw::FieldList& f) override;
  void OnPointerClick(const fw::PointerEventData& data) override;
  void OnPointerDown(const fw::PointerEventData& data) override;
  void OnPointerEnter(const fw::PointerEventData& data) override;
  void OnPointerExit(const fw::PointerEventData& data) override;
  void OnPointerUp(const fw::PointerEventData& data) override;

 private:
  void Relay(const fw::EventList<PointerHandler*>& event);

  SelectableType _selectableType = SelectableType::Button;
  int32_t _objectTypeId = 1;  // group id for listeners
  int32_t _objectId = -1;
  fw::Ref<fw::Button> _selectable;
};

}  // namespace game
