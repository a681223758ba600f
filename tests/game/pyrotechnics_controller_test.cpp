// The catalogue and the spawn path: lookups, selection, the spawn point, spawning with the camera
// set up for the new firework, removal, layouts and unlocking by video.
#include "game/pyrotechnics_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/ad_manager.h"
#include "game/components.h"
#include "game/main_controller.h"
#include "game/pyro_spawner.h"
#include "game/ui_controller.h"
#include "input/cam_controller.h"
#include "platform/core/scene_loader.h"
#include "platform/core/settings.h"
#include "platform/engine.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

// The templates differ on purpose. Peony and PeonyTwin share id 1, which makes the order of the
// list matter. Candle's start distance of 3 lies below its minimum of 8, so the raised distance
// can be told from the requested one. Only Peony shows the quad and only Candle starts locked. The
// spawn point has height 0, so the y of a spawned firework shows the height taken from its
// template.
constexpr const char* kScene = R"({
  "templates": [
    {"name": "Peony", "tag": "Pyro",
     "components": [{"type": "MeshRenderer"}, {"type": "BoxCollider"},
                    {"type": "Pyrotechnics", "_id": 1, "_height": 4, "_startDistance": 20,
                     "_minDistance": 5, "ViewPos": [1, 2, 3], "ZoomMin": -7, "ZoomMax": 6,
                     "QuadActv": true}]},
    {"name": "Candle", "tag": "Pyro",
     "components": [{"type": "MeshRenderer"}, {"type": "BoxCollider"},
                    {"type": "Pyrotechnics", "_id": 2, "_height": 2, "_startDistance": 3,
                     "_minDistance": 8, "ViewPos": [0, 40, 200], "ZoomMin": -20, "ZoomMax": 4,
                     "locked": true}]},
    {"name": "PeonyTwin", "tag": "Pyro",
     "components": [{"type": "MeshRenderer"}, {"type": "Pyrotechnics", "_id": 1, "_height": 9}]},
    {"name": "Cell",
     "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"},
                    {"type": "UIelement_pyrotechnics", "_imag_locked": {"$ref": "Lock"}}],
     "children": [{"name": "Lock", "components": [{"type": "RectTransform"}, {"type": "Image"}]}]}
  ],
  "objects": [
    {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"}],
     "children": [
       {"name": "UnlockAll", "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"}],
        "children": [{"name": "Count", "components": [{"type": "RectTransform"}, {"type": "Text"}]}]},
       {"name": "Grid", "components": [{"type": "RectTransform"}, {"type": "GridLayoutGroup", "rowsPerColumn": 3}]}
     ]},
    {"name": "Camera", "tag": "MainCamera", "position": [0, 1, -10], "components": [{"type": "Camera"}]},
    {"name": "CamRig", "components": [{"type": "CamController"}]},
    {"name": "Quad"},
    {"name": "Spawner", "components": [{"type": "PyroSpawner"}]},
    {"name": "Main", "components": [{"type": "MainController",
       "unlockAllButton": {"$ref": "Canvas/UnlockAll"},
       "unlockAllButtonCountText": {"$ref": "Canvas/UnlockAll/Count"}}]},
    {"name": "ADManager", "components": [{"type": "ADManager"}]},
    {"name": "UI", "components": [{"type": "UIController",
       "ui_pyroPref": {"$template": "Cell"}, "pyroListParent": {"$ref": "Canvas/Grid"},
       "rows_pyroList": 1, "columns_pyroList": 3}]},
    {"name": "Pyro", "components": [{"type": "PyrotechnicsController",
       "CamContr": {"$ref": "CamRig"}, "Quad": {"$ref": "Quad"}, "_spawnPoint": [3, 0, -2],
       "_pyroPrefList": [{"$template": "Peony"}, {"$template": "Candle"}, {"$template": "PeonyTwin"}]}]}
  ]
})";

