#include "game/yard.h"

#include <algorithm>
#include <cstdio>

#include "effects/effect_support.h"
#include "effects/fitil.h"
#include "game/layout_placer.h"
#include "game/log_box_manager.h"
#include "game/main_controller.h"
#include "game/pyro_spawner.h"
#include "platform/core/settings.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"

namespace game {

namespace {
std::string StaggerText(float seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(seconds));
  return std::string("间隔 ") + buf + "秒";
}
}  // namespace

void YardEntry::DeclareFields(fw::FieldList& f) {
  f.Add("firework", firework);
  f.Add("id", id);
  f.Add("position", position);
  f.Add("rotation", rotation);
  f.Add("lit", lit);
  f.Add("litAt", litAt);
  f.Add("wentOffAt", wentOffAt);
}

void Yard::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("staggerLabel", staggerLabel);
  f.Add("shortFuseLabel", shortFuseLabel);
  f.Add("removeLabel", removeLabel);
  f.Add("entries", entries_, fw::FieldKind::Runtime);
  f.Add("staggerIndex", staggerIndex_, fw::FieldKind::Runtime);
  f.Add("shortFuse", shortFuse_, fw::FieldKind::Runtime);
  f.Add("removeMode", removeMode_, fw::FieldKind::Runtime);
  f.Add("placed", placed_, fw::FieldKind::Runtime);
}

void Yard::DeclareMethods(fw::MethodList& m) {
  m.Add("LightAll", [this](const std::string&) { LightAll(); });
  m.Add("NextStagger", [this](const std::string&) { NextStagger(); });
  m.Add("ToggleShortFuse", [this](const std::string&) { ToggleShortFuse(); });
  m.Add("ToggleRemoveMode", [this](const std::string&) { ToggleRemoveMode(); });
}

void Yard::Awake() {
  Instance = this;
  shortFuse_ = world().settings().GetInt(kShortFuseKey, 0) == 1;
  Pyrotechnics::OnPyroInstalled.Subscribe(
      fw::Callback<Pyrotechnics*>::Bind<&Yard::OnInstalled>(this));
  PyroSpawner::OnSpawnNewPyroObject.Subscribe(
      fw::Callback<Pyrotechnics*>::Bind<&Yard::OnSpawned>(this));
}

void Yard::Start() { ShowLabels(); }

void Yard::OnDestroy() {
  if (Instance.get() == this) Instance = nullptr;
  Pyrotechnics::OnPyroInstalled.Unsubscribe(
      fw::Callback<Pyrotechnics*>::Bind<&Yard::OnInstalled>(this));
  PyroSpawner::OnSpawnNewPyroObject.Unsubscribe(
      fw::Callback<Pyrotechnics*>::Bind<&Yard::OnSpawned>(this));
}

void Yard::Update() {
  Prune();
  WatchPress();
  // A tap lights a firework without the yard: see it here, before its fuse ticks this frame
  // (the yard became live before any firework, so it ticks first).
  for (YardEntry& entry : entries_) {
    if (!entry.lit && entry.firework->activ) Notice(entry);
    if (entry.lit && entry.wentOffAt < 0.0) {
      // Seen a frame after the fuse's own tick: every entry alike, so spacings hold.
      const fw::GameObject* fuseObject = entry.firework->gameObject()->FindChild(kFuseName);
      const fitil* fuse = fuseObject ? fuseObject->GetComponent<fitil>() : nullptr;
      if (fuse && fuse->fit_stop) entry.wentOffAt = world().time();
    }
  }
}

void Yard::Prune() {
  std::erase_if(entries_, [](const YardEntry& e) { return !e.firework; });
}

const std::vector<YardEntry>& Yard::entries() {
  Prune();
  return entries_;
}

int32_t Yard::Count() { return static_cast<int32_t>(entries().size()); }

bool Yard::Contains(const Pyrotechnics* item) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [item](const YardEntry& e) { return e.firework.get() == item; });
}

void Yard::OnSpawned(Pyrotechnics* item) {
  // Quietly: the grid's spawn path keeps its own log as it was.
  // The spawn path puts it down unturned; what it has now is its own tilt.
  if (item) Add(*item, fw::Quat{1, 0, 0, 0});
}

