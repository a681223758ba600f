// The frame loop and object lifecycle that every behaviour relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/registry.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

// Logs every hook with its object's name; optionally clones or destroys on its first tick.
class Hooks : public Behaviour {
 public:
  Ref<GameObject> cloneOnFirstTick;
  bool destroySelfOnFirstTick = false;
  int ticks = 0;

  void DeclareFields(FieldList& f) override {
    Behaviour::DeclareFields(f);
    f.Add("cloneOnFirstTick", cloneOnFirstTick);
    f.Add("destroySelfOnFirstTick", destroySelfOnFirstTick);
  }
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override {
    Note("Update");
    // The count rises on each tick, so cloning and destroying happen once. Destroy takes effect at
    // the frame's end, which leaves gameObject() valid for the rest of this call.
    if (ticks++ == 0) {
      if (cloneOnFirstTick) world().Instantiate(*cloneOnFirstTick, gameObject());
      if (destroySelfOnFirstTick) world().Destroy(gameObject());
    }
  }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }

 private:
  void Note(const char* hook) {
    Log(std::to_string(world().frameCount()) + " " + gameObject()->name() + " " + hook);
  }
};

class WaitZero : public Behaviour {
 public:
  void Start() override { StartRoutine(Run()); }

 private:
  Routine Run() {
    Log(std::to_string(world().frameCount()) + " before wait");
    co_await Wait(0);
    Log(std::to_string(world().frameCount()) + " after wait");
  }
};

// Behaviours with and without an Update of their own, made every way there is.
class StartsOnly : public Behaviour {
 public:
  void Start() override { Log(gameObject()->name() + " Start"); }
};

class Ticks : public Behaviour {
 public:
  void Start() override { Log(gameObject()->name() + " Start"); }
  void Update() override { Log(gameObject()->name() + " Update"); }
};

// Update comes from the base class, so looking for one declared in the class itself would miss it.
class TicksInherited : public Ticks {};

// The override is private, so code outside cannot name TicksPrivately::Update; a virtual call
// through the base still reaches it.
class TicksPrivately : public Behaviour {
  void Update() override { Log(gameObject()->name() + " Update"); }
};

class FrameOrderTest : public WorldTest {
 protected:
  // A class must be registered to be added by name, as D's Ticks is, or cloned, as B is.
  // TicksPrivately is added by type alone and needs no entry.
  static void SetUpTestSuite() {
    ComponentRegistry::Global().Add<Hooks>("Hooks");
    ComponentRegistry::Global().Add<WaitZero>("WaitZero");
    ComponentRegistry::Global().Add<StartsOnly>("StartsOnly");
    ComponentRegistry::Global().Add<Ticks>("Ticks");
    ComponentRegistry::Global().Add<TicksInherited>("TicksInherited");
  }
};

TEST_F(FrameOrderTest, EveryClassWithAnUpdateTicksAndEveryBehaviourStartsInOrder) {
  world->CreateObject("A")->AddComponent<StartsOnly>();
  GameObject* b = world->CreateObject("B");
  b->AddComponent<TicksInherited>();
  world->CreateObject("C")->AddComponent<TicksPrivately>();
  world->CreateObject("D")->AddComponent("Ticks");
  world->CreateObject("E")->AttachComponent(std::make_unique<Ticks>());
  Ticks* g = world->CreateObject("G")->AddComponent<Ticks>();
  g->SetEnabled(false);  // awoken, not started until enabled
  GameObject* f = world->CreateChild(world->CreateObject("Parent"), "F");
  f->AddComponent<StartsOnly>();
  f->AddComponent<Ticks>();
  // Deactivated before the scene starts, so F is awoken only by the SetActive(true) between frames
  // 2 and 3, after B2.
  f->SetActive(false);
  world->StartScene();
  Frames(1);
  world->Instantiate(*b)->SetName("B2");  // cloned through the registry; starts next frame
  Frames(1);
  f->SetActive(true);
  Frames(1);
  g->SetEnabled(true);
  Frames(1);
  // Frame 1 gives the first 8 lines, frame 2 the next 6, frames 3 and 4 another 8 each. C has no
  // Start line since its class does not log one. Updates follow the order of awakening, not of
  // creation or starting: F, made before B2 but awoken after it, ticks after it, while G, started
  // last, ticks before B2 because it awoke with the scene.
  const std::vector<std::string> expected = {
      "A Start",  "B Start",   "D Start",   "E Start",  "B Update",  "C Update",
      "D Update", "E Update",  "B2 Start",  "B Update", "C Update",  "D Update",
      "E Update", "B2 Update", "F Start",   "F Start",  "B Update",  "C Update",
      "D Update", "E Update",  "B2 Update", "F Update", "G Start",   "B Update",
      "C Update", "D Update",  "E Update",  "G Update", "B2 Update", "F Update"};
  EXPECT_EQ(log->lines(), expected);
}

