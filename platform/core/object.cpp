/*
 * Keeps the scene tree's transforms, active state and component lists. World position, rotation,
 * matrix and active state are computed when read and cached on each object, with the parent's
 * cache filled before the child's. Writes go the other way: a setter stores the local value and
 * marks the affected caches stale down the tree. World-space setters first convert through the
 * parent and then use the local setters. Changes to the tree's structure are reported to the
 * World, which is also asked to refresh active state or attach components once it has started and
 * the object is live.
 */
#include "platform/core/object.h"

#include <algorithm>
#include <cassert>

#include "platform/core/registry.h"
#include "platform/core/world.h"

namespace fw {
namespace {
bool Finite(Vec3 v) { return IsFinite(v); }

Vec3 SafeDivide(Vec3 a, Vec3 b) {
  Vec3 r;
  // A divisor within 1e-12 of zero gives 0 on that axis, so a flattened scale never produces
  // infinity or NaN here.
  for (int i = 0; i < 3; ++i) r[i] = std::abs(b[i]) > 1e-12f ? a[i] / b[i] : 0.0f;
  return r;
}
}  // namespace

// Marks the caches stale down the tree. Each is filled parents first, so below a stale one all
// are stale: the walk stops there.
struct HierarchyCaches {
  static void Stale(GameObject& o, bool matrix, bool position, bool rotation, bool active) {
    Transform& t = o.transform_;
    // Each flag narrows on its own: if the matrix is already stale but the position is still
    // cached, the walk goes on down for the position alone.
    matrix = matrix && t.worldValid_;
    position = position && t.positionValid_;
    rotation = rotation && t.rotationValid_;
    active = active && o.activeKnown_;
    if (!matrix && !position && !rotation && !active) return;
    if (matrix) {
      t.worldValid_ = false;
      // Raised only when a valid matrix turns stale. A watcher that clears its flag must read the
      // matrix again, or later changes will not raise it.
      if (t.matrixWatch_ != nullptr) *t.matrixWatch_ = true;
    }
    if (position) t.positionValid_ = false;
    if (rotation) t.rotationValid_ = false;
    if (active) o.activeKnown_ = false;
    for (const auto& child : o.children_) Stale(*child, matrix, position, rotation, active);
  }
};

// Position is marked even for a turn or a rescale, because the descendants' positions depend on
// both. World rotation is built from local rotations alone, so only a turn marks it.
void Transform::Changed(bool turned) { HierarchyCaches::Stale(owner_, true, true, turned, false); }

void Transform::SetLocalPosition(Vec3 p) {
  // A non-finite value is dropped and the old one kept, so one bad input cannot spread through the
  // subtree's cached values.
  if (!Finite(p)) return;
  localPosition_ = p;
  Changed(false);
}

void Transform::SetLocalRotation(Quat q) {
  if (!IsFinite(q)) return;
  localRotation_ = SafeNormalize(q);
  Changed(true);
}

void Transform::SetLocalScale(Vec3 s) {
  if (!Finite(s)) return;
  localScale_ = s;
  Changed(false);
}

Vec3 Transform::position() const {
  if (!positionValid_) {
    const GameObject* p = owner_.parent();
    // TransformPoint fills no position cache, so this read is made only for its caching. Without
    // it a stale parent could sit above a valid child, and a later stale walk would stop before
    // reaching that child.
    if (p) p->transform().position();  // kept parents first, so stale marks may stop early
    position_ = p ? p->transform().TransformPoint(localPosition_) : localPosition_;
    positionValid_ = true;
  }
  return position_;
}

void Transform::SetPosition(Vec3 p) {
  const GameObject* parent = owner_.parent();
  SetLocalPosition(parent ? parent->transform().InverseTransformPoint(p) : p);
}

Quat Transform::rotation() const {
  if (!rotationValid_) {
    const GameObject* p = owner_.parent();
    rotation_ = p ? p->transform().rotation() * localRotation_ : localRotation_;  // parents first
    rotationValid_ = true;
  }
  return rotation_;
}

void Transform::SetRotation(Quat q) {
  const GameObject* p = owner_.parent();
  // Removes the parent's rotation from the left, so that parent * local gives q again when read
  // back.
  SetLocalRotation(p ? glm::inverse(p->transform().rotation()) * q : q);
}

Vec3 Transform::lossyScale() const {
  const GameObject* p = owner_.parent();
  // Multiplies per axis and ignores rotation: a parent of (2,1,1) and a child of (1,3,1) give
  // (2,3,1) however the child is turned. Not cached, so each call walks to the root.
  return p ? p->transform().lossyScale() * localScale_ : localScale_;
}

void Transform::Translate(Vec3 delta, Space space) {
  SetPosition(position() + (space == Space::Self ? rotation() * delta : delta));
}

void Transform::Rotate(Vec3 eulerDegrees, Space space) {
  const Quat q = Euler(eulerDegrees);
  // Multiplying on the right turns about the object's own axes; multiplying the world rotation on
  // the left turns about the world's.
  if (space == Space::Self)
    SetLocalRotation(localRotation_ * q);
  else
    SetRotation(q * rotation());
}

void Transform::Rotate(Vec3 axis, float degrees, Space space) {
  if (space == Space::Self)
    SetLocalRotation(localRotation_ * AngleAxis(degrees, axis));
  else
    SetRotation(AngleAxis(degrees, axis) * rotation());
}

void Transform::RotateAround(Vec3 point, Vec3 axis, float degrees) {
  const Quat q = AngleAxis(degrees, axis);
  // The same q moves the object round the point and turns it, so it keeps the same side towards
  // the point. A zero axis gives the identity and leaves it in place.
  SetPosition(point + q * (position() - point));
  SetRotation(q * rotation());
}

void Transform::LookAt(Vec3 target, Vec3 worldUp) {
  const Vec3 dir = target - position();
  // A target at the object's own position gives no direction, so the current rotation is kept
  // instead of being reset to the identity.
  if (glm::length(dir) < 1e-6f) return;
  SetRotation(LookRotation(dir, worldUp));
}

Vec3 Transform::TransformPoint(Vec3 local) const {
  // Scale, then rotation, then offset, repeated at each level up to the root from the local
  // values, without the cached matrix.
  const Vec3 inParent = localPosition_ + localRotation_ * (localScale_ * local);
  const GameObject* p = owner_.parent();
  return p ? p->transform().TransformPoint(inParent) : inParent;
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
  const GameObject* p = owner_.parent();
  // Undoes the levels from the root down, the reverse of TransformPoint. An axis with zero scale
  // reads back as 0.
  const Vec3 inParent = p ? p->transform().InverseTransformPoint(world) : world;
  return SafeDivide(glm::inverse(localRotation_) * (inParent - localPosition_), localScale_);
}

Vec3 Transform::InverseTransformDirection(Vec3 world) const {
  return glm::inverse(rotation()) * world;
}

Mat4 Transform::localToWorldMatrix() const {
  if (!worldValid_) {
    const Mat4 local = Pose{localPosition_, localRotation_, localScale_}.Matrix();
    const GameObject* p = owner_.parent();
    world_ = p ? p->transform().localToWorldMatrix() * local : local;
    worldValid_ = true;
  }
  return world_;
}

bool Transform::WatchMatrix(bool* stale) {
  // One watcher at a time: a second pointer is refused, while the same one may register again. The
  // flag is written through later, so it must stay valid while registered; it starts raised so
  // that the first check reads the matrix.
  if (matrixWatch_ != nullptr && matrixWatch_ != stale) return false;
  matrixWatch_ = stale;
  *stale = true;
  return true;
}

// ---- Component ----------------------------------------------------------------------------

Transform& Component::transform() const { return owner_->transform(); }
World& Component::world() const { return owner_->world(); }

std::string Component::TypeName() const {
  std::string name = ComponentRegistry::Global().NameOf(typeid(*this));
  // A type without a registered name falls back to the compiler's own name for it.
  return name.empty() ? std::string(typeid(*this).name()) : name;
}

void Component::DeclareFields(FieldList&) {}

// ---- Behaviour ----------------------------------------------------------------------------

void Behaviour::DeclareFields(FieldList& fields) { fields.Add("enabled", enabled_); }

bool Behaviour::isActiveAndEnabled() const {
  return enabled_ && gameObject() && gameObject()->activeInHierarchy();
}

void Behaviour::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  GameObject* o = gameObject();
  // The flag is already stored by now; the world is told only if the behaviour has awoken and its
  // object is live and active.
  if (!o || !o->isLive() || !awoken_ || !o->activeInHierarchy()) return;
  if (enabled)
    world().EnableBehaviour(*this);
  else
    world().DisableBehaviour(*this);
}

