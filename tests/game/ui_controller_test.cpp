// The game screen: grid position to id, building and rebuilding the grid, the selection display,
// panels with the game state, the sky and camera-mode buttons, the layout button and the random
// item.
#include "game/ui_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/ad_manager.h"
#include "game/components.h"
#include "game/log_box_manager.h"
#include "game/main_controller.h"
#include "game/pyro_spawner.h"
#include "game/pyrotechnics_controller.h"
#include "input/cam_controller.h"
#include "platform/core/scene_loader.h"
#include "platform/core/settings.h"
#include "platform/engine.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

using fw::Json;
using Ids = std::vector<int32_t>;

// Checks the game screen from the pure position-to-id mapping up to whole flows in a small world.
// Scene builds the JSON for that world, UIControllerTest::Load starts it and runs one frame, and
// the tests then call the controller or press its buttons and look at cells, panels, spawned
// fireworks, host calls and settings. Positions run down a column while ids run across the rows:
// with three rows and two columns, position 4 is the top of the second column and holds id 2, and
// position 8 is the second row of page two and holds id 9.
TEST(GridPosToId, ThreeRowsTwoColumnsReadAcrossTheRowsOfEachPage) {
  const Ids expected = {1, 3, 5, 2, 4, 6, 7, 9, 11, 8, 10, 12};
  for (int32_t pos = 1; pos <= 12; ++pos)
    EXPECT_EQ(PyroIdAtGridPos(pos, 3, 2), expected[pos - 1]) << "position " << pos;
}

TEST(GridPosToId, OtherLayouts) {
  struct Case {
    int32_t rows, columns;
    Ids ids;  // for positions 1, 2, ...
  };
  // A page holds rows times columns ids, and the next page starts after them. With three rows of
  // three, position 10 opens page two with id 10, and position 11, one row down, holds 10 + 3 =
  // 13.
  const std::vector<Case> cases = {
      // Two rows of three: the first column holds 1 and 4.
      {2, 3, {1, 4, 2, 5, 3, 6, 7, 10, 8, 11, 9, 12, 13}},
      {4, 1, {1, 2, 3, 4, 5, 6, 7, 8}},  // one column: positions are ids
      {1, 4, {1, 2, 3, 4, 5, 6, 7, 8}},  // one row: the same
      {1, 1, {1, 2, 3}},
      {3, 3, {1, 4, 7, 2, 5, 8, 3, 6, 9, 10, 13}},
  };
  for (const Case& c : cases)
    for (size_t i = 0; i < c.ids.size(); ++i)
      EXPECT_EQ(PyroIdAtGridPos(static_cast<int32_t>(i + 1), c.rows, c.columns), c.ids[i])
          << c.rows << " rows, " << c.columns << " columns, position " << i + 1;
}

