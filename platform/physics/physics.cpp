#include "platform/physics/physics.h"

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "platform/core/registry.h"
#include "platform/core/scene_view.h"

namespace fw {
namespace {

// Below this a shape degenerates in Bullet; a zero-sized collider still overlaps what it is in.
constexpr float kMinExtent = 1e-4f;
// Keeps the ray clipped to the scene's bounds from starting right on a face.
constexpr float kRayPad = 0.01f;

enum Kind { kEnter, kStay, kExit };

btVector3 ToBt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
Vec3 FromBt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

btCollisionShape* ShapeOf(void* p) { return static_cast<btCollisionShape*>(p); }
btCollisionObject* ObjectOf(void* p) { return static_cast<btCollisionObject*>(p); }

}  // namespace

// One registration of a collider: from becoming active until it stops being active. Kept past
// that while the last step's contacts still name it, so its exit can be reported.
struct PhysicsSystem::Body : std::enable_shared_from_this<Body> {
  Collider* collider = nullptr;  // null once the collider is destroyed
  Ref<GameObject> object;        // the side that hears reports
  Ref<Collider> standIn;         // reported as the other side once the collider is destroyed
  uint64_t order = 0;
  bool inWorld = false;

  Collider* Reported() const { return collider ? collider : standIn.get(); }
};

namespace {

// Only pairs with a trigger go through the narrow phase. The trigger flag rides in the user
// index, refreshed with the pose every step, so a collider that turns into a trigger counts at
// once.
class TriggerDispatcher final : public btCollisionDispatcher {
 public:
  using btCollisionDispatcher::btCollisionDispatcher;
  bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
    return a->getUserIndex() == 1 || b->getUserIndex() == 1;
  }
};

}  // namespace

struct PhysicsSystem::State {
  using BodyPtr = std::shared_ptr<Body>;
  btDefaultCollisionConfiguration config;
  TriggerDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btCollisionWorld world{&dispatcher, &broadphase, &config};

  std::vector<BodyPtr> bodies;   // registered, in registration order
  std::vector<BodyPtr> retired;  // no longer registered, maybe still named by contacts
  struct Contact {
    BodyPtr a, b;  // a registered before b
    auto Key() const { return std::make_pair(a->order, b->order); }
  };
  std::vector<Contact> contacts;  // the last step's overlapping pairs, by key
  Ref<GameObject> standInHolder;
  uint64_t nextOrder = 1;
};

// ---- colliders ----------------------------------------------------------------------------

void Collider::DeclareFields(FieldList& f) {
  Component::DeclareFields(f);
  f.Add("isTrigger", isTrigger);
  f.Add("center", center);
  f.Add("enabled", enabled);
}

std::string Collider::Validate() const {
  if (!IsFinite(center)) return "center must be finite";
  return {};
}

void Collider::OnActivate() {
  if (!gameObject()->isLive()) return;
  PhysicsSystem::Of(world()).Register(*this);
}

void Collider::OnDeactivate() {
  if (system_ && registered_) system_->Unregister(*this);
}

void Collider::OnDetach() {
  if (system_) system_->Forget(*this, true);
}

Collider::~Collider() {
  // Only reached with a record when the world skipped OnDetach; no stand-in can be made from a
  // half-destroyed collider, so its pending reports are dropped.
  if (system_) system_->Forget(*this, false);
  delete ObjectOf(object_);
  delete ShapeOf(shape_);
}

void Collider::CopyBaseTo(Collider& copy) const {
  copy.isTrigger = isTrigger;
  copy.center = center;
  copy.enabled = enabled;
}

void BoxCollider::DeclareFields(FieldList& f) {
  Collider::DeclareFields(f);
  f.Add("size", size);
}

std::string BoxCollider::Validate() const {
  if (!IsFinite(size) || size.x < 0 || size.y < 0 || size.z < 0) return "size must not be negative";
  return Collider::Validate();
}

Vec3 BoxCollider::ShapeExtent(Vec3 lossyScale) const {
  return glm::max(glm::abs(size * lossyScale) * 0.5f, Vec3(kMinExtent));
}

void* BoxCollider::NewShape(Vec3 extent) const {
  auto* box = new btBoxShape(ToBt(extent));
  // The margin lies inside the extents; it must not exceed the thinnest one.
  const float thinnest = std::min({extent.x, extent.y, extent.z});
  box->setMargin(std::min(box->getMargin(), 0.5f * thinnest));
  return box;
}

