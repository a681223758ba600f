// The game screen of the authored scene through the headless runner: the selected-firework
// picture after a pick, the day/night switch, the grid's pages, every control on screen and
// clear of the others on portrait, landscape, square and tall phones.
#include <gtest/gtest.h>

#include <algorithm>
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

struct Box {
  std::string path;
  double x0, y0, x1, y1;  // pixels from the lower-left corner
};

// The controls the sizes script dumps, with their screen rectangles.
std::vector<Box> Boxes(const std::vector<Json>& dumps) {
  std::vector<Box> boxes;
  for (const Json& d : dumps) {
    for (const auto& c : d["components"]) {
      if (c["type"] != "RectTransform") continue;
      const Json& r = c["state"]["screenRect"];
      const double x = r[0], y = r[1], w = r[2], h = r[3];
      boxes.push_back({d["path"].get<std::string>(), x, y, x + w, y + h});
    }
  }
  return boxes;
}

bool Within(const std::string& inner, const std::string& outer) {
  return inner.size() > outer.size() && inner.compare(0, outer.size() + 1, outer + "/") == 0;
}

TEST(MainScreenScenario, EveryControlIsOnScreenAndClearOfTheOthersAtEachSize) {
  struct Size {
    int width, height;
    int safeTop;  // a notch's inset
  };
  const Size sizes[] = {{540, 960, 0},   {1280, 720, 0},    {400, 400, 0},
                        {1080, 2340, 0}, {1080, 2340, 120}, {750, 1334, 0}};
  for (const Size& s : sizes) {
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    SCOPED_TRACE(size + " notch " + std::to_string(s.safeTop));
    fw::test::TempDir data;
    const Played run =
        RunMain("screen_sizes.script", data.path(),
                "--screen " + size + " --safe-area " + std::to_string(s.safeTop) + ",0,0,0");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::vector<Box> boxes = Boxes(run.dumps);
    ASSERT_EQ(boxes.size(), 25u) << run.out;
    constexpr double kSlack = 0.5;  // pixels of float noise at an edge
    for (const Box& b : boxes) {
      EXPECT_GE(b.x0, -kSlack) << b.path;
      EXPECT_GE(b.y0, -kSlack) << b.path;
      EXPECT_LE(b.x1, s.width + kSlack) << b.path;
      EXPECT_LE(b.y1, s.height - s.safeTop + kSlack) << b.path << " under the notch";
      EXPECT_GT(b.x1 - b.x0, 10.0) << b.path << " too small to see";
    }
    // The menu's controls, then the game panel's: none covers another, except what sits
    // inside its own parent (a cell in the grid, a caption on its button).
    for (size_t i = 0; i < boxes.size(); ++i) {
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        const Box& a = boxes[i];
        const Box& b = boxes[j];
        if (a.path.substr(0, 4) != b.path.substr(0, 4)) continue;  // other canvas
        if (Within(a.path, b.path) || Within(b.path, a.path)) continue;
        const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
        const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
        EXPECT_FALSE(w > kSlack && h > kSlack) << a.path << " and " << b.path << " overlap";
      }
    }
    // The grid's bottom row is whole, inside the grid's frame.
    const Box& grid = boxes[2];
    for (size_t i : {5u, 6u, 7u}) {
      EXPECT_GE(boxes[i].y0, grid.y0 - kSlack) << boxes[i].path;
      EXPECT_LE(boxes[i].x1, grid.x1 + kSlack) << boxes[i].path;
    }
  }
}

}  // namespace
}  // namespace game
