#pragma once
// Scene objects, their transforms and their components.
//
// The world owns objects; an object owns its children and its components. Objects are made by
// the world (CreateObject, Instantiate, the scene loader), never with `new`.
//
// Lifecycle of a behaviour, as game code relies on it:
//   Awake      once, when its object is first active in the hierarchy of a running world
//   OnEnable   each time it becomes active (after Awake the first time)
//   Start      once, in the frame loop, before its first Update (not in the frame it was made)
//   Update     once per frame while its object is active and it is enabled
//   OnDisable  each time it stops being active
//   OnDestroy  once, when destruction takes effect at the end of a frame
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/core/fields.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace fw {

class World;
class GameObject;
class Behaviour;
class Routine;
class Collider;
class MethodList;
struct HierarchyCaches;

// Position, rotation and scale of an object relative to its parent, and the world-space view of
// them. Every setter keeps the values finite: a NaN never reaches a transform.
class Transform {
 public:
  explicit Transform(GameObject& owner) : owner_(owner) {}

  GameObject& gameObject() const { return owner_; }

  Vec3 localPosition() const { return localPosition_; }
  void SetLocalPosition(Vec3 p);
  Quat localRotation() const { return localRotation_; }
  void SetLocalRotation(Quat q);
  Vec3 localEulerAngles() const { return EulerAngles(localRotation_); }
  void SetLocalEulerAngles(Vec3 degrees) { SetLocalRotation(Euler(degrees)); }
  Vec3 localScale() const { return localScale_; }
  void SetLocalScale(Vec3 s);

  Vec3 position() const;  // kept like localToWorldMatrix
  void SetPosition(Vec3 p);
  Quat rotation() const;  // kept like position
  void SetRotation(Quat q);
  Vec3 eulerAngles() const { return EulerAngles(rotation()); }
  void SetEulerAngles(Vec3 degrees) { SetRotation(Euler(degrees)); }
  Vec3 lossyScale() const;

  Vec3 forward() const { return rotation() * kForward; }
  Vec3 right() const { return rotation() * kRight; }
  Vec3 up() const { return rotation() * kUp; }

  // Moves by `delta`, given in the object's own axes (Self) or in world axes.
  void Translate(Vec3 delta, Space space = Space::Self);
  // Turns by Euler degrees about the object's own axes (Self) or the world axes.
  void Rotate(Vec3 eulerDegrees, Space space = Space::Self);
  void Rotate(Vec3 axis, float degrees, Space space = Space::Self);
  // Moves the position on the circle about `axis` through `point` and turns the orientation by
  // the same rotation.
  void RotateAround(Vec3 point, Vec3 axis, float degrees);
  // Turns the forward axis towards `target`, keeping `worldUp` up. Looking at one's own
  // position keeps the orientation.
  void LookAt(Vec3 target, Vec3 worldUp = kUp);

  Vec3 TransformPoint(Vec3 local) const;
  Vec3 InverseTransformPoint(Vec3 world) const;
  Vec3 TransformDirection(Vec3 local) const { return rotation() * local; }
  Vec3 InverseTransformDirection(Vec3 world) const;
  // Kept from the last call until this transform or one above it changes or moves (main thread
  // only: the call may fill the cache of every transform above it).
  Mat4 localToWorldMatrix() const;
  Pose worldPose() const { return Pose{position(), rotation(), lossyScale()}; }

  // For one reader that keeps its own copy of the world matrix and reads this transform only
  // when the copy went stale: `*stale` is raised now and whenever the kept matrix is marked
  // stale (the reader lowers it after reading). Returns false, watching nothing, when another
  // flag watches already. UnwatchMatrix(flag) stops it, if that flag is the one watching.
  bool WatchMatrix(bool* stale);
  void UnwatchMatrix(const bool* stale) {
    if (matrixWatch_ == stale) matrixWatch_ = nullptr;
  }

 private:
  friend class GameObject;
  friend struct HierarchyCaches;
  // The local values changed: what this transform and those below it keep of the world view is
  // stale; `turned`: the rotation too (a move or a new scale leaves it).
  void Changed(bool turned);

  GameObject& owner_;
  Vec3 localPosition_{0.0f};
  Quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
  Vec3 localScale_{1.0f};
  // A kept value here means kept ones all the way up, so marking stale stops at a stale one.
  mutable bool worldValid_ = false;
  mutable bool positionValid_ = false;
  mutable bool rotationValid_ = false;
  mutable Vec3 position_{0.0f};
  mutable Quat rotation_{1.0f, 0.0f, 0.0f, 0.0f};
  mutable Mat4 world_{1.0f};
  bool* matrixWatch_ = nullptr;
};

class Component {
 public:
  Component() = default;
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  GameObject* gameObject() const { return owner_; }
  Transform& transform() const;
  World& world() const;
  // The registered class name ("Pyrotechnics"), used by scene files and dumps.
  std::string TypeName() const;

  // Fields for cloning, loading and dump. A subclass calls its base's first.
  virtual void DeclareFields(FieldList& fields);
  // Public press handlers that scene files may bind to (see scene_call.h).
  virtual void DeclareMethods(MethodList& /*methods*/) {}

  // Called by authoring tools (never by the game) when they first attach this component to an
  // object, so it can fill in defaults from its surroundings. See AuthorComponent.
  virtual void OnAuthoringAttach() {}

  // Checked by the scene loader after every field is read: an empty result means the component
  // is usable; otherwise a message naming the field or the rule, reported with file and object.
  virtual std::string Validate() const { return {}; }

  std::weak_ptr<const void> AliveToken() const { return alive_; }
  bool isDestroyed() const { return !alive_; }

  // A word of flags a service works out from this component's dynamic type the first time it
  // asks and keeps here (the UI: which of its types this is), so that its walks test a bit
  // instead of looking the type up for every component they pass. 0 until set; main thread.
  uint16_t kindWord() const { return kindWord_; }
  void SetKindWord(uint16_t word) const { kindWord_ = word; }

  // Engine hooks that also plain components (colliders, renderers) get, so services can track
  // them. Behaviours get the game-facing hooks below.
  virtual void OnAttach() {}      // first time live (before Awake of behaviours on the object)
  virtual void OnActivate() {}    // object became active in the hierarchy
  virtual void OnDeactivate() {}  // object stopped being active
  virtual void OnDetach() {}      // destruction took effect

 private:
  friend class GameObject;
  friend class World;
  friend class SceneLoader;
  GameObject* owner_ = nullptr;
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
  bool attached_ = false;
  bool activated_ = false;
  mutable uint16_t kindWord_ = 0;
};

// Identifies a running routine so that it can be stopped.
using RoutineId = uint64_t;

class Behaviour : public Component {
 public:
  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Enabled, and its object is active in the hierarchy.
  bool isActiveAndEnabled() const;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  // Trigger contacts, from each fixed physics step: a collider entered, stays inside or left a
  // trigger (reported to the behaviours of both objects).
  virtual void OnTriggerEnter(Collider& /*other*/) {}
  virtual void OnTriggerStay(Collider& /*other*/) {}
  virtual void OnTriggerExit(Collider& /*other*/) {}

  // Routines (C++20 coroutines returning Routine). A routine runs at once up to its first
  // wait; it stops when the behaviour is destroyed or its object is deactivated.
  RoutineId StartRoutine(Routine routine);
  void StopRoutine(RoutineId id);
  void StopAllRoutines();

  // Calls `fn` once after `seconds` of game time, never in the current frame. Dropped when the
  // behaviour is destroyed.
  void Invoke(std::function<void()> fn, float seconds);
  template <class T>
  void Invoke(void (T::*method)(), float seconds) {
    T* self = static_cast<T*>(this);
    Invoke([self, method] { (self->*method)(); }, seconds);
  }
  void CancelInvoke();
  bool IsInvoking() const;

  // Lets the phone's host activity call `method` of this behaviour by host message. Nothing
  // else of the behaviour can be reached by the host.
  void RegisterHostReceiver(std::string method, std::function<void(const std::string& value)> fn);
  const std::function<void(const std::string&)>* FindHostReceiver(std::string_view method) const;

  // Shorthands for the world's services.
  void Log(std::string_view line) const;
  float DeltaTime() const;
  double Time() const;

  void DeclareFields(FieldList& fields) override;

 private:
  friend class World;
  template <class T>
  friend void NoteComponentClass(T& component);
  bool updates_ = true;  // false: its class keeps the empty Update above
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enableCalled_ = false;
  uint64_t awakeFrame_ = 0;
  std::unordered_map<std::string, std::function<void(const std::string&)>> hostReceivers_;
};

// Told a new component's class where the class is known (AddComponent<T>, the registry's
// factories). A behaviour whose class keeps the base Update is left out of the frame's update
// loop; anything unclear (a private or overloaded Update, a class not known here) keeps it in.
template <class T>
void NoteComponentClass(T& component) {
  if constexpr (std::is_base_of_v<Behaviour, T> && requires { &T::Update; }) {
    if constexpr (std::is_same_v<decltype(&T::Update), void (Behaviour::*)()>)
      static_cast<Behaviour&>(component).updates_ = false;
  }
}

// The component as a T, or null: what dynamic_cast answers. A final class has no subclasses,
// so for one the exact type answers it without dynamic_cast's search through the bases (the
// game asks a fuse or a firework for its behaviour every frame).
template <class T>
T* ComponentAs(Component* c) {
  if constexpr (std::is_final_v<T> && std::is_base_of_v<Component, T>)
    return typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
  else
    return dynamic_cast<T*>(c);
}

class GameObject {
 public:
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  World& world() const { return *world_; }
  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  // A template is part of the scene file's catalogue: it is never live and never ticks.
  bool isTemplate() const { return isTemplate_; }
  // In the running scene (not a template, not destroyed).
  bool isLive() const;

  bool activeSelf() const { return activeSelf_; }
  // Kept until this object or one above it is activated, deactivated or moved.
  bool activeInHierarchy() const;
  void SetActive(bool active);

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  GameObject* parent() const { return parent_; }
  // Moves the object under `parent` (null: to the scene root), appended as the last child.
  // With `worldPositionStays` the world placement is kept, otherwise the local values.
  void SetParent(GameObject* parent, bool worldPositionStays = true);
  size_t childCount() const { return children_.size(); }
  GameObject* GetChild(size_t index) const;
  // Index among the parent's children (or among the scene's roots).
  size_t siblingIndex() const;
  // The first direct child with this name, or null.
  GameObject* FindChild(std::string_view name) const;
  // A slash path of direct children below this object ("Panel/Grid"); "" or "." is this object.
  GameObject* FindPath(std::string_view path) const;
  // "Root/Child/Grandchild".
  std::string Path() const;
  // The world's structureVersion when this object's subtree last changed (a new object gets a
  // new one), so a walk's findings below an object hold while this and the object stay the same.
  uint64_t treeVersion() const { return treeVersion_; }
  // Two words a service keeps on the object from one walk over the scene to the next (the UI:
  // the treeVersion at which this subtree held nothing it looks for, and the walk that found it
  // so), so that an unchanged subtree costs one compare. Zero until set; main thread.
  struct WalkMark {
    uint64_t version = 0;
    uint64_t walk = 0;
  };
  WalkMark& walkMark() const { return walkMark_; }

  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = ComponentAs<T>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (auto* t = ComponentAs<T>(c.get())) out.push_back(t);
    return out;
  }
  // Searches this object and then its descendants, depth first.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy() && isLive()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (const auto& ch : children_)
      if (auto* t = ch->template GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  T* GetComponentInParent() const {
    for (const GameObject* o = this; o; o = o->parent_)
      if (auto* t = o->GetComponent<T>()) return t;
    return nullptr;
  }
  template <class T>
  T* AddComponent() {
    auto owned = std::make_unique<T>();
    NoteComponentClass(*owned);
    T* raw = owned.get();
    AttachComponent(std::move(owned));
    return raw;
  }
  // Adds a component by its registered class name; null if the name is unknown.
  Component* AddComponent(std::string_view typeName);
  // What a scene tool does when its author adds a component: AddComponent, then the
  // component's OnAuthoringAttach hook.
  Component* AuthorComponent(std::string_view typeName);
  Component* AttachComponent(std::unique_ptr<Component> component);
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  std::weak_ptr<const void> AliveToken() const { return alive_; }
  bool isDestroyed() const { return !alive_; }
  bool destroyRequested() const { return destroyRequested_; }

 private:
  friend class World;
  friend class SceneLoader;
  friend struct HierarchyCaches;
  GameObject(World& world, std::string name);
  // Parent link or active flag changed: what this object and the ones below it keep from the
  // objects above them is stale.
  void HierarchyChanged();
  void SetParentLink(GameObject* parent);

  World* world_;
  std::string name_;
  std::string tag_ = "Untagged";
  bool activeSelf_ = true;
  bool isTemplate_ = false;
  bool inScene_ = false;
  bool destroyRequested_ = false;
  bool surviveLoad_ = false;
  Transform transform_{*this};
  GameObject* parent_ = nullptr;
  // The cached activeInHierarchy, when known; known here means known all the way up.
  mutable bool activeKnown_ = false;
  mutable bool activeInHierarchy_ = false;
  uint64_t treeVersion_ = 0;
  mutable WalkMark walkMark_;
  std::vector<std::unique_ptr<GameObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

}  // namespace fw
