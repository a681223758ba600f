/*
 * Sends the five pointer callbacks through Relay, which checks the control's button and then
 * raises the class-wide event with this relay as its argument.
 */
#include "input/pointer_handler.h"

namespace game {

void PointerHandler::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("_selectableType", _selectableType);
  f.Add("_objectTypeId", _objectTypeId);
  f.Add("_objectId", _objectId);
  f.Add("_selectable", _selectable, fw::FieldKind::Runtime);
}

fw::Button* PointerHandler::GetSelectable() {
  // A miss is not remembered: without a button, each call searches again.
  if (!_selectable) _selectable = gameObject()->GetComponent<fw::Button>();
  return _selectable.get();
}

void PointerHandler::Relay(const fw::EventList<PointerHandler*>& event) {
  // No button is no obstacle. The state is read per callback, so disabling a button mid-press
  // drops its up event.
  if (const fw::Button* selectable = GetSelectable(); selectable && !selectable->interactable)
    return;
  event.Raise(this);
}

void PointerHandler::OnPointerClick(const fw::PointerEventData&) { Relay(OnClick); }
void PointerHandler::OnPointerDown(const fw::PointerEventData&) { Relay(OnDown); }
void PointerHandler::OnPointerEnter(const fw::PointerEventData&) { Relay(OnEnter); }
void PointerHandler::OnPointerExit(const fw::PointerEventData&) { Relay(OnExit); }
void PointerHandler::OnPointerUp(const fw::PointerEventData&) { Relay(OnUp); }

}  // namespace game
