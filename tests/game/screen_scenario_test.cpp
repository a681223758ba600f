// The game screen through the headless runner: a play-through from the grid to the layout, and
// unlocking a locked item by video with the host's Video_CallBack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/fields.h"
#include "platform/core/settings.h"
#include "tests/support/runner.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

using fw::Json;
using Lines = std::vector<std::string>;

// Runs a scripted session of the game screen in the headless runner, splits the printed output
// into JSON dumps and plain log lines, and checks both. Scenario does the run and the split and
// fills a ScenarioRun. The tests then take the dumps by position, in the order they were printed,
// and search the log for messages and host calls. A dump added to or removed from a script
// therefore shifts the positions the tests rely on.
struct ScenarioRun {
  Lines log;  // every line but the dumps
  std::vector<Json> dumps;
  // rfind with position 0 matches at the start of the line or not at all, so a line that mentions
  // the prefix further in is not counted. Log order is kept, which lets the tests compare the
  // whole sequence of calls.
  Lines HostCalls() const {
    Lines calls;
    for (const std::string& line : log)
      if (line.rfind("host call: ", 0) == 0) calls.push_back(line);
    return calls;
  }
  bool Logged(const std::string& line) const {
    for (const std::string& l : log)
      if (l == line) return true;
    return false;
  }
};

// Gives the run the caller's temporary directory for its data, so a test can look at what was
// stored there afterwards. The exit code is checked with EXPECT because ASSERT needs a function
// that returns void.
ScenarioRun Scenario(const std::string& script, const fw::test::TempDir& data) {
  const auto r = fw::test::RunScenario("screen_play.json", script, data.path().string());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  ScenarioRun run;
  for (const std::string& line : r.Lines()) {
    // The brace matters: a dump of an object that does not exist prints a message instead of JSON
    // and has to stay in the log. substr(5) drops "DUMP " and starts the parse at the brace.
    if (line.rfind("DUMP {", 0) == 0)
      run.dumps.push_back(Json::parse(line.substr(5)));
    else
      run.log.push_back(line);
  }
  return run;
}

using fw::test::Fields;

bool Active(const Json& dump) { return dump["activeSelf"].get<bool>(); }