class PyrotechnicsControllerTest : public fw::test::WorldTest {
 protected:
  // The scene mixes engine, flow, bridge and screen components, and each group has to be
  // registered before the JSON that names its types is loaded.
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    RegisterFlowComponents();
    RegisterBridgeComponents();
    RegisterScreenComponents();
  }
  void SetUp() override {
    fw::InstallEngine(*world, nullptr);
    auto error = fw::LoadSceneJson(*world, fw::Json::parse(kScene), "pyro.json");
    ASSERT_FALSE(error) << *error;
    world->StartScene();
    Frames(1);
    // The pointers are taken after the first frame and are not owned by the fixture. They stay
    // valid while the scene's objects do.
    pyro = PyrotechnicsController::Instance.get();
    cam = CamController::Instance.get();
    ui = UIController::Instance.get();
    ASSERT_NE(pyro, nullptr);
    ASSERT_NE(cam, nullptr);
    ASSERT_NE(ui, nullptr);
    peony = Template("Peony");
    candle = Template("Candle");
    twin = Template("PeonyTwin");
    quad = world->Find("Quad");
    selectionEvents = 0;
    // Subscribing after the scene has started keeps whatever was raised during the start out of
    // the counts, so each test begins from zero.
    PyrotechnicsController::OnUpdateSelectedPyroPref.Subscribe(countSelection);
    PyrotechnicsController::OnDestroySpawnedPyro.Subscribe(countDestroy);
  }
  void TearDown() override {
    // Both events are static and the callbacks capture this. Left subscribed, they would be called
    // on a destroyed fixture by the next test that selects or destroys something.
    PyrotechnicsController::OnUpdateSelectedPyroPref.Unsubscribe(countSelection);
    PyrotechnicsController::OnDestroySpawnedPyro.Unsubscribe(countDestroy);
  }

  // Returns the component on the template itself, the same pointer that GetPyroPrefById and
  // SelectedPyroPref give. A test can therefore compare addresses, and an unlock shows up directly
  // on candle.
  Pyrotechnics* Template(const std::string& name) const {
    return world->FindTemplate(name)->GetComponent<Pyrotechnics>();
  }

  // The live fireworks spawned from templates (clones keep their template's name).
  std::vector<Pyrotechnics*> Fireworks() const {
    std::vector<Pyrotechnics*> out;
    world->VisitAll([&](fw::GameObject& o) {
      // An object whose destruction has been requested can still be visited until it is gone, so
      // it is skipped here. Layouts are counted too, because they carry the same component.
      if (auto* item = o.GetComponent<Pyrotechnics>(); item && !o.destroyRequested())
        out.push_back(item);
      return true;
    });
    return out;
  }

  PyrotechnicsController* pyro = nullptr;
  CamController* cam = nullptr;
  UIController* ui = nullptr;
  Pyrotechnics* peony = nullptr;
  Pyrotechnics* candle = nullptr;
  Pyrotechnics* twin = nullptr;
  fw::GameObject* quad = nullptr;
  int selectionEvents = 0;
  int destroyEvents = 0;
  // The token identifies the subscription, so the same callback object has to be passed to
  // Subscribe and to Unsubscribe.
  fw::Callback<> countSelection{fw::NewCallbackToken(), [this] { ++selectionEvents; }};
  fw::Callback<> countDestroy{fw::NewCallbackToken(), [this] { ++destroyEvents; }};
};

