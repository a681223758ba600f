// The pointer relay: each callback raises its class-wide event with the relay, unless the
// relay's button is not interactable.
#include "input/pointer_handler.h"

#include <gtest/gtest.h>

#include "app/session.h"
#include "game/components.h"
#include "platform/core/scene_loader.h"
#include "platform/engine.h"
#include "platform/headless/script.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

// Hears all five events and notes "down 1" (event and the relay's ObjectId).
struct Listener {
  // One list for all five events, in the order they were raised, so a comparison checks order and
  // count as well as content.
  std::vector<std::string> heard;
  void Click(PointerHandler* p) { Note("click", p); }
  void Down(PointerHandler* p) { Note("down", p); }
  void Enter(PointerHandler* p) { Note("enter", p); }
  void Exit(PointerHandler* p) { Note("exit", p); }
  void Up(PointerHandler* p) { Note("up", p); }
  void Note(const char* what, PointerHandler* p) {
    heard.push_back(std::string(what) + " " + std::to_string(p->ObjectId()));
  }
};

using Cb = fw::Callback<PointerHandler*>;

class PointerHandlerTest : public fw::test::WorldTest {
 protected:
  // The scene text names its components by type, so the types have to be registered before SetUp
  // loads it. Once is enough for the whole suite.
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    RegisterScreenComponents();
  }
  void SetUp() override {
    fw::InstallEngine(*world, nullptr);
    // The events belong to the class and not to a relay or a world, so the subscriptions come
    // before the scene exists and catch whatever its relays raise from the start.
    PointerHandler::OnClick.Subscribe(Cb::Bind<&Listener::Click>(&listener));
    PointerHandler::OnDown.Subscribe(Cb::Bind<&Listener::Down>(&listener));
    PointerHandler::OnEnter.Subscribe(Cb::Bind<&Listener::Enter>(&listener));
    PointerHandler::OnExit.Subscribe(Cb::Bind<&Listener::Exit>(&listener));
    PointerHandler::OnUp.Subscribe(Cb::Bind<&Listener::Up>(&listener));
    const auto error = fw::LoadSceneJson(*world, fw::Json::parse(kScene), "relay.json");
    ASSERT_FALSE(error) << *error;
    // The scene starts after loading succeeded, and one frame runs before the test body begins.
    world->StartScene();
    Frames(1);
  }
  void TearDown() override {
    // The class-wide events outlive this fixture, and the callbacks hold the address of its
    // listener. Left subscribed, they would call into a destroyed object in the next test. A
    // callback bound to the same method and object stands for the one given to Subscribe.
    PointerHandler::OnClick.Unsubscribe(Cb::Bind<&Listener::Click>(&listener));
    PointerHandler::OnDown.Unsubscribe(Cb::Bind<&Listener::Down>(&listener));
    PointerHandler::OnEnter.Unsubscribe(Cb::Bind<&Listener::Enter>(&listener));
    PointerHandler::OnExit.Unsubscribe(Cb::Bind<&Listener::Exit>(&listener));
    PointerHandler::OnUp.Unsubscribe(Cb::Bind<&Listener::Up>(&listener));
  }

  // The path has to name an object in kScene, because the result of Find is used without a check.
  PointerHandler* Relay(const char* path) {
    return world->Find(path)->GetComponent<PointerHandler>();
  }
  // Runs a script to its end. The loop has no frame limit and stops when the player is no longer
  // running, so a script has to finish with a quit command.
  void Play(const std::string& script) {
    const fw::ScriptParseResult parsed = fw::ParseScript(script, "relay.script");
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    fw::ScriptPlayer player(parsed.commands, "relay.script");
    while (true) {
      // The player goes first, so that a command due now is seen by the step that follows. When it
      // stops running, that last frame is not stepped.
      player.BeforeFrame(*world, dt);
      if (!player.running()) return;
      world->Step(dt);
    }
  }

  // Three controls of 200 x 80 stand 200 apart, leaving a gap of 120, so a click on one cannot
  // land on another. Layout has a working button and both ids, Dead has a button that is not
  // interactable, and Label has no button and leaves its ids to the defaults.
  static constexpr const char* kScene = R"({
    "objects": [{
      "name": "Canvas",
      "components": [{"type": "Canvas"}, {"type": "RectTransform"}],
      "children": [
        {"name": "Layout", "components": [
          {"type": "RectTransform", "anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5],
           "sizeDelta": [200, 80], "anchoredPosition": [0, 200]},
          {"type": "Image"}, {"type": "Button"},
          {"type": "PointerHandler", "_objectId": 1, "_objectTypeId": 7}]},
        {"name": "Dead", "components": [
          {"type": "RectTransform", "anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5],
           "sizeDelta": [200, 80], "anchoredPosition": [0, 0]},
          {"type": "Image"}, {"type": "Button", "interactable": false},
          {"type": "PointerHandler", "_objectId": 2}]},
        {"name": "Label", "components": [
          {"type": "RectTransform", "anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5],
           "sizeDelta": [200, 80], "anchoredPosition": [0, -200]},
          {"type": "Image"},
          {"type": "PointerHandler", "_selectableType": "Image"}]}
      ]
    }]
  })";

  Listener listener;
};

