// The firework item: stored unlocks, the layout's install state on real trigger contacts, the
// colour indicator, Install and the clean-up of effect leftovers.
#include "game/pyrotechnics.h"

#include <gtest/gtest.h>

#include <optional>

#include "game/components.h"
#include "game/main_controller.h"
#include "game/pyro_spawner.h"
#include "platform/core/scene_loader.h"
#include "platform/core/settings.h"
#include "platform/engine.h"
#include "platform/physics/physics.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

// Exercises the firework component inside a running engine world instead of with mocks. Load
// builds a scene from JSON, adds the firework templates and runs one frame; after that Template
// and the singletons can be used. Tests then make items through the spawner or by cloning, and
// judge them by the log, the drawn colour, the settings file and the class-wide events. Trigger
// contacts need frames to pass, so tests about overlap move an object, run frames and only then
// check.
const fw::Color kGreen{0, 1, 0, 1};
const fw::Color kRed{1, 0, 0, 1};
const fw::Color kWhite{1, 1, 1, 1};
// Has to equal the "paper" colour in ItemScene, because the layout test compares the two exactly.
const fw::Color kPaper{0.5f, 0.5f, 0.5f, 1};

// A firework template as the catalogue authors it: tagged "Pyro", a unit box collider, a
// renderer sharing the "paper" material.
fw::Json FireworkTemplate(const std::string& name, int id, bool locked) {
  // In this JSON type a brace list made up entirely of string-first pairs becomes an object, and
  // other lists become arrays. The component entries therefore form an array of three objects, and
  // the size an array of three numbers.
  return {{"name", name},
          {"tag", "Pyro"},
          {"components",
           {{{"type", "MeshRenderer"}, {"materials", {"paper"}}},
            {{"type", "BoxCollider"}, {"size", {1, 1, 1}}},
            {{"type", "Pyrotechnics"}, {"_id", id}, {"locked", locked}}}}};
}

// The "$ref" paths name the Canvas children declared above them, so renaming UnlockAll or Count
// means changing both places.
fw::Json ItemScene(fw::Json templates) {
  fw::Json scene = fw::Json::parse(R"({
    "assets": {"materials": {"paper": {"color": [0.5, 0.5, 0.5, 1]}}},
    "objects": [
      {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"}],
       "children": [
        {"name": "UnlockAll", "components": [{"type": "RectTransform"}], "children": [
          {"name": "Count", "components": [{"type": "RectTransform"}, {"type": "Text"}]}]}]},
      {"name": "Main", "components": [{"type": "MainController",
        "unlockAllButton": {"$ref": "Canvas/UnlockAll"},
        "unlockAllButtonCountText": {"$ref": "Canvas/UnlockAll/Count"}}]},
      {"name": "Spawner", "components": [{"type": "PyroSpawner"}]}
    ]})");
  scene["templates"] = std::move(templates);
  return scene;
}

// Counts the class-wide events while it lives.
struct EventCounter {
  // The order of these calls fixes the token indexes the destructor uses: 0 install state, 1
  // installed, 2 layout state.
  EventCounter() {
    Pyrotechnics::OnUpdateInstallState.Subscribe(Counting(installState));
    Pyrotechnics::OnPyroInstalled.Subscribe(Counting(installed));
    Pyrotechnics::OnUpdateLayoutState.Subscribe(Counting(layoutState));
  }
  // The events are static and outlive the counter, while the callbacks hold references to its
  // vectors. Without this, a later event would write into a dead object.
  ~EventCounter() {
    Pyrotechnics::OnUpdateInstallState.Unsubscribe(tokens[0]);
    Pyrotechnics::OnPyroInstalled.Unsubscribe(tokens[1]);
    Pyrotechnics::OnUpdateLayoutState.Unsubscribe(tokens[2]);
  }
  // A copy would unsubscribe the same tokens a second time, and its callbacks would still fill the
  // original's vectors.
  EventCounter(const EventCounter&) = delete;
  EventCounter& operator=(const EventCounter&) = delete;