TEST_F(FrameOrderTest, CreationHooksRunBeforeAnySetUpAndSetUpBeforeFirstTick) {
  world->CreateObject("A")->AddComponent<Hooks>();
  world->CreateObject("B")->AddComponent<Hooks>();
  world->StartScene();
  Frames(1);
  // Awake and OnEnable run as a pair for A and then for B, still in frame 0. In frame 1 both
  // Starts come before either Update, so a first tick can rely on the other object's Start.
  const std::vector<std::string> expected = {"0 A Awake",    "0 A OnEnable", "0 B Awake",
                                             "0 B OnEnable", "1 A Start",    "1 B Start",
                                             "1 A Update",   "1 B Update"};
  EXPECT_EQ(log->lines(), expected);
}

TEST_F(FrameOrderTest, CloneMadeDuringTickIsCreatedAtOnceAndStartsNextFrame) {
  GameObject* tpl = world->CreateTemplate("Child");
  tpl->AddComponent<Hooks>();
  auto* spawner = world->CreateObject("Spawner")->AddComponent<Hooks>();
  spawner->cloneOnFirstTick = tpl;
  world->StartScene();
  Frames(2);
  // Spawner's first Update makes the clone, whose Awake and OnEnable run inside Instantiate, in
  // frame 1. Its Start waits for frame 2 and comes before Spawner's second Update, since a frame
  // does its starts before its ticks.
  const std::vector<std::string> expected = {
      "0 Spawner Awake",  "0 Spawner OnEnable", "1 Spawner Start",
      "1 Spawner Update", "1 Child Awake",      "1 Child OnEnable",
      "2 Child Start",    "2 Spawner Update",   "2 Child Update"};
  EXPECT_EQ(log->lines(), expected);
  // The template itself never went live.
  EXPECT_EQ(log->Count("0 Child Awake"), 0u);
}

TEST_F(FrameOrderTest, DestroyTakesEffectAtTheEndOfTheFrame) {
  GameObject* doomed = world->CreateObject("Doomed");
  auto* hooks = doomed->AddComponent<Hooks>();
  hooks->destroySelfOnFirstTick = true;
  world->CreateObject("Witness")->AddComponent<Hooks>();
  Ref<GameObject> ref(doomed);
  world->StartScene();
  Frames(1);
  // Witness ticked after the request; OnDisable and OnDestroy came after every tick.
  const std::vector<std::string> tail(log->lines().end() - 4, log->lines().end());
  const std::vector<std::string> expected = {"1 Doomed Update", "1 Witness Update",
                                             "1 Doomed OnDisable", "1 Doomed OnDestroy"};
  EXPECT_EQ(tail, expected);
  EXPECT_FALSE(ref);
  Frames(1);
  EXPECT_EQ(log->lines().back(), "2 Witness Update");
}

