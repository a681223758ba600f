// Labels, images and push buttons, and the UI's entries in the component registry.
#include <algorithm>

#include "platform/core/registry.h"
#include "platform/ui/ui.h"

namespace fw {

// Gives the UI controls their named fields, runs a button's click, and enters the UI component
// types in the global registry. A click passes through two lists in turn: the onClick calls held
// as a field, then the listeners added from code. Each handler runs inside the world's Guard,
// under the button's name.
void Text::DeclareFields(FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("text", text);
  f.Add("color", color);
  f.Add("fontSize", fontSize);
  f.Add("alignment", alignment);
  f.Add("raycastTarget", raycastTarget);
}

void Image::DeclareFields(FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("sprite", sprite);
  f.Add("color", color);
  f.Add("raycastTarget", raycastTarget);
  f.Add("preserveAspect", preserveAspect);
}

// ---- Button ---------------------------------------------------------------------------------

ListenerId Button::AddListener(std::function<void()> listener) {
  // Removing a listener does not give its id back, so an old id cannot match a listener added
  // later.
  const ListenerId id = nextId_++;
  listeners_.push_back({id, std::move(listener)});
  return id;
}

void Button::RemoveListener(ListenerId id) {
  std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
}

void Button::RemoveAllListeners() { listeners_.clear(); }

void Button::Click() {
  if (!interactable || !isActiveAndEnabled()) return;
  // Copies: a handler may add or remove listeners, which takes effect from the next click.
  const std::vector<SceneCall> calls = onClick;
  for (size_t i = 0; i < calls.size(); ++i) {
    // Starts true, so that only an Invoke that returns false is logged as not made.
    bool made = true;
    world().Guard(*this, "onClick", [&] { made = calls[i].Invoke(); });
    if (!made)
      Log("UI: " + gameObject()->Path() + ": onClick item " + std::to_string(i) +
          " could not be made: " + calls[i].Check());
  }
  // Copied after the onClick calls have run, so a listener they add or remove already counts in
  // this click.
  const std::vector<Listener> listeners = listeners_;
  for (const Listener& l : listeners)
    if (l.fn) world().Guard(*this, "onClick listener", [&] { l.fn(); });
}

void Button::DeclareFields(FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("interactable", interactable);
  f.Add("onClick", onClick);
}

std::string Button::Validate() const {
  // Stops at the first bad item, counted from zero: a problem in the second call reads "item 1".
  // An empty result means no problem was found.
  for (size_t i = 0; i < onClick.size(); ++i) {
    const std::string problem = onClick[i].Check();
    if (!problem.empty()) return "field 'onClick': item " + std::to_string(i) + ": " + problem;
  }
  return {};
}

// ---- set-up ---------------------------------------------------------------------------------

void RegisterUiComponents() {
  auto& r = ComponentRegistry::Global();
  r.Add<Canvas>("Canvas");
  r.Add<RectTransform>("RectTransform");
  r.Add<Text>("Text");
  r.Add<Image>("Image");
  r.Add<Button>("Button");
  r.Add<GridLayoutGroup>("GridLayoutGroup");
  r.Add<ScrollRect>("ScrollRect");
  r.Add<WideLayout>("WideLayout");
  r.Add<ScaleToFit>("ScaleToFit");
}

// Of adds the event system if the world has none, so a second call changes nothing.
void InstallUi(World& world) { EventSystem::Of(world); }

}  // namespace fw
