// The item button: lock state against the three-unlocks rule, the tap on a locked and on an
// unlocked cell, selection, the icon fallback and the button listener added on the first frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/ad_manager.h"
#include "game/components.h"
#include "game/log_box_manager.h"
#include "game/main_controller.h"
#include "game/pyrotechnics_controller.h"
#include "game/ui_controller.h"
#include "game/ui_element_pyrotechnics.h"
#include "platform/core/scene_loader.h"
#include "platform/core/settings.h"
#include "platform/engine.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

using Lines = std::vector<std::string>;

// Loads a small but whole game scene and taps the catalogue's cells as a player would.
// UIController builds one cell per firework template, Rose open and Moss locked, and a tap goes
// from the cell's button either to the spawner and the game state or to the message box. Agreeing
// in the box asks the host for a video, whose reply stores the unlock and rebuilds the grid. The
// tests read the results from the controllers, the scene objects and the host's recorded calls.
constexpr const char* kScene = R"({
  "assets": {"textures": {"rose": {"kind": "spot", "size": 4, "color": "#FF0000"},
                          "moss": {"kind": "spot", "size": 4, "color": "#00FF00"}}},
  "templates": [
    {"name": "Rose", "tag": "Pyro", "components": [{"type": "MeshRenderer"},
       {"type": "Pyrotechnics", "_id": 1, "_sprite": "rose"}]},
    {"name": "Moss", "tag": "Pyro", "components": [{"type": "MeshRenderer"},
       {"type": "Pyrotechnics", "_id": 2, "_sprite": "moss", "locked": true}]},
    {"name": "Cell",
     "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"},
                    {"type": "UIelement_pyrotechnics", "_imag_locked": {"$ref": "Lock"},
                     "_img_selected": {"$ref": "Mark"}}],
     "children": [{"name": "Lock", "components": [{"type": "RectTransform"}, {"type": "Image"}]},
                  {"name": "Mark", "components": [{"type": "RectTransform"}, {"type": "Image"}]}]},
    {"name": "IconCell",
     "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"},
                    {"type": "UIelement_pyrotechnics", "_imag_locked": {"$ref": "Lock"},
                     "_img_icon": {"$ref": "Icon"}}],
     "children": [{"name": "Lock", "components": [{"type": "RectTransform"}, {"type": "Image"}]},
                  {"name": "Icon", "components": [{"type": "RectTransform"}, {"type": "Image"}]}]}
  ],
  "objects": [
    {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"}],
     "children": [
       {"name": "Menu", "components": [{"type": "RectTransform"}],
        "children": [{"name": "Grid", "components": [{"type": "RectTransform"},
                       {"type": "GridLayoutGroup", "cellSize": [150, 150]}]}]},
       {"name": "Game", "components": [{"type": "RectTransform"}]},
       {"name": "UnlockAll", "components": [{"type": "RectTransform", "anchoredPosition": [0, -400]}, {"type": "Image"}, {"type": "Button"}],
        "children": [{"name": "Count", "components": [{"type": "RectTransform"}, {"type": "Text"}]}]},
       {"name": "LogBox", "active": false, "components": [{"type": "RectTransform"}, {"type": "Image"}],
        "children": [
          {"name": "Message", "components": [{"type": "RectTransform"}, {"type": "Text"}]},
          {"name": "Agree", "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"}],
           "children": [{"name": "Label", "components": [{"type": "RectTransform"}, {"type": "Text"}]}]},
          {"name": "Disagree", "components": [{"type": "RectTransform"}, {"type": "Image"},
             {"type": "Button", "onClick": [{"target": {"$ref": "Box"}, "component": "LogBoxManager", "method": "HideLogBox"}]}]}
        ]}
     ]},
    {"name": "Camera", "tag": "MainCamera", "position": [0, 1, -10], "components": [{"type": "Camera"}]},
    {"name": "CamRig", "components": [{"type": "CamController"}]},
    {"name": "Spawner", "components": [{"type": "PyroSpawner"}]},
    {"name": "Main", "components": [{"type": "MainController",
       "unlockAllButton": {"$ref": "Canvas/UnlockAll"}, "unlockAllButtonCountText": {"$ref": "Canvas/UnlockAll/Count"}}]},
    {"name": "Box", "components": [{"type": "LogBoxManager", "logBoxPrefab": {"$ref": "Canvas/LogBox"},
       "logText": {"$ref": "Canvas/LogBox/Message"}, "agreeButton": {"$ref": "Canvas/LogBox/Agree"},
       "agreeButtonText": {"$ref": "Canvas/LogBox/Agree/Label"}, "disagreeButton": {"$ref": "Canvas/LogBox/Disagree"}}]},
    {"name": "ADManager", "components": [{"type": "ADManager"}]},
    {"name": "UI", "components": [{"type": "UIController",
       "ui_pyroPref": {"$template": "Cell"}, "pyroListParent": {"$ref": "Canvas/Menu/Grid"},
       "panel_game": {"$ref": "Canvas/Game"}, "panel_menu": {"$ref": "Canvas/Menu"},
       "rows_pyroList": 1, "columns_pyroList": 2}]},
    {"name": "Pyro", "components": [{"type": "PyrotechnicsController", "CamContr": {"$ref": "CamRig"},
       "_pyroPrefList": [{"$template": "Rose"}, {"$template": "Moss"}]}]}
  ]
})";