RoutineId Behaviour::StartRoutine(Routine routine) {
  return world().StartRoutineFor(*this, std::move(routine));
}
void Behaviour::StopRoutine(RoutineId id) { world().StopRoutine(id); }
void Behaviour::StopAllRoutines() { world().StopRoutinesOf(*this); }

void Behaviour::Invoke(std::function<void()> fn, float seconds) {
  world().ScheduleInvoke(this, std::move(fn), seconds);
}

void Behaviour::CancelInvoke() {
  // Invocations without an owner, or with another one, stay scheduled.
  std::erase_if(world().invokes_,
                [this](const World::Invocation& i) { return i.hasOwner && i.owner.get() == this; });
}

bool Behaviour::IsInvoking() const {
  const auto& inv = world().invokes_;
  return std::any_of(inv.begin(), inv.end(), [this](const World::Invocation& i) {
    return i.hasOwner && i.owner.get() == this;
  });
}

void Behaviour::RegisterHostReceiver(std::string method,
                                     std::function<void(const std::string&)> fn) {
  // Registering a method name again replaces its earlier receiver.
  hostReceivers_[std::move(method)] = std::move(fn);
}

const std::function<void(const std::string&)>* Behaviour::FindHostReceiver(
    std::string_view method) const {
  auto it = hostReceivers_.find(std::string(method));
  return it == hostReceivers_.end() ? nullptr : &it->second;
}

