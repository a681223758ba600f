#pragma once
// Collision on Bullet's collision world (no dynamics): box and sphere colliders, trigger
// contacts reported on fixed steps, and picking by a ray from the screen.
//
//   auto* box = obj->AddComponent<fw::BoxCollider>();
//   box->size = {2, 1, 2};
//   box->isTrigger = true;        // its object's behaviours now hear OnTriggerEnter/Stay/Exit
//
// Each fixed step (World's FixedStep, 0.02 s by default) syncs collider poses from their
// objects, runs Bullet's broad and narrow phase, and for every pair in which at least one
// collider is a trigger and the shapes truly overlap (touching counts) calls OnTriggerEnter
// (first step of overlap), OnTriggerStay (every step of overlap, the first included) and, once,
// OnTriggerExit (the first step the pair no longer overlaps, or the step after either collider
// was destroyed, disabled or its object deactivated), on the behaviours of both objects, with
// the other collider as argument.
//
// Details game code may rely on:
//   - Within a step all exits come first, then each overlapping pair's enter (if new) and stay.
//     Pairs go in the order their colliders were registered (became active), earlier side first.
//   - Only an object that is alive and active hears reports: a destroyed or deactivated side
//     gets no exit; the side whose collider alone was destroyed or disabled does.
//   - When the other collider was destroyed, the exit's argument is a stand-in: a copy of it on
//     a template object with the destroyed object's name, tag and last pose. It lasts only for
//     that report.
//   - Shapes follow the object's lossyScale (box per axis, sphere by its largest axis) and its
//     world position and rotation; `center` is in the object's local, scaled space.
//
// A PhysicsRaycaster on the camera's object lets pointer events reach colliders: the UI's
// event system asks it for the nearest collider under the pointer when no control is there.
#include <memory>
#include <optional>

#include "platform/core/scene_view.h"
#include "platform/core/world.h"

namespace fw {

class PhysicsSystem;

class Collider : public Component {
 public:
  bool isTrigger = false;
  Vec3 center{0.0f};  // in the object's local space
  bool enabled = true;

  void DeclareFields(FieldList& f) override;
  std::string Validate() const override;
  void OnActivate() override;
  void OnDeactivate() override;
  void OnDetach() override;
  ~Collider() override;

 protected:
  friend class PhysicsSystem;
  // The shape's size at this world scale (box: half extents; sphere: radius in x); shape_ is
  // rebuilt whenever it changes.
  virtual Vec3 ShapeExtent(Vec3 lossyScale) const = 0;
  virtual void* NewShape(Vec3 extent) const = 0;  // a btCollisionShape*
  // A new collider of the same class with the same authored fields.
  virtual std::unique_ptr<Collider> MakeCopy() const = 0;
  void CopyBaseTo(Collider& copy) const;

  void* shape_ = nullptr;            // btCollisionShape*, owned
  void* object_ = nullptr;           // btCollisionObject*, owned
  PhysicsSystem* system_ = nullptr;  // set while the system holds any record of this collider
  bool registered_ = false;
  Vec3 builtExtent_{-1.0f};  // what shape_ was built for
};

class BoxCollider final : public Collider {
 public:
  Vec3 size{1.0f};
  void DeclareFields(FieldList& f) override;
  std::string Validate() const override;

 protected:
  Vec3 ShapeExtent(Vec3 lossyScale) const override;
  void* NewShape(Vec3 extent) const override;
  std::unique_ptr<Collider> MakeCopy() const override;
};

class SphereCollider final : public Collider {
 public:
  float radius = 0.5f;
  void DeclareFields(FieldList& f) override;
  std::string Validate() const override;

 protected:
  Vec3 ShapeExtent(Vec3 lossyScale) const override;
  void* NewShape(Vec3 extent) const override;
  std::unique_ptr<Collider> MakeCopy() const override;
};

struct RaycastHit {
  Collider* collider = nullptr;  // transient: do not keep across frames
  Vec3 point{0.0f};
  Vec3 normal{0.0f};
  float distance = 0.0f;
};

class PhysicsSystem final : public WorldSystem {
 public:
  static PhysicsSystem& Of(World& world);  // added on first use
  PhysicsSystem();
  ~PhysicsSystem() override;

  // The nearest enabled collider of an active object hit by the ray (triggers included), with
  // poses as they are now. Nothing for a zero direction or a maxDistance that is not positive.
  std::optional<RaycastHit> Raycast(const Ray& ray, float maxDistance = 1e6f);
  void FixedStep(World& world, float step) override;

 private:
  friend class Collider;
  struct Body;
  struct State;

  void Register(Collider& c);
  void Unregister(Collider& c);
  // The collider is being destroyed: nothing may point at it afterwards. A stand-in takes its
  // place in pending reports when `standIn` is set.
  void Forget(Collider& c, bool standIn);
  void Sync();
  void SyncBody(Body& body);
  void MakeStandIn(Body& body);
  void Deliver(World& world, const Body& to, const Body& other, int kind);
  void Prune(World& world);
  bool HasRecordOf(const Collider& c) const;

  std::unique_ptr<State> state_;
};

// Marks a camera whose pointer events go on to scene colliders.
class PhysicsRaycaster final : public Component {
 public:
  float maxDistance = 1000.0f;
  void DeclareFields(FieldList& f) override;
  // The collider's object under a screen point (pixels, lower-left origin), seen through the
  // camera on this object; null when nothing is hit or the object has no camera.
  GameObject* Pick(Vec2 screenPoint) const;

 private:
  mutable bool warned_ = false;
};

// BoxCollider, SphereCollider and PhysicsRaycaster, in the component registry.
void RegisterPhysicsComponents();

}  // namespace fw