  fw::Callback<Pyrotechnics*> Counting(std::vector<fw::Color>& seen) {
    // Records the colour the item shows when the event arrives.
    fw::Callback<Pyrotechnics*> cb(fw::NewCallbackToken(), [&seen](Pyrotechnics* item) {
      // The item must have a MeshRenderer, as the pointer is used unchecked. A missing material is
      // recorded as a default colour, so the event still counts.
      const fw::Material* m = item->gameObject()->GetComponent<fw::MeshRenderer>()->drawnMaterial();
      seen.push_back(m ? m->color : fw::Color{});
    });
    tokens.push_back(cb);
    return cb;
  }

  std::vector<fw::Color> installState, installed, layoutState;
  std::vector<fw::Callback<Pyrotechnics*>> tokens;
};

class PyrotechnicsTest : public fw::test::WorldTest {
 protected:
  // Runs once before the first test, so the component types named in the scene JSON are registered
  // by the time Load needs them.
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    RegisterFlowComponents();
  }
  void SetUp() override { fw::InstallEngine(*world, nullptr); }

  // The default is one locked firework with id 4, the number expected in the unlock log line.
  // Stored flags a test wants in place are set before this call.
  void Load(fw::Json templates = fw::Json::array({FireworkTemplate("Peony", 4, true)})) {
    auto error = fw::LoadSceneJson(*world, ItemScene(std::move(templates)), "items.json");
    ASSERT_FALSE(error) << *error;
    world->StartScene();
    Frames(1);
  }

  Pyrotechnics* Template(const char* name) const {
    return world->FindTemplate(name)->GetComponent<Pyrotechnics>();
  }
  static fw::Color Colour(const Pyrotechnics* item) {
    return item->gameObject()->GetComponent<fw::MeshRenderer>()->drawnMaterial()->color;
  }
  // Opens the file afresh instead of asking the world's settings, so a value that was set but not
  // flushed does not show up.
  fw::Settings StoredOnDisk() const { return fw::Settings(data.path() / fw::Settings::kFileName); }
};

TEST_F(PyrotechnicsTest, UnlockStoresTheFlagByNameAndTheNewCountAndFlushes) {
  Load();
  Pyrotechnics* peony = Template("Peony");
  ASSERT_TRUE(peony->IsLocked());
  peony->Unlock();
  {
    const fw::Settings disk = StoredOnDisk();
    EXPECT_EQ(disk.GetInt("unlocked_Peony", -1), 1);
    // With nothing stored beforehand the first unlock writes 6 and the second 7, so the count
    // starts from 5.
    EXPECT_EQ(disk.GetInt("unlocked_item_count", -1), 6);
  }
  EXPECT_FALSE(peony->IsLocked());
  EXPECT_EQ(MainController::Instance->UnlockItemCount(), 6);
  EXPECT_EQ(log->Count("编号：4号烟花已经解锁"), 1u);
  EXPECT_EQ(log->Count("开"), 1u);

  // Unlocking an unlocked item still counts.
  peony->Unlock();
  EXPECT_EQ(StoredOnDisk().GetInt("unlocked_item_count", -1), 7);
}

TEST_F(PyrotechnicsTest, RenamingAnUnlockedTemplateLocksItAgain) {
  Load();
  Pyrotechnics* peony = Template("Peony");
  peony->Unlock();
  // The flag was stored as "unlocked_Peony"; the lookup now uses "unlocked_Peony2", which has no
  // value.
  peony->gameObject()->SetName("Peony2");
  EXPECT_TRUE(peony->IsLocked()) << "the flag follows the name, not the id";
}

TEST_F(PyrotechnicsTest, IsLockedOnlyWhileLockedAndTheStoredFlagIsNotOne) {
  struct Case {
    bool locked;
    std::optional<int> stored;
    bool expected;
  };
  // Only a stored 1 unlocks: 0 and 2 leave a locked item locked. An item authored as unlocked
  // stays so even with a stored 0.
  const Case cases[] = {
      {true, std::nullopt, true},   {true, 0, true},   {true, 1, false},  {true, 2, true},
      {false, std::nullopt, false}, {false, 0, false}, {false, 2, false},
  };
  fw::Json templates = fw::Json::array();
  for (size_t i = 0; i < std::size(cases); ++i)
    templates.push_back(
        FireworkTemplate("Item" + std::to_string(i), static_cast<int>(i), cases[i].locked));
  for (size_t i = 0; i < std::size(cases); ++i)
    if (cases[i].stored)
      world->settings().SetInt("unlocked_Item" + std::to_string(i), *cases[i].stored);
  Load(templates);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "Item" + std::to_string(i);
    EXPECT_EQ(Template(name.c_str())->IsLocked(), cases[i].expected)
        << "locked " << cases[i].locked << " stored " << cases[i].stored.value_or(-1);
  }
}

