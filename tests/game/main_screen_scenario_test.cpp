// The game screen of the authored scene through the headless runner: the selected-firework
// picture after a pick, the day/night switch, the grid's pages.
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

// A page is 620 UI units (two columns); a third of one is 239 pixels at 750 x 1334.
TEST(MainScreenScenario, ASwipeAThirdOfAPageInRestsOnAPage) {
  fw::test::TempDir data;
  const Played run = RunMain("screen_snap.script", data.path());
  ASSERT_EQ(run.exitCode, 0) << run.out;
  ASSERT_EQ(run.dumps.size(), 8u) << run.out;
  auto state = [](const Json& dump, const char* type) -> const Json& {
    for (const auto& c : dump["components"])
      if (c["type"] == type) return c["state"];
    static const Json none;
    ADD_FAILURE() << "no " << type;
    return none;
  };
  auto contentX = [](const Json& dump) {
    return Fields(dump, "RectTransform")["anchoredPosition"][0].get<double>();
  };
  auto dots = [](const Json& dump) { return Fields(dump, "Text")["text"].get<std::string>(); };
  EXPECT_EQ(state(run.dumps[0], "ScrollRect")["pageCount"], 5) << "30 fireworks, 6 a page";
  EXPECT_LT(contentX(run.dumps[1]), -150.0) << "the slow swipe moved the grid with the finger";

  struct Rest {
    size_t first;  // its ScrollRect, Content and PageDots dumps
    const char* swipe;
    int page;
    const char* dots;
  };
  for (const Rest& r : {Rest{2, "slow", 0, "● ○ ○ ○ ○"}, Rest{5, "quick", 1, "○ ● ○ ○ ○"}}) {
    SCOPED_TRACE(r.swipe);
    EXPECT_EQ(state(run.dumps[r.first], "ScrollRect")["page"], r.page);
    EXPECT_NEAR(contentX(run.dumps[r.first + 1]), -620.0 * r.page, 1e-3) << "on the page";
    EXPECT_EQ(dots(run.dumps[r.first + 2]), r.dots);
  }
}

}  // namespace
}  // namespace game