// A root's treeVersion moves with every change inside its tree and with nothing outside it.
TEST_F(FrameOrderTest, TreeVersionMovesOnlyForTheTreeThatChanged) {
  GameObject* a = world->CreateObject("A");
  GameObject* child = world->CreateChild(a, "Child");
  GameObject* b = world->CreateObject("B");
  GameObject* bChild = world->CreateChild(b, "Kid");
  Frames(1);
  struct Case {
    const char* change;
    std::function<void()> apply;
    bool aMoves, bMoves, worldMoves;
  };
  // Set by the component added case and used by two later ones, which is one reason the cases must
  // run in this order.
  Hooks* hooks = nullptr;
  // Each case works on the trees the earlier ones left. Kid moves from b to a, so cloning it under
  // child then touches a alone; destroying child also takes the grandchild and that clone, and
  // leaves Kid, directly under a, for the check at the end.
  const Case cases[] = {
      {"component on a root", [&] { b->AddComponent<Hooks>(); }, false, true, true},
      {"child added", [&] { world->CreateChild(child, "Grandchild"); }, true, false, true},
      {"component added", [&] { hooks = child->AddComponent<Hooks>(); }, true, false, true},
      {"behaviour disabled (not structure)", [&] { hooks->SetEnabled(false); }, false, false,
       false},
      {"child deactivated", [&] { bChild->SetActive(false); }, false, true, true},
      {"moved between trees", [&] { bChild->SetParent(a); }, true, true, true},
      {"clone under a child", [&] { world->Instantiate(*bChild, child); }, true, false, true},
      {"component destroyed", [&] { world->Destroy(hooks); }, true, false, true},
      {"object destroyed", [&] { world->Destroy(child); }, true, false, true},
      {"a new root", [&] { world->CreateObject("C"); }, false, false, true},
  };
  for (const Case& c : cases) {
    const uint64_t va = a->treeVersion(), vb = b->treeVersion(), all = world->structureVersion();
    c.apply();
    Frames(1);  // destroys take effect at the frame's end
    EXPECT_EQ(a->treeVersion() != va, c.aMoves) << c.change;
    EXPECT_EQ(b->treeVersion() != vb, c.bMoves) << c.change;
    EXPECT_EQ(world->structureVersion() != all, c.worldMoves) << c.change;
  }
  // A root made anew (here by moving an object out to the scene root) gets a version no root
  // had before.
  GameObject* kid = a->FindChild("Kid");
  const uint64_t before = world->structureVersion();
  kid->SetParent(nullptr);
  EXPECT_GT(kid->treeVersion(), before);
}

// What a fresh walk up the parents gives: the world matrix and position, and whether every
// object up there is active.
Mat4 WalkedMatrix(const GameObject& o) {
  // Recomputed from the local values on every call, with nothing kept, so it can check the kept
  // matrix. The parent's matrix goes on the left: a point is taken through the object's own pose
  // first.
  const Transform& t = o.transform();
  const Mat4 local = Pose{t.localPosition(), t.localRotation(), t.localScale()}.Matrix();
  return o.parent() ? WalkedMatrix(*o.parent()) * local : local;
}

Vec3 WalkedPoint(const GameObject& o, Vec3 local) {
  const Transform& t = o.transform();
  // Scale, then rotate, then move. With an object at (1, 2, 3), unturned and scaled by (2, 0.5,
  // 1), the local point (1, 4, 0) becomes (2, 2, 0) and then (3, 4, 3).
  const Vec3 inParent = t.localPosition() + t.localRotation() * (t.localScale() * local);
  return o.parent() ? WalkedPoint(*o.parent(), inParent) : inParent;
}

Vec3 WalkedPosition(const GameObject& o) {
  // An object's own turn and scale do not move its origin, so the walk starts with its local
  // position in the parent's space.
  const Vec3 p = o.transform().localPosition();
  return o.parent() ? WalkedPoint(*o.parent(), p) : p;
}

Quat WalkedRotation(const GameObject& o) {
  const Quat q = o.transform().localRotation();
  return o.parent() ? WalkedRotation(*o.parent()) * q : q;
}

bool WalkedActive(const GameObject& o) {
  // One inactive object on the way to the root is enough, so a child whose own flag is set can
  // still be inactive.
  for (const GameObject* p = &o; p; p = p->parent())
    if (!p->activeSelf()) return false;
  return true;
}

