// Spawned fireworks and layouts: placement, install state, the spawn event and LayoutActive.
#include "game/pyro_spawner.h"

#include <gtest/gtest.h>

#include "game/components.h"
#include "platform/core/scene_loader.h"
#include "platform/engine.h"
#include "platform/physics/physics.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

// The template has a position, a turn and a scale of its own, so the tests can tell which of them
// a copy keeps. A firework keeps only the scale of 2, while a layout keeps the scale and the turn
// of 90 degrees.
constexpr const char* kScene = R"({
  "templates": [{"name": "Candle", "tag": "Pyro", "position": [5, 1, 2], "rotation": [0, 90, 0],
                 "scale": [2, 2, 2],
                 "components": [{"type": "MeshRenderer"}, {"type": "SphereCollider"},
                                {"type": "Pyrotechnics", "_id": 3}]}],
  "objects": [{"name": "Spawner", "components": [{"type": "PyroSpawner"}]}]
})";

// Compared axis by axis with a tolerance, because angles and scales read back from a transform can
// carry float rounding.
void ExpectNear(fw::Vec3 a, fw::Vec3 b) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-4f) << "axis " << i;
}

class PyroSpawnerTest : public fw::test::WorldTest {
 protected:
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    RegisterFlowComponents();
  }
  void SetUp() override {
    fw::InstallEngine(*world, nullptr);
    auto error = fw::LoadSceneJson(*world, fw::Json::parse(kScene), "spawner.json");
    ASSERT_FALSE(error) << *error;
    world->StartScene();
    Frames(1);
    spawner = PyroSpawner::Instance.get();
    ASSERT_NE(spawner, nullptr);
    // This is the template's component, not an object in the running scene; the spawner clones it
    // and the tests never change it.
    candle = world->FindTemplate("Candle")->GetComponent<Pyrotechnics>();
  }

  size_t Layouts() const {
    size_t n = 0;
    world->VisitAll([&](fw::GameObject& o) {
      auto* item = o.GetComponent<Pyrotechnics>();
      // An object without the component adds 0 and a layout adds 1. Installed fireworks carry the
      // same component, so IsLayout is what tells them apart.
      n += item && item->IsLayout();
      return true;
    });
    return n;
  }

  PyroSpawner* spawner = nullptr;
  const Pyrotechnics* candle = nullptr;
};

TEST_F(PyroSpawnerTest, SpawnEventArrivesBeforeCreateObjectReturnsWithAnInstalledFirework) {
  struct Seen {
    Pyrotechnics* item = nullptr;
    PyroInstallState state{};
    bool returned = false;
  } seen;
  bool returned = false;
  const fw::Callback<Pyrotechnics*> listener(fw::NewCallbackToken(), [&](Pyrotechnics* item) {
    // The outer flag is copied at the moment of the event. It turns true only after CreateObject
    // is back, so a stored false proves that the event was raised within the call.
    seen = {item, item->InstallState(), returned};
  });
  PyroSpawner::OnSpawnNewPyroObject.Subscribe(listener);
  Pyrotechnics* firework = spawner->CreateObject(candle, fw::Vec3{1, 10, -2});
  returned = true;
  // The event is static and outlives the test, while the listener refers to local variables, so it
  // has to be removed before they go out of scope.
  PyroSpawner::OnSpawnNewPyroObject.Unsubscribe(listener);

  EXPECT_EQ(seen.item, firework);
  EXPECT_FALSE(seen.returned);
  EXPECT_EQ(seen.state, PyroInstallState::Installed);
  EXPECT_FALSE(firework->IsLayout());
  EXPECT_EQ(firework->gameObject()->GetComponent<fw::MeshRenderer>()->drawnMaterial()->color,
            (fw::Color{1, 1, 1, 1}));
  EXPECT_EQ(spawner->LayoutActive(), nullptr) << "spawning leaves the layout alone";
}

TEST_F(PyroSpawnerTest, FireworkStandsAtThePositionUnturnedAndLayoutAtTheOriginTurned) {
  Pyrotechnics* firework = spawner->CreateObject(candle, fw::Vec3{1, 10, -2});
  const fw::Transform& f = firework->transform();
  ExpectNear(f.position(), fw::Vec3{1, 10, -2});
  ExpectNear(f.eulerAngles(), fw::Vec3{0, 0, 0});
  ExpectNear(f.lossyScale(), fw::Vec3{2, 2, 2});
  // An installed firework has a solid collider. The layout made below has a trigger instead, so it
  // reports overlaps without pushing other bodies.
  EXPECT_FALSE(firework->gameObject()->GetComponent<fw::SphereCollider>()->isTrigger);

  Pyrotechnics* layout = spawner->CreateLayout(candle);
  const fw::Transform& l = layout->transform();
  ExpectNear(l.position(), fw::Vec3{0, 0, 0});
  ExpectNear(l.eulerAngles(), fw::Vec3{0, 90, 0});
  ExpectNear(l.lossyScale(), fw::Vec3{2, 2, 2});
  EXPECT_TRUE(layout->gameObject()->GetComponent<fw::SphereCollider>()->isTrigger);
  EXPECT_EQ(layout->InstallState(), PyroInstallState::CanBeInstalled);
}

// A new layout takes over the reference but does not remove the old one. Destroying the second
// leaves the reference empty instead of falling back to the first, so whoever replaces a layout
// has to destroy the old object separately.
TEST_F(PyroSpawnerTest, SecondLayoutReplacesTheReferenceAndBothStay) {
  Pyrotechnics* first = spawner->CreateLayout(candle);
  Pyrotechnics* second = spawner->CreateLayout(candle);
  EXPECT_NE(first, second);
  EXPECT_EQ(spawner->LayoutActive(), second);
  Frames(2);
  EXPECT_EQ(Layouts(), 2u);

  world->Destroy(second->gameObject());
  Frames(1);
  EXPECT_EQ(spawner->LayoutActive(), nullptr) << "reads empty once destroyed";
  EXPECT_EQ(Layouts(), 1u);
}

TEST_F(PyroSpawnerTest, NoTemplateMakesNothingAndSaysSo) {
  // The number of roots is taken first, so an empty object left behind by a refused call would
  // show up.
  const size_t roots = world->roots().size();
  EXPECT_EQ(spawner->CreateObject(nullptr, fw::Vec3{0}), nullptr);
  EXPECT_EQ(spawner->CreateLayout(nullptr), nullptr);
  EXPECT_EQ(world->roots().size(), roots);
  EXPECT_TRUE(log->Contains("PyroSpawner: CreateObject without a template"));
  EXPECT_TRUE(log->Contains("PyroSpawner: CreateLayout without a template"));
}

TEST_F(PyroSpawnerTest, InstanceIsClearedWhenTheSpawnerGoes) {
  world->Destroy(world->Find("Spawner"));
  Frames(1);
  EXPECT_FALSE(PyroSpawner::Instance);
}

}  // namespace
}  // namespace game
