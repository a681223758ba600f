// Trigger reports, shapes, raycasts and picking on the collision world.
#include "platform/physics/physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/core/registry.h"
#include "platform/render/render.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

// Drives colliders through a world and checks which trigger reports each side hears, in which step
// and order, then what rays and screen picks hit. A recorder on an object turns each callback into
// an entry of a shared journal, stamped with a step number that a probe raises as the step begins,
// so tests can compare whole sequences. A recorder uses its journal pointer unchecked, so it needs
// one before the first step. Looping tests destroy their objects and run one more frame, so that
// nothing overlaps the next case.
struct Report {
  int step;
  std::string self, kind, other, otherTag;
  bool operator==(const Report&) const = default;
};

// Lets gtest print readable entries when two report lists differ.
std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "{" << r.step << " " << r.self << " " << r.kind << " " << r.other << "/"
            << r.otherTag << "}";
}

// What every recorder writes to; the step counter is kept by StepProbe.
struct Journal {
  // Raised before anything is reported, so the first step is 1 and 0 means that no step has run.
  int step = 0;
  std::vector<float> moverX;  // the mover's x as each step saw it
  // Null by default, in which case no positions are kept.
  GameObject* mover = nullptr;
  std::vector<Report> reports;

  // Keeps the order of arrival, so the result can be compared with an expected sequence.
  std::vector<Report> Of(const std::string& self) const {
    std::vector<Report> out;
    for (const auto& r : reports)
      if (r.self == self) out.push_back(r);
    return out;
  }
  size_t Count(const std::string& self, const std::string& kind) const {
    size_t n = 0;
    for (const auto& r : reports) n += r.self == self && r.kind == kind;
    return n;
  }
};

// Added before the physics system, so its FixedStep runs first in every step.
class StepProbe : public WorldSystem {
 public:
  explicit StepProbe(Journal* j) : journal_(j) {}
  // Counts the step and then samples the mover, so with a mover set before the first step,
  // moverX[i] belongs to step i + 1. The position is the one the physics system finds in the same
  // step.
  void FixedStep(World&, float) override {
    ++journal_->step;
    if (journal_->mover) journal_->moverX.push_back(journal_->mover->transform().position().x);
  }

 private:
  Journal* journal_;
};

class Recorder : public Behaviour {
 public:
  Journal* journal = nullptr;
  bool destroyOtherOnEnter = false;

  // The report is noted before the destroy, so the entry is complete whatever happens to the other
  // object afterwards.
  void OnTriggerEnter(Collider& other) override {
    Note("Enter", other);
    if (destroyOtherOnEnter) world().Destroy(other.gameObject());
  }
  void OnTriggerStay(Collider& other) override { Note("Stay", other); }
  void OnTriggerExit(Collider& other) override { Note("Exit", other); }

 private:
  void Note(const char* kind, Collider& other) {
    const GameObject* o = other.gameObject();
    journal->reports.push_back({journal->step, gameObject()->name(), kind, o ? o->name() : "<none>",
                                o ? o->tag() : "<none>"});
  }
};

class Mover : public Behaviour {
 public:
  Vec3 velocity{0.0f};
  // Moves once per frame, not per step, so when the two differ in length the steps see it advance
  // unevenly.
  void Update() override { transform().Translate(velocity * DeltaTime(), Space::World); }
};

class StayThrower : public Behaviour {
 public:
  void OnTriggerStay(Collider&) override { throw std::runtime_error("bad contact"); }
};

class PhysicsTest : public WorldTest {
 protected:
  // The names given here also matter to the tests: the log line for a throwing component is
  // expected to begin with its registered name.
  static void SetUpTestSuite() {
    RegisterPhysicsComponents();
    RegisterRenderComponents();
    auto& r = ComponentRegistry::Global();
    r.Add<Recorder>("PhysicsTestRecorder");
    r.Add<Mover>("PhysicsTestMover");
    r.Add<StayThrower>("PhysicsTestStayThrower");
  }

