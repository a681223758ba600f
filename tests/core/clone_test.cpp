// Cloning templates: authored values copy, run-time values start fresh, references inside the
// hierarchy follow the clone and placement variants put it where asked.
#include <gtest/gtest.h>

#include "platform/core/registry.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

// Carries one field for each cloning rule: a plain value, a run-time value, a list, a reference to
// an object and a reference to a component.
class Marker : public Behaviour {
 public:
  int32_t authored = 1;
  float runtime = 0.0f;
  std::vector<int32_t> list;
  Ref<GameObject> target;
  Ref<Marker> peer;

  void DeclareFields(FieldList& f) override {
    Behaviour::DeclareFields(f);
    f.Add("authored", authored);
    // The Runtime kind keeps this value out of the copy, so a clone starts at 0 whatever the
    // template holds. The other fields are declared without it and are copied.
    f.Add("runtime", runtime, FieldKind::Runtime);
    f.Add("list", list);
    f.Add("target", target);
    f.Add("peer", peer);
  }
};

class CloneTest : public WorldTest {
 protected:
  static void SetUpTestSuite() { ComponentRegistry::Global().Add<Marker>("Marker"); }

  void SetUp() override {
    // Builds Rocket > Body > Nozzle as a template, with a Marker on Rocket and on Nozzle, and Pad
    // as a live object outside it.
    tpl = world->CreateTemplate("Rocket");
    tpl->SetTag("Pyro");
    root = tpl->AddComponent<Marker>();
    GameObject* body = world->CreateChild(tpl, "Body");
    grandchild = world->CreateChild(body, "Nozzle");
    nozzleMarker = grandchild->AddComponent<Marker>();
    outside = world->CreateObject("Pad");
    root->authored = 42;
    root->list = {3, 1, 4};
    // The object and component references lead into the template's own tree and must move to the
    // clone. The Nozzle's target leads out to Pad and must not.
    root->target = grandchild;
    root->peer = nozzleMarker;
    nozzleMarker->target = outside;
    world->StartScene();
  }

  GameObject* tpl = nullptr;
  Marker* root = nullptr;
  GameObject* grandchild = nullptr;
  Marker* nozzleMarker = nullptr;
  GameObject* outside = nullptr;
};

TEST_F(CloneTest, AuthoredValuesCopyAndRuntimeValuesStartAtDefault) {
  root->runtime = 9.5f;  // changed on the template at run time
  // Quat takes w first, so (1, 0, 0, 0) means no rotation.
  GameObject* clone = world->Instantiate(*tpl, Vec3(0), Quat(1, 0, 0, 0));
  auto* m = clone->GetComponent<Marker>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->authored, 42);
  EXPECT_EQ(m->list, (std::vector<int32_t>{3, 1, 4}));
  EXPECT_EQ(m->runtime, 0.0f);
  EXPECT_EQ(clone->tag(), "Pyro");
  EXPECT_EQ(clone->name(), "Rocket");
  EXPECT_FALSE(clone->isTemplate());
}

TEST_F(CloneTest, ReferencesInsideTheHierarchyPointToTheClone) {
  GameObject* clone = world->Instantiate(*tpl, Vec3(0), Quat(1, 0, 0, 0));
  auto* m = clone->GetComponent<Marker>();
  GameObject* cloneNozzle = clone->FindPath("Body/Nozzle");
  ASSERT_NE(cloneNozzle, nullptr);
  EXPECT_EQ(m->target.get(), cloneNozzle);
  // Pointing at the template's own Nozzle would be the sign of a plain pointer copy.
  EXPECT_NE(m->target.get(), grandchild);
  EXPECT_EQ(m->peer.get(), cloneNozzle->GetComponent<Marker>());
  // A reference to an object outside the template stays as it is.
  EXPECT_EQ(cloneNozzle->GetComponent<Marker>()->target.get(), outside);
}

