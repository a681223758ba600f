// The unlock counter, the pulsing unlock-all button, the spot light and the unlock-rule message.
#include "game/main_controller.h"

#include <gtest/gtest.h>

#include <optional>

#include "game/components.h"
#include "game/log_box_manager.h"
#include "platform/core/scene_loader.h"
#include "platform/core/settings.h"
#include "platform/engine.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

// The flow's UI as the game scene lays it out: the unlock-all button with its counter inside a
// panel, a spot light and the message box. `main` is the MainController component.
fw::Json FlowScene(fw::Json main) {
  // Main is listed last and without components, so the caller's MainController can be put in
  // afterwards. LogBox starts inactive, which lets the press test see the message box open. The
  // button's onClick reaches the controller by reference, so a click in a test runs the same
  // wiring as the scene.
  fw::Json scene = fw::Json::parse(R"({"objects": [
    {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"}], "children": [
      {"name": "Panel", "components": [{"type": "RectTransform"}], "children": [
        {"name": "UnlockAll", "components": [
          {"type": "RectTransform", "sizeDelta": [200, 200]}, {"type": "Image"},
          {"type": "Button", "onClick": [{"target": {"$ref": "Main"}, "component": "MainController",
                                          "method": "UnlockAllItemLog"}]}],
         "children": [{"name": "Count",
                       "components": [{"type": "RectTransform"}, {"type": "Text"}]}]}]},
      {"name": "LogBox", "active": false, "components": [{"type": "RectTransform"}], "children": [
        {"name": "Message", "components": [{"type": "RectTransform"}, {"type": "Text"}]},
        {"name": "Agree",
         "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"}],
         "children": [{"name": "Label",
                       "components": [{"type": "RectTransform"}, {"type": "Text"}]}]}]}]},
    {"name": "Spot", "components": [{"type": "Light"}]},
    {"name": "Box", "components": [{"type": "LogBoxManager",
      "logBoxPrefab": {"$ref": "Canvas/LogBox"}, "logText": {"$ref": "Canvas/LogBox/Message"},
      "agreeButton": {"$ref": "Canvas/LogBox/Agree"},
      "agreeButtonText": {"$ref": "Canvas/LogBox/Agree/Label"}}]},
    {"name": "Main"}
  ]})");
  // back() is the Main object, so Main has to stay the last entry of the list. json::array keeps
  // the single component inside a list, the shape "components" has on the other objects.
  scene["objects"].back()["components"] = fw::Json::array({std::move(main)});
  return scene;
}

// The two button fields are required by the loader, and one test erases them in turn to see the
// load fail. The spot light is optional, hence the switch for leaving it out.
fw::Json Controller(bool withLight = true) {
  // The doubled braces matter: a list made only of string-and-value pairs becomes a JSON object,
  // so the inner one gives {"$ref": path}.
  fw::Json c = {{"type", "MainController"},
                {"unlockAllButton", {{"$ref", "Canvas/Panel/UnlockAll"}}},
                {"unlockAllButtonCountText", {{"$ref", "Canvas/Panel/UnlockAll/Count"}}}};
  if (withLight) c["spotLight"] = {{"$ref", "Spot"}};
  return c;
}

class MainControllerTest : public fw::test::WorldTest {
 protected:
  // Component types have to be known by name before a scene that mentions them is loaded. Once per
  // suite is enough, while the world gets its engine again for each test in SetUp.
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    RegisterFlowComponents();
  }
  void SetUp() override { fw::InstallEngine(*world, nullptr); }

  // Loads the scene with `stored` as the unlock count already on the device (none: fresh).
  void Load(std::optional<int> stored, bool withLight = true) {
    // The count has to be in the settings before the scene loads, since the controller takes its
    // starting value from there. The stored number runs five ahead of the label: a fresh device
    // reads 5 and shows 0/3, 7 shows 2/3 and 8 shows 3/3.
    if (stored) {
      world->settings().SetInt("unlocked_item_count", *stored);
      ASSERT_TRUE(world->settings().Flush());
    }
    auto error = fw::LoadSceneJson(*world, FlowScene(Controller(withLight)), "flow.json");
    ASSERT_FALSE(error) << *error;
    world->StartScene();
    main = MainController::Instance.get();
    ASSERT_NE(main, nullptr);
  }

  fw::GameObject* Button() const { return world->Find("Canvas/Panel/UnlockAll"); }
  float Width() const { return Button()->GetComponent<fw::RectTransform>()->width(); }
  float Height() const { return Button()->GetComponent<fw::RectTransform>()->height(); }
  std::string Label() const {
    return world->Find("Canvas/Panel/UnlockAll/Count")->GetComponent<fw::Text>()->text;
  }

  MainController* main = nullptr;
};

