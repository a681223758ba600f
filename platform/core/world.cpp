/*
 * Keeps the trees of live objects and templates and drives them frame by frame. Objects enter
 * through creation or cloning, are adopted into an owning list, and once the scene has started
 * ActivateTree takes their components through attach, Awake, activation and OnEnable. Step then
 * advances one frame in a fixed order: host and systems, fixed steps, host messages, delayed
 * calls, routines, Starts, Updates, the late pass, and last the queued destroys. Destroy requests
 * wait in queues, so pointers held by running hooks outlast the call that asked. Lists that hooks
 * may change are walked by index, by id or from a copy taken first.
 */
#include "platform/core/world.h"

#include <algorithm>
#include <cassert>

#include "platform/core/registry.h"
#include "platform/core/settings.h"

namespace fw {
namespace {
// Game time is a sum of frame times; a little slack keeps 0.1 s after six frames of 1/60 s due.
constexpr double kTimeSlack = 1e-9;
// A long stall must not turn into thousands of physics steps in one frame.
constexpr int kMaxFixedStepsPerFrame = 50;

// Parent before children, inactive objects included, so a flag set through it reaches the whole
// tree.
void MarkTree(GameObject& o, const std::function<void(GameObject&)>& fn) {
  fn(o);
  for (size_t i = 0; i < o.childCount(); ++i) MarkTree(*o.GetChild(i), fn);
}
}  // namespace

World::World() : host_(std::make_unique<NullHost>()) {
  // The sink captures this world and just queues: a message sent in the middle of a host call runs
  // later, in DeliverHostMessages.
  host_->SetMessageSink([this](HostMessage m) { PostHostMessage(std::move(m)); });
}

World::~World() {
  // Behaviours see their destruction hooks as at any other destroy; templates never went live.
  while (!roots_.empty()) {
    // The root stays in the list while its hooks run and is freed after them.
    GameObject& last = *roots_.back();
    TearDown(last);
    roots_.pop_back();
  }
  // Each entry owns its coroutine frame through a bare handle, so clearing the list without
  // destroy() would leak the frames.
  for (auto& r : routines_) r.handle.destroy();
  routines_.clear();
  for (auto& t : templates_) TearDown(*t);
  templates_.clear();
}

// ---- objects ------------------------------------------------------------------------------

std::unique_ptr<GameObject> World::NewObject(std::string name) {
  std::unique_ptr<GameObject> o(new GameObject(*this, std::move(name)));
  o->treeVersion_ = ++structureVersion_;  // never the version of an object gone before it
  return o;
}

// Takes ownership but wakes nothing: callers first finish placing the object and then call
// ActivateTree themselves. The raw pointer is read before the move empties the unique_ptr.
GameObject* World::AdoptRoot(std::unique_ptr<GameObject> root) {
  GameObject* raw = root.get();
  MarkTree(*raw, [](GameObject& o) {
    o.inScene_ = true;
    o.isTemplate_ = false;
  });
  raw->SetParentLink(nullptr);
  roots_.push_back(std::move(root));
  StructureChanged(*raw);
  return raw;
}

// Templates live in a list of their own, so Find, VisitAll and VisitActive, which walk the roots,
// do not come across them; FindTemplate does.
GameObject* World::AdoptTemplate(std::unique_ptr<GameObject> root) {
  GameObject* raw = root.get();
  MarkTree(*raw, [](GameObject& o) {
    o.inScene_ = false;
    o.isTemplate_ = true;
  });
  raw->SetParentLink(nullptr);
  templates_.push_back(std::move(root));
  StructureChanged(*raw);
  return raw;
}

GameObject* World::CreateObject(std::string name) {
  GameObject* o = AdoptRoot(NewObject(std::move(name)));
  // Before the scene starts the object stays dormant; StartScene activates all the roots together.
  if (started_) ActivateTree(*o);
  return o;
}

GameObject* World::CreateTemplate(std::string name) {
  return AdoptTemplate(NewObject(std::move(name)));
}

GameObject* World::CreateChild(GameObject* parent, std::string name) {
  if (!parent) return CreateObject(std::move(name));
  auto child = NewObject(std::move(name));
  GameObject* raw = child.get();
  // The child takes both flags from its parent, so a child added to a template belongs to the
  // template and is not woken.
  raw->isTemplate_ = parent->isTemplate_;
  raw->inScene_ = parent->inScene_;
  raw->SetParentLink(parent);
  parent->children_.push_back(std::move(child));
  StructureChanged(*raw);
  // Under an inactive parent nothing runs yet; the child is woken with the parent's tree when that
  // turns active.
  if (started_ && raw->isLive() && raw->activeInHierarchy()) ActivateTree(*raw);
  return raw;
}

// First of two cloning passes: builds the objects and blank components and records each original
// with its copy. Fields wait for CloneComponents, because a component may refer to an object
// further down the tree that has no copy yet.
std::unique_ptr<GameObject> World::CloneTree(const GameObject& original, CloneMap& map) {
  auto clone = NewObject(original.name_);
  clone->tag_ = original.tag_;
  clone->activeSelf_ = original.activeSelf_;  // before anything is cached
  clone->transform_.SetLocalPosition(original.transform_.localPosition());
  clone->transform_.SetLocalRotation(original.transform_.localRotation());
  clone->transform_.SetLocalScale(original.transform_.localScale());
  map.Add(&original, clone.get());
  clone->components_.reserve(original.components_.size());
  clone->children_.reserve(original.children_.size());
  for (const auto& c : original.components_) {
    const Component& source = *c;
    // typeid on a reference to a polymorphic object gives the class it really has, not Component.
    auto copy = ComponentRegistry::Global().Create(typeid(source));
    assert(copy && "cloned component class is not registered");
    if (!copy) continue;
    copy->owner_ = clone.get();
    map.Add(c.get(), copy.get());
    clone->components_.push_back(std::move(copy));
  }
  for (const auto& ch : original.children_) {
    auto childClone = CloneTree(*ch, map);
    childClone->SetParentLink(clone.get());
    clone->children_.push_back(std::move(childClone));
  }
  return clone;
}

// Second pass, run with the complete map: walks both trees side by side and pairs components and
// children by index, which works because CloneTree appended them in the original's order. The two
// field lists are shared through the recursion and refilled for each pair.
void World::CloneComponents(const GameObject& original, GameObject& clone, const CloneMap& map,
                            FieldList& src, FieldList& dst) {
  for (size_t i = 0; i < original.components_.size() && i < clone.components_.size(); ++i) {
    src.Clear();
    dst.Clear();
    original.components_[i]->DeclareFields(src);
    clone.components_[i]->DeclareFields(dst);
    CopyFields(dst, src, map, /*authoredOnly=*/true);
  }
  for (size_t i = 0; i < original.children_.size(); ++i)
    CloneComponents(*original.children_[i], *clone.children_[i], map, src, dst);
}

GameObject* World::Instantiate(const GameObject& original, Vec3 position, Quat rotation,
                               GameObject* parent) {
  // The callback runs once the clone has its parent, so the pose is set against the final parent.
  return CloneInto(original, parent, [&](GameObject& clone) {
    clone.transform_.SetPosition(position);
    clone.transform_.SetRotation(rotation);
  });
}

GameObject* World::Instantiate(const GameObject& original, GameObject* parent,
                               bool worldPositionStays) {
  return CloneInto(original, parent, [&](GameObject& clone) {
    // The clone then keeps the local values copied by CloneTree, and so sits relative to its new
    // parent as the original sat to its own.
    if (!worldPositionStays) return;
    clone.transform_.SetPosition(original.transform_.position());
    clone.transform_.SetRotation(original.transform_.rotation());
    if (clone.parent_) {
      const Vec3 ps = clone.parent_->transform_.lossyScale();
      const Vec3 s = original.transform_.lossyScale();
      Vec3 local;
      // Divides out the new parent's scale on each axis: an original of world scale 2 under a
      // parent of scale 4 gets a local 0.5. An axis the parent has flattened to about zero gets 0
      // instead of a division by zero.
      for (int i = 0; i < 3; ++i) local[i] = std::abs(ps[i]) > 1e-12f ? s[i] / ps[i] : 0.0f;
      clone.transform_.SetLocalScale(local);
    }
  });
}

GameObject* World::CloneInto(const GameObject& original, GameObject* parent,
                             const std::function<void(GameObject&)>& place) {
  // A shell's clone copies dozens of components: their map and field lists are kept from
  // clone to clone, and taken out while in use: a clone made from inside another starts from
  // empty ones instead of sharing them.
  CloneScratch scratch = std::move(cloneScratch_);
  scratch.map.Clear();
  auto clone = CloneTree(original, scratch.map);
  // Sorted once, after the last Add and before the field pass uses the map.
  scratch.map.Sort();
  CloneComponents(original, *clone, scratch.map, scratch.src, scratch.dst);
  // Given back before any hook runs, so an Awake that instantiates something finds these lists
  // again with their storage.
  cloneScratch_ = std::move(scratch);
  GameObject* raw = clone.get();
  // A template or destroyed parent is dropped and the clone becomes a root; under a template it
  // would not be part of the scene.
  if (parent && (parent->isTemplate_ || parent->isDestroyed())) parent = nullptr;
  if (parent) {
    MarkTree(*raw, [](GameObject& o) {
      o.inScene_ = true;
      o.isTemplate_ = false;
    });
    raw->SetParentLink(parent);
    parent->children_.push_back(std::move(clone));
    StructureChanged(*raw);
  } else {
    AdoptRoot(std::move(clone));
  }
  // Placed and parented first: Awake sees the clone where it will be.
  place(*raw);
  // An inactive clone gets no Awake here; it comes when the object is first activated.
  if (started_ && raw->activeInHierarchy()) ActivateTree(*raw);
  return raw;
}

// Queues the object and returns; the teardown happens in ProcessDestroys. With a delay the request
// itself is postponed: Destroy(o, 2) at time 10 is queued in the first frame that reaches time 12
// and carried out at the end of that same frame.
void World::Destroy(GameObject* object, float delay) {
  if (!object || object->isDestroyed()) return;
  if (delay > 0.0f) {
    // A weak reference: if the object is gone before the delay ends, the call finds it empty and
    // does nothing.
    Ref<GameObject> target(object);
    ScheduleInvoke(
        nullptr,
        [this, target] {
          if (target) Destroy(target.get());
        },
        delay);
    return;
  }
  // A second request in the same frame would put the object in the queue twice.
  if (object->destroyRequested_) return;
  object->destroyRequested_ = true;
  destroyQueue_.emplace_back(object);
}

void World::Destroy(Component* component) {
  if (!component || component->isDestroyed()) return;
  // Components carry no request flag, so the queue itself is searched for a duplicate.
  if (std::find(componentDestroyQueue_.begin(), componentDestroyQueue_.end(), component) ==
      componentDestroyQueue_.end())
    componentDestroyQueue_.emplace_back(component);
}

GameObject* World::FindTemplate(std::string_view name) const {
  for (const auto& t : templates_)
    if (t->name_ == name) return t.get();
  return nullptr;
}

GameObject* World::Find(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // For "A/B/C" the root must be named "A" and FindPath gets "B/C". If that root has no such child
  // the search goes on, since several roots may share a name. Inactive roots are matched too.
  const size_t slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  for (const auto& r : roots_) {
    if (r->name_ != first || r->isDestroyed()) continue;
    if (slash == std::string_view::npos) return r.get();
    if (GameObject* found = r->FindPath(path.substr(slash + 1))) return found;
  }
  return nullptr;
}

namespace {
// False from fn ends the whole walk, while an inactive object returns true: its subtree is skipped
// but its siblings are still visited.
bool Visit(GameObject& o, bool activeOnly, const std::function<bool(GameObject&)>& fn) {
  if (activeOnly && !o.activeSelf()) return true;
  if (!fn(o)) return false;
  for (size_t i = 0; i < o.childCount(); ++i)
    if (!Visit(*o.GetChild(i), activeOnly, fn)) return false;
  return true;
}
}  // namespace

void World::VisitAll(const std::function<bool(GameObject&)>& visit) const {
  // The size is read again on each turn, so roots appended by the visitor are visited as well.
  for (size_t i = 0; i < roots_.size(); ++i)
    if (!Visit(*roots_[i], false, visit)) return;
}

void World::VisitActive(const std::function<bool(GameObject&)>& visit) const {
  for (size_t i = 0; i < roots_.size(); ++i)
    if (!Visit(*roots_[i], true, visit)) return;
}

std::vector<GameObject*> World::FindObjectsWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  VisitActive([&](GameObject& o) {
    if (o.CompareTag(tag)) out.push_back(&o);
    return true;
  });
  return out;
}

