// Pointer events: one tracked pointer (the first touch, else the mouse), hover, press, drag of
// scroll views, and click when released over the object that was pressed.
#include <algorithm>
#include <cstdint>
#include <typeinfo>
#include <vector>

#include "platform/core/scene_view.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_internal.h"

namespace fw {

namespace {

using Hook = void (PointerEvents::*)(const PointerEventData&);

// Handlers run so far (pointer hooks, button clicks): game code that may change what a walk of
// the world finds, so one frame's walk is reused only while this stays the same.
uint64_t handlersRun = 0;

}  // namespace

namespace ui_internal {

uint16_t WorkOutKinds(const Component& c) {
  // A few dozen types: a small table indexed by a hash of the type's address, its misses in a
  // list. The addresses lie close together, so their low bits alone put many types in the
  // same slot, and two that share one would evict each other.
  struct Known {
    const std::type_info* type;
    uint16_t kinds;
  };
  static thread_local Known table[256] = {};
  static thread_local std::vector<Known> known;
  const std::type_info* type = &typeid(c);
  Known& slot = table[(reinterpret_cast<uintptr_t>(type) * 0x9E3779B97F4A7C15ull) >> 56];
  if (slot.type != type) {
    const Known* found = nullptr;
    for (const Known& k : known)
      if (k.type == type) found = &k;
    if (!found) {
      const auto flag = [](bool is, uint16_t kind) { return is ? kind : uint16_t{0}; };
      known.push_back(
          {type, static_cast<uint16_t>(
                     Kinds::known |
                     flag(dynamic_cast<const GridLayoutGroup*>(&c) != nullptr, Kinds::grid) |
                     flag(dynamic_cast<const ScrollRect*>(&c) != nullptr, Kinds::scroll) |
                     flag(dynamic_cast<const Canvas*>(&c) != nullptr, Kinds::canvas) |
                     flag(dynamic_cast<const WideLayout*>(&c) != nullptr, Kinds::wide) |
                     flag(dynamic_cast<const ScaleToFit*>(&c) != nullptr, Kinds::fit) |
                     flag(dynamic_cast<const RectTransform*>(&c) != nullptr, Kinds::rect) |
                     flag(dynamic_cast<const Image*>(&c) != nullptr, Kinds::image) |
                     flag(dynamic_cast<const Text*>(&c) != nullptr, Kinds::text) |
                     flag(dynamic_cast<const Button*>(&c) != nullptr, Kinds::button))});
      found = &known.back();
    }
    slot = *found;
  }
  c.SetKindWord(slot.kinds);
  return slot.kinds;
}

// A root canvas's objects in draw order as the hit test reads them: VisitInDrawOrder's walk,
// flattened. Which objects and components it holds stays right while the tree's version does,
// so the pointer dispatch keeps it from frame to frame; fields and flags are read at each test.
struct HitList {
  struct Entry {
    GameObject* object;
    int parent;                    // the entry of the object it sits in; -1 for the canvas
    const RectTransform* rect;     // its first rectangle
    const ScrollRect* scroll;      // its first scroll view
    uint32_t targets, targetsEnd;  // its images, texts and buttons, in `targets`
  };
  struct Target {
    const Component* component;
    uint16_t kinds;
  };
  GameObject* canvas = nullptr;
  std::vector<Entry> entries;
  std::vector<Target> targets;

  void Build(GameObject& root) {
    canvas = &root;
    entries.clear();
    targets.clear();
    Add(root, -1);
  }