TEST_F(PyrotechnicsTest, LayoutTurnsRedWhileAFireworkOverlapsItAndGreenWhenItLeaves) {
  Load();
  PyroSpawner* spawner = PyroSpawner::Instance.get();
  Pyrotechnics* layout = spawner->CreateLayout(Template("Peony"));
  EXPECT_EQ(Colour(layout), kGreen);

  // Unit boxes overlap while their centres are less than 1 apart on each axis, so offsets of 0.5
  // touch a layout at the origin and 10 is well clear.
  Pyrotechnics* firework = spawner->CreateObject(Template("Peony"), fw::Vec3{0.5f, 0, 0});
  EXPECT_EQ(Colour(firework), kWhite);
  Frames(3);
  EXPECT_EQ(layout->InstallState(), PyroInstallState::NotCanBeInstalled);
  EXPECT_EQ(Colour(layout), kRed);
  EXPECT_EQ(Colour(firework), kWhite) << "a firework ignores contacts";
  EXPECT_EQ(log->Count("UpdateInstallState: NotCanBeInstalled"), 1u) << "only changes log";

  firework->transform().SetPosition(fw::Vec3{10, 0, 0});
  Frames(3);
  EXPECT_EQ(Colour(layout), kGreen);

  firework->transform().SetPosition(fw::Vec3{0, 0.5f, 0});
  Frames(3);
  EXPECT_EQ(Colour(layout), kRed);

  // Destroyed while still overlapping, so the layout has to turn green without the firework ever
  // moving away.
  world->Destroy(firework->gameObject());
  Frames(3);
  EXPECT_EQ(layout->InstallState(), PyroInstallState::CanBeInstalled);
  EXPECT_EQ(Colour(layout), kGreen);

  // The tints stayed private: the template and its material are as authored.
  const auto* shared = Template("Peony")->gameObject()->GetComponent<fw::MeshRenderer>();
  EXPECT_EQ(shared->drawnMaterial()->color, kPaper);
  EXPECT_EQ(shared->sharedMaterials[0]->color, kPaper);
}

TEST_F(PyrotechnicsTest, ContactWithAnUntaggedColliderChangesNothing) {
  Load();
  fw::GameObject* ground = world->CreateObject("Ground");
  // Spans y -0.5 to 0.5 around the origin, so it meets the layout at first. Lifting it to 50
  // covers the end of the contact as well.
  ground->AddComponent<fw::BoxCollider>()->size = fw::Vec3{20, 1, 20};
  Pyrotechnics* layout = PyroSpawner::Instance->CreateLayout(Template("Peony"));
  // CreateLayout logs its own changes; dropping them leaves only what the contacts might add.
  log->Clear();
  Frames(3);
  ground->transform().SetPosition(fw::Vec3{0, 50, 0});
  Frames(3);
  EXPECT_EQ(layout->InstallState(), PyroInstallState::CanBeInstalled);
  EXPECT_TRUE(log->lines().empty());
}

TEST_F(PyrotechnicsTest, FreshCloneToldItsOwnStateIsNotTinted) {
  Load();
  EventCounter events;
  // Cloned directly, without the spawner, so nothing has made it a layout or changed its initial
  // state, which is already NotCanBeInstalled.
  fw::GameObject* clone = world->Instantiate(*Template("Peony")->gameObject());
  auto* item = clone->GetComponent<Pyrotechnics>();
  log->Clear();
  item->UpdateInstallState(PyroInstallState::NotCanBeInstalled);
  EXPECT_FALSE(clone->GetComponent<fw::MeshRenderer>()->hasPrivateMaterial());
  EXPECT_TRUE(log->lines().empty());
  EXPECT_TRUE(events.installState.empty());
}