// A screen with `count` catalogue items, ids 1..count; items 3 and 5 are locked.
Json Scene(int count) {
  Json textures = Json::object();
  Json templates = Json::array();
  Json list = Json::array();
  for (int id = 1; id <= count; ++id) {
    const std::string name = "Item" + std::to_string(id);
    textures["icon" + std::to_string(id)] = {{"kind", "spot"}, {"size", 4}, {"color", "#FFFFFF"}};
    templates.push_back({{"name", name},
                         {"tag", "Pyro"},
                         {"components",
                          {{{"type", "MeshRenderer"}},
                           {{"type", "Pyrotechnics"},
                            {"_id", id},
                            {"_sprite", "icon" + std::to_string(id)},
                            {"locked", id == 3 || id == 5}}}}});
    list.push_back({{"$template", name}});
  }
  Json scene = Json::parse(R"({
  "templates": [
    {"name": "Cell",
     "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"},
                    {"type": "UIelement_pyrotechnics", "_imag_locked": {"$ref": "Lock"},
                     "_img_selected": {"$ref": "Mark"}}],
     "children": [{"name": "Lock", "components": [{"type": "RectTransform"}, {"type": "Image"}]},
                  {"name": "Mark", "active": false, "components": [{"type": "RectTransform"}, {"type": "Image"}]}]}
  ],
  "objects": [
    {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"}],
     "children": [
       {"name": "Menu", "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
        "children": [
          {"name": "Scroll", "components": [{"type": "RectTransform", "sizeDelta": [400, 600]}, {"type": "Image"},
                                            {"type": "ScrollRect", "content": {"$ref": "Canvas/Menu/Scroll/Grid"}}],
           "children": [{"name": "Grid", "components": [
             {"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [400, 600]},
             {"type": "GridLayoutGroup", "cellSize": [200, 200], "rowsPerColumn": 1}]}]}
        ]},
       {"name": "Game", "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
        "children": [
          {"name": "CamView", "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"}]},
          {"name": "CamObj", "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"}]},
          {"name": "Day", "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"}]},
          {"name": "Night", "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"}]},
          {"name": "Selected", "components": [{"type": "RectTransform"}, {"type": "Image"}]},
          {"name": "PlayMore", "active": false, "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"}]},
          {"name": "LayoutBtn", "components": [{"type": "RectTransform", "anchoredPosition": [-200, 0]}, {"type": "Image"},
                                               {"type": "Button"}, {"type": "PointerHandler", "_objectId": 1}]},
          {"name": "OtherBtn", "components": [{"type": "RectTransform", "anchoredPosition": [200, 0]}, {"type": "Image"},
                                              {"type": "Button"}, {"type": "PointerHandler", "_objectId": 2}]}
        ]},
       {"name": "UnlockAll", "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"}],
        "children": [{"name": "Count", "components": [{"type": "RectTransform"}, {"type": "Text"}]}]},
       {"name": "LogBox", "active": false, "components": [{"type": "RectTransform"}, {"type": "Image"}],
        "children": [
          {"name": "Message", "components": [{"type": "RectTransform"}, {"type": "Text"}]},
          {"name": "Agree", "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"}],
           "children": [{"name": "Label", "components": [{"type": "RectTransform"}, {"type": "Text"}]}]}
        ]}
     ]},
    {"name": "Camera", "tag": "MainCamera", "position": [0, 1, -10], "components": [{"type": "Camera"}]},
    {"name": "CamRig", "components": [{"type": "CamController"}]},
    {"name": "Spot", "components": [{"type": "Light"}]},
    {"name": "Spawner", "components": [{"type": "PyroSpawner"}]},
    {"name": "Main", "components": [{"type": "MainController", "spotLight": {"$ref": "Spot"},
       "unlockAllButton": {"$ref": "Canvas/UnlockAll"}, "unlockAllButtonCountText": {"$ref": "Canvas/UnlockAll/Count"}}]},
    {"name": "Box", "components": [{"type": "LogBoxManager", "logBoxPrefab": {"$ref": "Canvas/LogBox"},
       "logText": {"$ref": "Canvas/LogBox/Message"}, "agreeButton": {"$ref": "Canvas/LogBox/Agree"},
       "agreeButtonText": {"$ref": "Canvas/LogBox/Agree/Label"}}]},
    {"name": "ADManager", "components": [{"type": "ADManager"}]},
    {"name": "UI", "components": [{"type": "UIController",
       "ui_pyroPref": {"$template": "Cell"}, "pyroListParent": {"$ref": "Canvas/Menu/Scroll/Grid"},
       "panel_game": {"$ref": "Canvas/Game"}, "panel_menu": {"$ref": "Canvas/Menu"},
       "btn_camModeView": {"$ref": "Canvas/Game/CamView"}, "btn_camModeObj": {"$ref": "Canvas/Game/CamObj"},
       "btn_skyboxToNight": {"$ref": "Canvas/Game/Night"}, "btn_skyboxToDay": {"$ref": "Canvas/Game/Day"},
       "img_selectedPyro": {"$ref": "Canvas/Game/Selected"}, "playMoreButton": {"$ref": "Canvas/Game/PlayMore"}}]},
    {"name": "Pyro", "components": [{"type": "PyrotechnicsController", "CamContr": {"$ref": "CamRig"}}]}
  ]
})");
  scene["assets"] = {{"textures", textures}};
  for (Json& t : templates) scene["templates"].push_back(t);
  // The catalogue goes to the object found by name, so the order of the objects in the text is
  // free. Within Pyro the controller has to stay the first component.
  for (Json& o : scene["objects"])
    if (o["name"] == "Pyro") o["components"][0]["_pyroPrefList"] = list;
  return scene;
}