 private:
  void Add(GameObject& o, int parent) {
    Entry e{&o,
            parent,
            FirstOf<const RectTransform>(o, Kinds::rect),
            FirstOf<const ScrollRect>(o, Kinds::scroll),
            static_cast<uint32_t>(targets.size()),
            0};
    for (const auto& c : o.components()) {
      const uint16_t k = KindsOf(*c) & (Kinds::image | Kinds::text | Kinds::button);
      if (k != 0) targets.push_back({c.get(), k});
    }
    e.targetsEnd = static_cast<uint32_t>(targets.size());
    const int self = static_cast<int>(entries.size());
    entries.push_back(e);
    for (size_t i = 0; i < o.childCount(); ++i) {
      GameObject* child = o.GetChild(i);
      if (child->activeSelf()) Add(*child, self);
    }
  }
};

}  // namespace ui_internal

namespace {

using ui_internal::Kinds;
using ui_internal::KindsOf;

// Grows whenever a component of the kinds the walks below look for becomes active (added to an
// active object, or its object activated): only that, or a subtree moved in whole
// (World::moves), brings one into a tree that held none.
uint64_t activations = 0;

}  // namespace

void Canvas::OnActivate() { ++activations; }
void GridLayoutGroup::OnActivate() { ++activations; }
void ScrollRect::OnActivate() { ++activations; }
void WideLayout::OnActivate() { ++activations; }
void ScaleToFit::OnActivate() { ++activations; }

// The UI components a walk over the active objects meets, tree by tree in the world's order,
// whatever their enabled flags. A tree's findings hold while its root and treeVersion stay the
// same and no handler has run: the scene's fireworks change their own trees, not the menus'.
// Inside a changed tree, a subtree that held none of them is skipped while its treeVersion
// stays the same: a firework's new shell does not re-walk the other tubes. A tree that held
// none of them is not walked at all until one may have come in (see `activations`): the
// fireworks' trees change every frame of a show and never hold any.
struct EventSystem::UiFound {
  struct Tree {
    const GameObject* root = nullptr;
    uint64_t version = 0;
    std::vector<WideLayout*> wides;
    std::vector<ScaleToFit*> fits;
    std::vector<GridLayoutGroup*> grids;
    std::vector<ScrollRect*> scrolls;
    std::vector<GameObject*> canvases;
    std::vector<ui_internal::HitList> hits;  // one per canvas
    // Subtrees with nothing of the above are marked on their objects (GameObject::walkMark)
    // with their treeVersion and the walk that met them; a mark holds for this tree's next walk
    // if its walk is this tree's last one and the version is the same: the next walk skips the
    // subtree and renews the mark. 0: skip nothing.
    uint64_t lastWalk = 0;
    uint64_t comings = 0;  // Comings() at the last walk
  };
  std::vector<Tree> trees;
  // What a frame's dispatch works on (see UiScan), kept for the next frame's scan.
  struct Live {
    std::vector<Ref<WideLayout>> wides;
    std::vector<Ref<ScaleToFit>> fits;
    std::vector<Ref<GridLayoutGroup>> grids;
    std::vector<Ref<ScrollRect>> scrolls;
    std::vector<const ui_internal::HitList*> hits;  // back to front
  };
  Live live;
  uint64_t handlersRun = 0;
  // Walks of every UiFound, so that one's marks never pass for another's.
  static inline uint64_t walks = 0;

  // What may bring the kinds above into a tree that held none, as one growing count.
  static uint64_t Comings(const World& world) { return activations + world.moves(); }

  // Walks `root` into `t` again; with `keepBare` the subtrees found bare before and unchanged
  // since are skipped.
  void Walk(GameObject& root, Tree& t, bool keepBare, uint64_t comings) {
    t.root = &root;
    t.version = root.treeVersion();
    t.comings = comings;
    t.wides.clear();
    t.fits.clear();
    t.grids.clear();
    t.scrolls.clear();
    t.canvases.clear();
    const uint64_t walk = ++walks;
    VisitActiveTree(root, keepBare ? t.lastWalk : 0, t, walk);
    t.lastWalk = walk;
    // Whole, as the hit test walks them: the walk above skips their bare subtrees.
    t.hits.resize(t.canvases.size());
    for (size_t i = 0; i < t.canvases.size(); ++i) t.hits[i].Build(*t.canvases[i]);
  }

  static size_t Found(const Tree& t) {
    return t.wides.size() + t.fits.size() + t.grids.size() + t.scrolls.size() + t.canvases.size();
  }