TEST_F(PointerHandlerTest, EachCallbackRaisesItsOwnEventWithTheRelay) {
  PointerHandler* relay = Relay("Canvas/Layout");
  const fw::PointerEventData data;
  struct Case {
    // A pointer to member lets one loop call all five callbacks directly, with no pointer input
    // involved.
    void (PointerHandler::*callback)(const fw::PointerEventData&);
    const char* expected;
  };
  const Case cases[] = {
      {&PointerHandler::OnPointerClick, "click 1"}, {&PointerHandler::OnPointerDown, "down 1"},
      {&PointerHandler::OnPointerEnter, "enter 1"}, {&PointerHandler::OnPointerExit, "exit 1"},
      {&PointerHandler::OnPointerUp, "up 1"},
  };
  for (const Case& c : cases) {
    // Emptied before each call, so the comparison also fails if a callback raises a second event.
    listener.heard.clear();
    (relay->*c.callback)(data);
    EXPECT_EQ(listener.heard, std::vector<std::string>{c.expected});
  }
}

TEST_F(PointerHandlerTest, ARelayOnANonInteractableButtonRaisesNothing) {
  PointerHandler* relay = Relay("Canvas/Dead");
  const fw::PointerEventData data;
  relay->OnPointerClick(data);
  relay->OnPointerDown(data);
  relay->OnPointerEnter(data);
  relay->OnPointerExit(data);
  relay->OnPointerUp(data);
  EXPECT_TRUE(listener.heard.empty());

  // The same silence is checked for a click that arrives through the platform's own pointer
  // handling.
  Play("at 0.1 click Canvas/Dead\nat 0.3 quit");
  EXPECT_TRUE(listener.heard.empty());

  // Made interactable again, the same relay speaks.
  relay->GetSelectable()->interactable = true;
  // The flag is looked at when the callback runs, so changing it takes effect without reloading
  // the scene.
  relay->OnPointerDown(data);
  EXPECT_EQ(listener.heard, std::vector<std::string>{"down 2"});
}

TEST_F(PointerHandlerTest, ARunnerClickRaisesAllFiveInThePlatformsOrder) {
  Play("at 0.1 click Canvas/Layout\nat 0.3 quit");
  // The finger lifts off the control, so it exits as well.
  EXPECT_EQ(listener.heard,
            (std::vector<std::string>{"enter 1", "down 1", "up 1", "click 1", "exit 1"}));
}

TEST_F(PointerHandlerTest, ARelayWithoutAButtonRaisesEverything) {
  PointerHandler* relay = Relay("Canvas/Label");
  // With no button there is nothing that could be non-interactable, so the relay does not hold its
  // events back. The id -1 below is the default, as the scene gives this relay none.
  EXPECT_EQ(relay->GetSelectable(), nullptr);
  const fw::PointerEventData data;
  relay->OnPointerClick(data);
  relay->OnPointerDown(data);
  relay->OnPointerEnter(data);
  relay->OnPointerExit(data);
  relay->OnPointerUp(data);
  EXPECT_EQ(listener.heard,
            (std::vector<std::string>{"click -1", "down -1", "enter -1", "exit -1", "up -1"}));
}

TEST_F(PointerHandlerTest, IdsAndKindAsAuthored) {
  PointerHandler* layout = Relay("Canvas/Layout");
  EXPECT_EQ(layout->ObjectId(), 1);
  EXPECT_EQ(layout->GetObjectTypeId(), 7);
  // Layout does not set _selectableType, so this is the default kind. Label sets Image, and leaves
  // out both ids, which gives -1 and 1 below.
  EXPECT_EQ(layout->GetSelectableType(), SelectableType::Button);
  EXPECT_EQ(layout->GetSelectable(), world->Find("Canvas/Layout")->GetComponent<fw::Button>());
  PointerHandler* label = Relay("Canvas/Label");
  EXPECT_EQ(label->ObjectId(), -1);
  EXPECT_EQ(label->GetObjectTypeId(), 1);
  EXPECT_EQ(label->GetSelectableType(), SelectableType::Image);
}

}  // namespace
}  // namespace game