// Gives each test a started world with twelve items, the controllers in ui and pyro, and helpers
// to look at cells and icons. A test that needs another catalogue or unlock count calls Load
// again, which replaces the world; pointers taken before that call must not be used after it.
class UIControllerTest : public fw::test::WorldTest {
 protected:
  // Runs once before the tests of the suite. The scene names its components by type, so the types
  // have to be registered before the first scene is loaded.
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    RegisterFlowComponents();
    RegisterBridgeComponents();
    RegisterScreenComponents();
  }
  void SetUp() override { Load(12); }

  // A fresh world with `count` catalogue items, after its first frame.
  void Load(int count, int storedCount = 5) {
    // The first call, from SetUp, uses the world the base fixture made. A later call finds that
    // world started and needs a new one.
    if (world->started()) {
      // The capture is attached to the old world's log, so it goes before that world does. A new
      // one is made at the end of this block.
      log.reset();
      world = std::make_unique<fw::World>();
      // A fixed seed makes the random draws the same in each run.
      world->random().Seed(1234);
      world->SetDataDirectory(data.path());
      // The new world uses the same data directory as the last one, so unlocks stored by an
      // earlier case would otherwise carry over.
      world->settings().DeleteAll();
      auto h = std::make_unique<fw::RecordingHost>();
      // The world takes ownership of the host two lines down; the raw pointer is kept so the tests
      // can read its calls.
      host = h.get();
      world->SetHost(std::move(h));
      log = std::make_unique<fw::LogCapture>(world->log());
    }
    // Has to follow DeleteAll, which would erase it, and come before the scene starts.
    world->settings().SetInt(Pyrotechnics::kUnlockedCountKey, storedCount);
    // The state is static and outlives the world, so a test that ended in the game would otherwise
    // leave InGame to the next one.
    MainController::state = GameState::InMenu;
    fw::InstallEngine(*world, nullptr);
    auto error = fw::LoadSceneJson(*world, Scene(count), "screen.json");
    ASSERT_FALSE(error) << *error;
    world->StartScene();
    Frames(1);
    // Taken anew on each Load, because the controllers belong to the world that was just started.
    ui = UIController::Instance.get();
    pyro = PyrotechnicsController::Instance.get();
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(pyro, nullptr);
  }

  fw::GameObject* Obj(const std::string& path) const { return world->Find(path); }
  bool Active(const std::string& path) const { return Obj(path)->activeSelf(); }

  Ids CellIds() const {
    Ids ids;
    // -1 stands for a cell whose object is gone, so it shows up in a comparison instead of being
    // skipped.
    for (const auto& cell : ui->ui_pyroList()) ids.push_back(cell ? cell->Id() : -1);
    return ids;
  }
  // Gives nullptr for an id without a cell, which is normal for catalogues that do not fill a
  // page: with eight items, id 8 has none.
  UIelement_pyrotechnics* Cell(int32_t id) const {
    for (const auto& cell : ui->ui_pyroList())
      if (cell && cell->Id() == id) return cell.get();
    return nullptr;
  }
  // What the next draw of Range(1, cells) will give, without drawing it.
  int32_t PeekDraw() const {
    // The draw is made on a copy, so the world's generator stays where it is. The answer holds as
    // long as nothing else draws before the controller does.
    fw::Random copy = world->random();
    return copy.Range(1, static_cast<int32_t>(ui->ui_pyroList().size()));
  }
  // The id must be in the catalogue, since the result of the lookup is dereferenced. The tests
  // compare texture pointers, so a picture matches when it is the same texture object; the
  // generated icons all have the same colour and size.
  const fw::Texture* Icon(int id) const { return pyro->GetPyroPrefById(id)->Sprite().get(); }
  const fw::Texture* PlayMoreIcon() const {
    return Obj("Canvas/Game/PlayMore")->GetComponent<fw::Image>()->sprite.get();
  }

  UIController* ui = nullptr;
  PyrotechnicsController* pyro = nullptr;
};

TEST_F(UIControllerTest, FirstFrameBuildsTheGridAndShowsTheMenu) {
  EXPECT_EQ(CellIds(), (Ids{1, 3, 5, 2, 4, 6, 7, 9, 11, 8, 10, 12}));
  EXPECT_FALSE(Active("Canvas/Game"));
  EXPECT_TRUE(Active("Canvas/Menu"));

  // Being in the controller's list is not enough: the cells must also be children of the container
  // that lays them out.
  fw::GameObject* grid = Obj("Canvas/Menu/Scroll/Grid");
  ASSERT_EQ(grid->childCount(), 12u);
  for (const auto& cell : ui->ui_pyroList()) {
    EXPECT_EQ(cell->gameObject()->parent(), grid);
    EXPECT_EQ(cell->Image_icon()->sprite.get(), Icon(cell->Id())) << "id " << cell->Id();
    EXPECT_EQ(cell->IsLocked(), cell->Id() == 3 || cell->Id() == 5) << "id " << cell->Id();
  }
}