// Holds the loaded scene with its controllers and the two cells of the first grid. Rose and moss
// point into that grid, so a test that rebuilds it takes its cells from ui_pyroList again.
class ItemButtonTest : public fw::test::WorldTest {
 protected:
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    RegisterFlowComponents();
    RegisterBridgeComponents();
    RegisterScreenComponents();
  }
  void SetUp() override {
    // The state is static and outlives the world, so an earlier test that ended in the game would
    // otherwise leak into this one.
    MainController::state = GameState::InMenu;
    fw::InstallEngine(*world, nullptr);
    auto error = fw::LoadSceneJson(*world, fw::Json::parse(kScene), "cells.json");
    ASSERT_FALSE(error) << *error;
    world->StartScene();
    Frames(2);  // the grid is built on the first frame, its cells go live on the second
    ui = UIController::Instance.get();
    pyro = PyrotechnicsController::Instance.get();
    main = MainController::Instance.get();
    // Both entries are indexed right below, so a grid of another size has to stop the set-up here.
    ASSERT_EQ(ui->ui_pyroList().size(), 2u);
    rose = ui->ui_pyroList()[0].get();
    moss = ui->ui_pyroList()[1].get();
  }

  // A tap as the player makes it: on the cell's own button.
  void Tap(UIelement_pyrotechnics* cell) {
    // Going through the button also tests that the cell has its listener, which a direct call to
    // the cell would not.
    cell->gameObject()->GetComponent<fw::Button>()->Click();
  }
  bool LockShown(const UIelement_pyrotechnics* cell) const {
    // The lock is looked up in the object tree, so the tests see what is shown and not just what
    // IsLocked answers.
    return cell->gameObject()->FindChild("Lock")->activeSelf();
  }
  // Reads the object's own flag only: a child of a hidden parent can still count as shown.
  bool Shown(const std::string& path) const { return world->Find(path)->activeSelf(); }
  std::string TextOf(const std::string& path) const {
    return world->Find(path)->GetComponent<fw::Text>()->text;
  }

  UIController* ui = nullptr;
  PyrotechnicsController* pyro = nullptr;
  MainController* main = nullptr;
  UIelement_pyrotechnics* rose = nullptr;
  UIelement_pyrotechnics* moss = nullptr;
};

TEST_F(ItemButtonTest, LockHoldsOnlyBelowThreeUnlocks) {
  EXPECT_EQ(rose->Id(), 1);
  EXPECT_EQ(moss->Id(), 2);
  EXPECT_FALSE(rose->IsLocked());
  EXPECT_FALSE(LockShown(rose));
  EXPECT_TRUE(moss->IsLocked());
  EXPECT_TRUE(LockShown(moss));

  struct Case {
    int32_t count;
    bool reported;
    bool locked;
  };
  // A reported lock holds at counts 5, 6 and 7 and is ignored from 8 on, while a cell reported
  // open is open at any count. With 7 and true the cell is locked, with 8 and true it is not.
  const std::vector<Case> cases = {{5, true, true}, {5, false, false}, {6, true, true},
                                   {7, true, true}, {8, true, false},  {8, false, false},
                                   {9, true, false}};
  // The count can only be raised, so the cases must stand in rising order of count.
  for (const Case& c : cases) {
    while (main->UnlockItemCount() < c.count) main->UpdateUnlockItemCount();
    // Called again for each case, because the lock is worked out from the count at the time of the
    // call.
    moss->SetLocked(c.reported);
    EXPECT_EQ(moss->IsLocked(), c.locked) << "count " << c.count << ", reported " << c.reported;
    EXPECT_EQ(LockShown(moss), c.locked) << "count " << c.count << ", reported " << c.reported;
  }
}

