// The message box: one question at a time, agree closes and runs only the latest action.
#include "game/log_box_manager.h"

#include <gtest/gtest.h>

#include "game/components.h"
#include "game/main_controller.h"
#include "platform/core/scene_loader.h"
#include "platform/engine.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

// Builds the scene for the message box tests, which ask questions through LogBoxManager and answer
// them with the box's own buttons. The box component is passed in as JSON, so a test can take a
// field out before loading. ShowLog fills the texts and sets up the agree button, and then a click
// or HideLogBox closes the box. The tests watch the box's active flag, the number of listeners on
// agree, whether an action is still held, and counters raised by the actions.
fw::Json BoxScene(fw::Json box) {
  fw::Json scene = fw::Json::parse(R"({"objects": [
    {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"}], "children": [
      {"name": "UnlockAll", "components": [{"type": "RectTransform"}], "children": [
        {"name": "Count", "components": [{"type": "RectTransform"}, {"type": "Text"}]}]},
      {"name": "LogBox", "active": false, "components": [{"type": "RectTransform"}], "children": [
        {"name": "Message", "components": [{"type": "RectTransform"}, {"type": "Text"}]},
        {"name": "Agree",
         "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"}],
         "children": [{"name": "Label",
                       "components": [{"type": "RectTransform"}, {"type": "Text"}]}]},
        {"name": "Disagree", "components": [{"type": "RectTransform"}, {"type": "Image"},
          {"type": "Button", "onClick": [{"target": {"$ref": "Box"}, "component": "LogBoxManager",
                                          "method": "HideLogBox"}]}]}]}]},
    {"name": "Main", "components": [{"type": "MainController",
      "unlockAllButton": {"$ref": "Canvas/UnlockAll"},
      "unlockAllButtonCountText": {"$ref": "Canvas/UnlockAll/Count"}}]},
    {"name": "Box"}
  ]})");
  // The component goes into the last object of the list, so Box has to stay last in the text
  // above.
  scene["objects"].back()["components"] = fw::Json::array({std::move(box)});
  return scene;
}

// The full set of references a working box needs. The doubled braces make each reference an object
// with one key, where a single pair would make a list of two strings.
fw::Json Box() {
  return {{"type", "LogBoxManager"},
          {"logBoxPrefab", {{"$ref", "Canvas/LogBox"}}},
          {"logText", {{"$ref", "Canvas/LogBox/Message"}}},
          {"agreeButton", {{"$ref", "Canvas/LogBox/Agree"}}},
          {"agreeButtonText", {{"$ref", "Canvas/LogBox/Agree/Label"}}},
          {"disagreeButton", {{"$ref", "Canvas/LogBox/Disagree"}}}};
}

// Loads the complete box and steps one frame before a test asks for the manager's instance.
// Buttons and texts are looked up by scene path on each call, so the checks do not rely on the
// manager's own fields.
class LogBoxManagerTest : public fw::test::WorldTest {
 protected:
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    RegisterFlowComponents();
  }
  void SetUp() override {
    fw::InstallEngine(*world, nullptr);
    auto error = fw::LoadSceneJson(*world, BoxScene(Box()), "box.json");
    ASSERT_FALSE(error) << *error;
    world->StartScene();
    Frames(1);
    manager = LogBoxManager::Instance.get();
    ASSERT_NE(manager, nullptr);
  }

  // An action that counts its runs.
  fw::Callback<> Counting(int& runs) {
    // Each action gets a token of its own. It holds the counter by reference, so the counter must
    // live for as long as the action can still run.
    return fw::Callback<>(fw::NewCallbackToken(), [&runs] { ++runs; });
  }
  bool Shown() const { return world->Find("Canvas/LogBox")->activeSelf(); }
  std::string TextOf(const char* path) const {
    return world->Find(path)->GetComponent<fw::Text>()->text;
  }
  fw::Button* Agree() const {
    return world->Find("Canvas/LogBox/Agree")->GetComponent<fw::Button>();
  }
  fw::Button* Disagree() const {
    return world->Find("Canvas/LogBox/Disagree")->GetComponent<fw::Button>();
  }

  LogBoxManager* manager = nullptr;
};

TEST_F(LogBoxManagerTest, ShowLogFillsTheBoxAndAgreeWithoutActionOnlyCloses) {
  manager->ShowLog("播放视频以解锁此项目？", "播放");
  EXPECT_TRUE(Shown());
  EXPECT_EQ(TextOf("Canvas/LogBox/Message"), "播放视频以解锁此项目？");
  EXPECT_EQ(TextOf("Canvas/LogBox/Agree/Label"), "播放");
  // Agree needs its listener even when no action is given, because that listener is what closes
  // the box.
  EXPECT_EQ(Agree()->listenerCount(), 1u);
  Agree()->Click();
  EXPECT_FALSE(Shown());
}