void Behaviour::Log(std::string_view line) const { world().log().Write(line); }
float Behaviour::DeltaTime() const { return world().deltaTime(); }
double Behaviour::Time() const { return world().time(); }

// ---- GameObject ---------------------------------------------------------------------------

GameObject::GameObject(World& world, std::string name) : world_(&world), name_(std::move(name)) {}

GameObject::~GameObject() = default;

bool GameObject::isLive() const { return inScene_ && alive_ != nullptr; }

bool GameObject::activeInHierarchy() const {
  if (!activeKnown_) {
    // Asked even when activeSelf_ is false. Skipping it would leave a known child below an unknown
    // parent, where a stale walk stops too early.
    const bool above = !parent_ || parent_->activeInHierarchy();  // parents first, always
    activeInHierarchy_ = activeSelf_ && above;
    activeKnown_ = true;
  }
  return activeInHierarchy_;
}

void GameObject::HierarchyChanged() { HierarchyCaches::Stale(*this, true, true, true, true); }

void GameObject::SetParentLink(GameObject* parent) {
  parent_ = parent;
  HierarchyChanged();
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  // Taken before the flag changes, since the old state cannot be computed afterwards. Under an
  // inactive parent it is false both before and after.
  const bool was = activeInHierarchy();
  activeSelf_ = active;
  HierarchyCaches::Stale(*this, false, false, false, true);
  world_->StructureChanged(*this);
  if (isLive() && world_->started()) world_->RefreshActive(*this, was);
}