TEST_F(FrameOrderTest, KeptMatricesAndActiveFlagsFollowEveryChangeAbove) {
  // A - B - C and D - E; the checks read the objects in a changing order, so some changes find
  // their subtree's values kept and some find them stale already.
  GameObject* a = world->CreateObject("A");
  GameObject* b = world->CreateChild(a, "B");
  GameObject* c = world->CreateChild(b, "C");
  GameObject* d = world->CreateObject("D");
  GameObject* e = world->CreateChild(d, "E");
  Frames(1);
  const Vec3 p(1, 2, 3), q(-4, 0.5f, 2);
  std::vector<GameObject*> all = {a, b, c, d, e};
  struct Case {
    const char* change;
    std::function<void()> apply;
  };
  // The cases build on each other: c goes under e, b becomes a root and then goes under c, and e
  // at last moves from d to a. By then the chain is a, e, c, b.
  const Case cases[] = {
      {"root moved", [&] { a->transform().SetLocalPosition(p); }},
      {"middle turned", [&] { b->transform().SetLocalRotation(Euler(10, 20, 30)); }},
      {"root scaled",
       [&] {
         a->transform().SetLocalScale({2, 0.5f, 1});
       }},
      {"leaf placed in world space", [&] { c->transform().SetPosition(q); }},
      {"leaf turned in world space, then the root moved",
       [&] {
         c->transform().SetRotation(Euler(-30, 5, 60));
         a->transform().SetLocalPosition(q);
       }},
      {"turned about a point", [&] { b->transform().RotateAround(p, kUp, 45); }},
      {"root moved, then middle, before any read",
       [&] {
         a->transform().Translate(q);
         b->transform().SetLocalScale({3, 3, 3});
       }},
      {"leaf moved to the other tree", [&] { c->SetParent(e, false); }},
      {"other tree moved with the leaf", [&] { d->transform().SetLocalPosition(q); }},
      {"middle made a root", [&] { b->SetParent(nullptr); }},
      {"middle moved under the leaf's tree, place kept", [&] { b->SetParent(c); }},
      {"root deactivated", [&] { d->SetActive(false); }},
      {"leaf deactivated under an inactive root", [&] { c->SetActive(false); }},
      {"root activated", [&] { d->SetActive(true); }},
      {"leaf activated", [&] { c->SetActive(true); }},
      {"inactive object moved under an active one",
       [&] {
         // Its own flag stays off, so the active parent does not make e or anything below it
         // active.
         e->SetActive(false);
         e->SetParent(a);
       }},
      {"clone of a subtree under another",
       [&] {
         // b lies below e by now, so the clone is hung inside the very subtree it copies. The
         // copying must not follow the new branch, or it would not end.
         all.push_back(world->Instantiate(*e, b, true));
         all.push_back(all.back()->GetChild(0));
       }},
      {"clone placed at a world point",
       [&] { all.push_back(world->Instantiate(*c, p, Euler(0, 90, 0), a)); }},
      {"original of the clones moved",
       [&] {
         c->transform().SetLocalEulerAngles({5, 6, 7});
       }},
  };
  // A reader that keeps its own copy of each matrix and reads the transform again only when
  // the watch flag was raised: a lowered flag must mean the copy is still right.
  struct Watch {
    // The transform holds this flag's address and raises it; the reader alone lowers it.
    bool stale = false;
    Mat4 kept{0.0f};
  };
  struct Watches {
    // Map entries keep their address as others are added. The transforms hold pointers to the
    // flags inside, which a vector would leave dangling when it grows.
    std::map<GameObject*, Watch> of;
    // Runs when the test body ends, before the fixture's world goes, so each transform drops its
    // pointer before the flag is gone.
    ~Watches() {
      for (auto& [o, w] : of) o->transform().UnwatchMatrix(&w.stale);
    }
  } watches;
  const auto watchAll = [&] {
    for (GameObject* o : all)
      if (!watches.of.contains(o)) {
        Watch& w = watches.of[o];
        ASSERT_TRUE(o->transform().WatchMatrix(&w.stale));
        EXPECT_TRUE(w.stale) << "a new watch reads first";
        bool other = false;
        // The refused call must not keep the pointer either: other ends with this pass of the
        // loop.
        EXPECT_FALSE(o->transform().WatchMatrix(&other)) << "one watch per transform";
      }
  };
  watchAll();
  size_t round = 0;
  for (const Case& k : cases) {
    k.apply();
    ++round;
    for (auto& [o, w] : watches.of) {
      // Comes before any read of this round, so that it tests what the change alone did to the
      // flags.
      if (!w.stale) {
        EXPECT_EQ(w.kept, WalkedMatrix(*o)) << k.change << ": kept for " << o->Path();
      }
    }
    watchAll();
    // Every round starts its reads at another object.
    for (size_t i = 0; i < all.size(); ++i) {
      // With five objects, round 1 begins at all[1] and round 5 at all[0]; a different object is
      // thus first to find its matrix out of date.
      GameObject* o = all[(i + round) % all.size()];
      Watch& w = watches.of[o];
      if (w.stale) {
        w.kept = o->transform().localToWorldMatrix();
        w.stale = false;
      }
      EXPECT_EQ(o->transform().localToWorldMatrix(), WalkedMatrix(*o))
          << k.change << ": " << o->Path();
      EXPECT_EQ(o->transform().position(), WalkedPosition(*o)) << k.change << ": " << o->Path();
      EXPECT_EQ(o->transform().rotation(), WalkedRotation(*o)) << k.change << ": " << o->Path();
      EXPECT_EQ(o->activeInHierarchy(), WalkedActive(*o)) << k.change << ": " << o->Path();
    }
  }
}