void Yard::OnInstalled(Pyrotechnics* item) {
  if (!item || Contains(item)) return;
  item->UpdateInstallState(PyroInstallState::Installed);
  // A placed firework is solid: the next layout turns red on it, and a tap reaches it.
  for (fw::Collider* collider : item->gameObject()->GetComponents<fw::Collider>())
    collider->isTrigger = false;
  // The layout stood at its template's rotation before its own tilt was drawn.
  const Pyrotechnics* pref = nullptr;
  if (const fw::GameObject* original = world().FindTemplate(item->gameObject()->name()))
    pref = original->GetComponent<Pyrotechnics>();
  Add(*item, pref ? pref->transform().rotation() : item->transform().rotation());
  // Its own name, so that scripts and dumps can tell the placed ones apart.
  item->gameObject()->SetName(item->gameObject()->name() + "_" + std::to_string(++placed_));
  Log("yard: " + item->gameObject()->name() + " placed, " + std::to_string(entries_.size()) +
      " in the yard");
}

void Yard::Add(Pyrotechnics& item, fw::Quat placedRotation) {
  Prune();
  YardEntry entry;
  entry.firework = &item;
  entry.id = item.Id();
  entry.position = item.transform().position();
  entry.rotation = placedRotation;
  entries_.push_back(entry);
}

void Yard::Notice(YardEntry& entry) {
  entry.lit = true;
  entry.litAt = world().time();
  if (shortFuse_ && entry.firework) Shorten(*entry.firework);
}

void Yard::Shorten(Pyrotechnics& item) {
  fw::GameObject* fuseObject = item.gameObject()->FindChild(kFuseName);
  fitil* fuse = fuseObject ? fuseObject->GetComponent<fitil>() : nullptr;
  if (!fuse || fuse->fit) return;
  fuse->fit_speed = fuse->fit_speed / kShortFuseScale;
  fuse->Wait *= kShortFuseScale;
  fuse->iskr_stop *= kShortFuseScale;
}

void Yard::Light(Pyrotechnics& item) {
  if (item.activ) return;
  item.activ = true;
  for (YardEntry& entry : entries_)
    if (entry.firework.get() == &item && !entry.lit) Notice(entry);
}

void Yard::LightAll() {
  std::vector<std::pair<fw::Ref<Pyrotechnics>, float>> plan;
  const float stagger = Stagger();
  for (const YardEntry& entry : entries())
    if (entry.firework && !entry.firework->activ)
      plan.emplace_back(entry.firework, stagger * static_cast<float>(plan.size()));
  Log("yard: light all, " + std::to_string(plan.size()) + " fireworks, " + StaggerText(stagger));
  LightAt(plan);
}

void Yard::LightAt(const std::vector<std::pair<fw::Ref<Pyrotechnics>, float>>& plan) {
  for (const auto& [firework, delay] : plan) {
    if (!firework) continue;
    if (delay <= 0.0f) {
      Light(*firework);
      continue;
    }
    // All delays count from this frame, so the go-offs keep their spacing exactly.
    const fw::Ref<Pyrotechnics> later = firework;
    Invoke(
        [this, later] {
          if (Pyrotechnics* item = later.get()) Light(*item);
        },
        delay);
  }
}

void Yard::NextStagger() {
  staggerIndex_ = (staggerIndex_ + 1) % static_cast<int32_t>(kStaggers.size());
  ShowLabels();
}

void Yard::ToggleShortFuse() {
  shortFuse_ = !shortFuse_;
  fw::Settings& settings = world().settings();
  settings.SetInt(kShortFuseKey, shortFuse_ ? 1 : 0);
  settings.Flush();
  ShowLabels();
}

void Yard::SetRemoveMode(bool on) {
  removeMode_ = on;
  ShowLabels();
}

void Yard::ShowLabels() {
  if (staggerLabel) staggerLabel->text = StaggerText(Stagger());
  if (shortFuseLabel) shortFuseLabel->text = shortFuse_ ? "短引线：开" : "短引线：关";
  if (removeLabel) removeLabel->text = removeMode_ ? "点选烟花" : "删除";
}