void GameObject::SetParent(GameObject* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  // Starts at the new parent itself, so parenting an object to itself is refused as well.
  for (const GameObject* p = parent; p; p = p->parent_) {
    if (p == this) {
      world_->log().Write("scene: cannot parent " + Path() + " under its own descendant");
      return;
    }
  }
  if (parent && parent->isTemplate_ != isTemplate_) {
    world_->log().Write("scene: cannot move " + Path() + " between a template and the scene");
    return;
  }
  // World values must be read before the link changes; afterwards the same getters would answer
  // relative to the new parent.
  const Vec3 pos = transform_.position();
  const Quat rot = transform_.rotation();
  const Vec3 scale = transform_.lossyScale();
  const bool was = activeInHierarchy();

  auto& from = world_->SiblingsOf(*this);
  auto it = std::find_if(from.begin(), from.end(), [this](auto& p) { return p.get() == this; });
  assert(it != from.end() && "object missing from its parent's children");
  // Holds ownership while the object is in neither list; erasing the entry without this would
  // destroy the object.
  std::unique_ptr<GameObject> self = std::move(*it);
  from.erase(it);
  ++world_->moves_;
  world_->StructureChanged(*this);  // the tree it leaves

  // The link changes between the two SiblingsOf calls, so the first finds the old list and the
  // second the new one.
  SetParentLink(parent);
  world_->SiblingsOf(*this).push_back(std::move(self));
  world_->StructureChanged(*this);  // the tree it joins, or itself as a new root

  if (worldPositionStays) {
    transform_.SetPosition(pos);
    transform_.SetRotation(rot);
    // A world scale of 6 under a parent of scale 2 becomes a local 3; a parent axis of zero scale
    // gives 0.
    transform_.SetLocalScale(parent ? SafeDivide(scale, parent->transform_.lossyScale()) : scale);
  }
  if (isLive() && world_->started()) world_->RefreshActive(*this, was);
}

GameObject* GameObject::GetChild(size_t index) const {
  return index < children_.size() ? children_[index].get() : nullptr;
}

size_t GameObject::siblingIndex() const {
  const auto& sibs = world_->SiblingsOf(const_cast<GameObject&>(*this));
  for (size_t i = 0; i < sibs.size(); ++i)
    if (sibs[i].get() == this) return i;
  return 0;
}

GameObject* GameObject::FindChild(std::string_view name) const {
  for (const auto& c : children_)
    if (c->name_ == name) return c.get();
  return nullptr;
}

GameObject* GameObject::FindPath(std::string_view path) const {
  const GameObject* o = this;
  while (o && !path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    // Empty parts and "." stay on the same object, so "a//b" and "a/./b" both mean "a/b", and an
    // empty path returns this object. A part with no match ends the walk with null.
    if (!part.empty() && part != ".") o = o->FindChild(part);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<GameObject*>(o);
}

std::string GameObject::Path() const { return parent_ ? parent_->Path() + "/" + name_ : name_; }

Component* GameObject::AddComponent(std::string_view typeName) {
  auto c = ComponentRegistry::Global().Create(typeName);
  if (!c) return nullptr;
  return AttachComponent(std::move(c));
}

Component* GameObject::AuthorComponent(std::string_view typeName) {
  Component* c = AddComponent(typeName);
  // Runs after attaching, and so after the world has handled the component if the object was
  // already live and active.
  if (c) c->OnAuthoringAttach();
  return c;
}

Component* GameObject::AttachComponent(std::unique_ptr<Component> component) {
  Component* raw = component.get();
  // The owner is set and the component stored before the world hears of it, so its calls can reach
  // the object. The component must not be null.
  raw->owner_ = this;
  components_.push_back(std::move(component));
  world_->StructureChanged(*this);
  if (isLive() && world_->started() && activeInHierarchy()) world_->AttachComponentLive(*raw);
  return raw;
}

}  // namespace fw