TEST_F(UIControllerTest, GridContainerPlacesTheIdsAcrossTheRows) {
  Frames(1);
  EXPECT_EQ(Obj("Canvas/Menu/Scroll/Grid")->GetComponent<fw::GridLayoutGroup>()->rowsPerColumn, 3)
      << "the container follows rows_pyroList";
  // A larger y is higher on the canvas, so at(1).y > at(3).y puts the row of 1 and 2 above the row
  // of 3 and 4.
  auto at = [&](int32_t id) {
    return Cell(id)->gameObject()->GetComponent<fw::RectTransform>()->CanvasRect();
  };
  // Page one reads 1 2 / 3 4 / 5 6; page two starts with 7 to the right of 2.
  EXPECT_EQ(at(1).y, at(2).y);
  EXPECT_LT(at(1).x, at(2).x);
  EXPECT_EQ(at(3).x, at(1).x);
  EXPECT_GT(at(1).y, at(3).y);
  EXPECT_GT(at(3).y, at(5).y);
  EXPECT_EQ(at(6).y, at(5).y);
  // Pages lie side by side: 7 shares the top row with 1 and 2 and continues to their right.
  EXPECT_EQ(at(7).y, at(1).y);
  EXPECT_LT(at(2).x, at(7).x);
  EXPECT_LT(at(7).x, at(8).x);
}

TEST_F(UIControllerTest, CatalogueSizesThatDoNotFillThePage) {
  struct Case {
    int count;
    Ids cells;
  };
  // Positions are tried up to the item count, and one whose id does not exist is skipped. With
  // eight items, position 8 gives id 9, which is missing, while id 8 would sit at position 10 and
  // is never reached.
  const std::vector<Case> cases = {
      {1, {1}},
      {2, {1}},  // position 2 is id 3: no such item, and 2 never comes up
      {6, {1, 3, 5, 2, 4, 6}},
      {7, {1, 3, 5, 2, 4, 6, 7}},
      {8, {1, 3, 5, 2, 4, 6, 7}},  // position 8 is id 9; id 8 gets no cell
  };
  for (const Case& c : cases) {
    Load(c.count);
    EXPECT_EQ(CellIds(), c.cells) << c.count << " items";
  }
}

TEST_F(UIControllerTest, RebuildAsksEveryOldCellToGoBeforeTheNewOnesAreMade) {
  // A copy of the handles, because the rebuild replaces the controller's own list.
  const auto oldCells = ui->ui_pyroList();
  ui->UpdatePyroList();
  // Destruction is only requested here; the old objects are still there to ask until the next
  // frame.
  for (const auto& cell : oldCells) EXPECT_TRUE(cell->gameObject()->destroyRequested());
  ASSERT_EQ(ui->ui_pyroList().size(), 12u);
  for (const auto& cell : ui->ui_pyroList()) {
    EXPECT_FALSE(cell->gameObject()->destroyRequested());
    for (const auto& old : oldCells) EXPECT_NE(cell, old);
  }
  Frames(1);
  // The handles turn false once their objects are gone. The container must then hold 12 children,
  // not the 24 of both generations.
  for (const auto& old : oldCells) EXPECT_FALSE(old);
  EXPECT_EQ(Obj("Canvas/Menu/Scroll/Grid")->childCount(), 12u);
}

TEST_F(UIControllerTest, GridStaysEmptyWithoutItsPieces) {
  struct Case {
    const char* missing;
    // Plain function pointers cannot capture, so the current ui, pyro and world are passed in.
    // Load replaces all three for each case.
    void (*remove)(UIController&, PyrotechnicsController&, fw::World&);
  };
  const std::vector<Case> cases = {
      {"cell template",
       [](UIController& ui, PyrotechnicsController&, fw::World&) { ui.ui_pyroPref = nullptr; }},
      {"container",
       [](UIController& ui, PyrotechnicsController&, fw::World&) { ui.pyroListParent = nullptr; }},
      {"catalogue",
       [](UIController&, PyrotechnicsController& p, fw::World&) { p.PyroPrefList().clear(); }},
      {"controller",
       [](UIController&, PyrotechnicsController&, fw::World& w) { w.Destroy(w.Find("Pyro")); }},
  };
  for (const Case& c : cases) {
    Load(12);
    c.remove(*ui, *pyro, *world);
    // Lets a requested destruction take effect, so that the rebuild really runs without the
    // controller. In that case pyro is dangling from here on, and nothing below uses it.
    Frames(1);
    ui->UpdatePyroList();
    EXPECT_TRUE(ui->ui_pyroList().empty()) << c.missing;
    // The old cells need one more frame to go. They must leave the grid even where the controller
    // no longer knows its container.
    Frames(1);
    EXPECT_EQ(Obj("Canvas/Menu/Scroll/Grid")->childCount(), 0u) << c.missing;
  }
}