void Yard::PressStarted(Pyrotechnics& item, const fw::PointerEventData& e) {
  pressed_ = nullptr;
  if (!Contains(&item) || removeMode_) return;
  pressed_ = &item;
  pressFinger_ = e.pointerId;
  pressedAt_ = e.position;
  pressedSince_ = world().time();
}

void Yard::PressEnded(Pyrotechnics& item) {
  if (pressed_.get() == &item) pressed_ = nullptr;
}

void Yard::WatchPress() {
  const fw::Input& in = fw::Input::Of(world());
  const fw::Touch* finger = nullptr;
  for (const fw::Touch& t : in.touches())
    if (t.fingerId == pressFinger_ && t.phase != fw::TouchPhase::Ended &&
        t.phase != fw::TouchPhase::Canceled)
      finger = &t;
  // The release's click came before this tick: what was left of a long press is over.
  if (!finger) {
    longPressed_ = nullptr;
    pressed_ = nullptr;
    return;
  }
  Pyrotechnics* item = pressed_.get();
  if (!item) return;
  // Moved: an orbit, not a press; two fingers: a pinch.
  if (in.touchCount() != 1 || glm::length(finger->position - pressedAt_) > kLongPressSlop) {
    pressed_ = nullptr;
    return;
  }
  if (world().time() - pressedSince_ < kLongPressSeconds) return;
  pressed_ = nullptr;
  if (MainController::state != GameState::InGame || !Contains(item)) return;
  longPressed_ = item;
  Log("yard: long press on " + item->gameObject()->name());
  AskRemove(*item);
}

bool Yard::TakeTap(Pyrotechnics& item, const fw::PointerEventData&) {
  if (longPressed_.get() == &item) {
    longPressed_ = nullptr;
    return true;
  }
  if (removeMode_ && (Contains(&item) || item.IsLayout())) {
    AskRemove(item);
    return true;
  }
  // Letting go after dragging the layout is not a tap, on the layout or on what lies under it.
  const LayoutPlacer* placer = LayoutPlacer::Instance.get();
  return placer && placer->Dragged();
}

void Yard::AskRemove(Pyrotechnics& item) {
  SetRemoveMode(false);
  LogBoxManager* box = LogBoxManager::Instance.get();
  const fw::Ref<Pyrotechnics> doomed = &item;
  const fw::Ref<Yard> self = this;
  const auto remove = [doomed, self] {
    Pyrotechnics* target = doomed.get();
    if (!target) return;
    if (self) self->Log("yard: " + target->gameObject()->name() + " removed");
    target->world().Destroy(target->gameObject());
  };
  if (!box) {
    remove();
    return;
  }
  box->ShowLog(kRemoveQuestion, kRemoveAgree, fw::Callback<>(fw::NewCallbackToken(), remove));
}

bool Yard::Clear() {
  bool any = false;
  for (const YardEntry& entry : entries()) {
    world().Destroy(entry.firework->gameObject());
    any = true;
  }
  if (const PyroSpawner* spawner = PyroSpawner::Instance.get())
    if (Pyrotechnics* layout = spawner->LayoutActive()) {
      world().Destroy(layout->gameObject());
      any = true;
    }
  return any;
}

Pyrotechnics* Yard::PlaceInstalled(const Pyrotechnics& pref, fw::Vec3 position, fw::Quat rotation) {
  PyroSpawner* spawner = PyroSpawner::Instance.get();
  if (!spawner) {
    Log("yard: no PyroSpawner, " + pref.gameObject()->name() + " not placed");
    return nullptr;
  }
  Pyrotechnics* layout = spawner->CreateLayout(&pref);
  if (!layout) return nullptr;
  fw::Transform& t = layout->transform();
  t.SetPosition(position);
  // Keep the tilt the clone drew for itself; only the placement turns.
  t.SetRotation(rotation * glm::inverse(pref.transform().rotation()) * t.rotation());
  layout->Install();
  if (layout->IsLayout()) {
    Log("yard: " + pref.gameObject()->name() + " could not be installed");
    world().Destroy(layout->gameObject());
    return nullptr;
  }
  // Remember the placement as given, not the tilted pose.
  for (YardEntry& entry : entries_)
    if (entry.firework.get() == layout) entry.rotation = rotation;
  return layout;
}

}  // namespace game