  PhysicsTest() {
    // Tests count on a frame of this length running exactly one step, so that Frames(3) over an
    // overlapping pair gives three Stay reports.
    dt = 0.02f;
    world->AddSystem<StepProbe>(&journal);
  }

  // The default size of 1 gives half sizes of 0.5, so two unscaled boxes on one axis overlap while
  // their centres are less than 1 apart.
  GameObject* Box(const std::string& name, Vec3 position, bool trigger, Vec3 size = Vec3(1.0f)) {
    GameObject* o = world->CreateObject(name);
    o->transform().SetPosition(position);
    auto* c = o->AddComponent<BoxCollider>();
    c->size = size;
    c->isTrigger = trigger;
    return o;
  }
  GameObject* Sphere(const std::string& name, Vec3 position, float radius, bool trigger) {
    GameObject* o = world->CreateObject(name);
    o->transform().SetPosition(position);
    auto* c = o->AddComponent<SphereCollider>();
    c->radius = radius;
    c->isTrigger = trigger;
    return o;
  }
  // Returns the recorder so that a test can go on to set its flags.
  Recorder* Record(GameObject* o) {
    auto* r = o->AddComponent<Recorder>();
    r->journal = &journal;
    return r;
  }

  Journal journal;
};

// ---- enter, stay, exit --------------------------------------------------------------------

class TriggerPassTest : public PhysicsTest, public ::testing::WithParamInterface<float> {};

// A tagged box flies through a trigger; what both sides hear follows from where each step saw
// it, including frames that run no step at all.
TEST_P(TriggerPassTest, ReportsFollowTheOverlapStepByStep) {
  dt = GetParam();
  Record(Box("Trigger", Vec3(0.0f), true));
  // At speed 10 and 0.02 s a frame the box advances 0.2, passing x = -1.1, -0.9 and later 0.9,
  // 1.1. It never lands on the edge at -1 or 1, where rounding would decide the overlap.
  GameObject* pyro = Box("Pyro", Vec3(-3.1f, 0, 0), false);
  pyro->SetTag("Pyro");
  Record(pyro);
  pyro->AddComponent<Mover>()->velocity = Vec3(10, 0, 0);
  // Has to be set before the first frame, or the positions no longer line up with the step
  // numbers.
  journal.mover = pyro;
  // 0.62 s at speed 10 is 6.2 units, from -3.1 to about 3.1, well clear of the trigger on the far
  // side.
  const int frames = static_cast<int>(std::ceil(0.62f / dt));
  Frames(frames);

  // The expected lists are rebuilt from the sampled positions, not from frame numbers, so the same
  // check holds for each frame time. The first step inside gives Enter and Stay together, and the
  // first step outside gives only Exit.
  std::vector<Report> expectTrigger, expectPyro;
  bool wasInside = false;
  for (size_t i = 0; i < journal.moverX.size(); ++i) {
    const int step = static_cast<int>(i) + 1;
    const bool inside = std::abs(journal.moverX[i]) < 1.0f;  // half sizes 0.5 + 0.5
    auto both = [&](const char* kind) {
      expectTrigger.push_back({step, "Trigger", kind, "Pyro", "Pyro"});
      expectPyro.push_back({step, "Pyro", kind, "Trigger", "Untagged"});
    };
    if (inside && !wasInside) both("Enter");
    if (inside) both("Stay");
    if (!inside && wasInside) both("Exit");
    wasInside = inside;
  }
  ASSERT_FALSE(wasInside) << "the mover must have left by the end";
  EXPECT_EQ(journal.Of("Trigger"), expectTrigger);
  EXPECT_EQ(journal.Of("Pyro"), expectPyro);
  // Guards the comparison above against passing on too little: crossing 2 units at speed 10 takes
  // 0.2 s, about 10 steps, so 8 leaves room for how frames and steps line up.
  EXPECT_EQ(journal.Count("Trigger", "Enter"), 1u);
  EXPECT_EQ(journal.Count("Trigger", "Exit"), 1u);
  EXPECT_GE(journal.Count("Trigger", "Stay"), 8u);
}