void World::DontDestroyOnLoad(GameObject* object) {
  if (!object) return;
  while (object->parent_) object = object->parent_;
  // The mark goes on the topmost ancestor because UnloadScene tests roots alone; the whole tree
  // around the object survives with it.
  object->surviveLoad_ = true;
}

// Tears down at once, without the destroy queue, so pointers into the old scene are dead on
// return. The index moves on past survivors only, since erasing shifts the next root into the same
// slot. Templates go even when some roots stay.
void World::UnloadScene() {
  for (size_t i = 0; i < roots_.size();) {
    if (roots_[i]->surviveLoad_) {
      ++i;
      continue;
    }
    TearDown(*roots_[i]);
    roots_.erase(roots_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (auto& t : templates_) TearDown(*t);
  templates_.clear();
  ++structureVersion_;  // the gone behaviours read empty; the frame's loops step over them
}

// Stamps the object and its ancestors with a fresh number, so a tree's version tells whether
// anything below it changed. If the counter goes from 7 to 8, the object, its parent and the root
// read 8 while an untouched sibling keeps its old number.
void World::StructureChanged(GameObject& object) {
  const uint64_t version = ++structureVersion_;
  for (GameObject* o = &object; o; o = o->parent_) o->treeVersion_ = version;
}

// Returns the very list that owns the object, by reference, so that DestroyNow can erase from it.
std::vector<std::unique_ptr<GameObject>>& World::SiblingsOf(GameObject& object) {
  if (object.parent_) return object.parent_->children_;
  return object.isTemplate_ ? templates_ : roots_;
}

// ---- activation ---------------------------------------------------------------------------

void World::AttachComponentLive(Component& c) {
  // Each stage has its own flag, set before its hook is called, so running this again, even from
  // inside a hook, repeats nothing. Attach and Awake happen once in a component's life; activation
  // and enabling can come round again.
  if (!c.attached_) {
    c.attached_ = true;
    Guard(c, "OnAttach", [&] { c.OnAttach(); });
    if (auto* b = dynamic_cast<Behaviour*>(&c); b && !b->awoken_) {
      b->awoken_ = true;
      b->awakeFrame_ = frame_;
      unstarted_.emplace_back(b);
      // Behaviours without updates_ stay off this list and cost nothing in RunUpdates.
      if (b->updates_) updaters_.emplace_back(b);
      Guard(*b, "Awake", [&] { b->Awake(); });
    }
  }
  // OnAttach or Awake may have switched the object off. The remaining stages then wait for the
  // next activation.
  if (!c.gameObject()->activeInHierarchy() || c.isDestroyed()) return;
  if (!c.activated_) {
    c.activated_ = true;
    Guard(c, "OnActivate", [&] { c.OnActivate(); });
  }
  if (auto* b = dynamic_cast<Behaviour*>(&c); b && b->enabled_ && !b->enableCalled_)
    EnableBehaviour(*b);
}

// enableCalled_ keeps OnEnable and OnDisable strictly in pairs: neither is called twice running,
// whichever path asks for it.
void World::EnableBehaviour(Behaviour& b) {
  if (b.enableCalled_) return;
  b.enableCalled_ = true;
  Guard(b, "OnEnable", [&] { b.OnEnable(); });
}

// A behaviour that has not had OnEnable gets no OnDisable either. The flag drops before the hook,
// so a nested call returns at once.
void World::DisableBehaviour(Behaviour& b) {
  if (!b.enableCalled_) return;
  b.enableCalled_ = false;
  Guard(b, "OnDisable", [&] { b.OnDisable(); });
}

void World::ActivateTree(GameObject& root) {
  if (!root.isLive() || !root.activeInHierarchy()) return;
  for (size_t i = 0; i < root.components_.size(); ++i) {
    // Checked before each component because the previous one's hooks may have deactivated the
    // object; the rest then stay asleep.
    if (!root.activeInHierarchy()) return;
    AttachComponentLive(*root.components_[i]);
  }
  for (size_t i = 0; i < root.children_.size(); ++i) {
    GameObject& child = *root.children_[i];
    if (child.activeSelf_) ActivateTree(child);
  }
}

void World::DeactivateTree(GameObject& root) {
  for (size_t i = 0; i < root.components_.size(); ++i) {
    Component& c = *root.components_[i];
    if (auto* b = dynamic_cast<Behaviour*>(&c)) {
      DisableBehaviour(*b);
      // Routines are destroyed here, not paused: turning the object on again does not bring them
      // back. Delayed calls are left in their list.
      StopRoutinesOf(*b);
    }
    if (c.activated_) {
      c.activated_ = false;
      Guard(c, "OnDeactivate", [&] { c.OnDeactivate(); });
    }
  }
  for (size_t i = 0; i < root.children_.size(); ++i) {
    GameObject& child = *root.children_[i];
    // A child that was itself switched off already had its hooks at that time.
    if (child.activeSelf_) DeactivateTree(child);
  }
}

// wasActive must be read before the change. Switching on an object under an inactive parent gives
// false both times, so no hook runs.
void World::RefreshActive(GameObject& object, bool wasActive) {
  const bool now = object.activeInHierarchy();
  if (now == wasActive) return;
  if (now)
    ActivateTree(object);
  else
    DeactivateTree(object);
}

// ---- delayed calls ------------------------------------------------------------------------

void World::ScheduleInvoke(Behaviour* owner, std::function<void()> fn, double delay) {
  // The earliest run is the next frame, even with a zero or negative delay, so a call that
  // schedules itself again cannot loop within one frame. hasOwner is kept apart from the reference
  // to tell an owner that has died from none at all.
  invokes_.push_back(Invocation{nextId_++, Ref<Behaviour>(owner), owner != nullptr,
                                time_ + std::max(0.0, delay), frame_ + 1, std::move(fn)});
}

void World::RunDueInvokes() {
  // Collects ids first, since the calls may add or cancel others. Pairs sort by due time and then
  // id: (1.0, 7), (1.0, 5), (0.5, 9) run as 9, 5, 7, so equal times keep the order of scheduling.
  std::vector<std::pair<double, uint64_t>> due;
  for (const auto& i : invokes_)
    if (i.dueFrame <= frame_ && i.dueTime <= time_ + kTimeSlack) due.emplace_back(i.dueTime, i.id);
  std::sort(due.begin(), due.end());
  for (const auto& [when, id] : due) {
    auto it = std::find_if(invokes_.begin(), invokes_.end(),
                           [id = id](const Invocation& i) { return i.id == id; });
    if (it == invokes_.end()) continue;  // cancelled by an earlier call
    // Moved out and erased before it runs, because the call may change the list and make the
    // iterator invalid.
    Invocation inv = std::move(*it);
    invokes_.erase(it);
    if (inv.hasOwner) {
      Behaviour* b = inv.owner.get();
      if (!b) continue;
      Guard(*b, "delayed call", inv.fn);
    } else {
      inv.fn();
    }
  }
}

// ---- routines -----------------------------------------------------------------------------

Routine& Routine::operator=(Routine&& other) noexcept {
  // Moving onto itself would otherwise destroy the frame it is meant to keep. Clearing the other
  // handle leaves the frame with one owner.
  if (this != &other) {
    if (handle_) handle_.destroy();
    handle_ = other.handle_;
    other.handle_ = {};
  }
  return *this;
}

Routine::~Routine() {
  // This also disposes of a routine that StartRoutineFor refused, as its handle was not released.
  if (handle_) handle_.destroy();
}

// Records when to go on and leaves the waking to ResumeDueRoutines. Waiting 0.5 s at time 2.0 in
// frame 120 gives due time 2.5 and frame 121 at the earliest; waiting 0 s means the next frame.
void Wait::await_suspend(Routine::Handle h) const {
  auto& p = h.promise();
  assert(p.owner && "a routine must be started with StartRoutine");
  World& w = p.owner->world();
  p.dueTime = w.time_ + std::max(0.0, seconds);
  p.dueFrame = w.frame_ + 1;
  p.waiting = true;
}

RoutineId World::StartRoutineFor(Behaviour& owner, Routine routine) {
  GameObject* o = owner.gameObject();
  if (!o || !o->isLive() || !o->activeInHierarchy() || owner.isDestroyed()) {
    log_.Write(owner.TypeName() + ": routine not started: the object is not active");
    return 0;
  }
  Routine::Handle h = routine.Release();
  if (!h) return 0;
  // Set before the first resume, because Wait reads the owner to find the world's clock.
  h.promise().owner = &owner;
  const RoutineId id = nextId_++;
  routines_.push_back(RoutineEntry{id, &owner, h});
  // Runs the body up to its first suspension before returning, so a short routine may already be
  // over when the caller gets its id. Zero is returned for one that was not started.
  ResumeRoutine(id);
  return id;
}

void World::ResumeRoutine(RoutineId id) {
  auto find = [&] {
    return std::find_if(routines_.begin(), routines_.end(),
                        [id](const RoutineEntry& e) { return e.id == id; });
  };
  auto it = find();
  if (it == routines_.end()) return;
  Routine::Handle h = it->handle;
  Behaviour* owner = it->owner;
  it->running = true;
  h.promise().waiting = false;
  h.resume();
  // Looked up again because the body may have started or stopped other routines and moved the
  // entries. This entry is still there: while it is marked running, StopRoutine does not erase it.
  it = find();
  assert(it != routines_.end());
  it->running = false;
  if (h.done() || it->stopRequested) {
    // The exception was stored in the promise; it is thrown again here just to get its text for
    // the log, and must be read before the frame is destroyed.
    if (h.promise().error) {
      try {
        std::rethrow_exception(h.promise().error);
      } catch (const std::exception& e) {
        log_.Write(owner->TypeName() + " on " + owner->gameObject()->Path() +
                   ": routine failed: " + e.what());
      } catch (...) {
        log_.Write(owner->TypeName() + " on " + owner->gameObject()->Path() + ": routine failed");
      }
    }
    h.destroy();
    routines_.erase(it);
  }
}

void World::StopRoutine(RoutineId id) {
  auto it = std::find_if(routines_.begin(), routines_.end(),
                         [id](const RoutineEntry& e) { return e.id == id; });
  if (it == routines_.end()) return;
  // A routine may stop itself, or deactivate its own object, from within its body. Destroying a
  // coroutine that is not suspended is undefined behaviour, so ResumeRoutine finishes the job.
  if (it->running) {
    it->stopRequested = true;  // destroyed once it suspends
    return;
  }
  it->handle.destroy();
  routines_.erase(it);
}

void World::StopRoutinesOf(const Behaviour& owner) {
  // Ids are copied first because StopRoutine erases from the list being searched.
  std::vector<RoutineId> ids;
  for (const auto& e : routines_)
    if (e.owner == &owner) ids.push_back(e.id);
  for (RoutineId id : ids) StopRoutine(id);
}

void World::ResumeDueRoutines() {
  // In a list kept from frame to frame, taken while the routines run.
  std::vector<RoutineId> due = std::move(dueRoutines_);
  // The list was handed back with the last frame's ids still in it; clearing drops them and keeps
  // the storage.
  due.clear();
  for (const auto& e : routines_) {
    const auto& p = e.handle.promise();
    if (!e.running && p.waiting && p.dueFrame <= frame_ && p.dueTime <= time_ + kTimeSlack)
      due.push_back(e.id);
  }
  // An id whose routine was stopped by one resumed before it is no longer found, and is skipped.
  for (RoutineId id : due) ResumeRoutine(id);
  dueRoutines_ = std::move(due);
}

// ---- the loop -----------------------------------------------------------------------------

void World::StartScene() {
  if (started_) return;
  // Set before the loop, so objects created by an Awake are activated at once. The loop may meet
  // them again as new roots, which the components' flags make harmless.
  started_ = true;
  for (size_t i = 0; i < roots_.size(); ++i) ActivateTree(*roots_[i]);
}

void World::Step(float dt) {
  // Comes before the frame counter moves, so behaviours awoken here count as a frame older and can
  // have their Start in this same Step.
  if (!started_) StartScene();
  ++frame_;
  deltaTime_ = dt;
  time_ += dt;
  host_->Tick(dt);

  // By index: a system may add another while the loop runs.
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->BeginFrame(*this);
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->DispatchPointer(*this);
  int steps = 0;
  // Runs as many whole steps as fit and carries the rest over: with a step of 0.02 and a first
  // frame of 0.05 there are two, fixedTime_ stops at 0.04 and 0.01 waits for the next frame.
  while (fixedTime_ + fixedDeltaTime_ <= time_ + kTimeSlack) {
    if (++steps > kMaxFixedStepsPerFrame) {
      // Past the limit the backlog is dropped by jumping to the present; otherwise each later
      // frame would have to work it off.
      fixedTime_ = time_;
      break;
    }
    fixedTime_ += fixedDeltaTime_;
    for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->FixedStep(*this, fixedDeltaTime_);
  }
  DeliverHostMessages();
  RunDueInvokes();
  ResumeDueRoutines();
  RunStarts();
  RunUpdates();
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->LateFrame(*this);
  // After the late pass and before EndFrame, so systems end the frame without the objects
  // destroyed in it.
  ProcessDestroys();
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->EndFrame(*this);
}

void World::RunStarts() {
  // The ones there when the frame's starts begin, in order. A Start may add behaviours (they
  // wait for the next frame) and so grow the list under us: by index. Started and gone ones
  // leave it.
  const size_t n = unstarted_.size();
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = unstarted_[i].get();
    if (!b) continue;
    // Awake in frame 5 allows Start in frame 6 at the earliest. A disabled or inactive behaviour
    // stays in the list until it can start.
    if (b->awakeFrame_ < frame_ && b->isActiveAndEnabled()) {
      b->started_ = true;
      Guard(*b, "Start", [b] { b->Start(); });
    }
    if (!b->started_) unstarted_[kept++] = std::move(unstarted_[i]);
  }
  // Removes just the gap between those kept and those added meanwhile. With 5 at the beginning, 2
  // kept and 1 added, slots 2 to 4 go and the newcomer moves to slot 2.
  unstarted_.erase(unstarted_.begin() + static_cast<std::ptrdiff_t>(kept),
                   unstarted_.begin() + static_cast<std::ptrdiff_t>(n));
}

void World::RunUpdates() {
  // The count is fixed up front, so behaviours added by an Update are left for the next frame. The
  // state is tested right before each call, since an earlier Update may have disabled a later one.
  const size_t n = updaters_.size();
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = updaters_[i].get();
    if (!b || !b->started_ || !b->isActiveAndEnabled()) continue;
    Guard(*b, "Update", [b] { b->Update(); });
  }
}