TEST_F(UIControllerTest, PanelsAndGameStateChangeTogether) {
  ui->ToGame();
  EXPECT_TRUE(Active("Canvas/Game"));
  EXPECT_FALSE(Active("Canvas/Menu"));
  EXPECT_EQ(MainController::state, GameState::InGame);
  EXPECT_EQ(host->CallLines(), (std::vector<std::string>{"SelectItemAD"}));

  ui->ToMenu();
  EXPECT_FALSE(Active("Canvas/Game"));
  EXPECT_TRUE(Active("Canvas/Menu"));
  EXPECT_EQ(MainController::state, GameState::InMenu);
  // Still the one call from ToGame: the list was not cleared in between.
  EXPECT_EQ(host->CallLines().size(), 1u) << "no ad for the menu";
}

TEST_F(UIControllerTest, EveryToGameDrawsANewRandomItemAndShowsIt) {
  EXPECT_FALSE(Active("Canvas/Game/PlayMore"));
  for (int i = 0; i < 3; ++i) {
    // 0 is no item's id, so the draw cannot hit the item in use and is taken unchanged.
    ui->inUseItemId = 0;
    // Must come before ToGame, which makes the real draw and moves the generator on.
    const int32_t next = PeekDraw();
    ui->ToGame();
    EXPECT_EQ(ui->randomItemId, next) << "draw " << i;
    EXPECT_TRUE(Active("Canvas/Game/PlayMore"));
    EXPECT_EQ(PlayMoreIcon(), Icon(next)) << "the picture of list position " << next - 1;
    ui->ToMenu();
  }
}

TEST_F(UIControllerTest, RandomDrawSkipsTheItemInUse) {
  struct Case {
    int count;
    int32_t forcedDraw;  // 0: whatever comes
    bool inUse;          // the draw equals inUseItemId
    int32_t (*expected)(int32_t draw);
  };
  // If the draw is the item in use, a neighbour is taken. Normally that is the next id: 11 gives
  // 12 and 29 gives 30. A draw of 30 steps back to 29 instead, although the catalogue goes on to
  // 40. A draw that is not in use stays as it is.
  const std::vector<Case> cases = {
      {12, 0, false, [](int32_t d) { return d; }}, {12, 0, true, [](int32_t d) { return d + 1; }},
      {12, 11, true, [](int32_t) { return 12; }},  {40, 30, true, [](int32_t) { return 29; }},
      {40, 30, false, [](int32_t) { return 30; }}, {40, 29, true, [](int32_t) { return 30; }},
  };
  for (const Case& c : cases) {
    Load(c.count);
    const int32_t cells = static_cast<int32_t>(ui->ui_pyroList().size());
    // Throws draws away until the next one is the wanted value. The discarded draws use the same
    // range as the peek, so the generator advances through the very values PeekDraw reports.
    if (c.forcedDraw != 0)
      while (PeekDraw() != c.forcedDraw) world->random().Range(1, cells);
    const int32_t draw = PeekDraw();
    // With inUse the peeked value itself becomes the item in use, which forces the collision; 0
    // rules it out.
    ui->inUseItemId = c.inUse ? draw : 0;
    ui->UpdateRandomItem();
    EXPECT_EQ(ui->randomItemId, c.expected(draw)) << c.count << " items, draw " << draw;
    EXPECT_EQ(PlayMoreIcon(), Icon(c.expected(draw)));
  }
}

TEST_F(UIControllerTest, FewerThanTwoCellsAlwaysDrawTheFirstItem) {
  Load(1);
  // The single item is also the one in use. Stepping to the next id as usual would give 2, which
  // does not exist.
  ui->inUseItemId = 1;
  ui->UpdateRandomItem();
  EXPECT_EQ(ui->randomItemId, 1) << "never an id past the catalogue";
  EXPECT_TRUE(Active("Canvas/Game/PlayMore"));
  EXPECT_EQ(PlayMoreIcon(), Icon(1));
}