TEST_F(PyrotechnicsTest, ChangesLogAndRaiseTheirEventsAfterTheColour) {
  Load();
  EventCounter events;
  Pyrotechnics* layout = PyroSpawner::Instance->CreateLayout(Template("Peony"));
  const std::vector<std::string> expected = {
      "SetIsLayout: True", "UpdateInstallState: CanBeInstalled", "Update install state indicator"};
  // Compares the whole log with no Clear before it, so Load has to log nothing for this to hold.
  EXPECT_EQ(log->lines(), expected);
  EXPECT_EQ(events.layoutState.size(), 1u);
  EXPECT_EQ(events.installState, std::vector<fw::Color>{kGreen}) << "raised after the tint";
  layout->SetIsLayout(true);
  layout->UpdateInstallState(PyroInstallState::CanBeInstalled);
  EXPECT_EQ(log->lines().size(), expected.size()) << "no change, nothing at all";
  EXPECT_EQ(events.layoutState.size(), 1u);
  EXPECT_EQ(events.installState.size(), 1u);
}

TEST_F(PyrotechnicsTest, InstallPlacesOnlyAGreenLayout) {
  Load();
  EventCounter events;
  PyroSpawner* spawner = PyroSpawner::Instance.get();
  Pyrotechnics* red = spawner->CreateLayout(Template("Peony"));
  // Set by hand, with no overlap. No frame runs after Load in this test, so contacts cannot change
  // the state again.
  red->UpdateInstallState(PyroInstallState::NotCanBeInstalled);
  Pyrotechnics* firework = spawner->CreateObject(Template("Peony"), fw::Vec3{30, 0, 0});
  Pyrotechnics* green = spawner->CreateLayout(Template("Peony"));
  green->transform().SetPosition(fw::Vec3{-30, 0, 0});

  log->Clear();
  // Refused for its state, whereas the firework below is refused because it is not a layout.
  red->Install();
  firework->Install();
  EXPECT_TRUE(log->lines().empty());
  EXPECT_TRUE(events.installed.empty());
  EXPECT_TRUE(red->IsLayout());

  green->Install();
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"SetIsLayout: False", "pyro installed"}));
  EXPECT_FALSE(green->IsLayout());
  EXPECT_EQ(events.installed.size(), 1u);
  // Install ends the layout role but leaves the install state and the green tint as they were.
  EXPECT_EQ(green->InstallState(), PyroInstallState::CanBeInstalled);
  EXPECT_EQ(Colour(green), kGreen);
}

TEST_F(PyrotechnicsTest, DestroyingOneFireworkRemovesTheLeftoversOfEveryFirework) {
  Load();
  PyroSpawner* spawner = PyroSpawner::Instance.get();
  Pyrotechnics* first = spawner->CreateObject(Template("Peony"), fw::Vec3{-5, 0, 0});
  Pyrotechnics* second = spawner->CreateObject(Template("Peony"), fw::Vec3{5, 0, 0});
  // A Ref tests false once its object is destroyed, which is how the checks below see what was
  // removed.
  fw::Ref<fw::GameObject> smoke = world->CreateObject("Smoke");
  // A child of the surviving firework, which shows that the clean-up goes by tag across the world
  // and not by owner.
  fw::Ref<fw::GameObject> shell = world->CreateChild(second->gameObject(), "Shell");
  fw::Ref<fw::GameObject> parked = world->CreateObject("Parked");
  fw::Ref<fw::GameObject> rock = world->CreateObject("Rock");
  for (fw::GameObject* o : {smoke.get(), shell.get(), parked.get()}) o->SetTag("Exp");
  // Carries the tag like the others, so being inactive is the only reason it survives. The
  // untagged rock checks the opposite case.
  parked->SetActive(false);

  world->Destroy(first->gameObject());
  Frames(1);
  EXPECT_FALSE(smoke);
  EXPECT_FALSE(shell) << "left by the other firework";
  EXPECT_TRUE(parked) << "inactive objects are not found";
  EXPECT_TRUE(rock);
  ASSERT_NE(world->Find("Peony"), nullptr);
  // The one left is the second firework; the template has the same tag but is not counted.
  EXPECT_EQ(world->FindObjectsWithTag("Pyro").size(), 1u);
}

}  // namespace
}  // namespace game