TEST_F(CloneTest, PlacementVariants) {
  GameObject* parent = world->CreateObject("Parent");
  // The parent is moved and turned so that local and world placement give different results; under
  // a parent at the origin the variants could not be told apart.
  parent->transform().SetPosition(Vec3(10, 0, 0));
  parent->transform().SetRotation(Euler(0, 90, 0));
  tpl->transform().SetLocalPosition(Vec3(0, 0, 5));

  // Position and rotation are taken in world space, so the parent's offset and turn do not show in
  // the result, and neither does the template's own position.
  GameObject* placed = world->Instantiate(*tpl, Vec3(1, 2, 3), Euler(0, 45, 0), parent);
  EXPECT_NEAR(glm::distance(placed->transform().position(), Vec3(1, 2, 3)), 0.0f, 1e-4f);
  EXPECT_NEAR(placed->transform().eulerAngles().y, 45.0f, 1e-3f);
  EXPECT_EQ(placed->parent(), parent);

  GameObject* local = world->Instantiate(*tpl, parent, /*worldPositionStays=*/false);
  EXPECT_NEAR(glm::distance(local->transform().localPosition(), Vec3(0, 0, 5)), 0.0f, 1e-4f);
  // The local (0, 0, 5) is kept. The parent's 90 degree turn about y maps it to (5, 0, 0), and
  // adding the parent's (10, 0, 0) gives (15, 0, 0).
  EXPECT_NEAR(glm::distance(local->transform().position(), Vec3(15, 0, 0)), 0.0f, 1e-4f);

  GameObject* kept = world->Instantiate(*tpl, parent, /*worldPositionStays=*/true);
  // Here the world position is kept instead. The template has no parent, so its local (0, 0, 5) is
  // also its world position.
  EXPECT_NEAR(glm::distance(kept->transform().position(), Vec3(0, 0, 5)), 0.0f, 1e-4f);
  // The third clone under this parent, after `placed` and `local`, so its index is 2.
  EXPECT_EQ(kept->siblingIndex(), 2u);
}

TEST_F(CloneTest, DestroyedReferenceReadsEmptyOnlyAfterTheFrameEnds) {
  GameObject* clone = world->Instantiate(*tpl, Vec3(0), Quat(1, 0, 0, 0));
  Ref<Marker> ref(clone->GetComponent<Marker>());
  // Destroy only marks the clone. Code running later in the same frame can still reach it through
  // a Ref, which turns empty once the frame is over.
  world->Destroy(clone);
  EXPECT_TRUE(ref) << "still there until the end of the frame";
  Frames(1);
  EXPECT_FALSE(ref);
}

TEST_F(CloneTest, FindersSeeOnlyTheLiveScene) {
  GameObject* a = world->Instantiate(*tpl, Vec3(0), Quat(1, 0, 0, 0));
  GameObject* b = world->Instantiate(*tpl, Vec3(0), Quat(1, 0, 0, 0));
  b->SetActive(false);
  // Three objects carry the tag: the template, `a` and the inactive `b`. Only `a` is both live and
  // active.
  EXPECT_EQ(world->FindObjectsWithTag("Pyro"), std::vector<GameObject*>{a});
  EXPECT_EQ(world->FindObjectOfType<Marker>(), a->GetComponent<Marker>());
  EXPECT_EQ(world->Find("Rocket/Body/Nozzle"), a->FindPath("Body/Nozzle"));
  EXPECT_EQ(a->FindChild("Body"), a->GetChild(0));
  EXPECT_EQ(a->FindChild("Nozzle"), nullptr) << "direct children only";
}

TEST_F(CloneTest, SurviveLoadMarkingKeepsARootThroughUnload) {
  GameObject* keep = world->CreateObject("Keep");
  world->CreateObject("Drop");
  // A Ref can tell that its object is gone, which a raw pointer cannot.
  Ref<GameObject> keepRef(keep);
  world->DontDestroyOnLoad(keep);
  world->UnloadScene();
  EXPECT_TRUE(keepRef);
  EXPECT_EQ(world->Find("Drop"), nullptr);
  // Unloading drops the templates too, so the fixture's `tpl` and the pointers into its tree must
  // not be used after this.
  EXPECT_TRUE(world->templates().empty());
}

}  // namespace
}  // namespace fw::test