// Frames of 1/60 s are shorter than a step, which brings in frames without one. The cases are
// named by hand because a test name may not contain the dot of a printed float.
INSTANTIATE_TEST_SUITE_P(FrameTimes, TriggerPassTest, ::testing::Values(0.02f, 1.0f / 60.0f),
                         [](const auto& info) { return info.param == 0.02f ? "Fixed" : "Sixty"; });

TEST_F(PhysicsTest, OnlyPairsWithATriggerAreReported) {
  struct Case {
    bool aTrigger, bTrigger;
    // Stay reports each side should hear in three steps; zero also means no Enter.
    size_t stays;
  };
  for (const Case& c :
       {Case{false, false, 0}, Case{true, false, 3}, Case{false, true, 3}, Case{true, true, 3}}) {
    SCOPED_TRACE(testing::Message() << c.aTrigger << c.bTrigger);
    journal.reports.clear();
    GameObject* a = Box("A", Vec3(0.0f), c.aTrigger);
    GameObject* b = Box("B", Vec3(0.3f, 0, 0), c.bTrigger);
    Record(a);
    Record(b);
    Frames(3);
    EXPECT_EQ(journal.Count("A", "Stay"), c.stays);
    EXPECT_EQ(journal.Count("B", "Stay"), c.stays);
    EXPECT_EQ(journal.Count("A", "Enter"), c.stays ? 1u : 0u);
    world->Destroy(a);
    // Both must be gone before the next pair is built at the same spots. Exit reports from this
    // last frame are dropped by the clear at the top of the loop.
    world->Destroy(b);
    Frames(1);
  }
}

TEST_F(PhysicsTest, ReportsGoInRegistrationOrderNotSceneOrder) {
  Record(Box("Trigger", Vec3(0.0f), true));
  GameObject* late = Box("Late", Vec3(0.2f, 0, 0), false);  // first in the scene, inactive
  // Switched off before the first frame, so it registers only when shown again, after Early,
  // although it was created earlier.
  late->SetActive(false);
  Box("Early", Vec3(-0.2f, 0, 0), false);
  Frames(1);
  late->SetActive(true);
  Frames(1);
  std::vector<std::string> heard;
  for (const auto& r : journal.Of("Trigger")) heard.push_back(r.kind + " " + r.other);
  // Enter and Stay come together for each pair: in the second step Early's Stay precedes Late's
  // Enter, so the Enters are not all sent first.
  const std::vector<std::string> expected = {"Enter Early", "Stay Early", "Stay Early",
                                             "Enter Late", "Stay Late"};
  EXPECT_EQ(heard, expected);
}