  // `kept`: the walk whose bare marks hold (0: none).
  static void VisitActiveTree(GameObject& o, uint64_t kept, Tree& t, uint64_t walk) {
    const uint64_t version = o.treeVersion();
    GameObject::WalkMark& mark = o.walkMark();
    if (kept != 0 && mark.walk == kept && mark.version == version) {
      mark.walk = walk;
      return;
    }
    if (!o.activeSelf()) {
      mark = {version, walk};  // activating it changes its version
      return;
    }
    const size_t found = Found(t);
    bool canvas = false;
    for (const auto& c : o.components()) {
      const uint16_t k = KindsOf(*c);
      if ((k & Kinds::grid) != 0)
        t.grids.push_back(ui_internal::KindCast<GridLayoutGroup>(c.get()));
      if ((k & Kinds::wide) != 0) t.wides.push_back(ui_internal::KindCast<WideLayout>(c.get()));
      if ((k & Kinds::fit) != 0) t.fits.push_back(ui_internal::KindCast<ScaleToFit>(c.get()));
      if ((k & Kinds::scroll) != 0) t.scrolls.push_back(ui_internal::KindCast<ScrollRect>(c.get()));
      canvas = canvas || (k & Kinds::canvas) != 0;
    }
    if (canvas && ui_internal::IsRootCanvas(o)) t.canvases.push_back(&o);
    for (size_t i = 0; i < o.childCount(); ++i) VisitActiveTree(*o.GetChild(i), kept, t, walk);
    if (Found(t) == found) mark = {version, walk};
  }

  // Brings the trees up to date with the world's roots, walking only the ones that changed.
  // In place: roots keep their order and new ones come last, so a frame that made or lost no
  // root moves no tree.
  void Refresh(const World& world) {
    const bool handlersRan = handlersRun != ::fw::handlersRun;
    handlersRun = ::fw::handlersRun;
    const uint64_t comings = Comings(world);
    size_t out = 0;   // trees before it are the roots' so far
    size_t next = 0;  // where the search for the next root's tree starts; out <= next
    for (const auto& r : world.roots()) {
      size_t j = next;
      while (j < trees.size() && trees[j].root != r.get()) ++j;
      if (j < trees.size()) {
        if (j != out) std::swap(trees[out], trees[j]);  // what it meets at `out` is gone
        next = j + 1;
        Tree& t = trees[out];
        if (handlersRan || t.version != r->treeVersion()) {
          if (!handlersRan && Found(t) == 0 && t.comings == comings)
            t.version = r->treeVersion();  // still none: the marks of its last walk hold
          else
            Walk(*r, t, !handlersRan, comings);
        }
      } else {
        // A new root: into a gone root's place if there is one before the search.
        if (out == next) {
          trees.emplace(trees.begin() + static_cast<std::ptrdiff_t>(out));
          ++next;
        }
        Walk(*r, trees[out], false, comings);
      }
      ++out;
    }
    trees.erase(trees.begin() + static_cast<std::ptrdiff_t>(out), trees.end());
  }
};

namespace {

// Parents before children (the walk's order), rectangles before what fits inside them.
void ApplyLayouts(const std::vector<Ref<WideLayout>>& wides,
                  const std::vector<Ref<ScaleToFit>>& fits,
                  const std::vector<Ref<GridLayoutGroup>>& grids,
                  const std::vector<Ref<ScrollRect>>& scrolls) {
  for (const auto& w : wides) w->Apply();
  for (const auto& f : fits) f->Apply();
  for (const auto& g : grids) g->Layout();
  for (const auto& r : scrolls) r->Clamp();
}

template <class T>
void AddLive(const std::vector<T*>& found, std::vector<Ref<T>>& out) {
  for (T* t : found)
    if (t->isActiveAndEnabled()) out.emplace_back(t);
}

// Back to front, as SortInDrawOrder puts their canvases (a handful).
void SortHits(std::vector<const ui_internal::HitList*>& hits) {
  static thread_local std::vector<GameObject*> canvases;
  canvases.clear();
  for (const ui_internal::HitList* h : hits) canvases.push_back(h->canvas);
  ui_internal::SortInDrawOrder(canvases);
  for (size_t i = 0; i < canvases.size(); ++i) {
    size_t j = i;
    while (hits[j]->canvas != canvases[i]) ++j;
    std::rotate(hits.begin() + static_cast<std::ptrdiff_t>(i),
                hits.begin() + static_cast<std::ptrdiff_t>(j),
                hits.begin() + static_cast<std::ptrdiff_t>(j + 1));
  }
}

// What a frame's pointer dispatch works on: the laid-out grids and scroll views (active and
// enabled) in the world's order, and the root canvases' hit lists back to front. Its lists are the
// found ones' kept from the last scan, taken while in use: a scan made meanwhile starts from empty
// ones.
struct UiScan : EventSystem::UiFound::Live {
  EventSystem::UiFound& found;
  uint64_t handlersRun = 0;