TEST_F(UIControllerTest, EmptyCatalogueHidesTheRandomItemAndPlayingOnlyAsksForTheAd) {
  // The scene starts with the button hidden, so it is shown first; otherwise the check below would
  // pass without the controller doing anything.
  Obj("Canvas/Game/PlayMore")->SetActive(true);
  pyro->PyroPrefList().clear();
  ui->UpdatePyroList();
  ui->ToGame();
  EXPECT_FALSE(Active("Canvas/Game/PlayMore"));
  EXPECT_EQ(ui->randomItemId, 1);
  // ToGame has already asked for an ad and may have logged lines. After clearing, the lists below
  // hold what PlayRandomItem and the frames after it cause.
  host->ClearCalls();
  log->Clear();

  ui->PlayRandomItem();
  // 10/64 s is about 0.16 s, past the 0.1 s wait, so a late spawn would be seen.
  Frames(10);
  EXPECT_EQ(host->CallLines(), (std::vector<std::string>{"SelectItemAD"}));
  EXPECT_EQ(pyro->SpawnedPyro(), nullptr);
  EXPECT_FALSE(Active("Canvas/LogBox"));
  // The missing firework is reported before the ad is requested, and the ad is requested all the
  // same.
  EXPECT_EQ(log->lines(), (std::vector<std::string>{"UIController: no firework with id 1 to play",
                                                    "ShowAD:SelectItemAD"}));
}

TEST_F(UIControllerTest, RandomItemReplacesTheSpawnedFireworkATenthOfASecondLater) {
  pyro->SelectAndSpawnPref(1);
  Pyrotechnics* first = pyro->SpawnedPyro();
  ui->ToGame();
  // Set after ToGame, which draws an id of its own and would overwrite this one.
  ui->randomItemId = 4;
  host->ClearCalls();

  ui->PlayRandomItem();
  EXPECT_EQ(host->CallLines(), (std::vector<std::string>{"SelectItemAD"}));
  // The old firework is asked to go at once, in the same call; only the new one waits.
  EXPECT_TRUE(first->gameObject()->destroyRequested());
  // 6/64 s is about 0.094 s and 7/64 s about 0.109 s, so the spawn has to fall in the seventh
  // frame.
  Frames(6);  // 6/64 s: not yet
  EXPECT_EQ(pyro->SpawnedPyro(), nullptr);
  EXPECT_EQ(ui->randomItemId, 4);
  // Peeked just before the frame that spawns, because that frame also draws the next item.
  const int32_t next = PeekDraw();
  Frames(1);  // 7/64 s passes 0.1 s
  ASSERT_NE(pyro->SpawnedPyro(), nullptr);
  EXPECT_EQ(pyro->SpawnedPyro()->Id(), 4);
  EXPECT_EQ(ui->inUseItemId, 4);
  // Item 4 is in use by the time of the draw, so a draw of 4 moves on to 5 and any other value
  // stays.
  EXPECT_EQ(ui->randomItemId, next == 4 ? 5 : next) << "the next one is drawn";
  EXPECT_FALSE(Active("Canvas/LogBox"));
}

TEST_F(UIControllerTest, LockedRandomItemAsksForTheVideoAndAgreeUnlocksTheItemThenChosen) {
  pyro->SelectAndSpawnPref(1);
  Pyrotechnics* first = pyro->SpawnedPyro();
  // Item 3 is locked and the stored count is Load's default of 5, so the question has to come
  // first.
  ui->randomItemId = 3;
  host->ClearCalls();

  ui->PlayRandomItem();
  EXPECT_TRUE(Active("Canvas/LogBox"));
  EXPECT_EQ(Obj("Canvas/LogBox/Message")->GetComponent<fw::Text>()->text,
            "下一个项目是锁定的，播放视频以解锁？");
  EXPECT_EQ(Obj("Canvas/LogBox/Agree/Label")->GetComponent<fw::Text>()->text, "播放");
  EXPECT_EQ(host->CallLines(), (std::vector<std::string>{"SelectItemAD"}))
      << "the ad also for the question";
  EXPECT_FALSE(first->gameObject()->destroyRequested());
  // Waits past the 0.1 s delay to show that the question has not started a replacement that
  // arrives later.
  Frames(10);
  EXPECT_EQ(pyro->SpawnedPyro(), first);

  ui->randomItemId = 5;  // agree reads the id when it is pressed
  Obj("Canvas/LogBox/Agree")->GetComponent<fw::Button>()->Click();
  EXPECT_EQ(host->CallLines(), (std::vector<std::string>{"SelectItemAD", "UnlockItemVideo"}));
  // Plays the host's part: the message that the video has been watched arrives at the ad manager
  // by object and method name.
  host->Send({ADManager::kObjectName, "Video_CallBack", ""});
  Frames(1);
  // The unlock is stored under the item's name. Item 3, for which the question was opened, stays
  // locked.
  EXPECT_EQ(world->settings().GetInt("unlocked_Item5", 0), 1);
  EXPECT_EQ(world->settings().GetInt("unlocked_Item3", 0), 0);
  EXPECT_FALSE(Cell(5)->IsLocked()) << "the grid was rebuilt";
  EXPECT_TRUE(Cell(3)->IsLocked());
}