// The inside collider goes away between steps in several ways; the trigger hears one exit in
// the step after, and a destroyed or inactive side hears nothing.
TEST_F(PhysicsTest, RemovedColliderGivesOneExitToTheSurvivor) {
  struct Case {
    const char* name;
    std::function<void(World&, GameObject* inside)> remove;
    // 1 where only the collider goes and its object stays alive and active, so the recorder on it
    // can still hear; 0 where the object itself goes.
    size_t insideHearsExit;
  };
  const std::vector<Case> cases = {
      {"destroy object", [](World& w, GameObject* o) { w.Destroy(o); }, 0},
      {"deactivate object", [](World&, GameObject* o) { o->SetActive(false); }, 0},
      {"deactivate parent", [](World&, GameObject* o) { o->parent()->SetActive(false); }, 0},
      {"destroy collider", [](World& w, GameObject* o) { w.Destroy(o->GetComponent<Collider>()); },
       1},
      {"disable collider",
       [](World&, GameObject* o) { o->GetComponent<Collider>()->enabled = false; }, 1},
      {"deactivate then destroy",
       [](World& w, GameObject* o) {
         o->SetActive(false);
         w.Destroy(o);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.reports.clear();
    GameObject* trigger = Box("Trigger", Vec3(0.0f), true);
    Record(trigger);
    // Gives the inside object a parent that the "deactivate parent" case can switch off.
    GameObject* holder = world->CreateObject("Holder");
    GameObject* inside = world->CreateChild(holder, "Inside");
    inside->SetTag("Pyro");
    inside->AddComponent<BoxCollider>();
    Record(inside);
    Frames(2);
    ASSERT_EQ(journal.Count("Trigger", "Stay"), 2u);

    c.remove(*world, inside);
    // More frames than the one that brings the exit, so a repeated exit would be counted.
    Frames(4);
    const auto heard = journal.Of("Trigger");
    EXPECT_EQ(journal.Count("Trigger", "Exit"), 1u);
    EXPECT_EQ(heard.back().kind, "Exit");
    EXPECT_EQ(heard.back().other, "Inside");
    // Holds in the destroy cases too: the survivor can still read name and tag of the object that
    // left.
    EXPECT_EQ(heard.back().otherTag, "Pyro");
    const int exitStep = heard.back().step;
    EXPECT_EQ(journal.Count("Inside", "Exit"), c.insideHearsExit);
    // From the exit step on the removed side may hear nothing but an Exit of its own, and the
    // count above has already settled whether it gets one.
    for (const auto& r : journal.Of("Inside"))
      EXPECT_TRUE(r.step < exitStep || r.kind == "Exit") << r;

    world->Destroy(trigger);
    world->Destroy(holder);
    Frames(1);
  }
}

TEST_F(PhysicsTest, ColliderDestroyedFromItsOwnEnterReportLeavesOnce) {
  Record(Box("Trigger", Vec3(0.0f), true))->destroyOtherOnEnter = true;
  GameObject* pyro = Box("Pyro", Vec3(0.0f), false);
  Record(pyro);
  Frames(4);
  std::vector<std::string> heard;
  for (const auto& r : journal.Of("Trigger")) heard.push_back(r.kind);
  // The destroy during Enter does not cut the step short: Stay still follows to both sides, and
  // the exit comes in the next step, to the trigger alone.
  const std::vector<std::string> expected = {"Enter", "Stay", "Exit"};
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(journal.Of("Pyro").size(), 2u) << "enter and stay in the step it was destroyed";
}

TEST_F(PhysicsTest, DisabledColliderIsIgnoredUntilEnabled) {
  GameObject* trigger = Box("Trigger", Vec3(0.0f), true);
  Record(trigger);
  GameObject* inside = Box("Inside", Vec3(0.0f), false);
  inside->GetComponent<Collider>()->enabled = false;
  Frames(3);
  EXPECT_TRUE(journal.reports.empty());

  // The flag is a plain field and nothing else is called, so the system has to notice the change
  // by itself in the next step.
  inside->GetComponent<Collider>()->enabled = true;
  Frames(1);
  EXPECT_EQ(journal.Count("Trigger", "Enter"), 1u);
}

TEST_F(PhysicsTest, ThrowingReportIsLoggedAndOthersStillHear) {
  GameObject* trigger = Box("Trigger", Vec3(0.0f), true);
  // Sits on the same object as the recorder and is added before it: its throw must not cost the
  // recorder its own Stay. Each of the two steps logs the failure again.
  trigger->AddComponent<StayThrower>();
  Record(trigger);
  Box("Inside", Vec3(0.0f), false);
  Frames(2);
  EXPECT_EQ(journal.Count("Trigger", "Stay"), 2u);
  EXPECT_EQ(log->Count("PhysicsTestStayThrower on Trigger: OnTriggerStay failed: bad contact"), 2u);
}

TEST_F(PhysicsTest, TemplateColliderNeverRegistersButItsCloneDoes) {
  // Template and crate would overlap at the origin, so a template that registered would show up as
  // a report.
  GameObject* tpl = world->CreateTemplate("Pyro");
  tpl->AddComponent<BoxCollider>()->isTrigger = true;
  Record(Box("Crate", Vec3(0.0f), false));
  Frames(2);
  EXPECT_TRUE(journal.reports.empty());

  world->Instantiate(*tpl, Vec3(0.2f, 0, 0), Quat(1, 0, 0, 0));
  Frames(1);
  EXPECT_EQ(journal.Count("Crate", "Enter"), 1u);
}

// ---- shapes -------------------------------------------------------------------------------

// A trigger "T" and one other collider; each case says whether they truly overlap.
TEST_F(PhysicsTest, ShapesFollowSizeScaleRotationAndCentre) {
  struct Case {
    const char* name;
    std::function<void()> build;
    bool overlap;
  };
  // Returns a builder that holds the position and radius by value, because it runs only later, in
  // the loop, once T has been made.
  auto sphere = [this](Vec3 p, float r) { return [this, p, r] { Sphere("O", p, r, false); }; };
  // T covers -0.5 to 0.5 on each axis. At (0.8, 0.8) a sphere's centre is 0.3 * sqrt(2) = 0.424
  // from the corner, beyond its radius of 0.4; at (0.75, 0.75) it is 0.354, which touches.
  const std::vector<Case> cases = {
      {"sphere reaches the face", sphere(Vec3(0.9f, 0, 0), 0.5f), true},
      {"sphere short of the face", sphere(Vec3(1.1f, 0, 0), 0.5f), false},
      // Near enough for Bullet to keep a contact point, at a positive distance.
      {"sphere a hair short of the face", sphere(Vec3(1.01f, 0, 0), 0.5f), false},
      // Inside the box's bounds on both axes but clear of the rounded corner region.
      {"sphere off the corner", sphere(Vec3(0.8f, 0.8f, 0), 0.4f), false},
      {"sphere on the corner", sphere(Vec3(0.75f, 0.75f, 0), 0.4f), true},
      {"box scaled along x",
       [this] {
         // The half size grows to 1.5, so the box begins at x = 0.3. Scaled along y instead, it
         // would begin at 1.3 and miss.
         Box("O", Vec3(1.8f, 0, 0), false)->transform().SetLocalScale({3, 1, 1});
       },
       true},
      {"box scaled along y only",
       [this] {
         Box("O", Vec3(1.8f, 0, 0), false)->transform().SetLocalScale({1, 3, 1});
       },
       false},
      {"sphere scaled by its largest axis",
       [this] {
         // The sign of the scale is dropped: 0.5 * 3 gives a radius of 1.5, which reaches in to x
         // = 0.3.
         Sphere("O", Vec3(1.8f, 0, 0), 0.5f, false)->transform().SetLocalScale({1, -3, 1});
       },
       true},
      {"box scaled through its parent",
       [this] {
         GameObject* p = world->CreateObject("P");
         p->transform().SetLocalScale(Vec3(4.0f));
         GameObject* o = world->CreateChild(p, "O");
         // A world position, so the parent's scale affects only the size: half size 2 makes the
         // box begin at x = 0.2.
         o->transform().SetPosition(Vec3(2.2f, 0, 0));
         o->AddComponent<BoxCollider>();
       },
       true},
      {"long box turned upright reaches above",
       [this] {
         // Turned upright, the length of 4 runs from y = 0 to 4 and enters T; unturned, the box
         // would lie at y = 1.9 to 2.1, above it.
         GameObject* o = Box("O", Vec3(0, 2.0f, 0), false, Vec3(4, 0.2f, 0.2f));
         o->transform().SetEulerAngles({0, 0, 90});
       },
       true},
      {"long box turned upright misses aside",
       [this] {
         // The reverse case: unturned, it would span x = 0 to 4 and overlap, but upright it covers
         // only 1.9 to 2.1.
         GameObject* o = Box("O", Vec3(2.0f, 0, 0), false, Vec3(4, 0.2f, 0.2f));
         o->transform().SetEulerAngles({0, 0, 90});
       },
       false},
      {"centre offset moves the shape onto the trigger",
       [this] {
         auto* c = Box("O", Vec3(3.0f, 0, 0), false)->GetComponent<BoxCollider>();
         c->center = Vec3(-3.0f, 0, 0);
       },
       true},
      {"centre offset is scaled with the object",
       [this] {
         GameObject* o = Box("O", Vec3(3.0f, 0, 0), false);
         // The offset shrinks to -1.5 with the object. Left unscaled, it would put the box right
         // on the trigger.
         o->transform().SetLocalScale(Vec3(0.5f));
         o->GetComponent<BoxCollider>()->center = Vec3(-3.0f, 0, 0);  // lands at x = 1.5
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.reports.clear();
    Record(Box("T", Vec3(0.0f), true));
    c.build();
    Frames(1);
    EXPECT_EQ(journal.Count("T", "Stay"), c.overlap ? 1u : 0u);
    // Walks the live list of roots while destroying, which relies on Destroy leaving that list
    // alone until the frame below runs.
    for (const auto& root : world->roots()) world->Destroy(root.get());
    Frames(1);
  }
}

TEST_F(PhysicsTest, SizeChangedAtRunTimeIsPickedUpNextStep) {
  Record(Box("T", Vec3(0.0f), true));
  GameObject* o = Box("O", Vec3(1.5f, 0, 0), false);
  Frames(1);
  EXPECT_EQ(journal.Count("T", "Stay"), 0u);
  // The near face moves from x = 1.0 to 1.5 - 1.25 = 0.25, inside T, with no call to announce the
  // new size.
  o->GetComponent<BoxCollider>()->size = Vec3(2.5f, 1, 1);
  Frames(1);
  EXPECT_EQ(journal.Count("T", "Enter"), 1u);
}

// ---- raycasts -----------------------------------------------------------------------------

TEST_F(PhysicsTest, RaycastFindsTheNearestColliderAlongTheRay) {
  Box("Far", Vec3(0, 0, 10), false);  // registered first: order must not decide
  // A trigger, since rays must hit those as well as solid colliders. Its near face is at z = 5 -
  // 0.5 = 4.5.
  GameObject* near = Box("Near", Vec3(0, 0, 5), true);
  world->StartScene();  // colliders register when their objects go live
  PhysicsSystem& physics = PhysicsSystem::Of(*world);
  // Off the centre line on purpose, so the hit point has to keep the ray's own x and y instead of
  // the box's.
  const Ray ray{Vec3(0.1f, 0.2f, 0), kForward};

  auto hit = physics.Raycast(ray);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->collider->gameObject(), near);
  EXPECT_NEAR(hit->distance, 4.5f, 1e-3f);
  EXPECT_NEAR(glm::length(hit->point - Vec3(0.1f, 0.2f, 4.5f)), 0.0f, 1e-3f);
  EXPECT_NEAR(glm::length(hit->normal - Vec3(0, 0, -1)), 0.0f, 1e-3f);

  struct Miss {
    const char* name;
    Ray ray;
    float maxDistance;
  };
  // "Too short" stops at 4, before the face at 4.5. A ray with no direction or no length must
  // count as a miss, not as an error.
  for (const Miss& m :
       {Miss{"backwards", {Vec3(0.0f), -kForward}, 1e6f},
        Miss{"beside", {Vec3(2, 0, 0), kForward}, 1e6f}, Miss{"too short", ray, 4.0f},
        Miss{"zero direction", {Vec3(0.0f), Vec3(0.0f)}, 1e6f}, Miss{"no length", ray, 0.0f}}) {
    SCOPED_TRACE(m.name);
    EXPECT_FALSE(physics.Raycast(m.ray, m.maxDistance).has_value());
  }

  // Poses are read at the raycast, not at the last step.
  near->transform().SetPosition(Vec3(0, 0, 2));
  EXPECT_NEAR(physics.Raycast(ray)->distance, 1.5f, 1e-3f);
  // Disabling and hiding take effect on the very next raycast, with no step in between, and the
  // ray then goes on to Far.
  near->GetComponent<Collider>()->enabled = false;
  EXPECT_EQ(physics.Raycast(ray)->collider->gameObject()->name(), "Far");
  near->GetComponent<Collider>()->enabled = true;
  near->SetActive(false);
  EXPECT_EQ(physics.Raycast(ray)->collider->gameObject()->name(), "Far");
}

TEST_F(PhysicsTest, RaycastHitsASphereOnItsSurface) {
  Sphere("Ball", Vec3(0, 0, 20), 2.0f, false);
  world->StartScene();
  auto hit = PhysicsSystem::Of(*world).Raycast({Vec3(0.0f), kForward});
  ASSERT_TRUE(hit.has_value());
  // 20 minus the radius of 2.
  EXPECT_NEAR(hit->distance, 18.0f, 1e-2f);
  EXPECT_NEAR(hit->normal.z, -1.0f, 1e-2f);
}

TEST_F(PhysicsTest, RaycasterPicksThroughItsCamera) {
  GameObject* cam = world->CreateObject("Camera");
  cam->transform().SetPosition(Vec3(0, 0, -30));
  cam->AddComponent<Camera>();
  auto* raycaster = cam->AddComponent<PhysicsRaycaster>();
  GameObject* box = Box("Box", Vec3(0.0f), false, Vec3(2.0f));
  Frames(1);

  const Vec2 centre(world->screenWidth() / 2.0f, world->screenHeight() / 2.0f);
  EXPECT_EQ(raycaster->Pick(centre), box);
  EXPECT_EQ(raycaster->Pick(Vec2(0.0f)), nullptr);
  EXPECT_EQ(raycaster->Pick(Vec2(world->screenWidth(), world->screenHeight())), nullptr);
  // The camera is 30 from the box's centre and about 29 from its near face, so a limit of 20 ends
  // the ray before it gets there.
  raycaster->maxDistance = 20.0f;
  EXPECT_EQ(raycaster->Pick(centre), nullptr);
}

TEST_F(PhysicsTest, RaycasterWithoutCameraPicksNothingAndSaysSoOnce) {
  auto* raycaster = world->CreateObject("Eye")->AddComponent<PhysicsRaycaster>();
  Box("Box", Vec3(0.0f), false);
  Frames(1);
  // Picked twice because the warning must be logged only for the first failed pick, not for each
  // one.
  EXPECT_EQ(raycaster->Pick(Vec2(375, 667)), nullptr);
  EXPECT_EQ(raycaster->Pick(Vec2(375, 667)), nullptr);
  EXPECT_EQ(log->Count("physics: PhysicsRaycaster on Eye has no Camera; nothing can be picked"),
            1u);
}

// ---- registry and checks ------------------------------------------------------------------

TEST_F(PhysicsTest, RegisteredByNameAndCheckedOnLoad) {
  GameObject* o = world->CreateObject("O");
  EXPECT_NE(dynamic_cast<BoxCollider*>(o->AddComponent("BoxCollider")), nullptr);
  EXPECT_NE(dynamic_cast<SphereCollider*>(o->AddComponent("SphereCollider")), nullptr);
  EXPECT_NE(dynamic_cast<PhysicsRaycaster*>(o->AddComponent("PhysicsRaycaster")), nullptr);

  // These components belong to no object or world, so the checks work from the component's own
  // fields.
  BoxCollider box;
  EXPECT_EQ(box.Validate(), "");
  box.size = Vec3(1, -1, 1);
  EXPECT_EQ(box.Validate(), "size must not be negative");
  SphereCollider sphere;
  sphere.radius = -0.1f;
  EXPECT_EQ(sphere.Validate(), "radius must not be negative");
  // Made valid again so that the message about the centre is the one returned.
  sphere.radius = 1;
  sphere.center = Vec3(NAN, 0, 0);
  EXPECT_EQ(sphere.Validate(), "center must be finite");
}

}  // namespace
}  // namespace fw::test
