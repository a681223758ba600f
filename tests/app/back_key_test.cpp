// The back key on the game screen: it closes an open question, leaves the game panel as 返回
// does, and on the menu asks before leaving.
#include "app/back_key.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/session.h"
#include "game/main_controller.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

// Starts each test from a loaded scene with the menu showing. A test changes the world through
// Play for scripted input or Back for the key, both of which run frames before returning, so
// checks can follow at once.
class BackKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunnerOptions options;
    options.headless = true;
    options.scene = std::string(FW_SOURCE_DIR) + "/tests/scenes/screen_play.json";
    options.dataDir = data.path().string();
    std::string error;
    // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs on a
    // half-built world.
    ASSERT_TRUE(SetUpWorld(world, options, nullptr, std::make_unique<RecordingHost>(), error))
        << error;
    world.StartScene();
    Frames(4);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      player->BeforeFrame(world, kFrame);
      world.Step(static_cast<float>(kFrame));
    }
  }
  // Plays script lines from now on, then runs a few frames.
  void Play(const std::string& lines) {
    // Every line gets the same time, one frame ahead of the world's clock, so all are due within
    // the eight frames run below.
    std::string text;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
      text += "at " + std::to_string(world.time() + kFrame) + " " + line + "\n";
    ScriptParseResult parsed = ParseScript(text, "back.script");
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    player = std::make_unique<ScriptPlayer>(parsed.commands, "back.script");
    Frames(8);
  }
  bool Active(const std::string& path) const {
    const GameObject* o = world.Find(path);
    return o && o->activeInHierarchy();
  }
  BackResult Back() {
    // The leave action only counts, so a test can see whether leaving was confirmed while the
    // process carries on.
    const BackResult r = PressBack(world, [this] { ++leaves; });
    Frames(2);
    return r;
  }

  // A power of two, so the cast to float loses nothing.
  static constexpr double kFrame = 1.0 / 64.0;
  TempDir data;
  World world;
  std::unique_ptr<ScriptPlayer> player =
      std::make_unique<ScriptPlayer>(std::vector<ScriptCommand>{}, "none");
  // Members are destroyed in reverse order: the capture goes before the world whose log it was
  // given, and the data directory outlives both.
  LogCapture log{world.log()};
  int leaves = 0;
};

TEST_F(BackKeyTest, OnTheMenuItAsksBeforeLeavingAndBackAgainStays) {
  ASSERT_TRUE(Active("Canvas/Menu"));
  EXPECT_EQ(Back(), BackResult::AskedToLeave);
  ASSERT_TRUE(Active("Canvas/LogBox"));
  EXPECT_EQ(world.Find("Canvas/LogBox/Message")->GetComponent<Text>()->text, kLeaveQuestion);

  EXPECT_EQ(Back(), BackResult::ClosedMessage);
  EXPECT_FALSE(Active("Canvas/LogBox"));
  EXPECT_EQ(leaves, 0) << "back answers the question with no";

  // The refused question can be asked again; this time Agree runs the leave action, taking the
  // count from 0 to 1.
  EXPECT_EQ(Back(), BackResult::AskedToLeave);
  Play("click Canvas/LogBox/Agree");
  EXPECT_EQ(leaves, 1);
  EXPECT_FALSE(Active("Canvas/LogBox"));
}

TEST_F(BackKeyTest, InTheGamePanelItGoesBackToTheMenuAsTheBackButton) {
  Play("click Canvas/Menu/Scroll/Grid/Cell");
  ASSERT_TRUE(Active("Canvas/Game"));
  ASSERT_EQ(game::MainController::state, game::GameState::InGame);

  EXPECT_EQ(Back(), BackResult::LeftGame);
  EXPECT_TRUE(Active("Canvas/Menu"));
  EXPECT_FALSE(Active("Canvas/Game"));
  EXPECT_EQ(game::MainController::state, game::GameState::InMenu);
  EXPECT_FALSE(Active("Canvas/LogBox")) << "leaving the game panel asks nothing";
  EXPECT_EQ(leaves, 0);
}

TEST_F(BackKeyTest, AnOpenQuestionClosesWithoutItsAction) {
  // The locked second cell asks to watch a video; back drops the question, no video is asked.
  Play("mouse 300 1234 down");
  // Separate Play calls put frames between press and release; in one call both would share a time.
  Play("mouse 300 1234 up");
  ASSERT_TRUE(Active("Canvas/LogBox"));
  auto* host = dynamic_cast<RecordingHost*>(&world.host());
  ASSERT_NE(host, nullptr);
  // Drops what was recorded up to the open question, so the empty list below speaks for the back
  // press alone.
  host->ClearCalls();
  EXPECT_EQ(Back(), BackResult::ClosedMessage);
  EXPECT_FALSE(Active("Canvas/LogBox"));
  EXPECT_TRUE(host->calls().empty());
  EXPECT_TRUE(Active("Canvas/Menu"));
}

}  // namespace
}  // namespace fw::test