void World::SetScreenSize(int width, int height) {
  // At least one pixel each way: a window reported as 0 x 0 is kept as 1 x 1, which avoids a zero
  // divisor in aspect ratios.
  screenWidth_ = std::max(1, width);
  screenHeight_ = std::max(1, height);
}

// ---- host ---------------------------------------------------------------------------------

void World::SetHost(std::unique_ptr<HostBridge> host) {
  // A null host becomes a NullHost, which lets Step tick host_ without a test. The new host needs
  // its own sink; messages already queued stay.
  host_ = host ? std::move(host) : std::make_unique<NullHost>();
  host_->SetMessageSink([this](HostMessage m) { PostHostMessage(std::move(m)); });
}

void World::PostHostMessage(HostMessage message) { hostInbox_.push_back(std::move(message)); }

void World::DeliverHostMessages() {
  if (hostInbox_.empty()) return;  // an empty deque still allocates, and most frames get none
  std::deque<HostMessage> inbox;
  // Works on a batch taken out of the inbox: messages posted by a receiver wait for the next
  // frame, so two sides answering each other cannot hang this one.
  inbox.swap(hostInbox_);
  for (const auto& m : inbox) {
    GameObject* target = nullptr;
    VisitActive([&](GameObject& o) {
      // The first active object with that name, parents before children, is the target; returning
      // false ends the search.
      if (o.name() == m.object) target = &o;
      return target == nullptr;
    });
    if (!target) {
      log_.Write("host: no object \"" + m.object + "\" for " + m.method);
      continue;
    }
    bool delivered = false;
    // Every behaviour on the object that has this receiver gets the message, not just the first.
    for (size_t i = 0; i < target->components_.size(); ++i) {
      auto* b = dynamic_cast<Behaviour*>(target->components_[i].get());
      if (!b) continue;
      if (const auto* fn = b->FindHostReceiver(m.method)) {
        delivered = true;
        auto call = *fn;  // the receiver may replace itself
        Guard(*b, m.method.c_str(), [&] { call(m.value); });
      }
    }
    if (!delivered) log_.Write("host: \"" + m.object + "\" has no receiver " + m.method);
  }
}

