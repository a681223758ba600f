// The game screen of the authored scene through the headless runner: the selected-firework
// picture after a pick, the day/night switch.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/runner.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

using Json = nlohmann::json;
using fw::test::Fields;

struct Played {
  int exitCode = -1;
  std::string out;
  std::vector<Json> dumps;
};

Played RunMain(const std::string& script, const std::filesystem::path& data,
               const std::string& extra = "") {
  const std::string root = FW_SOURCE_DIR;
  const auto r = fw::test::RunRunner(
      "--headless --scene " + root + "/assets/scenes/main.json --script " + root +
      "/tests/scenarios/" + script + " --dt 0.015625 --seed 1 --host record --data-dir " +
      data.string() + " " + extra + " 2>&1");
  return Played{r.exitCode, r.out, r.Dumps()};
}

std::string Sprite(const Json& dump) { return Fields(dump, "Image")["sprite"].get<std::string>(); }
bool Active(const Json& dump) { return dump["activeSelf"].get<bool>(); }

TEST(MainScreenScenario, ThePictureShowsEachPickedFireworkAndItsCellIsMarked) {
  fw::test::TempDir data;
  const Played run = RunMain("screen_selection.script", data.path());
  ASSERT_EQ(run.exitCode, 0) << run.out;
  ASSERT_EQ(run.dumps.size(), 10u) << run.out;
  EXPECT_EQ(Sprite(run.dumps[0]), "ui_cell") << "nothing picked yet: the empty frame";

  struct Pick {
    size_t first;  // index of its first dump
    int32_t id;
    const char* icon;
  };
  // The second cell holds id 3 and the fourth id 2 (ids read across the rows of a page).
  for (const Pick& p : {Pick{1, 3, "icon_03"}, Pick{5, 2, "icon_02"}}) {
    SCOPED_TRACE(p.icon);
    EXPECT_EQ(Sprite(run.dumps[p.first]), p.icon) << "the picture shows the pick";
    EXPECT_EQ(Fields(run.dumps[p.first + 1], "UIelement_pyrotechnics")["Id"], p.id);
    EXPECT_TRUE(Active(run.dumps[p.first + 2])) << "its cell is marked";
    EXPECT_FALSE(Active(run.dumps[p.first + 3])) << "another cell is not";
  }
  EXPECT_EQ(Fields(run.dumps[9], "PyrotechnicsController")["SpawnedPyro"], "Cake_25_Peony");
}

// The switch's lit half is the sky that shows; the spot light is on by day only.
TEST(MainScreenScenario, TheDayNightSwitchLightsTheSkyThatShows) {
  fw::test::TempDir data;
  const Played run = RunMain("screen_sky.script", data.path());
  ASSERT_EQ(run.exitCode, 0) << run.out;
  ASSERT_EQ(run.dumps.size(), 7u) << run.out;
  auto text = [](const Json& dump) { return Fields(dump, "Text")["text"].get<std::string>(); };
  EXPECT_TRUE(Active(run.dumps[0])) << "by night the switch that goes to day shows";
  EXPECT_EQ(text(run.dumps[1]), "黑夜");
  EXPECT_TRUE(Active(run.dumps[2])) << "by day the other one";
  EXPECT_EQ(text(run.dumps[3]), "白天");
  EXPECT_TRUE(Active(run.dumps[4])) << "the day's spot light";
  EXPECT_TRUE(Active(run.dumps[5])) << "night again";
  EXPECT_FALSE(Active(run.dumps[6]));
}

}  // namespace
}  // namespace game