// Another polymorphic base first, so that the component part lies at an offset.
struct Noted {
  virtual ~Noted() = default;
  int notes = 0;
};
class FinalTicks final : public Noted, public Ticks {};
class FinalStarts final : public StartsOnly {};
class Service : public WorldSystem {};
class FinalService final : public Noted, public Service {};
// Shares the base Service with FinalService, so a search that matches on the base alone would mix
// the two up.
class OtherService final : public Service {};

// GetComponent answers a final class by its exact type instead of dynamic_cast: the same
// component at the same address, also past other bases, and none for a look-alike.
TEST_F(FrameOrderTest, FinalClassesAreFoundAsDynamicCastFindsThem) {
  GameObject* parent = world->CreateObject("Parent");
  parent->AddComponent<FinalStarts>();
  GameObject* o = world->CreateChild(parent, "O");
  o->AddComponent<Ticks>();
  o->AddComponent<StartsOnly>();
  auto* first = o->AddComponent<FinalTicks>();
  auto* second = o->AddComponent<FinalTicks>();
  const auto dynamicFirst = [&]<class T>(const GameObject& g) -> T* {
    for (const auto& c : g.components())
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  };
  // Compared as void*, because comparing the typed pointers would first convert to Component* and
  // find them equal.
  EXPECT_NE(static_cast<void*>(first), static_cast<void*>(static_cast<Component*>(first)))
      << "the component part lies after the other base";
  EXPECT_EQ(o->GetComponent<FinalTicks>(), first);
  EXPECT_EQ(o->GetComponent<const FinalTicks>(), dynamicFirst.operator()<const FinalTicks>(*o));
  EXPECT_EQ(o->GetComponents<FinalTicks>(), (std::vector<FinalTicks*>{first, second}));
  // The plain Ticks was added first, so it is the answer although both FinalTicks are Ticks too.
  EXPECT_EQ(o->GetComponent<Ticks>(), dynamicFirst.operator()<Ticks>(*o)) << "not final: searched";
  EXPECT_EQ(o->GetComponent<FinalStarts>(), nullptr) << "a StartsOnly is no FinalStarts";
  EXPECT_EQ(o->GetComponentInParent<FinalStarts>(), parent->GetComponent<FinalStarts>());
  // Keeps the line above from passing with null on both sides.
  EXPECT_NE(o->GetComponentInParent<FinalStarts>(), nullptr);
  // The world's services the same way.
  auto* service = world->AddSystem<FinalService>();
  EXPECT_EQ(world->GetSystem<FinalService>(), service);
  EXPECT_EQ(world->GetSystem<Service>(), static_cast<Service*>(service)) << "not final: searched";
  EXPECT_EQ(world->GetSystem<OtherService>(), nullptr) << "a look-alike";
}

TEST_F(FrameOrderTest, RoutineWaitingZeroSecondsResumesNextFrame) {
  world->CreateObject("R")->AddComponent<WaitZero>();
  Frames(3);
  // Start runs the routine up to its wait in frame 1. A wait of 0 does not resume within that
  // frame, and frame 3 adds nothing as the routine has ended.
  const std::vector<std::string> expected = {"1 before wait", "2 after wait"};
  EXPECT_EQ(log->lines(), expected);
}

TEST_F(FrameOrderTest, ChildrenAreDestroyedFirst) {
  GameObject* parent = world->CreateObject("Parent");
  parent->AddComponent<Hooks>();
  world->CreateChild(parent, "Kid")->AddComponent<Hooks>();
  world->StartScene();
  log->Clear();
  world->Destroy(parent);
  Frames(1);
  // Frame 1 also logs the Starts and Updates, as the destroy waits for its end; the last four
  // lines are the teardown.
  const std::vector<std::string> tail(log->lines().end() - 4, log->lines().end());
  const std::vector<std::string> expected = {"1 Kid OnDisable", "1 Kid OnDestroy",
                                             "1 Parent OnDisable", "1 Parent OnDestroy"};
  EXPECT_EQ(tail, expected);
}