// ---- settings -----------------------------------------------------------------------------

Settings& World::settings() {
  // Opened on first use, so a directory set before then is used without touching the default file
  // or its lock.
  if (!settings_) {
    const auto dir = dataDirectory_.empty() ? Settings::DefaultDirectory() : dataDirectory_;
    settings_ = std::make_unique<Settings>(dir / Settings::kFileName, &log_);
  }
  return *settings_;
}

void World::SetDataDirectory(const std::filesystem::path& directory) {
  dataDirectory_ = directory;
  // Closes the store without a flush, so changes not yet written are lost, and references obtained
  // from settings() are no longer valid. The next call opens a store in the new directory.
  settings_.reset();
}

// ---- destruction --------------------------------------------------------------------------

void World::ProcessDestroys() {
  // Repeats until both queues stay empty, because the destruction hooks may queue more. Each batch
  // is moved out first, so new requests go into a fresh list and not the one being walked.
  while (!destroyQueue_.empty() || !componentDestroyQueue_.empty()) {
    auto components = std::move(componentDestroyQueue_);
    componentDestroyQueue_.clear();
    // A component that went with its object already reads empty.
    for (auto& ref : components)
      if (Component* c = ref.get()) DestroyComponentNow(*c);
    auto queue = std::move(destroyQueue_);
    destroyQueue_.clear();
    for (auto& ref : queue)
      if (GameObject* o = ref.get()) DestroyNow(*o);
  }
  // Updaters are pruned once per pass; until then RunUpdates steps over the empty references.
  std::erase_if(updaters_, [](const Ref<Behaviour>& b) { return !b; });
}