std::unique_ptr<Collider> BoxCollider::MakeCopy() const {
  auto copy = std::make_unique<BoxCollider>();
  CopyBaseTo(*copy);
  copy->size = size;
  return copy;
}

void SphereCollider::DeclareFields(FieldList& f) {
  Collider::DeclareFields(f);
  f.Add("radius", radius);
}

std::string SphereCollider::Validate() const {
  if (!std::isfinite(radius) || radius < 0) return "radius must not be negative";
  return Collider::Validate();
}

Vec3 SphereCollider::ShapeExtent(Vec3 lossyScale) const {
  const Vec3 s = glm::abs(lossyScale);
  const float r = std::abs(radius) * std::max({s.x, s.y, s.z});
  return Vec3(std::max(r, kMinExtent), 0.0f, 0.0f);
}

void* SphereCollider::NewShape(Vec3 extent) const { return new btSphereShape(extent.x); }

std::unique_ptr<Collider> SphereCollider::MakeCopy() const {
  auto copy = std::make_unique<SphereCollider>();
  CopyBaseTo(*copy);
  copy->radius = radius;
  return copy;
}

// ---- the system ---------------------------------------------------------------------------

PhysicsSystem& PhysicsSystem::Of(World& world) {
  if (auto* s = world.GetSystem<PhysicsSystem>()) return *s;
  return *world.AddSystem<PhysicsSystem>();
}

PhysicsSystem::PhysicsSystem() : state_(std::make_unique<State>()) {}

PhysicsSystem::~PhysicsSystem() {
  // Colliders own their Bullet objects and may outlive us; leave none in the world or pointing
  // back here.
  auto& s = *state_;
  for (auto& b : s.bodies) {
    if (b->inWorld) s.world.removeCollisionObject(ObjectOf(b->collider->object_));
    b->collider->registered_ = false;
    b->collider->system_ = nullptr;
  }
  for (auto& b : s.retired)
    if (b->collider) b->collider->system_ = nullptr;
}

bool PhysicsSystem::HasRecordOf(const Collider& c) const {
  auto names = [&](const std::shared_ptr<Body>& b) { return b->collider == &c; };
  return std::any_of(state_->bodies.begin(), state_->bodies.end(), names) ||
         std::any_of(state_->retired.begin(), state_->retired.end(), names);
}

void PhysicsSystem::Register(Collider& c) {
  if (c.registered_) return;
  auto& s = *state_;
  auto body = std::make_shared<Body>();
  body->collider = &c;
  body->object = c.gameObject();
  body->order = s.nextOrder++;
  if (!c.object_) {
    auto* o = new btCollisionObject();
    o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    o->forceActivationState(DISABLE_DEACTIVATION);
    c.object_ = o;
  }
  ObjectOf(c.object_)->setUserPointer(body.get());
  c.registered_ = true;
  c.system_ = this;
  s.bodies.push_back(body);
  SyncBody(*body);
}

void PhysicsSystem::Unregister(Collider& c) {
  auto& s = *state_;
  auto it = std::find_if(s.bodies.begin(), s.bodies.end(),
                         [&](const std::shared_ptr<Body>& b) { return b->collider == &c; });
  c.registered_ = false;
  if (it == s.bodies.end()) return;
  std::shared_ptr<Body> body = std::move(*it);
  s.bodies.erase(it);
  if (body->inWorld) s.world.removeCollisionObject(ObjectOf(c.object_));
  body->inWorld = false;
  ObjectOf(c.object_)->setUserPointer(nullptr);
  if (body.use_count() > 1) s.retired.push_back(std::move(body));
  if (!HasRecordOf(c)) c.system_ = nullptr;
}

void PhysicsSystem::Forget(Collider& c, bool standIn) {
  if (c.registered_) Unregister(c);
  for (auto& b : state_->retired) {
    if (b->collider != &c) continue;
    if (standIn) MakeStandIn(*b);
    b->collider = nullptr;
  }
  c.system_ = nullptr;
}

void PhysicsSystem::MakeStandIn(Body& body) {
  Collider& c = *body.collider;
  World& world = c.world();
  GameObject* holder = state_->standInHolder.get();
  if (!holder) {
    holder = world.CreateTemplate("(physics stand-ins)");
    state_->standInHolder = holder;
  }
  const GameObject& original = *c.gameObject();
  GameObject* o = world.CreateChild(holder, original.name());
  o->SetTag(original.tag());
  o->transform().SetLocalPosition(original.transform().position());
  o->transform().SetLocalRotation(original.transform().rotation());
  o->transform().SetLocalScale(original.transform().lossyScale());
  body.standIn = static_cast<Collider*>(o->AttachComponent(c.MakeCopy()));
}

