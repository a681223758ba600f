/*
 * Moves, tints, installs or drops the layout that PyroSpawner currently holds. Update runs each
 * frame as a small press tracker: it decides at touch-down whether the press belongs to the UI,
 * waits for the drag threshold, then lets Drag follow the finger, while two fingers go to Pinch.
 * The tint is driven by events instead: Awake subscribes to the install events, and
 * OnLayoutChanged repaints the item they carry. Place and Cancel act on the layout of the moment
 * and leave the buttons to the next Update.
 */
#include "game/layout_placer.h"

#include <cmath>

#include "game/log_box_manager.h"
#include "game/main_controller.h"
#include "game/pyro_spawner.h"
#include "game/pyrotechnics_controller.h"
#include "game/yard.h"
#include "input/cam_controller.h"
#include "input/cam_touch_handler.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/render.h"

namespace game {

namespace {
// Asked anew on each use and not cached, because a layout can be installed or destroyed between
// frames.
Pyrotechnics* CurrentLayout() {
  const PyroSpawner* spawner = PyroSpawner::Instance.get();
  return spawner ? spawner->LayoutActive() : nullptr;
}
}  // namespace

void LayoutPlacer::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("placeButton", placeButton);
  f.Add("cancelButton", cancelButton);
  f.Add("dragThreshold", dragThreshold);
  f.Add("ghostAlpha", ghostAlpha);
  f.Add("dragged", dragged_, fw::FieldKind::Runtime);
  f.Add("draggedTo", draggedTo_, fw::FieldKind::Runtime);
}

void LayoutPlacer::DeclareMethods(fw::MethodList& m) {
  m.Add("Place", [this](const std::string&) { Place(); });
  m.Add("Cancel", [this](const std::string&) { Cancel(); });
}

void LayoutPlacer::Awake() {
  Instance = this;
  const auto changed = fw::Callback<Pyrotechnics*>::Bind<&LayoutPlacer::OnLayoutChanged>(this);
  Pyrotechnics::OnUpdateInstallState.Subscribe(changed);
  Pyrotechnics::OnPyroInstalled.Subscribe(changed);
}

void LayoutPlacer::OnDestroy() {
  if (Instance.get() == this) Instance = nullptr;
  // Binding the same method and object again gives the callback to take off. The event lists are
  // class-wide and outlive this object, so a subscription left behind would call into a destroyed
  // placer.
  const auto changed = fw::Callback<Pyrotechnics*>::Bind<&LayoutPlacer::OnLayoutChanged>(this);
  Pyrotechnics::OnUpdateInstallState.Unsubscribe(changed);
  Pyrotechnics::OnPyroInstalled.Unsubscribe(changed);
}

void LayoutPlacer::OnLayoutChanged(Pyrotechnics* item) {
  if (item) ShowAsGhost(*item, ghostAlpha);
}

// Reads both the layout flag and the install state, so it can be called after either changes. A
// state other than the two tested keeps the white tint, and for an item that is no layout the
// overlay is switched off.
void LayoutPlacer::ShowAsGhost(Pyrotechnics& item, float alpha) {
  const bool ghost = item.IsLayout();
  fw::Color tint{1.0f, 1.0f, 1.0f, alpha};
  if (item.InstallState() == PyroInstallState::CanBeInstalled) tint = {0.0f, 1.0f, 0.0f, alpha};
  if (item.InstallState() == PyroInstallState::NotCanBeInstalled) tint = {1.0f, 0.0f, 0.0f, alpha};
  // A lambda cannot name itself, so it receives itself as `self` to walk down through the
  // children.
  const auto apply = [&](auto& self, fw::GameObject& o) -> void {
    for (fw::MeshRenderer* r : o.GetComponents<fw::MeshRenderer>()) {
      r->overlay = ghost;
      r->overlayTint = tint;
    }
    for (size_t i = 0; i < o.childCount(); ++i) self(self, *o.GetChild(i));
  };
  apply(apply, *item.gameObject());
}

void LayoutPlacer::ShowButtons(bool show) {
  // Update calls this every frame; comparing first keeps SetActive to real changes.
  for (const fw::Ref<fw::Button>& button : {placeButton, cancelButton})
    if (button && button->gameObject()->activeSelf() != show) button->gameObject()->SetActive(show);
}