TEST_F(ItemButtonTest, TapOnAnUnlockedCellSpawnsAndSwitchesToTheGame) {
  Tap(rose);
  ASSERT_NE(pyro->SpawnedPyro(), nullptr);
  EXPECT_EQ(pyro->SpawnedPyro()->Id(), 1);
  EXPECT_EQ(ui->inUseItemId, 1);
  EXPECT_EQ(MainController::state, GameState::InGame);
  EXPECT_TRUE(Shown("Canvas/Game"));
  EXPECT_FALSE(Shown("Canvas/Menu"));
  // The tap asks the host for this one ad and nothing else, so an open cell never leads to the
  // unlock video.
  EXPECT_EQ(host->CallLines(), (Lines{"SelectItemAD"}));
  EXPECT_FALSE(Shown("Canvas/LogBox"));
}

TEST_F(ItemButtonTest, TapOnALockedCellOnlyAsksAndDisagreeChangesNothing) {
  Tap(moss);
  EXPECT_TRUE(Shown("Canvas/LogBox"));
  EXPECT_EQ(TextOf("Canvas/LogBox/Message"), "播放视频以解锁此项目？");
  EXPECT_EQ(TextOf("Canvas/LogBox/Agree/Label"), "播放");
  EXPECT_EQ(pyro->SpawnedPyro(), nullptr);
  // The template is not even selected, so nothing is left over that a later spawn could pick up by
  // mistake.
  EXPECT_EQ(pyro->SelectedPyroPref(), nullptr);
  EXPECT_EQ(MainController::state, GameState::InMenu);
  EXPECT_TRUE(Shown("Canvas/Menu"));
  EXPECT_TRUE(host->calls().empty());

  // This button has no code behind it in the test: the scene binds its onClick to HideLogBox.
  world->Find("Canvas/LogBox/Disagree")->GetComponent<fw::Button>()->Click();
  // Several frames pass, so anything put off to a later frame would show in the checks below.
  Frames(5);
  EXPECT_FALSE(Shown("Canvas/LogBox"));
  EXPECT_TRUE(host->calls().empty());
  EXPECT_TRUE(moss->IsLocked());
  EXPECT_EQ(pyro->SpawnedPyro(), nullptr);
}

TEST_F(ItemButtonTest, AgreeAsksForTheUnlockVideoOfThatCell) {
  Tap(moss);
  world->Find("Canvas/LogBox/Agree")->GetComponent<fw::Button>()->Click();
  EXPECT_FALSE(Shown("Canvas/LogBox"));
  EXPECT_EQ(host->CallLines(), (Lines{"UnlockItemVideo"}));
  // Plays the host's part and reports the video as done. Until this message the cell stays locked,
  // as agreeing only sends the request.
  host->Send({ADManager::kObjectName, "Video_CallBack", ""});
  Frames(1);
  // The unlock is stored under the template's name, so it belongs to the firework and not to the
  // cell, which is about to be replaced.
  EXPECT_EQ(world->settings().GetInt("unlocked_Moss", 0), 1);
  // Read from the list again, since moss belongs to the grid from before the rebuild.
  EXPECT_FALSE(ui->ui_pyroList()[1]->IsLocked()) << "the rebuilt grid shows it unlocked";
  EXPECT_EQ(pyro->SpawnedPyro(), nullptr) << "the player taps it again";
}

// Moss is still marked as locked in its template. Only the count of 8 opens it, and it must do so
// for a newly built cell too, not just for one told through SetLocked.
TEST_F(ItemButtonTest, LockedTemplateAfterThreeUnlocksGivesAPlainCellThatSpawnsAtOnce) {
  while (main->UnlockItemCount() < 8) main->UpdateUnlockItemCount();
  ui->UpdatePyroList();
  // A new cell does not answer its button until a frame has run, so the tap below needs this step.
  Frames(1);
  UIelement_pyrotechnics* cell = ui->ui_pyroList()[1].get();
  EXPECT_FALSE(cell->IsLocked());
  EXPECT_FALSE(LockShown(cell));
  Tap(cell);
  EXPECT_FALSE(Shown("Canvas/LogBox"));
  ASSERT_NE(pyro->SpawnedPyro(), nullptr);
  EXPECT_EQ(pyro->SpawnedPyro()->Id(), 2);
  EXPECT_EQ(MainController::state, GameState::InGame);
}