void PhysicsSystem::SyncBody(Body& body) {
  auto& s = *state_;
  Collider& c = *body.collider;
  btCollisionObject* obj = ObjectOf(c.object_);
  const Transform& t = c.transform();
  const Vec3 extent = c.ShapeExtent(t.lossyScale());
  if (!c.shape_ || extent != c.builtExtent_) {
    // Out of the world first: its pairs hold algorithms made for the old shape.
    if (body.inWorld) s.world.removeCollisionObject(obj);
    body.inWorld = false;
    delete ShapeOf(c.shape_);
    c.shape_ = c.NewShape(extent);
    c.builtExtent_ = extent;
    obj->setCollisionShape(ShapeOf(c.shape_));
  }
  const Vec3 p = t.TransformPoint(c.center);
  const Quat q = t.rotation();
  obj->setWorldTransform(btTransform(btQuaternion(q.x, q.y, q.z, q.w), ToBt(p)));
  obj->setUserIndex(c.isTrigger ? 1 : 0);
  if (c.enabled && !body.inWorld) {
    s.world.addCollisionObject(obj);
    body.inWorld = true;
  } else if (!c.enabled && body.inWorld) {
    s.world.removeCollisionObject(obj);
    body.inWorld = false;
  }
}

void PhysicsSystem::Sync() {
  for (auto& b : state_->bodies) SyncBody(*b);
}

void PhysicsSystem::FixedStep(World& world, float /*step*/) {
  auto& s = *state_;
  Sync();
  // Only this step's points count: cached ones from the last step could outlive a shallow exit.
  for (int i = 0; i < s.dispatcher.getNumManifolds(); ++i)
    s.dispatcher.getManifoldByIndexInternal(i)->clearManifold();
  s.world.performDiscreteCollisionDetection();

  std::vector<State::Contact> now;
  for (int i = 0; i < s.dispatcher.getNumManifolds(); ++i) {
    const btPersistentManifold* m = s.dispatcher.getManifoldByIndexInternal(i);
    bool overlap = false;
    for (int k = 0; k < m->getNumContacts() && !overlap; ++k)
      overlap = m->getContactPoint(k).getDistance() <= 0.0f;
    if (!overlap) continue;
    auto* a = static_cast<Body*>(m->getBody0()->getUserPointer());
    auto* b = static_cast<Body*>(m->getBody1()->getUserPointer());
    if (!a || !b) continue;
    if (a->order > b->order) std::swap(a, b);
    now.push_back({a->shared_from_this(), b->shared_from_this()});
  }
  auto byKey = [](const State::Contact& x, const State::Contact& y) { return x.Key() < y.Key(); };
  std::sort(now.begin(), now.end(), byKey);
  now.erase(std::unique(now.begin(), now.end(),
                        [](const auto& x, const auto& y) { return x.Key() == y.Key(); }),
            now.end());

  {
    struct Event {
      Kind kind;
      std::shared_ptr<Body> a, b;
    };
    std::vector<Event> events;
    auto contains = [&](const std::vector<State::Contact>& set, const State::Contact& c) {
      return std::binary_search(set.begin(), set.end(), c, byKey);
    };
    for (const auto& c : s.contacts)
      if (!contains(now, c)) events.push_back({kExit, c.a, c.b});
    for (const auto& c : now) {
      if (!contains(s.contacts, c)) events.push_back({kEnter, c.a, c.b});
      events.push_back({kStay, c.a, c.b});
    }
    s.contacts = std::move(now);
    // Game code may deactivate, add or destroy colliders from here on; the events hold their
    // bodies, and each side is checked again before every call.
    for (const auto& e : events) {
      Deliver(world, *e.a, *e.b, e.kind);
      Deliver(world, *e.b, *e.a, e.kind);
    }
  }
  Prune(world);
}

void PhysicsSystem::Deliver(World& world, const Body& to, const Body& other, int kind) {
  GameObject* o = to.object.get();
  if (!o || !o->activeInHierarchy()) return;
  std::vector<Ref<Behaviour>> hearers;
  for (const auto& c : o->components())
    if (auto* b = dynamic_cast<Behaviour*>(c.get())) hearers.emplace_back(b);
  for (const auto& ref : hearers) {
    Behaviour* b = ref.get();
    o = to.object.get();
    if (!o || !o->activeInHierarchy()) return;
    Collider* arg = other.Reported();
    if (!arg) return;
    if (!b) continue;
    switch (kind) {
      case kEnter:
        world.Guard(*b, "OnTriggerEnter", [&] { b->OnTriggerEnter(*arg); });
        break;
      case kStay:
        world.Guard(*b, "OnTriggerStay", [&] { b->OnTriggerStay(*arg); });
        break;
      default:
        world.Guard(*b, "OnTriggerExit", [&] { b->OnTriggerExit(*arg); });
        break;
    }
  }
}