TEST_F(MainControllerTest, FreshDeviceShowsNoUnlocksAndPulsesTheButtonBetween200And230) {
  Load(std::nullopt);
  EXPECT_EQ(main->UnlockItemCount(), 5);
  EXPECT_FALSE(main->UnlockAllItem());
  Frames(1);
  EXPECT_EQ(Label(), "0/3");
  EXPECT_TRUE(Button()->activeSelf());
  // 20 units per second at 1/64 s: exact in float, and the button stays square.
  EXPECT_EQ(Width(), 200.0f + 20.0f / 64.0f);
  // One frame has already run, so these three make four steps of 0.3125 and a width of 201.25.
  Frames(3);
  EXPECT_EQ(Width(), 200.0f + 4 * 20.0f / 64.0f);
  EXPECT_EQ(Height(), Width());

  // Reaches 230 after 1.5 s (frame 96), turns, and turns again just below 199.9.
  float peak = 0.0f;
  float trough = 1000.0f;
  bool grewAgain = false;
  float last = Width();
  // Four frames are behind us, so counting starts at 5. The climb of 30 units takes 30 / 0.3125 =
  // 96 frames. The way down to below 199.9 takes 97 more, ending at 230 - 97 * 0.3125 = 199.6875,
  // and the few frames left over show the next climb.
  for (int frame = 5; frame <= 96 + 98 + 3; ++frame) {
    Frames(1);
    peak = std::max(peak, Width());
    // The trough is sampled only once the peak has been reached, otherwise the small widths of the
    // first climb would be taken for it.
    if (peak >= 230.0f) trough = std::min(trough, Width());
    // Growth counts only after the trough, so the first climb cannot satisfy this. last must still
    // hold the previous frame's width here, which is why it is updated afterwards.
    grewAgain = grewAgain || (trough < 199.9f && Width() > last);
    last = Width();
  }
  EXPECT_EQ(peak, 230.0f);
  EXPECT_LE(trough, 199.9f);
  // The turn may overshoot the limit by less than one step, so the trough lies above 199.5875.
  EXPECT_GT(trough, 199.9f - 20.0f / 64.0f);
  EXPECT_TRUE(grewAgain);
}

TEST_F(MainControllerTest, ThreeStoredUnlocksHideTheButtonBeforeTheFirstTick) {
  Load(8);
  EXPECT_TRUE(main->UnlockAllItem());
  Frames(3);
  EXPECT_EQ(Label(), "3/3");
  EXPECT_FALSE(Button()->activeSelf());
  EXPECT_EQ(Width(), 200.0f) << "a hidden button never pulses";
}

// No frame runs between the calls and the checks, so the label and the button have to change
// inside UpdateUnlockItemCount itself.
TEST_F(MainControllerTest, ThirdUnlockHidesTheButtonInTheSameCallAndLaterOnesOnlyCount) {
  Load(7);
  Frames(1);
  EXPECT_EQ(Label(), "2/3");
  EXPECT_FALSE(main->UnlockAllItem());
  EXPECT_TRUE(Button()->activeSelf());

  main->UpdateUnlockItemCount();
  EXPECT_EQ(Label(), "3/3");
  EXPECT_FALSE(Button()->activeSelf());
  EXPECT_TRUE(main->UnlockAllItem());
  EXPECT_EQ(log->Count("开"), 1u);
  EXPECT_EQ(world->settings().GetInt("unlocked_item_count"), 7) << "the item stores the count";

  main->UpdateUnlockItemCount();
  // Two calls took 7 to 9. The shown number is not capped at three, so the label reads 9 - 5 = 4.
  EXPECT_EQ(main->UnlockItemCount(), 9);
  EXPECT_EQ(Label(), "4/3");
}