TEST_F(UIControllerTest, LockedRandomItemPlaysAtOnceOnceThreeItemsAreUnlocked) {
  // 8 is three above Load's default of 5. Item 3 still has its locked flag in the catalogue, but
  // no question comes up.
  Load(12, /*storedCount=*/8);
  ui->randomItemId = 3;
  ui->PlayRandomItem();
  EXPECT_FALSE(Active("Canvas/LogBox"));
  // The seventh frame is the first one past 0.1 s.
  Frames(7);
  ASSERT_NE(pyro->SpawnedPyro(), nullptr);
  EXPECT_EQ(pyro->SpawnedPyro()->Id(), 3);
}

TEST_F(UIControllerTest, SkyButtonsSwapAndSwitchTheSpotLight) {
  struct Case {
    bool toNight;
    bool dayShown, nightShown, light;
  };
  // The steps run in one world, one after the other, so each starts from the result of the step
  // before. The button on show is the one that leads away from the present sky: at night that is
  // Day, with the spot light off.
  const std::vector<Case> cases = {
      {true, true, false, false}, {false, false, true, true}, {true, true, false, false}};
  for (const Case& c : cases) {
    if (c.toNight)
      ui->ChangleSkyboxToNight();
    else
      ui->ChangleSkyboxToDay();
    EXPECT_EQ(Active("Canvas/Game/Day"), c.dayShown) << "to night " << c.toNight;
    EXPECT_EQ(Active("Canvas/Game/Night"), c.nightShown) << "to night " << c.toNight;
    EXPECT_EQ(Active("Spot"), c.light) << "to night " << c.toNight;
  }
}

TEST_F(UIControllerTest, CameraModeButtonsAndEverySpawnSwitchTheCamera) {
  // The button of the active mode is hidden and the other one shown, so the buttons and the camera
  // have to be checked together.
  CamController* cam = CamController::Instance.get();
  ui->SetCamViewMode();
  EXPECT_EQ(cam->Mode(), CameraMode::View);
  EXPECT_FALSE(Active("Canvas/Game/CamView"));
  EXPECT_TRUE(Active("Canvas/Game/CamObj"));

  ui->SetCamObjectMode();
  EXPECT_EQ(cam->Mode(), CameraMode::Object);
  EXPECT_TRUE(Active("Canvas/Game/CamView"));
  EXPECT_FALSE(Active("Canvas/Game/CamObj"));

  // A firework from the spawner, whoever asked for it, brings Object mode back.
  ui->SetCamViewMode();
  // Calls the spawner directly, past the controller's own methods, so the buttons can be right
  // only if the controller follows spawns as well.
  PyroSpawner::Instance->CreateObject(pyro->GetPyroPrefById(2), fw::Vec3{0});
  EXPECT_EQ(cam->Mode(), CameraMode::Object);
  EXPECT_TRUE(Active("Canvas/Game/CamView"));
  EXPECT_FALSE(Active("Canvas/Game/CamObj"));
}

TEST_F(UIControllerTest, PointerDownOnTheLayoutButtonMakesALayout) {
  // The two buttons are inside the game panel, which is hidden while the menu shows.
  ui->ToGame();
  Frames(1);
  // Goes through the event system at the button's place on the screen instead of calling a
  // handler, so hit testing and the relay are part of the test. A failed ASSERT in here leaves the
  // lambda, not the test.
  auto press = [&](const std::string& path) {
    const auto at = fw::EventSystem::ScreenPointOf(*Obj(path));
    ASSERT_TRUE(at.has_value()) << path;
    fw::EventSystem::Of(*world).SendClickAt(*at);
  };
  press("Canvas/Game/LayoutBtn");
  EXPECT_EQ(PyroSpawner::Instance->LayoutActive(), nullptr) << "nothing selected yet";

  pyro->SelectPyroPref(2);
  // This button sends relay id 2. An item is selected by now, so the missing layout is down to the
  // id and not to an empty selection.
  press("Canvas/Game/OtherBtn");
  EXPECT_EQ(PyroSpawner::Instance->LayoutActive(), nullptr) << "another relay id";

  press("Canvas/Game/LayoutBtn");
  Pyrotechnics* layout = PyroSpawner::Instance->LayoutActive();
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->Id(), 2);
  // The layout is a preview of item 2 that could be installed but is not yet.
  EXPECT_EQ(layout->InstallState(), PyroInstallState::CanBeInstalled);
}