void PhysicsSystem::Prune(World& world) {
  auto& s = *state_;
  std::vector<std::shared_ptr<Body>> done;
  for (size_t i = 0; i < s.retired.size();) {
    if (s.retired[i].use_count() == 1) {
      done.push_back(std::move(s.retired[i]));
      s.retired.erase(s.retired.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  for (auto& b : done) {
    if (b->collider && !b->collider->registered_ && !HasRecordOf(*b->collider))
      b->collider->system_ = nullptr;
    if (Collider* standIn = b->standIn.get()) world.Destroy(standIn->gameObject());
  }
}

std::optional<RaycastHit> PhysicsSystem::Raycast(const Ray& ray, float maxDistance) {
  const Vec3 dir = SafeNormalize(ray.direction);
  if (!(maxDistance > 0.0f) || dir == Vec3(0.0f) || !IsFinite(ray.origin)) return std::nullopt;
  auto& s = *state_;
  Sync();
  s.world.updateAabbs();

  // Clip the ray to the bounds of what can be hit: Bullet's hit fraction is a float of the
  // whole segment, far too coarse over the default million units.
  Vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
  bool any = false;
  for (const auto& b : s.bodies) {
    if (!b->inWorld) continue;
    const btBroadphaseProxy* proxy = ObjectOf(b->collider->object_)->getBroadphaseHandle();
    lo = glm::min(lo, FromBt(proxy->m_aabbMin));
    hi = glm::max(hi, FromBt(proxy->m_aabbMax));
    any = true;
  }
  if (!any) return std::nullopt;
  float t0 = 0.0f, t1 = maxDistance;
  for (int axis = 0; axis < 3; ++axis) {
    const float o = ray.origin[axis], d = dir[axis];
    if (std::abs(d) < 1e-12f) {
      if (o < lo[axis] || o > hi[axis]) return std::nullopt;
      continue;
    }
    float ta = (lo[axis] - o) / d, tb = (hi[axis] - o) / d;
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 > t1) return std::nullopt;
  }
  t0 = std::max(0.0f, t0 - kRayPad);
  t1 = std::min(maxDistance, t1 + kRayPad);
  if (!(t1 > t0)) return std::nullopt;

  const btVector3 from = ToBt(ray.origin + dir * t0), to = ToBt(ray.origin + dir * t1);
  btCollisionWorld::ClosestRayResultCallback hit(from, to);
  s.world.rayTest(from, to, hit);
  if (!hit.hasHit()) return std::nullopt;
  const auto* body = static_cast<const Body*>(hit.m_collisionObject->getUserPointer());
  if (!body || !body->collider) return std::nullopt;
  RaycastHit out;
  out.collider = body->collider;
  out.distance = t0 + hit.m_closestHitFraction * (t1 - t0);
  out.point = ray.origin + dir * out.distance;
  out.normal = SafeNormalize(FromBt(hit.m_hitNormalWorld));
  return out;
}

// ---- picking ------------------------------------------------------------------------------

void PhysicsRaycaster::DeclareFields(FieldList& f) {
  Component::DeclareFields(f);
  f.Add("maxDistance", maxDistance);
}

GameObject* PhysicsRaycaster::Pick(Vec2 screenPoint) const {
  GameObject* self = gameObject();
  if (!self || !self->isLive()) return nullptr;
  const Camera* camera = self->GetComponent<Camera>();
  if (!camera) {
    if (!warned_)
      world().log().Write("physics: PhysicsRaycaster on " + self->Path() +
                          " has no Camera; nothing can be picked");
    warned_ = true;
    return nullptr;
  }
  auto hit = PhysicsSystem::Of(world()).Raycast(camera->ScreenPointToRay(screenPoint), maxDistance);
  return hit ? hit->collider->gameObject() : nullptr;
}

void RegisterPhysicsComponents() {
  auto& r = ComponentRegistry::Global();
  r.Add<BoxCollider>("BoxCollider");
  r.Add<SphereCollider>("SphereCollider");
  r.Add<PhysicsRaycaster>("PhysicsRaycaster");
}

}  // namespace fw