TEST_F(FrameOrderTest, InactiveObjectsGetNoTicksAndHooksFollowActivation) {
  GameObject* parent = world->CreateObject("P");
  GameObject* child = world->CreateChild(parent, "C");
  child->AddComponent<Hooks>();
  parent->SetActive(false);
  world->StartScene();
  Frames(2);
  EXPECT_TRUE(log->lines().empty()) << "no Awake while the parent is inactive";
  parent->SetActive(true);
  Frames(1);
  parent->SetActive(false);
  parent->SetActive(true);
  // Awake and OnEnable run inside SetActive(true), still counted as frame 2, and Start follows in
  // frame 3. Switching the parent off and on between frames runs OnDisable and OnEnable on the
  // child at once, but no second Awake.
  const std::vector<std::string> expected = {"2 C Awake",  "2 C OnEnable",  "3 C Start",
                                             "3 C Update", "3 C OnDisable", "3 C OnEnable"};
  EXPECT_EQ(log->lines(), expected);
}

TEST_F(FrameOrderTest, DisabledBehaviourIsNotTicked) {
  auto* h = world->CreateObject("H")->AddComponent<Hooks>();
  Frames(1);
  h->SetEnabled(false);
  Frames(1);
  h->SetEnabled(true);
  Frames(1);
  EXPECT_EQ(log->Count("1 H Update"), 1u);
  EXPECT_EQ(log->Count("2 H Update"), 0u);
  // OnDisable is logged under frame 1, since SetEnabled calls it at once, before the next frame
  // begins.
  EXPECT_TRUE(log->Contains("1 H OnDisable"));
  EXPECT_TRUE(log->Contains("3 H Update"));
}

TEST_F(FrameOrderTest, DelayedDestroyWaitsForItsFrame) {
  GameObject* o = world->CreateObject("Later");
  Ref<GameObject> ref(o);
  world->StartScene();
  world->Destroy(o, 0.25f);  // 16 frames of 1/64 s
  Frames(15);
  EXPECT_TRUE(ref);
  // 16/64 = 0.25 s is reached in this frame, and the object goes at its end.
  Frames(1);
  EXPECT_FALSE(ref);
}

TEST_F(FrameOrderTest, ComponentDestroyTakesEffectOnceEvenWhenItsObjectGoesToo) {
  GameObject* kept = world->CreateObject("Kept");
  auto* lone = kept->AddComponent<Hooks>();
  GameObject* gone = world->CreateObject("Gone");
  auto* withObject = gone->AddComponent<Hooks>();
  world->StartScene();
  Frames(1);
  log->Clear();
  Ref<Hooks> loneRef(lone);
  world->Destroy(lone);
  world->Destroy(lone);  // a second request is the same request
  // Queued first, then its object goes: the component's hooks run once, with the object.
  world->Destroy(withObject);
  world->Destroy(gone);
  Frames(1);
  EXPECT_FALSE(loneRef);
  EXPECT_TRUE(kept->GetComponent<Hooks>() == nullptr);
  const auto hooks = [&](const std::string& what) {
    // Matches the end of the line, so the frame number in front does not matter: 2 Kept OnDestroy
    // counts for Kept OnDestroy.
    return std::count_if(log->lines().begin(), log->lines().end(),
                         [&](const std::string& l) { return l.ends_with(what); });
  };
  EXPECT_EQ(hooks("Kept OnDestroy"), 1);
  EXPECT_EQ(hooks("Gone OnDestroy"), 1);
  // Frame 2 still ticked the component before its end, so those lines are dropped before counting.
  log->Clear();
  Frames(1);
  EXPECT_EQ(hooks("Kept Update"), 0);
}

// Throws from its tick; the frame goes on for everyone else.
class Thrower : public Behaviour {
 public:
  void Update() override { throw std::runtime_error("boom"); }
};

TEST_F(FrameOrderTest, AThrowingBehaviourIsLoggedAndTheFrameGoesOn) {
  ComponentRegistry::Global().Add<Thrower>("Thrower");
  // Made first and so ticked first: Good's line below shows that the loop went on past the
  // exception.
  world->CreateObject("Bad")->AddComponent<Thrower>();
  world->CreateObject("Good")->AddComponent<Hooks>();
  Frames(1);
  EXPECT_TRUE(log->Contains("Thrower on Bad: Update failed: boom"));
  EXPECT_TRUE(log->Contains("1 Good Update"));
}

}  // namespace
}  // namespace fw::test