TEST_F(LogBoxManagerTest, SecondQuestionReplacesTheFirstAndOnlyItsActionRunsOnce) {
  int first = 0;
  int second = 0;
  manager->ShowLog("下一个项目是锁定的，播放视频以解锁？", "播放", Counting(first));
  manager->ShowLog("播放视频以解锁此项目？", "播放", Counting(second));
  EXPECT_EQ(TextOf("Canvas/LogBox/Message"), "播放视频以解锁此项目？");
  EXPECT_EQ(Agree()->listenerCount(), 1u) << "one code listener while shown";
  Agree()->Click();
  EXPECT_FALSE(Shown());
  // The first question's action must be gone for good, not waiting to run after the second.
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(LogBoxManagerTest, HidingWhileShownDropsThePendingAction) {
  struct Case {
    const char* how;
    std::function<void()> hide;
  };
  const Case cases[] = {
      {"HideLogBox", [this] { manager->HideLogBox(); }},
      {"disagree button", [this] { Disagree()->Click(); }},
  };
  // The same box serves both cases, so the second also shows that a question can be asked again
  // after a hide. Each case has its own counter, and the hide drops the action that refers to it
  // before the counter goes out of scope.
  for (const Case& c : cases) {
    int runs = 0;
    manager->ShowLog("播放视频以解锁此项目？", "播放", Counting(runs));
    c.hide();
    EXPECT_FALSE(Shown()) << c.how;
    EXPECT_FALSE(manager->hasAgreeAction()) << c.how;
    // Unlike agreeing, hiding takes the listener off, so the stray click below finds nothing to
    // run.
    EXPECT_EQ(Agree()->listenerCount(), 0u) << c.how;
    Agree()->Click();  // a stray press on the hidden box's button
    EXPECT_EQ(runs, 0) << c.how;
  }
}

// The rule message ends with no listener and no action, where an ordinary question keeps both
// after agree. The box must come out of this emptier state able to take the next question.
TEST_F(LogBoxManagerTest, AgreeOnTheUnlockRuleLeavesTheBoxHiddenWithListenersCleared) {
  MainController::Instance->UnlockAllItemLog();
  EXPECT_TRUE(Shown());
  EXPECT_EQ(TextOf("Canvas/LogBox/Agree/Label"), "确定");
  Agree()->Click();
  EXPECT_FALSE(Shown());
  EXPECT_EQ(Agree()->listenerCount(), 0u);
  EXPECT_FALSE(manager->hasAgreeAction());
  // The box still works for the next question.
  int runs = 0;
  manager->ShowLog("播放视频以解锁此项目？", "播放", Counting(runs));
  Agree()->Click();
  EXPECT_EQ(runs, 1);
}

// Agree closes the box but clears nothing: the action and its listener stay until the next ShowLog
// or a hide. Code that reads hasAgreeAction therefore cannot take it as a sign that the box is
// open.
TEST_F(LogBoxManagerTest, AgreeKeepsTheActionUntilTheNextQuestion) {
  int runs = 0;
  manager->ShowLog("播放视频以解锁此项目？", "播放", Counting(runs));
  Agree()->Click();
  EXPECT_TRUE(manager->hasAgreeAction());
  EXPECT_EQ(Agree()->listenerCount(), 1u);
  EXPECT_EQ(runs, 1);
}

TEST_F(LogBoxManagerTest, ScriptCallsOnTheAgreeButtonStayWhenCodeListenersAreCleared) {
  // A scene-bound press on agree (the disagree's HideLogBox, bound here too) is not code's.
  Agree()->onClick = Disagree()->onClick;
  manager->ShowLog("播放视频以解锁此项目？", "播放");
  manager->HideLogBox();
  // The scene's calls are kept in onClick, apart from the listeners that code adds, so clearing
  // the latter must leave this single entry.
  EXPECT_EQ(Agree()->onClick.size(), 1u);
}

TEST(LogBoxManagerScene, MissingRequiredControlsFailTheLoadNamingTheField) {
  fw::RegisterEngineComponents();
  RegisterFlowComponents();
  for (const char* field : {"logBoxPrefab", "logText", "agreeButton", "agreeButtonText"}) {
    // A fresh world for each field, so nothing from a failed load reaches the next one.
    fw::World world;
    fw::InstallEngine(world, nullptr);
    fw::Json box = Box();
    box.erase(field);
    auto error = fw::LoadSceneJson(world, BoxScene(box), "box.json");
    ASSERT_TRUE(error) << field;
    // The message has to name the field that was taken out, so that an error about something else
    // does not pass.
    EXPECT_NE(error->find("field '" + std::string(field) + "': required"), std::string::npos)
        << *error;
  }
  fw::World world;
  fw::InstallEngine(world, nullptr);
  fw::Json box = Box();
  box.erase("disagreeButton");
  // No error means the scene loaded. A box without this button can still be closed by agree or by
  // HideLogBox.
  EXPECT_FALSE(fw::LoadSceneJson(world, BoxScene(box), "box.json")) << "disagree is optional";
}

}  // namespace
}  // namespace game