TEST_F(ItemButtonTest, SelectMarksAndSpawnsEveryTimeDeselectOnlyUnmarks) {
  fw::GameObject* mark = rose->Image_selected()->gameObject();
  rose->Select(true);
  Pyrotechnics* first = pyro->SpawnedPyro();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(mark->activeSelf());
  rose->Select(true);
  // The first firework is compared by address only and not read, as the second spawn may have
  // replaced it.
  EXPECT_NE(pyro->SpawnedPyro(), first) << "already selected, spawned again";
  Pyrotechnics* second = pyro->SpawnedPyro();

  rose->Select(false);
  EXPECT_FALSE(mark->activeSelf());
  // Taking the mark away must leave the spawned firework standing.
  EXPECT_EQ(pyro->SpawnedPyro(), second);
  EXPECT_EQ(MainController::state, GameState::InMenu) << "selecting is not a tap";
}

TEST_F(ItemButtonTest, IconIsTheAuthoredImageElseTheCellsOwn) {
  // The Cell template names no icon, so the image on the cell's own object takes its place.
  EXPECT_EQ(rose->Image_icon(), rose->gameObject()->GetComponent<fw::Image>());
  EXPECT_EQ(rose->Image_icon()->sprite->name, "rose");
  EXPECT_EQ(moss->Image_icon()->sprite->name, "moss");

  // IconCell names its Icon child, so after the rebuild the sprite must go there and leave the
  // cell's own image empty.
  ui->ui_pyroPref = world->FindTemplate("IconCell")->GetComponent<UIelement_pyrotechnics>();
  ui->UpdatePyroList();
  UIelement_pyrotechnics* cell = ui->ui_pyroList()[0].get();
  fw::Image* icon = cell->gameObject()->FindChild("Icon")->GetComponent<fw::Image>();
  EXPECT_EQ(cell->Image_icon(), icon);
  EXPECT_EQ(icon->sprite->name, "rose");
  EXPECT_EQ(cell->gameObject()->GetComponent<fw::Image>()->sprite, nullptr);
  // IconCell names no mark either, so this is null and Select has to manage without it.
  EXPECT_EQ(cell->Image_selected(), nullptr);
  cell->Select(true);  // no mark: only the spawn
  ASSERT_NE(pyro->SpawnedPyro(), nullptr);
  EXPECT_EQ(pyro->SpawnedPyro()->Id(), 1);
}

TEST_F(ItemButtonTest, ACellListensToItsButtonFromItsFirstFrame) {
  // Rebuilds the grid and steps no frame, which leaves the cell in the short time before it
  // listens.
  ui->UpdatePyroList();
  UIelement_pyrotechnics* cell = ui->ui_pyroList()[0].get();
  Tap(cell);
  EXPECT_EQ(pyro->SpawnedPyro(), nullptr) << "not live yet";
  Frames(1);
  Tap(cell);
  ASSERT_NE(pyro->SpawnedPyro(), nullptr);
  // Exactly one listener: a second would make a single tap spawn twice.
  EXPECT_EQ(cell->gameObject()->GetComponent<fw::Button>()->listenerCount(), 1u);
}

// Both cells hang under the canvas, so they remain when the two controllers are gone. A tap on
// rose then changes neither the state nor the ad calls, while moss can still open the message box,
// which does not depend on either controller.
TEST_F(ItemButtonTest, TapWithoutTheControllersDoesNothingElse) {
  world->Destroy(world->Find("Pyro"));
  world->Destroy(world->Find("UI"));
  Frames(1);
  Tap(rose);
  EXPECT_EQ(MainController::state, GameState::InMenu);
  EXPECT_TRUE(host->calls().empty());
  Tap(moss);
  world->Find("Canvas/LogBox/Agree")->GetComponent<fw::Button>()->Click();
  EXPECT_TRUE(host->calls().empty()) << "agree without a catalogue controller asks for nothing";
}

}  // namespace
}  // namespace game
