// The first page: enter requests the ad, the tip fades in, holds, the page's controls go, the
// tip fades out and the page switches itself off; repeated presses and long frames.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/ad_manager.h"
#include "game/components.h"
#include "game/first_page_control.h"
#include "platform/core/scene_loader.h"
#include "platform/engine.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

using Lines = std::vector<std::string>;

// Plays the page's whole run by pressing enter and stepping the world, and measures each phase as
// a number of frames. The fixture builds the page by hand, with six controls and a hidden tip, and
// steps it once before a test begins. Control then goes from EnterGame to the fade-in, the hold,
// OutTip and the fade-out, and the tests follow it through the tip's opacity, the controls' active
// flags and the page's own flag. Frames last 1/64 s unless a test sets dt, and that value is exact
// in binary, so opacities can be compared with plain equality.
class FirstPageTest : public fw::test::WorldTest {
 protected:
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    RegisterBridgeComponents();
    RegisterFlowComponents();
  }
  void SetUp() override {
    fw::InstallEngine(*world, nullptr);
    page = world->CreateObject("FirstPage");
    control = page->AddComponent<FirstPageControl>();
    for (const char* name : {"BackGround", "Policy", "MoreGame", "LogOut", "Email", "Enter"})
      controls.push_back(world->CreateChild(page, name));
    control->backGround = controls[0];
    control->policyButton = controls[1];
    control->moreGameButton = controls[2];
    control->logOutButton = controls[3];
    control->eMailText = controls[4];
    control->enterGameButton = controls[5]->AddComponent<fw::Button>();
    fw::GameObject* tip = world->CreateChild(page, "Tip");
    // The tip starts switched off, so a test can tell that EnterGame is what switches it on.
    tip->SetActive(false);
    control->tipPanel = tip->AddComponent<fw::Image>();
    control->tipText = world->CreateChild(tip, "Text")->AddComponent<fw::Text>();
    Frames(1);
  }

  // Frames stepped until `done` holds after a frame (at most `limit`).
  int FramesUntil(const std::function<bool()>& done, int limit = 1000) {
    // The step comes before the check, so the result is at least 1 even if the condition already
    // held. Running out of frames gives -1, which matches none of the expected counts.
    for (int n = 1; n <= limit; ++n) {
      world->Step(dt);
      if (done()) return n;
    }
    return -1;
  }
  bool ControlsHidden() const {
    for (fw::GameObject* c : controls)
      if (c->activeSelf()) return false;
    return true;
  }
  bool Full() const { return control->tipBackOpacity >= 1.0f; }

  // Frame counts of the three phases after a press of enter. The frame that runs OutTip also
  // ticks the fade-out, so it is the first of the fade-out's frames.
  struct Phases {
    int fadeIn, hold, fadeOut;
  };
  Phases RunPhases() {
    control->EnterGame();
    Phases p{};
    p.fadeIn = FramesUntil([this] { return Full(); });
    p.hold = FramesUntil([this] { return ControlsHidden(); });
    // If the page never went off, the -1 would turn into 0 here, which still fails the expected 60
    // to 64 frames.
    p.fadeOut = 1 + FramesUntil([this] { return !page->activeSelf(); });
    return p;
  }

  fw::GameObject* page = nullptr;
  FirstPageControl* control = nullptr;
  std::vector<fw::GameObject*> controls;
};

TEST_F(FirstPageTest, AtOneSixtyFourthTheFadeHoldAndFadeOutTakeExactFrameCounts) {
  const Phases p = RunPhases();
  // Opacity grows by 1.5/64 a frame: 42 frames give about 0.984, and the 43rd reaches full.
  EXPECT_EQ(p.fadeIn, 43);   // ceil(64 * 2/3)
  EXPECT_EQ(p.hold, 128);    // 2 s
  EXPECT_EQ(p.fadeOut, 64);  // 1 s
  EXPECT_EQ(host->CallLines(), Lines{"StartGameButtonVideo"});
  EXPECT_FALSE(page->activeSelf());
  EXPECT_EQ(control->tipBackOpacity, 0.0f);
  EXPECT_EQ(control->tipTextOpacity, 0.0f);
}

// A step of 1/60 s has no exact binary value, so a sum of steps can end just under its limit and
// need one more frame. The fade-in adds about 0.025 a frame, which makes 40 frames or 41.
TEST_F(FirstPageTest, AtOneSixtiethRoundingMayAddOneFrameToEachPhase) {
  dt = 1.0f / 60.0f;
  host->SetFailing("StartGameButtonVideo");  // no ad shown: the page goes on all the same
  const Phases p = RunPhases();
  EXPECT_TRUE(p.fadeIn == 40 || p.fadeIn == 41) << p.fadeIn;
  EXPECT_TRUE(p.hold == 120 || p.hold == 121) << p.hold;
  EXPECT_TRUE(p.fadeOut == 60 || p.fadeOut == 61) << p.fadeOut;
  EXPECT_FALSE(page->activeSelf());
}