TEST_F(UIControllerTest, SelectionDisplayMarksTheSelectedCellAndSpawnsIt) {
  fw::Image* shown = Obj("Canvas/Game/Selected")->GetComponent<fw::Image>();
  // With no selection the update must still run through: it clears the marks, spawns nothing and
  // leaves the picture empty.
  ui->UpdatePyroSelection();
  for (const auto& cell : ui->ui_pyroList())
    EXPECT_FALSE(cell->Image_selected()->gameObject()->activeSelf());
  EXPECT_EQ(pyro->SpawnedPyro(), nullptr) << "nothing selected, nothing spawned";
  EXPECT_EQ(shown->sprite, nullptr);

  // Selecting this way is followed by an explicit update, which both refreshes the display and
  // spawns the item.
  pyro->SelectPyroPref(4);
  ui->UpdatePyroSelection();
  for (const auto& cell : ui->ui_pyroList())
    EXPECT_EQ(cell->Image_selected()->gameObject()->activeSelf(), cell->Id() == 4)
        << "id " << cell->Id();
  ASSERT_NE(pyro->SpawnedPyro(), nullptr);
  EXPECT_EQ(pyro->SpawnedPyro()->Id(), 4);
  EXPECT_EQ(shown->sprite.get(), Icon(4));
}

// However a firework gets selected, the game panel's picture shows it and its cell is marked,
// and it is spawned once: following the selection must not select and spawn it again.
TEST_F(UIControllerTest, EverySelectionShowsItsPictureAndMarksItsCellWithOneSpawn) {
  struct Case {
    const char* how;
    // A std::function, because these lambdas capture this. They read ui and pyro when called,
    // after Load has replaced them.
    std::function<int32_t()> select;  // returns the id it selected
  };
  const Case cases[] = {
      {"a tap on its cell",
       [this] {
         Cell(4)->OnClick();
         return 4;
       }},
      {"the random-item button",
       [this] {
         ui->ToGame();
         // Read before playing, because the spawn draws the next item and changes randomItemId.
         const int32_t id = ui->randomItemId;
         ui->PlayRandomItem();
         // 13/64 s is about 0.2 s, which leaves room for a second, unwanted spawn to be counted.
         Frames(13);  // past the 0.1 s the random item waits
         return id;
       }},
      {"the catalogue directly (a show)",
       [this] {
         pyro->SelectAndSpawnPref(9);
         return 9;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Load(12, 8);  // all unlocked, so the random item never asks first
    int spawns = 0;
    const fw::Callback<Pyrotechnics*> countSpawn(fw::NewCallbackToken(),
                                                 [&spawns](Pyrotechnics*) { ++spawns; });
    // Subscribed after Load, so that nothing from starting the world is counted.
    PyroSpawner::OnSpawnNewPyroObject.Subscribe(countSpawn);
    const int32_t id = c.select();
    // The event is static and outlives this pass of the loop, while the callback refers to the
    // local spawns. It has to be removed before that variable goes away.
    PyroSpawner::OnSpawnNewPyroObject.Unsubscribe(countSpawn);

    // Selecting and displaying can each lead to a spawn, so a count of 2 would mean the display
    // had answered a selection by making it again.
    EXPECT_EQ(spawns, 1);
    EXPECT_EQ(Obj("Canvas/Game/Selected")->GetComponent<fw::Image>()->sprite.get(), Icon(id));
    for (const auto& cell : ui->ui_pyroList())
      EXPECT_EQ(cell->Image_selected()->gameObject()->activeSelf(), cell->Id() == id)
          << "id " << cell->Id();
    // A rebuild (as after an unlock) marks the new cell of the same firework.
    ui->UpdatePyroList();
    // The rebuild made new cells, so the lookup is repeated. The mark belongs to the cell object
    // and has to be set again from the selection.
    ASSERT_NE(Cell(id), nullptr);
    EXPECT_TRUE(Cell(id)->Image_selected()->gameObject()->activeSelf());
  }
}

}  // namespace
}  // namespace game