// Runs the hooks and ends the objects' lives but frees no memory: the caller still erases the
// owning pointer. Children go before their parent, last one first, so a parent's hooks run when
// those below are already gone.
void World::TearDown(GameObject& object) {
  for (size_t i = object.children_.size(); i-- > 0;) TearDown(*object.children_[i]);
  for (size_t i = 0; i < object.components_.size(); ++i) {
    Component& c = *object.components_[i];
    if (c.isDestroyed()) continue;
    if (auto* b = dynamic_cast<Behaviour*>(&c)) {
      DisableBehaviour(*b);
      // A behaviour that was not awoken, such as one in a template, gets no OnDestroy.
      if (b->awoken_) Guard(*b, "OnDestroy", [b] { b->OnDestroy(); });
      StopRoutinesOf(*b);
      b->hostReceivers_.clear();
    }
    if (c.activated_) {
      c.activated_ = false;
      Guard(c, "OnDeactivate", [&] { c.OnDeactivate(); });
    }
    if (c.attached_) Guard(c, "OnDetach", [&] { c.OnDetach(); });
    // Resetting this makes references to the component read empty while its memory still exists.
    c.alive_.reset();
  }
  object.alive_.reset();
}

void World::DestroyNow(GameObject& object) {
  TearDown(object);
  // Done while the object is still linked, because the new version is passed up through its
  // parents.
  StructureChanged(object);
  auto& sibs = SiblingsOf(object);
  auto it = std::find_if(sibs.begin(), sibs.end(), [&](auto& p) { return p.get() == &object; });
  if (it != sibs.end()) sibs.erase(it);
}

// Follows the hook order of TearDown for a single component: OnDisable, OnDestroy, OnDeactivate,
// OnDetach. The owner stays alive and is stamped as changed.
void World::DestroyComponentNow(Component& c) {
  GameObject* o = c.gameObject();
  if (auto* b = dynamic_cast<Behaviour*>(&c)) {
    DisableBehaviour(*b);
    if (b->awoken_) Guard(*b, "OnDestroy", [b] { b->OnDestroy(); });
    StopRoutinesOf(*b);
  }
  if (c.activated_) Guard(c, "OnDeactivate", [&] { c.OnDeactivate(); });
  if (c.attached_) Guard(c, "OnDetach", [&] { c.OnDetach(); });
  c.alive_.reset();
  StructureChanged(*o);
  auto& comps = o->components_;
  // Looked up after the hooks, which may have altered the list. Erasing frees the component, so
  // nothing may use c afterwards.
  auto it = std::find_if(comps.begin(), comps.end(), [&](auto& p) { return p.get() == &c; });
  if (it != comps.end()) comps.erase(it);
}

}  // namespace fw
