#pragma once
// LayoutPlacer: turns the layout of 布置 into a placement tool.
//
// While the spawner holds a layout, one finger dragged over the scene moves it over the ground
// (the ray from the finger to the ground plane at the layout's height), and its green or red
// follows at once from its trigger. Nothing orbits (the camera gate stays shut while a layout
// exists), but two fingers still zoom: the placer passes the pinch to the camera itself, with
// the gesture recogniser's own measure and factor. 放置 (Place) installs a green layout when the
// yard has room, 取消 (Cancel) removes it; both buttons show exactly while a layout exists.
// A layout is drawn as a translucent copy over the scene in its indicator's green or red, so
// red shows even inside another firework; once installed it is drawn as any firework.
//
//   LayoutPlacer::Instance->Place();   // Install() when CanBeInstalled and the yard has room
#include <string>

#include "game/pyrotechnics.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"

namespace game {

class LayoutPlacer : public fw::Behaviour {
 public:
  static inline fw::Ref<LayoutPlacer> Instance;

  fw::Ref<fw::Button> placeButton;   // 放置
  fw::Ref<fw::Button> cancelButton;  // 取消
  float dragThreshold = 10.0f;       // pixels a finger moves before it drags the layout

  // The current press has moved the layout (true until the frame after its release).
  bool Dragged() const { return dragged_; }

  void Place();
  void Cancel();

  // The ghost's look: every renderer of a layout drawn over the scene in `ghostAlpha` of its
  // indicator colour; an item that is no layout drawn as it is.
  static void ShowAsGhost(Pyrotechnics& item, float alpha);
  float ghostAlpha = 0.45f;

  void DeclareFields(fw::FieldList& f) override;
  void DeclareMethods(fw::MethodList& m) override;
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void ShowButtons(bool show);
  void Drag(Pyrotechnics& layout);
  void Pinch(const fw::Input& in);
  void OnLayoutChanged(Pyrotechnics* item);

  bool pressOnUi_ = false;
  bool pressing_ = false;
  bool dragged_ = false;
  fw::Vec2 pressAt_{0.0f};
  fw::Vec3 draggedTo_{0.0f};
  float pinchFrom_ = 0.0f;  // finger separation where the pinch began, 0 between pinches
};

}  // namespace game