TEST(ScreenScenario, PlayThroughFromTheGridToTheLayout) {
  fw::test::TempDir data;
  const ScenarioRun run = Scenario("screen_play.script", data);
  // Stops on a wrong count, because the reads below index the dumps through d without a bounds
  // check. After the last read d must have reached 24.
  ASSERT_EQ(run.dumps.size(), 24u);
  size_t d = 0;
  const Json& menuAtStart = run.dumps[d++];
  const Json& gameAtStart = run.dumps[d++];
  const Json& cameraAtStart = run.dumps[d++];
  const Json& cameraAfterMenuDrag = run.dumps[d++];
  EXPECT_TRUE(Active(menuAtStart));
  EXPECT_FALSE(Active(gameAtStart));
  EXPECT_EQ(cameraAfterMenuDrag["euler"], cameraAtStart["euler"]) << "no orbit in the menu";

  // The first cell is the first item: spawned at the spawn point with its height, installed.
  const Json& firework = run.dumps[d++];
  EXPECT_EQ(firework["position"], Json::parse("[10.0, 1.0, 0.0]"));
  EXPECT_EQ(Fields(firework, "Pyrotechnics")["_installState"], "Installed");
  const Json& pyro = Fields(run.dumps[d++], "PyrotechnicsController");
  EXPECT_EQ(pyro["SpawnedPyro"], "Peony");
  EXPECT_EQ(pyro["SelectedPyroPref"], "template:Peony");
  const Json& cam = Fields(run.dumps[d++], "CamController");
  EXPECT_EQ(cam["_mode"], "Object");
  EXPECT_EQ(cam["_currentZoomDistance"], 12.0);
  EXPECT_EQ(cam["_viewCentr"], Json::parse("[10.0, 1.0, 0.0]"));
  EXPECT_EQ(cam["_viewModeStartPosBehindTarget"], Json::parse("[0.0, 20.0, 90.0]"));
  EXPECT_EQ(cam["_viewModeZoomDistanceMin"], -15.0);
  EXPECT_EQ(cam["_viewModeZoomDistanceMax"], 5.0);
  EXPECT_TRUE(Active(run.dumps[d++])) << "the Quad shows for this firework";
  EXPECT_TRUE(Active(run.dumps[d++])) << "game panel";
  EXPECT_FALSE(Active(run.dumps[d++])) << "menu panel";
  const Json& cameraInGame = run.dumps[d++];
  const Json& cameraAfterGameDrag = run.dumps[d++];
  EXPECT_NE(cameraAfterGameDrag["euler"], cameraInGame["euler"]) << "in the game a drag orbits";

  EXPECT_FALSE(Active(run.dumps[d++])) << "night: the spot light is off";
  EXPECT_TRUE(Active(run.dumps[d++])) << "the day button shows";
  EXPECT_FALSE(Active(run.dumps[d++])) << "the night button hides";
  EXPECT_TRUE(Active(run.dumps[d++])) << "day: the spot light is on";
  EXPECT_EQ(Fields(run.dumps[d++], "CamController")["_mode"], "View");

  // The random item: the firework and the effects' leftovers go at once, the new one 0.1 s on.
  const int randomId = Fields(run.dumps[d++], "UIController")["randomItemId"].get<int>();
  const std::vector<std::string> names = {"Peony",    "Candle", "Rocket",
                                          "Fountain", "Bengal", "Smoke"};
  // Has to stop the test on failure, since the id becomes an index: id 1 reads names[0], Peony,
  // and id 6 reads names[5], Smoke.
  ASSERT_TRUE(randomId >= 1 && randomId <= 6) << randomId;
  EXPECT_EQ(Fields(run.dumps[d++], "PyrotechnicsController")["SpawnedPyro"], nullptr);
  // This dump produced no JSON, so it is looked up in the log and is not one of the 24.
  EXPECT_TRUE(run.Logged("DUMP Leftover: no such object"));
  EXPECT_EQ(Fields(run.dumps[d++], "PyrotechnicsController")["SpawnedPyro"], names[randomId - 1]);
  EXPECT_EQ(Fields(run.dumps[d++], "CamController")["_mode"], "Object") << "every spawn";

  // Pointer-down on the layout button, before it is released: a green layout of that item.
  EXPECT_EQ(Fields(run.dumps[d++], "PyroSpawner")["LayoutActive"], names[randomId - 1]);
  std::string lastState;
  bool layoutSeen = false;
  // State lines before the first "SetIsLayout: True" are skipped and later ones overwrite each
  // other, so lastState ends as the final state after the layout began. Without a layout line it
  // stays empty and the check fails.
  for (const std::string& line : run.log) {
    layoutSeen |= line == "SetIsLayout: True";
    if (layoutSeen && line.rfind("UpdateInstallState: ", 0) == 0) lastState = line;
  }
  EXPECT_EQ(lastState, "UpdateInstallState: CanBeInstalled");

  EXPECT_TRUE(Active(run.dumps[d++])) << "back: menu panel";
  EXPECT_FALSE(Active(run.dumps[d++])) << "back: game panel";
  EXPECT_EQ(d, run.dumps.size());

  EXPECT_EQ(run.HostCalls(), (Lines{"host call: SelectItemAD", "host call: SelectItemAD"}))
      << "one ad on entering the game, one for the random item";
}

TEST(ScreenScenario, LockedCellUnlocksByVideoAndThenSpawns) {
  fw::test::TempDir data;
  const ScenarioRun run = Scenario("screen_unlock.script", data);
  ASSERT_EQ(run.dumps.size(), 6u);
  EXPECT_TRUE(Active(run.dumps[0])) << "the question shows";
  EXPECT_EQ(Fields(run.dumps[1], "Text")["text"], "播放视频以解锁此项目？");
  EXPECT_EQ(Fields(run.dumps[2], "PyrotechnicsController")["SpawnedPyro"], nullptr);

  EXPECT_TRUE(run.Logged("编号：2号烟花已经解锁"));
  EXPECT_EQ(run.dumps[3]["name"], "Candle");
  // Same x and z as Peony in the play-through, but y is 2 instead of 1: the height goes with the
  // item.
  EXPECT_EQ(run.dumps[3]["position"], Json::parse("[10.0, 2.0, 0.0]"));
  EXPECT_EQ(Fields(run.dumps[4], "PyrotechnicsController")["SpawnedPyro"], "Candle");
  EXPECT_TRUE(Active(run.dumps[5])) << "game panel";
  EXPECT_EQ(run.HostCalls(), (Lines{"host call: UnlockItemVideo", "host call: SelectItemAD"}));

  // Opened after the run has ended, on the same directory, so the values come from what was saved.
  // A missing key would give the default 0 and fail the check.
  fw::Settings stored(data.path() / fw::Settings::kFileName);
  EXPECT_EQ(stored.GetInt("unlocked_Candle", 0), 1);
  EXPECT_EQ(stored.GetInt("unlocked_item_count", 0), 6);
}

}  // namespace
}  // namespace game