  UiScan(const World& world, EventSystem::UiFound& f)
      : EventSystem::UiFound::Live(std::move(f.live)), found(f) {
    wides.clear();
    fits.clear();
    grids.clear();
    scrolls.clear();
    hits.clear();
    found.Refresh(world);
    for (const EventSystem::UiFound::Tree& t : found.trees) {
      AddLive(t.wides, wides);
      AddLive(t.fits, fits);
      AddLive(t.grids, grids);
      AddLive(t.scrolls, scrolls);
      for (const ui_internal::HitList& h : t.hits) hits.push_back(&h);
    }
    SortHits(hits);
    handlersRun = ::fw::handlersRun;
  }
  ~UiScan() { found.live = std::move(static_cast<EventSystem::UiFound::Live&>(*this)); }
  UiScan(const UiScan&) = delete;
  UiScan& operator=(const UiScan&) = delete;
  bool Current() const { return handlersRun == ::fw::handlersRun; }
};

struct Receiver {
  Ref<Behaviour> behaviour;
  PointerEvents* events;
};

std::vector<Receiver> ReceiversOn(const GameObject& o) {
  std::vector<Receiver> out;
  for (const auto& c : o.components()) {
    auto* b = dynamic_cast<Behaviour*>(c.get());
    auto* p = dynamic_cast<PointerEvents*>(c.get());
    if (b && p && b->isActiveAndEnabled()) out.push_back({Ref<Behaviour>(b), p});
  }
  return out;
}

// Takes pointer events: a live pointer behaviour or a button. A button that is not
// interactable still takes them, so they stop there and reach nothing.
bool Handles(const GameObject& o) {
  if (const auto* b = o.GetComponent<Button>(); b && b->isActiveAndEnabled()) return true;
  return !ReceiversOn(o).empty();
}

GameObject* HandlerOf(GameObject* hit) {
  for (GameObject* o = hit; o; o = o->parent())
    if (Handles(*o)) return o;
  return nullptr;
}

bool Blocked(const GameObject& o) {
  const auto* b = o.GetComponent<Button>();
  return b && !b->interactable;
}

void Deliver(World& world, GameObject* o, const char* hook, Hook fn, PointerEventData data) {
  if (!o || Blocked(*o)) return;
  data.target = o;
  for (const Receiver& r : ReceiversOn(*o)) {
    Behaviour* b = r.behaviour.get();
    if (!b || !b->isActiveAndEnabled()) continue;  // an earlier handler switched it off
    ++handlersRun;
    world.Guard(*b, hook, [&] { (r.events->*fn)(data); });
  }
}

void DeliverClick(World& world, GameObject* target, const PointerEventData& data) {
  Deliver(world, target, "OnPointerClick", &PointerEvents::OnPointerClick, data);
  if (auto* button = target->GetComponentInParent<Button>()) {
    ++handlersRun;
    button->Click();
  }
}

struct Sample {
  bool present = false;  // a pointer is over the screen (hover applies)
  bool pressed = false;
  bool held = false;
  bool released = false;
  bool canceled = false;
  int32_t id = -1;
  Vec2 position{0.0f};
};

}  // namespace

EventSystem& EventSystem::Of(World& world) {
  if (auto* e = world.GetSystem<EventSystem>()) return *e;
  Input::Of(world);  // before us, so that input is sampled before we read it
  return *world.AddSystem<EventSystem>(world);
}

namespace {

// Takes the tap: an Image or Text that is a raycast target and enabled, or an enabled Button.
bool Takes(const ui_internal::HitList::Target& t) {
  if ((t.kinds & Kinds::image) != 0)
    if (const auto* img = ui_internal::KindCast<const Image>(t.component);
        img->raycastTarget && img->isActiveAndEnabled())
      return true;
  if ((t.kinds & Kinds::text) != 0)
    if (const auto* txt = ui_internal::KindCast<const Text>(t.component);
        txt->raycastTarget && txt->isActiveAndEnabled())
      return true;
  if ((t.kinds & Kinds::button) != 0)
    if (ui_internal::KindCast<const Button>(t.component)->isActiveAndEnabled()) return true;
  return false;
}

// The last control in draw order whose rectangle holds the point, inside the clips the scroll
// views above it put on it.
GameObject* TopControl(const std::vector<const ui_internal::HitList*>& lists, Vec2 screenPoint) {
  const ui_internal::StillRects still;  // the walk only reads
  static const std::optional<Rect> kNoClip;
  // The clip each entry puts on what sits in it; a buffer kept from call to call.
  static thread_local std::vector<std::optional<Rect>> spare;
  std::vector<std::optional<Rect>> inner = std::move(spare);
  GameObject* top = nullptr;
  for (const ui_internal::HitList* list : lists) {
    inner.resize(list->entries.size());
    for (size_t i = 0; i < list->entries.size(); ++i) {
      const ui_internal::HitList::Entry& e = list->entries[i];
      const std::optional<Rect>& clip =
          e.parent < 0 ? kNoClip : inner[static_cast<size_t>(e.parent)];
      if (e.rect && (!clip || clip->Contains(screenPoint))) {
        bool control = false;
        for (uint32_t t = e.targets; t < e.targetsEnd && !control; ++t)
          control = Takes(list->targets[t]);
        if (control && e.rect->ScreenRect().Contains(screenPoint)) top = e.object;
      }
      std::optional<Rect>& in = inner[i];
      in = clip;
      if (e.scroll && e.scroll->isActiveAndEnabled()) {
        if (const RectTransform* view = e.scroll->viewRect()) {
          const Rect r = view->ScreenRect();
          in = clip ? clip->Intersect(r) : r;
        }
      }
    }
  }
  inner.clear();
  spare = std::move(inner);
  return top;
}

// The same on lists made now for the world's root canvases.
GameObject* TopControl(const World& world, Vec2 screenPoint) {
  std::vector<GameObject*> canvases = ui_internal::RootCanvases(world);
  ui_internal::SortInDrawOrder(canvases);
  std::vector<ui_internal::HitList> lists(canvases.size());
  std::vector<const ui_internal::HitList*> order;
  for (size_t i = 0; i < canvases.size(); ++i) {
    lists[i].Build(*canvases[i]);
    order.push_back(&lists[i]);
  }
  return TopControl(order, screenPoint);
}

// The top control at the point, else the scene's collider under it. `ui`: the control, or null.
GameObject* PickAt(const World& world, GameObject* ui, Vec2 screenPoint) {
  if (ui) return ui;
  const Camera* camera = Camera::Main(world);
  if (!camera) return nullptr;
  const auto* raycaster = camera->gameObject()->GetComponent<PhysicsRaycaster>();
  // No physics system means no colliders; asking would add one while the world walks its
  // systems.
  if (!raycaster || !world.GetSystem<PhysicsSystem>()) return nullptr;
  return raycaster->Pick(screenPoint);
}

}  // namespace

GameObject* EventSystem::RaycastUi(Vec2 screenPoint) const {
  return TopControl(world_, screenPoint);
}

GameObject* EventSystem::Raycast(Vec2 screenPoint) const {
  return PickAt(world_, TopControl(world_, screenPoint), screenPoint);
}

void EventSystem::SendClickAt(Vec2 screenPoint) {
  GameObject* target = HandlerOf(Raycast(screenPoint));
  if (!target) return;
  PointerEventData data;
  data.pointerId = -1;
  data.position = data.pressPosition = screenPoint;
  Ref<GameObject> keep(target);
  Deliver(world_, target, "OnPointerDown", &PointerEvents::OnPointerDown, data);
  if (keep) Deliver(world_, target, "OnPointerUp", &PointerEvents::OnPointerUp, data);
  if (keep && HandlerOf(Raycast(screenPoint)) == target) DeliverClick(world_, target, data);
}

std::optional<Vec2> EventSystem::ScreenPointOf(const GameObject& object) {
  if (const auto* rt = object.GetComponent<RectTransform>();
      rt && ui_internal::RootCanvasOf(object))
    return rt->ScreenRect().center();
  const Camera* camera = Camera::Main(object.world());
  if (!camera) return std::nullopt;
  Vec3 point = object.transform().position();
  if (const auto* collider = object.GetComponent<Collider>())
    point = object.transform().TransformPoint(collider->center);
  const Vec3 s = camera->WorldToScreenPoint(point);
  const World& w = object.world();
  if (s.z <= 0.0f || s.x < 0.0f || s.y < 0.0f || s.x > static_cast<float>(w.screenWidth()) ||
      s.y > static_cast<float>(w.screenHeight()))
    return std::nullopt;
  return Vec2{s.x, s.y};
}

void EventSystem::Hover(GameObject* hit, const PointerEventData& data) {
  // The chain and last frame's list reuse buffers kept from frame to frame (taken while in
  // use), as this runs every frame.
  std::vector<GameObject*> chain = std::move(hoverChain_);
  chain.clear();
  for (GameObject* o = hit; o; o = o->parent()) chain.push_back(o);
  const auto inChain = [&](const GameObject* o) {
    return std::find(chain.begin(), chain.end(), o) != chain.end();
  };
  std::vector<Ref<GameObject>> old = std::move(hover_);
  hover_ = std::move(hoverSpare_);
  hover_.clear();
  for (const Ref<GameObject>& r : old)
    if (r && !inChain(r.get()))
      Deliver(world_, r.get(), "OnPointerExit", &PointerEvents::OnPointerExit, data);
  for (GameObject* o : chain) {
    const bool wasIn =
        std::any_of(old.begin(), old.end(), [o](const Ref<GameObject>& r) { return r.get() == o; });
    if (!wasIn) Deliver(world_, o, "OnPointerEnter", &PointerEvents::OnPointerEnter, data);
    hover_.emplace_back(o);
  }
  old.clear();
  hoverSpare_ = std::move(old);
  hoverChain_ = std::move(chain);
}

void EventSystem::Down(GameObject* hit, PointerEventData data) {
  press_ = Press{};
  press_.active = true;
  press_.position = data.position;
  press_.clickEligible = true;
  data.pressPosition = data.position;
  GameObject* target = HandlerOf(hit);
  press_.target = target;
  if (hit) {
    if (auto* scroll = hit->GetComponentInParent<ScrollRect>();
        scroll && scroll->isActiveAndEnabled()) {
      press_.scroll = scroll;
      scroll->velocity = 0.0f;  // a touch stops a glide, as on any phone
    }
  }
  Deliver(world_, target, "OnPointerDown", &PointerEvents::OnPointerDown, data);
}

void EventSystem::Up(GameObject* hit, PointerEventData data, bool canceled) {
  const Press p = press_;
  press_ = Press{};
  if (p.dragging)
    if (ScrollRect* scroll = p.scroll.get()) scroll->EndDrag();
  data.pressPosition = p.position;
  GameObject* target = p.target.get();
  if (!target) return;
  Deliver(world_, target, "OnPointerUp", &PointerEvents::OnPointerUp, data);
  if (!canceled && p.clickEligible && p.target && HandlerOf(hit) == target)
    DeliverClick(world_, target, data);
}

void EventSystem::TickScrolls() {
  std::vector<Ref<ScrollRect>> scrolls;
  world_.VisitActive([&](GameObject& o) {
    for (ScrollRect* s : o.GetComponents<ScrollRect>())
      if (s->isActiveAndEnabled()) scrolls.emplace_back(s);
    return true;
  });
  for (const Ref<ScrollRect>& s : scrolls)
    if (s) s->Tick(world_.deltaTime());
}

void EventSystem::DispatchPointer(World& world) {
  // One walk finds what the layout, the raycast and the scroll views need (kept for the trees
  // that did not change since the last frame); the later steps walk again only if a handler
  // ran in between.
  if (!found_) found_ = std::make_shared<UiFound>();
  const UiScan scan(world, *found_);
  ApplyLayouts(scan.wides, scan.fits, scan.grids, scan.scrolls);
  const Input& in = Input::Of(world);

  Sample s;
  const Touch* touch = nullptr;
  if (press_.active && press_.pointerId >= 0) {
    for (const Touch& t : in.touches())
      if (t.fingerId == press_.pointerId) touch = &t;
    if (!touch) {
      // The pressing finger vanished without an ended record: a cancel, not a click.
      PointerEventData gone;
      gone.pointerId = press_.pointerId;
      gone.position = lastPosition_;
      Up(nullptr, gone, true);
    }
  }
  const bool mousePress = press_.active && press_.pointerId < 0;
  if (!touch && !mousePress && in.touchCount() > 0) touch = &in.GetTouch(0);
  if (touch) {
    s.present = true;
    s.id = touch->fingerId;
    s.position = touch->position;
    s.pressed = touch->phase == TouchPhase::Began;
    s.released = touch->phase == TouchPhase::Ended || touch->phase == TouchPhase::Canceled;
    s.canceled = touch->phase == TouchPhase::Canceled;
    s.held = !s.released;
    touchLast_ = true;
  } else {
    if (touchLast_) {
      // Simulated mouse input leaves the mouse where the finger lifted; that is no hover.
      touchLast_ = false;
      mouseParked_ = true;
      parkedMouse_ = lastPosition_;
    }
    s.id = -1;
    s.position = in.mousePosition();
    s.pressed = in.GetMouseButtonDown(0);
    s.held = in.GetMouseButton(0);
    s.released = in.GetMouseButtonUp(0);
    if (mouseParked_ && (s.position != parkedMouse_ || s.pressed || s.held)) mouseParked_ = false;
    s.present = !mouseParked_;
  }

  PointerEventData data;
  data.pointerId = s.id;
  data.position = s.position;
  data.pressPosition = press_.active ? press_.position : s.position;
  data.delta = hadPointer_ ? s.position - lastPosition_ : Vec2{0.0f};

  GameObject* hit = nullptr;
  if (s.present)
    hit = scan.Current() ? PickAt(world_, TopControl(scan.hits, s.position), s.position)
                         : Raycast(s.position);
  Hover(hit, data);
  if (s.pressed) {
    Down(hit, data);
    press_.pointerId = s.id;
  }
  if (press_.active) {
    if (ScrollRect* scroll = press_.scroll.get()) {
      if (!press_.dragging && glm::length(s.position - press_.position) > dragThreshold) {
        press_.dragging = true;
        press_.clickEligible = false;
        scroll->BeginDrag();
      }
      if (press_.dragging) scroll->DragBy(s.position.x - press_.position.x);
    }
    if (s.released || !s.held) {
      data.pressPosition = press_.position;
      Up(hit, data, s.canceled || !s.released);
    }
  }
  if (touch && s.released) Hover(nullptr, data);  // a lifted finger hovers nothing
  if (scan.Current()) {
    for (const Ref<ScrollRect>& r : scan.scrolls)
      if (r) r->Tick(world_.deltaTime());
  } else {
    TickScrolls();
  }
  lastPosition_ = s.position;
  hadPointer_ = s.present;
}

void UpdateUiLayout(World& world) {
  // The pointer dispatch's findings, when the world has an event system: only the trees that
  // changed since are walked again.
  EventSystem* events = world.GetSystem<EventSystem>();
  std::shared_ptr<EventSystem::UiFound> found = events ? events->found_ : nullptr;
  if (!found) {
    found = std::make_shared<EventSystem::UiFound>();
    if (events) events->found_ = found;
  }
  const UiScan scan(world, *found);
  ApplyLayouts(scan.wides, scan.fits, scan.grids, scan.scrolls);
}

}  // namespace fw