// Hiding the panel leaves the button's own activeSelf true, so the pulse has to follow whether the
// button is active in the hierarchy. Ten frames of pulsing would have added 3.125 units.
TEST_F(MainControllerTest, ButtonUnderAHiddenParentKeepsItsSize) {
  Load(std::nullopt);
  Frames(2);
  const float before = Width();
  world->Find("Canvas/Panel")->SetActive(false);
  Frames(10);
  EXPECT_EQ(Width(), before);
  world->Find("Canvas/Panel")->SetActive(true);
  Frames(1);
  EXPECT_GT(Width(), before);
}

TEST_F(MainControllerTest, EnableLightSwitchesTheSpotLightsObject) {
  Load(std::nullopt);
  fw::GameObject* spot = world->Find("Spot");
  main->EnableLight(false);
  EXPECT_FALSE(spot->activeSelf());
  main->EnableLight(true);
  EXPECT_TRUE(spot->activeSelf());
}

// Spot is still in the scene but the controller holds no reference to it, so this also shows that
// it is not looked up by name. The log is cleared after the first frame to leave only what
// EnableLight might write.
TEST_F(MainControllerTest, EnableLightWithoutASpotLightDoesNothing) {
  Load(std::nullopt, /*withLight=*/false);
  Frames(1);
  log->Clear();
  main->EnableLight(true);
  main->EnableLight(false);
  EXPECT_TRUE(world->Find("Spot")->activeSelf());
  EXPECT_TRUE(log->lines().empty());
}

TEST_F(MainControllerTest, PressHandlerExplainsTheUnlockRuleAndAgreeClosesIt) {
  Load(std::nullopt);
  Frames(1);
  Button()->GetComponent<fw::Button>()->Click();
  fw::GameObject* box = world->Find("Canvas/LogBox");
  EXPECT_TRUE(box->activeSelf());
  EXPECT_EQ(world->Find("Canvas/LogBox/Message")->GetComponent<fw::Text>()->text,
            "解锁任意三个锁定的烟花，即可使用全部烟花。");
  EXPECT_EQ(world->Find("Canvas/LogBox/Agree/Label")->GetComponent<fw::Text>()->text, "确定");
  world->Find("Canvas/LogBox/Agree")->GetComponent<fw::Button>()->Click();
  EXPECT_FALSE(box->activeSelf());
}

// Clearing data restarts the scene in the same process: the class-wide state must not carry
// the old scene's game over into the new one, whose menu is what the player sees.
TEST_F(MainControllerTest, ARestartedSceneStartsInTheMenu) {
  Load(std::nullopt);
  Frames(1);
  MainController::state = GameState::InGame;
  world->UnloadScene();
  // From here on main points at a component of the unloaded scene, so the test reads Instance
  // instead.
  EXPECT_EQ(MainController::Instance.get(), nullptr);
  auto error = fw::LoadSceneJson(*world, FlowScene(Controller(true)), "flow.json");
  ASSERT_FALSE(error) << *error;
  world->StartScene();
  ASSERT_NE(MainController::Instance.get(), nullptr);
  EXPECT_EQ(MainController::state, GameState::InMenu);
}

TEST_F(MainControllerTest, InstanceLivesFromCreationToDestruction) {
  Load(std::nullopt);
  world->Destroy(world->Find("Main"));
  // The frame lets the requested destruction finish before Instance is read.
  Frames(1);
  EXPECT_FALSE(MainController::Instance);
}

TEST_F(MainControllerTest, SceneWithoutTheRequiredControlsFailsToLoadNamingTheField) {
  struct Case {
    const char* field;
  };
  for (const Case c : {Case{"unlockAllButton"}, Case{"unlockAllButtonCountText"}}) {
    // A fresh controller for each case, so exactly one field is absent and the error can only be
    // about that one.
    fw::Json controller = Controller();
    controller.erase(c.field);
    auto error = fw::LoadSceneJson(*world, FlowScene(controller), "flow.json");
    ASSERT_TRUE(error) << c.field;
    EXPECT_NE(error->find("field '" + std::string(c.field) + "': required"), std::string::npos)
        << *error;
    EXPECT_NE(error->find("MainController"), std::string::npos) << *error;
  }
}

}  // namespace
}  // namespace game