// The search takes the first match in list order, so id 1 gives Peony and the twin behind it is
// never reached. Ids that no template has, including zero and negative ones, give null.
TEST_F(PyrotechnicsControllerTest, LookupFindsTheFirstTemplateWithTheId) {
  struct Case {
    int32_t id;
    const Pyrotechnics* expected;
  };
  const std::vector<Case> cases = {
      {1, peony}, {2, candle}, {3, nullptr}, {0, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(pyro->GetPyroPrefById(c.id), c.expected) << "id " << c.id;
  EXPECT_EQ(pyro->PyroPrefList().size(), 3u);
  EXPECT_EQ(pyro->PyroPrefList()[2], twin) << "the twin is listed but never found";
}

TEST_F(PyrotechnicsControllerTest, SelectionRaisesOnChangeOnlyAndAlwaysTellsTheScreen) {
  pyro->SelectPyroPref(2);
  EXPECT_EQ(pyro->SelectedPyroPref(), candle);
  EXPECT_EQ(selectionEvents, 1);
  EXPECT_EQ(ui->inUseItemId, 2);

  // Overwritten by hand, so that the second selection of the same id has something to put right.
  // Without this the check below would pass even if nothing were written.
  ui->inUseItemId = 0;
  pyro->SelectPyroPref(2);
  EXPECT_EQ(selectionEvents, 1) << "the same template again";
  EXPECT_EQ(ui->inUseItemId, 2) << "written even without a change";

  // Going from the candle to nothing is a change, so the event is raised a second time. The screen
  // still receives the raw id, although no template has it.
  pyro->SelectPyroPref(77);
  EXPECT_EQ(pyro->SelectedPyroPref(), nullptr) << "an unknown id clears the selection";
  EXPECT_EQ(selectionEvents, 2);
  EXPECT_EQ(ui->inUseItemId, 77);

  pyro->SelectPyroPref(78);
  EXPECT_EQ(selectionEvents, 2) << "empty to empty is no change";
  EXPECT_EQ(ui->inUseItemId, 78);
}

// x and z come from the scene's spawn point and y from the selected template's height: (3, 0, -2)
// becomes (3, 4, -2) for Peony. Id 99 selects nothing and leaves y at 4, and the candle then sets
// it to 2.
TEST_F(PyrotechnicsControllerTest, SpawnPointTakesTheSelectedHeightAndKeepsIt) {
  EXPECT_EQ(pyro->SpawnPoint(), (fw::Vec3{3, 0, -2})) << "nothing selected yet";
  pyro->SelectPyroPref(1);
  EXPECT_EQ(pyro->SpawnPoint(), (fw::Vec3{3, 4, -2}));
  pyro->SelectPyroPref(99);
  EXPECT_EQ(pyro->SpawnPoint(), (fw::Vec3{3, 4, -2})) << "the last selection's height stays";
  pyro->SelectPyroPref(2);
  EXPECT_EQ(pyro->SpawnPoint(), (fw::Vec3{3, 2, -2}));
}

TEST_F(PyrotechnicsControllerTest, SpawnPathClonesInstalledWhiteAndSetsTheCameraUp) {
  pyro->SelectAndSpawnPref(2);
  Pyrotechnics* previous = pyro->SpawnedPyro();
  ASSERT_NE(previous, nullptr);
  // The camera is put in View mode and the quad is hidden, both the opposite of what Peony's spawn
  // should leave, so the checks at the end cannot pass on leftover state.
  cam->SetMode(CameraMode::View);
  quad->SetActive(false);
  struct AtEvent {
    Pyrotechnics* spawnedThen = nullptr;
    CameraMode modeAfter = CameraMode::View;
  } atEvent;
  // Subscribed after the screen's own listener, so it sees the camera already switched.
  const fw::Callback<Pyrotechnics*> watch(fw::NewCallbackToken(), [&](Pyrotechnics*) {
    // While the event runs SpawnedPyro still gives the firework spawned before. A listener that
    // needs the new one has to use its argument.
    atEvent = {pyro->SpawnedPyro(), cam->Mode()};
  });
  PyroSpawner::OnSpawnNewPyroObject.Subscribe(watch);
  // Cleared so that the camera lines of the candle's spawn are not mixed with those of Peony's.
  log->Clear();
  pyro->SelectAndSpawnPref(1);
  // The listener captures locals by reference and the event is static, so it must not stay
  // subscribed beyond this test.
  PyroSpawner::OnSpawnNewPyroObject.Unsubscribe(watch);

  Pyrotechnics* firework = pyro->SpawnedPyro();
  ASSERT_NE(firework, nullptr);
  EXPECT_NE(firework, peony) << "a clone, not the template";
  EXPECT_EQ(firework->Id(), 1);
  EXPECT_EQ(firework->gameObject()->name(), "Peony");
  EXPECT_EQ(firework->transform().position(), (fw::Vec3{3, 4, -2}));
  EXPECT_EQ(firework->InstallState(), PyroInstallState::Installed);
  EXPECT_FALSE(firework->IsLayout());
  EXPECT_EQ(firework->gameObject()->GetComponent<fw::MeshRenderer>()->drawnMaterial()->color,
            (fw::Color{1, 1, 1, 1}));
  EXPECT_EQ(atEvent.spawnedThen, previous) << "SpawnedPyro is recorded after the event";
  EXPECT_EQ(atEvent.modeAfter, CameraMode::Object) << "the event put the camera in Object mode";
  EXPECT_EQ(cam->Mode(), CameraMode::Object);

  // Reset, zoom, start angle, in that order, framed by the firework's own distances.
  std::vector<std::string> cameraLines;
  for (const std::string& line : log->lines())
    if (line.rfind("newDistance: ", 0) == 0 || line.rfind("Pivot.localEulerAngles: ", 0) == 0)
      cameraLines.push_back(line.substr(0, 8));
  EXPECT_EQ(cameraLines, (std::vector<std::string>{"newDista", "Pivot.lo"}));
  EXPECT_EQ(cam->ViewCentr(), (fw::Vec3{3, 4, -2})) << "the camera orbits the new firework";

  // The view-mode limits are copied from the spawned firework's own fields, here Peony's ViewPos,
  // ZoomMin and ZoomMax. They are set although the camera is now in Object mode, ready for a later
  // switch to View.
  EXPECT_EQ(cam->_viewModeStartPosBehindTarget, (fw::Vec3{1, 2, 3}));
  EXPECT_EQ(cam->_viewModeZoomDistanceMin, -7.0f);
  EXPECT_EQ(cam->_viewModeZoomDistanceMax, 6.0f);
  EXPECT_TRUE(quad->activeSelf());
}

// The distance is the larger of the two settings. Peony asks for 20 with a minimum of 5 and gets
// 20; the candle asks for 3 with a minimum of 8 and is placed at 8. CurrentZoomDistance keeps the
// requested 3 in that case, so it is not a measure of where the camera stands.
TEST_F(PyrotechnicsControllerTest, CameraStartsAtEachFireworksOwnDistance) {
  struct Case {
    int32_t id;
    float distance;  // StartDistance raised to MinDistance
    float zoom;      // the requested StartDistance
  };
  for (const Case& c : {Case{1, 20.0f, 20.0f}, Case{2, 8.0f, 3.0f}}) {
    // Each pass starts from View mode, since the pass before has left the camera in Object mode
    // and the last check would prove nothing.
    cam->SetMode(CameraMode::View);
    pyro->SelectAndSpawnPref(c.id);
    // The pivot's position is measured against SpawnPoint, which already includes the selected
    // firework's height and is therefore the point the camera orbits.
    const fw::Vec3 pivot = cam->Pivot()->transform().position();
    EXPECT_NEAR(glm::length(pivot - pyro->SpawnPoint()), c.distance, 1e-3f) << "id " << c.id;
    EXPECT_EQ(cam->CurrentZoomDistance(), c.zoom) << "id " << c.id;
    EXPECT_EQ(cam->Mode(), CameraMode::Object) << "id " << c.id;
  }
}

TEST_F(PyrotechnicsControllerTest, QuadFollowsEachSpawnedFirework) {
  struct Case {
    int32_t id;
    bool quadShown;
  };
  // The candle comes both before and after Peony, so the quad is seen going off, on and off again.
  // A spawn that could only switch it on would fail the last case.
  for (const Case& c : {Case{2, false}, Case{1, true}, Case{2, false}}) {
    pyro->SelectAndSpawnPref(c.id);
    EXPECT_EQ(quad->activeSelf(), c.quadShown) << "id " << c.id;
    EXPECT_EQ(cam->_viewModeStartPosBehindTarget, pyro->SpawnedPyro()->ViewPos) << "id " << c.id;
  }
}

// Spawning does not clear the place first. Two fireworks then stand on the same spot and
// SpawnedPyro refers only to the newer one, so a caller that wants a single firework has to
// destroy the old one before spawning.
TEST_F(PyrotechnicsControllerTest, SecondSpawnLeavesTheFirstFireworkStanding) {
  pyro->SelectAndSpawnPref(2);
  Pyrotechnics* first = pyro->SpawnedPyro();
  pyro->SelectAndSpawnPref(2);
  Pyrotechnics* second = pyro->SpawnedPyro();
  Frames(2);
  EXPECT_NE(first, second);
  EXPECT_EQ(pyro->SpawnedPyro(), second);
  ASSERT_EQ(Fireworks().size(), 2u);
  EXPECT_EQ(first->transform().position(), second->transform().position());
}

TEST_F(PyrotechnicsControllerTest, UnknownIdSelectsNothingSpawnsNothingAndLeavesTheCamera) {
  pyro->SelectAndSpawnPref(1);
  Pyrotechnics* before = pyro->SpawnedPyro();
  // A successful spawn ends in Object mode, so starting from View makes an unwanted camera change
  // visible.
  cam->SetMode(CameraMode::View);
  const fw::Vec3 viewPos = cam->_viewModeStartPosBehindTarget;
  const bool quadShown = quad->activeSelf();
  // The selection of Peony has already been counted; the reset leaves just the change from Peony
  // to nothing.
  selectionEvents = 0;
  log->Clear();

  pyro->SelectAndSpawnPref(42);

  EXPECT_EQ(pyro->SelectedPyroPref(), nullptr);
  EXPECT_EQ(selectionEvents, 1);
  EXPECT_EQ(ui->inUseItemId, 42);
  EXPECT_EQ(pyro->SpawnedPyro(), before);
  EXPECT_EQ(Fireworks().size(), 1u);
  EXPECT_EQ(cam->Mode(), CameraMode::View);
  EXPECT_EQ(cam->_viewModeStartPosBehindTarget, viewPos);
  EXPECT_EQ(quad->activeSelf(), quadShown);
  // The whole log is compared, so the camera must not have written anything either.
  EXPECT_EQ(log->lines(),
            (std::vector<std::string>{"PyrotechnicsController: no firework with id 42"}));
}

TEST_F(PyrotechnicsControllerTest, DestroyRemovesTheFireworkAndTheEffectLeftovers) {
  // This object has no link to the firework except the tag, which shows that leftovers are found
  // by tag and not through the firework that made them.
  fw::GameObject* leftover = world->CreateObject("Spark");
  leftover->SetTag(Pyrotechnics::kExpTag);
  pyro->SelectAndSpawnPref(1);
  pyro->DestroySpawnedPyro();
  // The event is raised inside the call, before a frame has run. The objects are checked one frame
  // later, when their removal has finished.
  EXPECT_EQ(destroyEvents, 1);
  Frames(1);
  EXPECT_EQ(pyro->SpawnedPyro(), nullptr) << "reads empty once gone";
  EXPECT_TRUE(Fireworks().empty());
  EXPECT_TRUE(world->FindObjectsWithTag(Pyrotechnics::kExpTag).empty());

  pyro->DestroySpawnedPyro();
  EXPECT_EQ(destroyEvents, 1) << "nothing left to destroy";
}

TEST_F(PyrotechnicsControllerTest, DestroyWithoutAFireworkOrAfterItWentDoesNothing) {
  pyro->DestroySpawnedPyro();
  EXPECT_EQ(destroyEvents, 0);

  pyro->SelectAndSpawnPref(2);
  // The firework is destroyed behind the controller's back. Its reference then reads empty, and
  // the call has to treat that like never having spawned one, without raising the event.
  world->Destroy(pyro->SpawnedPyro()->gameObject());
  Frames(1);
  pyro->DestroySpawnedPyro();
  EXPECT_EQ(destroyEvents, 0);
}

TEST_F(PyrotechnicsControllerTest, LayoutNeedsASelectionAndASpawner) {
  pyro->CreateLayout();
  EXPECT_EQ(PyroSpawner::Instance->LayoutActive(), nullptr) << "nothing selected";

  pyro->SelectPyroPref(2);
  pyro->CreateLayout();
  Pyrotechnics* layout = PyroSpawner::Instance->LayoutActive();
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->Id(), 2);
  EXPECT_TRUE(layout->IsLayout());
  EXPECT_EQ(layout->transform().position(), (fw::Vec3{0, 0, 0}));
  EXPECT_EQ(pyro->SpawnedPyro(), nullptr) << "a layout is not the spawned firework";

  world->Destroy(world->Find("Spawner"));
  Frames(1);
  // The layout made above still stands and is counted by Fireworks, so the check compares with
  // this number and not with zero.
  const size_t before = Fireworks().size();
  pyro->CreateLayout();
  EXPECT_EQ(Fireworks().size(), before) << "no spawner, no layout";
}

TEST_F(PyrotechnicsControllerTest, UnlockAsksForTheVideoAndItsEndUnlocksAndRebuildsTheGrid) {
  pyro->UnlockItem(9);
  EXPECT_TRUE(host->calls().empty()) << "no template, no video";

  ASSERT_EQ(ui->ui_pyroList().size(), 2u);
  // This is a copy of the list, because the unlock replaces the one held by the screen. Its
  // entries read empty once their cells are destroyed, which is how the test later sees that the
  // grid was built anew.
  const auto oldCells = ui->ui_pyroList();
  EXPECT_TRUE(oldCells[1]->IsLocked()) << "the candle starts locked";
  EXPECT_TRUE(candle->IsLocked());

  pyro->UnlockItem(2);
  EXPECT_EQ(host->CallLines(), (std::vector<std::string>{"UnlockItemVideo"}));
  // Frames pass without a message from the host, so the unlock cannot be the result of time alone.
  Frames(3);
  EXPECT_TRUE(candle->IsLocked()) << "nothing before the video has ended";

  // Stands in for the platform reporting the end of the video. The message is addressed to an
  // object and a method by name, and the following frame gives it time to be delivered.
  host->Send({ADManager::kObjectName, "Video_CallBack", ""});
  Frames(1);
  EXPECT_FALSE(candle->IsLocked());
  // The key is built from the template's name and not from its id, so renaming a template would
  // lose the player's stored unlock. The shared count goes from the fresh value of 5 to 6.
  EXPECT_EQ(world->settings().GetInt("unlocked_Candle", 0), 1);
  EXPECT_EQ(world->settings().GetInt("unlocked_item_count", 0), 6);
  EXPECT_EQ(MainController::Instance->UnlockItemCount(), 6);
  ASSERT_EQ(ui->ui_pyroList().size(), 2u);
  for (const auto& cell : oldCells) EXPECT_FALSE(cell) << "the old cells went";
  EXPECT_FALSE(ui->ui_pyroList()[1]->IsLocked());
  EXPECT_EQ(pyro->SpawnedPyro(), nullptr) << "unlocking spawns nothing";
}

// There is one place for the pending completion, and the second request overwrites it. Both videos
// are asked for, but the single end message unlocks Peony and leaves the candle's key unset.
TEST_F(PyrotechnicsControllerTest, ALaterUnlockRequestTakesTheCompletion) {
  pyro->UnlockItem(2);
  pyro->UnlockItem(1);
  EXPECT_EQ(host->CallLines(), (std::vector<std::string>{"UnlockItemVideo", "UnlockItemVideo"}));
  host->Send({ADManager::kObjectName, "Video_CallBack", ""});
  Frames(1);
  EXPECT_EQ(world->settings().GetInt("unlocked_Peony", 0), 1);
  EXPECT_EQ(world->settings().GetInt("unlocked_Candle", 0), 0)
      << "the first request lost its callback";
}

}  // namespace
}  // namespace game