void LayoutPlacer::Update() {
  Pyrotechnics* layout = CurrentLayout();
  // Also after 返回 and a new pick: a layout never stays without the means to place or drop it.
  ShowButtons(layout != nullptr);

  const fw::Input& in = fw::Input::Of(world());
  if (layout && in.touchCount() == 2)
    Pinch(in);
  else
    pinchFrom_ = 0.0f;
  if (in.touchCount() == 0) {
    // The release was seen in the frame before: its click has been delivered.
    pressing_ = false;
    dragged_ = false;
    return;
  }
  if (in.touchCount() != 1) {
    // Two fingers zoom and never drag, not even once one of them has lifted.
    pressing_ = true;
    // Marking the press as a UI press makes the finger that stays down fail the drag test below,
    // since pressing_ is already true and only a new Began resets the mark.
    pressOnUi_ = true;
    return;
  }
  const fw::Touch& touch = in.GetTouch(0);
  // The pressing_ test also starts a press whose Began frame was not seen here.
  if (touch.phase == fw::TouchPhase::Began || !pressing_) {
    pressing_ = true;
    dragged_ = false;
    pressAt_ = touch.position;
    const fw::EventSystem* events = world().GetSystem<fw::EventSystem>();
    // Decided once per press: a finger that starts on a button never drags, and one that starts on
    // the scene goes on dragging across a button.
    pressOnUi_ = events && events->RaycastUi(touch.position) != nullptr;
  }
  // In the menu the layout waits where it is, as the camera does.
  if (!layout || pressOnUi_ || touch.phase == fw::TouchPhase::Canceled ||
      MainController::state != GameState::InGame)
    return;
  // With a threshold of 10, a move of 6 pixels does nothing and one of 12 starts the drag. After
  // that the distance no longer matters, so the finger may return to where it began.
  if (!dragged_ && glm::length(touch.position - pressAt_) < dragThreshold) return;
  dragged_ = true;
  Drag(*layout);
}

void LayoutPlacer::Pinch(const fw::Input& in) {
  // The camera gate keeps the gestures off while a layout exists; zooming stays the player's,
  // measured as the recogniser measures it, from the start of the pinch.
  const CamTouchHandler* gestures = CamTouchHandler::Instance.get();
  CamController* camera = CamController::Instance.get();
  const fw::Touch& t0 = in.GetTouch(0);
  const fw::Touch& t1 = in.GetTouch(1);
  if (!gestures || !camera || t0.phase != fw::TouchPhase::Moved ||
      t1.phase != fw::TouchPhase::Moved ||
      gestures->IsDoubleMove(fw::Vec3(t0.deltaPosition, 0.0f), fw::Vec3(t1.deltaPosition, 0.0f))) {
    // Forgetting the start makes the next valid frame begin a new pinch, so finger movement made
    // in between causes no jump in zoom.
    pinchFrom_ = 0.0f;
    return;
  }
  const float distance = glm::length(gestures->RelativeDeltaPos(t0.position - t1.position));
  // The first frame only records the separation, so delta is 0 and nothing zooms. Later frames
  // measure from that start, not from the frame before: 300 at the start and 340 now gives 40.
  if (pinchFrom_ == 0.0f) pinchFrom_ = distance;
  const float delta = distance - pinchFrom_;
  if (delta == 0.0f) return;
  float minDistance = 1.0f;
  float maxDistance = 1.0f;
  float zoomSpeed = 1.0f;
  if (const PyrotechnicsController* pyro = PyrotechnicsController::Instance.get())
    if (const Pyrotechnics* spawned = pyro->SpawnedPyro()) {
      minDistance = spawned->MinDistance();
      maxDistance = spawned->MaxDistance();
      zoomSpeed = spawned->ZoomSpeed();
    }
  camera->Zoom(gestures->touchZoomSpeed * delta, minDistance, maxDistance, zoomSpeed);
}

void LayoutPlacer::Drag(Pyrotechnics& layout) {
  const fw::Camera* camera = fw::Camera::Main(world());
  if (!camera) return;
  const fw::Touch& touch = fw::Input::Of(world()).GetTouch(0);
  const fw::Ray ray = camera->ScreenPointToRay(touch.position);
  fw::Transform& t = layout.transform();
  const float ground = t.position().y;
  // A ray that runs level with the ground or away from it leaves the layout where it is.
  if (std::abs(ray.direction.y) < 1e-6f) return;
  // Distance along the ray to the layout's height: from y 10 with direction.y -0.5 down to 0 it is
  // -10 / -0.5 = 20. Zero or less means the ground lies behind the ray.
  const float along = (ground - ray.origin.y) / ray.direction.y;
  if (along <= 0.0f) return;
  const fw::Vec3 hit = ray.origin + ray.direction * along;
  draggedTo_ = fw::Vec3{hit.x, ground, hit.z};
  t.SetPosition(draggedTo_);
}

// A refusal leaves the layout in place, so the player can move it and try again. A full yard is
// tested before overlap, and without a Yard the room test is skipped.
void LayoutPlacer::Place() {
  Pyrotechnics* layout = CurrentLayout();
  if (!layout) return;
  Yard* yard = Yard::Instance.get();
  if (yard && yard->Full()) {
    Log("yard: full, " + std::to_string(Yard::kMaxFireworks) + " fireworks");
    if (LogBoxManager* box = LogBoxManager::Instance.get())
      box->ShowLog(Yard::kFullMessage, Yard::kOk);
    return;
  }
  if (layout->InstallState() != PyroInstallState::CanBeInstalled) {
    Log("yard: the layout overlaps a firework, not placed");
    return;
  }
  layout->Install();
}

void LayoutPlacer::Cancel() {
  // The spawner's reference reads null once the layout is destroyed, so nothing has to be reset
  // there.
  if (Pyrotechnics* layout = CurrentLayout()) world().Destroy(layout->gameObject());
}

}  // namespace game