TEST_F(FirstPageTest, TheTipShowsBlackAndWhiteWithTheFadesOpacity) {
  control->EnterGame();
  EXPECT_TRUE(control->tipPanel->gameObject()->activeSelf());
  EXPECT_TRUE(control->startTip);
  Frames(8);
  // Eight frames at 1.5 per second give 0.1875, which a float holds exactly.
  EXPECT_EQ(control->tipBackOpacity, 8 * 1.5f / 64);
  EXPECT_EQ(control->tipPanel->color, (fw::Color{0, 0, 0, 8 * 1.5f / 64}));
  EXPECT_EQ(control->tipText->color, (fw::Color{1, 1, 1, 8 * 1.5f / 64}));
  FramesUntil([this] { return ControlsHidden(); });
  // The frame that hid the controls has already taken 1/64 off, so 16 more make 17/64 and leave an
  // opacity of 0.734375.
  Frames(16);
  EXPECT_EQ(control->tipPanel->color, (fw::Color{0, 0, 0, 1.0f - 17.0f / 64}));
  EXPECT_EQ(control->tipText->color, (fw::Color{1, 1, 1, 1.0f - 17.0f / 64}));
}

TEST_F(FirstPageTest, ASecondPressWhileFadingInOnlyRequestsTheAdAgain) {
  control->EnterGame();
  Frames(20);
  control->EnterGame();
  const int rest = FramesUntil([this] { return Full(); });
  // The second press must not restart the fade: 20 frames before it and 23 after it still make 43.
  EXPECT_EQ(20 + rest, 43);
  EXPECT_EQ(host->CallLines(), (Lines{"StartGameButtonVideo", "StartGameButtonVideo"}));
  FramesUntil([this] { return ControlsHidden(); });
  EXPECT_FALSE(control->IsInvoking()) << "one OutTip only";
}

TEST_F(FirstPageTest, APressDuringTheHoldSchedulesOneMoreOutTipAfterTheNextTick) {
  control->EnterGame();
  FramesUntil([this] { return Full(); });
  Frames(32);
  control->EnterGame();
  Frames(1);  // this tick schedules the second OutTip, 2 s on
  EXPECT_EQ(host->CallLines().size(), 2u);
  // The first OutTip was set when the panel became full. 32 frames and one more have passed since,
  // so 95 of its 128 remain, and the second press has not moved it.
  EXPECT_EQ(FramesUntil([this] { return ControlsHidden(); }), 128 - 33);

  controls[0]->SetActive(true);  // shown again, so the second OutTip can be seen
  // The second OutTip was set 95 frames before this point, so it is due after 33 more. 32 frames
  // must leave the background on and the next one must hide it.
  Frames(32);
  EXPECT_TRUE(controls[0]->activeSelf());
  Frames(1);
  EXPECT_FALSE(controls[0]->activeSelf()) << "the second OutTip, 128 frames after its tick";
  EXPECT_FALSE(control->IsInvoking());
  // Only 34 of the fade-out's 64 frames have run by now, so the second OutTip must not have ended
  // it early.
  EXPECT_TRUE(page->activeSelf()) << "the fade-out goes on";
}

TEST_F(FirstPageTest, OneLongFrameFillsThePanelAndSchedulesOutTipOnThatTick) {
  control->EnterGame();
  // 0.75 s at 1.5 per second would give 1.125, so the exact 1.0 below shows that the opacity is
  // capped.
  world->Step(0.75f);
  EXPECT_EQ(control->tipBackOpacity, 1.0f);
  EXPECT_FALSE(control->startTip);
  EXPECT_TRUE(control->IsInvoking());
  world->Step(2.0f);
  EXPECT_TRUE(ControlsHidden());
}

TEST_F(FirstPageTest, TheAdCallbackDoesNothingAndThePageGoesOn) {
  control->EnterGame();
  // The reply arrives before the fade has run a frame, so the full count of 43 shows that it
  // neither hurries nor delays the page.
  host->Send({"ADManager", "Video_CallBack", ""});
  EXPECT_EQ(FramesUntil([this] { return Full(); }), 43);
  EXPECT_TRUE(log->Contains("视频回调"));
  EXPECT_EQ(ADManager::CurrentAD(), ADName::StartGameButtonVideo);
}

TEST(FirstPageScene, TheEnterButtonAndTheTipAreRequired) {
  fw::RegisterEngineComponents();
  RegisterFlowComponents();
  struct Case {
    const char* drop;
    const char* problem;
  };
  const Case cases[] = {
      {"enterGameButton", "field 'enterGameButton': required"},
      {"tipPanel", "field 'tipPanel': required"},
      {"tipText", "field 'tipText': required"},
      {"backGround", "field 'backGround': required"},
  };
  // Each case parses the whole scene again, so exactly one field is absent at a time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop);
    fw::Json scene = fw::Json::parse(R"({"objects": [
      {"name": "Page", "children": [
        {"name": "Bg"},
        {"name": "Enter", "components": [{"type": "Button"}]},
        {"name": "Tip", "components": [{"type": "Image"}],
         "children": [{"name": "Text", "components": [{"type": "Text"}]}]}]},
      {"name": "Control", "components": [{"type": "FirstPageControl",
        "enterGameButton": {"$ref": "Page/Enter"}, "tipPanel": {"$ref": "Page/Tip"},
        "tipText": {"$ref": "Page/Tip/Text"}, "backGround": {"$ref": "Page/Bg"}}]}]})");
    // The second object is Control, and its first component is the FirstPageControl that holds the
    // references.
    scene["objects"][1]["components"][0].erase(c.drop);
    fw::World world;
    const auto error = fw::LoadSceneJson(world, scene, "page.json");
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(std::string("component 'FirstPageControl': ") + c.problem),
              std::string::npos)
        << *error;
  }
}

}  // namespace
}  // namespace game
