// The sandbox on the authored scene, through the headless runner: placing layouts, the yard's
// limit, removing, lighting together with each stagger, the fuse countdown and short fuse, and
// saved shows (replayed after a restart, damaged files, locked fireworks, the runner's --show).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/show_file.h"
#include "platform/core/settings.h"
#include "tests/support/runner.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

using Json = nlohmann::json;
using fw::test::Fields;
using Lines = std::vector<std::string>;

constexpr double kFrame = 1.0 / 64.0;

struct Played {
  int exitCode = -1;
  std::string out;
  Lines log;                     // every line but the dumps
  std::vector<Json> dumps;       // a missing object dumps as null
  std::vector<std::string> raw;  // the dump lines as printed, missing objects included

  const Json& At(size_t i) const {
    static const Json none;
    if (i >= dumps.size()) {
      ADD_FAILURE() << "dump " << i << " missing; " << dumps.size() << " dumps";
      return none;
    }
    return dumps[i];
  }
  size_t Count(const std::string& line) const {
    return static_cast<size_t>(std::count(log.begin(), log.end(), line));
  }
};

std::string Scripts() { return std::string(FW_SOURCE_DIR) + "/tests/scenarios/"; }

Played RunMain(const std::string& args, const std::filesystem::path& data) {
  const std::string scene = std::string(FW_SOURCE_DIR) + "/assets/scenes/main.json";
  const auto r = fw::test::RunRunner("--headless --scene " + scene +
                                     " --dt 0.015625 --seed 1 --host record --data-dir " +
                                     data.string() + " " + args + " 2>&1");
  Played run;
  run.exitCode = r.exitCode;
  run.out = r.out;
  for (const std::string& line : r.Lines()) {
    if (line.rfind("DUMP {", 0) == 0) {
      run.dumps.push_back(Json::parse(line.substr(5)));
      run.raw.push_back(line);
    } else if (line.rfind("DUMP ", 0) == 0) {
      run.dumps.push_back(nullptr);
      run.raw.push_back(line);
    } else {
      run.log.push_back(line);
    }
  }
  return run;
}

Played RunScript(const std::string& script, const std::filesystem::path& data,
                 const std::string& extra = "") {
  Played run = RunMain("--script " + Scripts() + script + " " + extra, data);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  return run;
}

bool Active(const Json& dump) { return dump.is_object() && dump["activeSelf"].get<bool>(); }

const Json& Entries(const Json& yardDump) { return Fields(yardDump, "Yard")["entries"]; }

std::vector<std::string> Names(const Json& entries) {
  std::vector<std::string> names;
  for (const Json& e : entries) names.push_back(e["firework"]);
  return names;
}

// A show of rockets (id 1) at the given spots, none lit.
Show Rockets(const std::string& name, const std::vector<fw::Vec3>& spots) {
  Show show;
  show.name = name;
  for (const fw::Vec3& p : spots) show.fireworks.push_back({1, p, fw::Vec3{0.0f}});
  return show;
}

void WriteShow(const std::filesystem::path& data, const std::string& file, const Show& show) {
  ASSERT_FALSE(WriteFileAtomically(ShowDirectory(data) / file, ShowToJson(show)).has_value());
}

void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// ---- placement -------------------------------------------------------------------------------

TEST(SandboxScenario, LayoutDraggedFromRedToGreenAndPlaced) {
  fw::test::TempDir data;
  const Played run = RunScript("sandbox_place.script", data.path());
  ASSERT_EQ(run.dumps.size(), 19u) << run.out;

  EXPECT_FALSE(Active(run.At(0))) << "放置 hides without a layout";
  EXPECT_TRUE(Active(run.At(1))) << "放置 shows with the layout";
  EXPECT_TRUE(Active(run.At(2))) << "取消 shows with the layout";
  // On the picked rocket the layout is red: 放置 places nothing.
  EXPECT_EQ(run.Count("yard: the layout overlaps a firework, not placed"), 1u);
  EXPECT_EQ(Names(Entries(run.At(4))), (std::vector<std::string>{"Rocket_RedPeony"}));

  // The drag moved the layout without orbiting the camera.
  EXPECT_EQ(run.At(5)["euler"], run.At(3)["euler"]);
  const Json& to = Fields(run.At(6), "LayoutPlacer")["draggedTo"];
  ASSERT_TRUE(to.is_array());
  EXPECT_GT(std::hypot(to[0].get<double>(), to[2].get<double>()), 1.0) << "off the pad";
  // Green again once it left the rocket: the last state before it was installed.
  std::string lastState;
  for (const std::string& line : run.log) {
    if (line == "pyro installed") break;
    if (line.rfind("UpdateInstallState: ", 0) == 0) lastState = line;
  }
  EXPECT_EQ(lastState, "UpdateInstallState: CanBeInstalled");

  const Json& placed = run.At(7);
  EXPECT_EQ(placed["position"], to) << "installed where it was dragged";
  const Json& item = Fields(placed, "Pyrotechnics");
  EXPECT_EQ(item["_installState"], "Installed");
  EXPECT_FALSE(item["_isLayout"].get<bool>());
  EXPECT_FALSE(item["activ"].get<bool>()) << "neither the drag nor 放置 lights it";
  EXPECT_FALSE(Fields(placed, "BoxCollider")["isTrigger"].get<bool>()) << "solid";
  EXPECT_TRUE(Fields(run.At(8), "PyroSpawner")["LayoutActive"].is_null());
  EXPECT_FALSE(Active(run.At(9))) << "放置 hides once placed";
  // A tap lights the placed rocket alone.
  EXPECT_TRUE(Fields(run.At(10), "Pyrotechnics")["activ"].get<bool>());
  EXPECT_FALSE(Fields(run.At(11), "Pyrotechnics")["activ"].get<bool>());
  EXPECT_NE(run.At(12)["euler"], run.At(5)["euler"]) << "no layout left: the camera orbits";

  // A pinch zooms while a layout exists: spreading the fingers brings the camera closer.
  const auto distance = [](const Json& pivot) {
    const Json& p = pivot["position"];
    return std::hypot(p[0].get<double>(), p[2].get<double>());
  };
  EXPECT_LT(distance(run.At(14)), distance(run.At(13)) - 0.1);

  // 返回 and a new pick: the layout is still there and so are 放置 and 取消; 取消 removes it.
  EXPECT_TRUE(Active(run.At(15)));
  EXPECT_EQ(Fields(run.At(16), "PyroSpawner")["LayoutActive"], "Rocket_RedPeony");
  EXPECT_TRUE(Fields(run.At(17), "PyroSpawner")["LayoutActive"].is_null());
  EXPECT_FALSE(Active(run.At(18)));
}

TEST(SandboxScenario, SeventeenthFireworkIsRefusedUntilOneIsRemoved) {
  fw::test::TempDir data;
  std::vector<fw::Vec3> spots;
  for (int z = 2; z <= 4; ++z)
    for (int x = 2; x <= 6; ++x) spots.push_back({float(x), 0.0f, float(z)});
  WriteShow(data.path(), "show_1.json", Rockets("十五", spots));
  const Played run = RunScript("sandbox_full.script", data.path());
  ASSERT_EQ(run.dumps.size(), 8u) << run.out;

  EXPECT_EQ(Entries(run.At(0)).size(), 15u) << "the show replaced the picked rocket";
  EXPECT_EQ(Entries(run.At(1)).size(), 16u);
  EXPECT_EQ(Entries(run.At(2)).size(), 16u) << "the 17th is refused";
  EXPECT_EQ(run.Count("yard: full, 16 fireworks"), 1u);
  EXPECT_TRUE(Active(run.At(3))) << "the message box asks to remove one";
  EXPECT_EQ(Fields(run.At(4), "Text")["text"], "场地最多放16个烟花，请先删除一个。");
  EXPECT_EQ(Fields(run.At(5), "PyroSpawner")["LayoutActive"], "Rocket_RedPeony")
      << "the refused layout stays";

  const std::vector<std::string> names = Names(Entries(run.At(6)));
  EXPECT_EQ(names.size(), 16u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Rocket_RedPeony_16"), 0) << "removed";
  EXPECT_EQ(names.back(), "Rocket_RedPeony_17") << "then placed";
  EXPECT_TRUE(Fields(run.At(7), "PyroSpawner")["LayoutActive"].is_null());
}

TEST(SandboxScenario, RemovingAsksFirstAndTakesTheExpClones) {
  fw::test::TempDir data;
  const Played run = RunScript("sandbox_remove.script", data.path());
  ASSERT_EQ(run.dumps.size(), 12u) << run.out;
  EXPECT_TRUE(run.At(0).is_object()) << "the burst left its clones";
  EXPECT_TRUE(run.At(1).is_object());
  EXPECT_TRUE(Fields(run.At(2), "Yard")["removeMode"].get<bool>());

  // The tap asks and does not light.
  EXPECT_TRUE(Active(run.At(3)));
  EXPECT_EQ(Fields(run.At(4), "Text")["text"], "删除这个烟花？");
  EXPECT_FALSE(Fields(run.At(5), "Pyrotechnics")["activ"].get<bool>());
  // 取消 keeps it, and the mode is over.
  EXPECT_TRUE(run.At(6).is_object());
  EXPECT_EQ(Entries(run.At(7)).size(), 2u);
  EXPECT_FALSE(Fields(run.At(7), "Yard")["removeMode"].get<bool>());

  // Agreed: the firework and every "Exp" clone go.
  EXPECT_TRUE(run.At(8).is_null());
  EXPECT_TRUE(run.At(9).is_null());
  EXPECT_TRUE(run.At(10).is_null());
  EXPECT_EQ(Names(Entries(run.At(11))), (std::vector<std::string>{"Rocket_RedPeony_1"}));
  EXPECT_EQ(run.Count("yard: Rocket_RedPeony removed"), 1u);
}

TEST(SandboxScenario, LongPressAsksToRemoveAndItsReleaseLightsNothing) {
  fw::test::TempDir data;
  const Played run = RunScript("sandbox_long_press.script", data.path());
  ASSERT_EQ(run.dumps.size(), 11u) << run.out;
  // A 0.2 s press is a tap: it lights, and asks nothing.
  EXPECT_FALSE(Active(run.At(0)));
  EXPECT_TRUE(Fields(run.At(1), "Pyrotechnics")["activ"].get<bool>());
  EXPECT_TRUE(run.At(2).is_object()) << "the burst left its clones";

  // Held still: not yet at 0.5 s, asked by 0.7 s; letting go lights nothing.
  EXPECT_FALSE(Active(run.At(3)));
  EXPECT_TRUE(Active(run.At(4)));
  EXPECT_EQ(Fields(run.At(5), "Text")["text"], "删除这个烟花？");
  EXPECT_EQ(run.Count("yard: long press on Rocket_RedPeony"), 1u);
  EXPECT_FALSE(Fields(run.At(6), "Pyrotechnics")["activ"].get<bool>());

  // Agreed: it goes with the "Exp" clones; the other rocket stays.
  EXPECT_TRUE(run.At(7).is_null());
  EXPECT_TRUE(run.At(8).is_null());
  EXPECT_EQ(Names(Entries(run.At(9))), (std::vector<std::string>{"Rocket_RedPeony_1"}));
  EXPECT_FALSE(Active(run.At(10)));
}

// ---- lighting together -------------------------------------------------------------------------

// Three rockets (the picked one and two placed), lit together after `presses` of 间隔.
std::string StaggerScript(int presses) {
  std::string s =
      "at 0.5 click OverlayCanvas/FirstPage/Enter\n"
      "at 1.0 host ADManager Video_CallBack\n"
      "at 6.0 click MenuCanvas/MenuPanel/PyroList/Content/ItemCell\n"
      "at 8.0 down GameCanvas/GamePanel/Layout\n"
      "at 8.03125 up GameCanvas/GamePanel/Layout\n"
      "at 8.25 drag 0 410 440 410 420 0.25\n"
      "at 8.75 click GameCanvas/GamePanel/Place\n"
      "at 9.0 down GameCanvas/GamePanel/Layout\n"
      "at 9.03125 up GameCanvas/GamePanel/Layout\n"
      "at 9.25 drag 0 410 740 410 720 0.25\n"
      "at 9.75 click GameCanvas/GamePanel/Place\n";
  for (int i = 0; i < presses; ++i)
    s += "at " + std::to_string(10.0 + 0.125 * i) + " click GameCanvas/GamePanel/Stagger\n";
  s += "at 10.75 click GameCanvas/GamePanel/LightAll\n";
  s += "at 10.9 dump GameCanvas/GamePanel/Stagger/Label\n";
  s += "at 20.0 dump Yard\nat 20.1 quit\n";
  return s;
}

TEST(SandboxScenario, LightAllGoesOffInOrderSpacedByEachStagger) {
  struct Case {
    int presses;
    double stagger;
    const char* label;
  };
  const Case cases[] = {
      {0, 0.0, "间隔 0秒"}, {1, 0.5, "间隔 0.5秒"}, {2, 1.0, "间隔 1秒"}, {3, 2.0, "间隔 2秒"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fw::test::TempDir dir;
    const auto script = dir.path() / "stagger.script";
    std::ofstream(script) << StaggerScript(c.presses);
    const Played run = RunMain("--script " + script.string(), dir.path() / "data");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    ASSERT_EQ(run.dumps.size(), 2u) << run.out;
    EXPECT_EQ(Fields(run.At(0), "Text")["text"], c.label);
    const Json& entries = Entries(run.At(1));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"Rocket_RedPeony", "Rocket_RedPeony_1",
                                                        "Rocket_RedPeony_2"}))
        << "in the order placed";
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(entries[i]["lit"].get<bool>());
      EXPECT_NEAR(entries[i]["litAt"].get<double>() - entries[0]["litAt"].get<double>(),
                  c.stagger * static_cast<double>(i), 1e-9)
          << "lit in order, the stagger apart";
      ASSERT_GT(entries[i]["wentOffAt"].get<double>(), 0.0) << i << " went off";
    }
    for (size_t i = 1; i < 3; ++i) {
      // Each fuse draws its own tilt, which changes its creep by a few milliseconds.
      const double spacing =
          entries[i]["wentOffAt"].get<double>() - entries[i - 1]["wentOffAt"].get<double>();
      EXPECT_NEAR(spacing, c.stagger, kFrame + 1e-9) << "go-off " << i;
    }
  }
}

// ---- countdown and short fuse --------------------------------------------------------------

TEST(SandboxScenario, CountdownFollowsTheFuseAndTheShortFuseQuarters) {
  fw::test::TempDir data;
  const Played run = RunScript("sandbox_countdown.script", data.path());
  ASSERT_EQ(run.dumps.size(), 2u * 17u + 4u) << run.out;
  double previous = 1e9;
  bool burntDown = false;
  for (size_t i = 0; i < 17; ++i) {
    const Json& label = run.At(2 * i);
    const Json& fuseDump = run.At(2 * i + 1);
    const Json& fuse = Fields(fuseDump, "fitil");
    if (fuse["fit_stop"].get<bool>()) {
      burntDown = true;
      EXPECT_TRUE(label.is_null()) << "no countdown once it has gone off, dump " << i;
      continue;
    }
    ASSERT_TRUE(label.is_object()) << "a lit fuse shows its countdown, dump " << i;
    EXPECT_FALSE(burntDown);
    // The fuse's own timeline: creeping up to its depth at its speed, then its Wait.
    const double y = fuseDump["localPosition"][1].get<double>();
    const double depth = fuse["fitil_depth"].get<double>();
    const double speed = -fuse["fit_speed"][1].get<double>();
    const double expected = std::max(depth - y, 0.0) / speed + fuse["Wait"].get<double>();
    const std::string text = Fields(label, "Text")["text"];
    ASSERT_EQ(text.find('.'), text.size() - 2) << "one decimal: " << text;
    const double shown = std::stod(text);
    // One decimal, and the label reads the fuse as it stood a frame before the dump.
    EXPECT_NEAR(shown, expected, 0.05 + 2 * kFrame + 0.02) << "dump " << i;
    EXPECT_LE(shown, previous);
    previous = shown;
  }
  EXPECT_TRUE(burntDown);

  EXPECT_EQ(Fields(run.At(34), "Text")["text"], "短引线：开");
  // The short fuse: a quarter of the wait, four times the creep.
  const Json& shortFuse = Fields(run.At(36), "fitil");
  EXPECT_FLOAT_EQ(shortFuse["Wait"].get<float>(), 0.2f);
  EXPECT_FLOAT_EQ(shortFuse["fit_speed"][1].get<float>(), -0.24f);
  EXPECT_FLOAT_EQ(shortFuse["iskr_stop"].get<float>(), 0.1f);
  const Json& entries = Entries(run.At(37));
  ASSERT_EQ(entries.size(), 2u);
  const auto took = [&](size_t i) {
    return entries[i]["wentOffAt"].get<double>() - entries[i]["litAt"].get<double>();
  };
  EXPECT_NEAR(took(1), took(0) / 4.0, 4 * kFrame);
  EXPECT_NEAR(std::stod(Fields(run.At(35), "Text")["text"].get<std::string>()), took(1) - 0.25,
              0.1);
  fw::Settings stored(data.path() / fw::Settings::kFileName);
  EXPECT_EQ(stored.GetInt("short_fuse", 0), 1) << "the setting is kept";
}

// ---- shows
// ---------------------------------------------------------------------------------------

// The dumps of sandbox_show_play.script that show the played show: all but the list's own
// (the first four and the ShowMenu at the end), which differ with what the folder holds.
std::vector<std::string> PlayDumps(const Played& run) {
  std::vector<std::string> out;
  for (size_t i = 4; i < run.raw.size(); ++i)
    if (i != 10) out.push_back(run.raw[i]);
  return out;
}

TEST(SandboxScenario, SavedShowReplaysAfterARestartWithTheSameDumps) {
  fw::test::TempDir data;
  const Played staged = RunScript("sandbox_show_save.script", data.path());
  ASSERT_EQ(staged.dumps.size(), 2u) << staged.out;
  EXPECT_EQ(Fields(staged.At(1), "Text")["text"], "已保存：表演1");
  ASSERT_TRUE(std::filesystem::exists(ShowDirectory(data.path()) / "show_1.json"));
  EXPECT_FALSE(std::filesystem::exists(ShowDirectory(data.path()) / "show_1.json.tmp"));
  const Json& original = Entries(staged.At(0));
  ASSERT_EQ(original.size(), 3u);

  const Played first = RunScript("sandbox_show_play.script", data.path());
  const Played second = RunScript("sandbox_show_play.script", data.path());
  ASSERT_EQ(first.dumps.size(), 14u) << first.out;
  EXPECT_EQ(Fields(first.At(0), "ShowMenu")["listed"], Json::parse(R"(["表演1"])"));
  EXPECT_TRUE(Active(first.At(1)));
  EXPECT_EQ(first.raw, second.raw) << "the same show, seed and frame time: the same dumps";

  // The yard as staged: ids and places, lit in the same order with the same spacing.
  const Json& replayed = Entries(first.At(9));
  ASSERT_EQ(replayed.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(replayed[i]["id"], original[i]["id"]);
    for (size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(replayed[i]["position"][k].get<double>(),
                  original[i]["position"][k].get<double>(), 1e-5);
    EXPECT_NEAR(replayed[i]["litAt"].get<double>() - replayed[0]["litAt"].get<double>(),
                original[i]["litAt"].get<double>() - original[0]["litAt"].get<double>(), 1e-6);
  }
  EXPECT_FALSE(Active(first.At(5))) << "the list closes when a show starts";
  EXPECT_TRUE(Fields(first.At(7), "fitil")["fit"].get<bool>()) << "the second one is lit";
  EXPECT_FALSE(Active(first.At(11))) << "no message: nothing locked";
  EXPECT_EQ(Fields(first.At(13), "PyrotechnicsController")["SpawnedPyro"], "Rocket_RedPeony_1")
      << "the camera frames the show by its first firework";

  // The runner's --show plays the same file the same way, run after run.
  const auto file = ShowDirectory(data.path()) / "show_1.json";
  const std::string args =
      "--script " + Scripts() + "sandbox_show_runner.script --show " + file.string();
  const Played a = RunMain(args, data.path());
  const Played b = RunMain(args, data.path());
  ASSERT_EQ(a.exitCode, 0) << a.out;
  ASSERT_EQ(a.dumps.size(), 5u) << a.out;
  EXPECT_EQ(a.raw, b.raw);
  EXPECT_EQ(
      Names(Entries(a.At(0))),
      (std::vector<std::string>{"Rocket_RedPeony_1", "Rocket_RedPeony_2", "Rocket_RedPeony_3"}));
}

TEST(SandboxScenario, DamagedShowFilesAreSkippedAndKeptWhileOthersLoad) {
  fw::test::TempDir clean;
  fw::test::TempDir damaged;
  const Show show = Rockets("两个", {{0.5f, 0.0f, 0.5f}, {-0.5f, 0.0f, 0.5f}});
  Show withSequence = show;
  withSequence.sequence = {{0, 0.0f}, {1, 0.5f}};
  WriteShow(clean.path(), "show_1.json", withSequence);
  WriteShow(damaged.path(), "show_1.json", withSequence);
  const auto dir = ShowDirectory(damaged.path());
  WriteText(dir / "show_2.json", "{\"version\": 1, \"name\": \"半个\", \"firew");
  WriteText(dir / "show_3.json", "{\"version\": 2, \"name\": \"新的\", \"fireworks\": []}");

  const Played good = RunScript("sandbox_show_play.script", clean.path());
  const Played run = RunScript("sandbox_show_play.script", damaged.path());
  ASSERT_EQ(run.dumps.size(), 14u) << run.out;
  EXPECT_EQ(Fields(run.At(0), "ShowMenu")["listed"],
            Json::parse(R"(["两个", "show_2.json（已损坏）", "show_3.json（已损坏）"])"));
  EXPECT_FALSE(Fields(run.At(2), "Button")["interactable"].get<bool>());
  EXPECT_FALSE(Fields(run.At(3), "Button")["interactable"].get<bool>());
  size_t damagedLines = 0;
  for (const std::string& line : run.log)
    if (line.rfind("show: show_", 0) == 0 && line.find(" is damaged (") != std::string::npos)
      ++damagedLines;
  EXPECT_EQ(damagedLines, 2u) << "one line each";
  EXPECT_EQ(run.Count("show: show_3.json is damaged (unknown version 2), skipped"), 1u);

  // A press on the damaged row does nothing; the good show plays as it does alone.
  EXPECT_EQ(PlayDumps(run), PlayDumps(good));
  EXPECT_EQ(Entries(run.At(4)).size(), 2u);
  for (const char* file : {"show_1.json", "show_2.json", "show_3.json"})
    EXPECT_TRUE(std::filesystem::exists(dir / file)) << file << " kept";

  // The runner refuses a damaged file, naming it.
  const Played refused = RunMain("--show " + (dir / "show_2.json").string(), damaged.path());
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.out.find("show_2.json: "), std::string::npos) << refused.out;
}

TEST(SandboxScenario, ShowNamingALockedFireworkPlacesTheRestAndSaysWhich) {
  // 12 (Rocket_BlueRing) is locked in the catalogue; 10 (Rocket_GoldWillow) is not.
  Show show;
  show.name = "锁";
  show.fireworks = {
      {1, {0.5f, 0.0f, 0.5f}, {}}, {12, {-0.5f, 0.0f, 0.5f}, {}}, {10, {0.0f, 0.0f, 1.5f}, {}}};
  show.sequence = {{0, 0.0f}, {1, 0.5f}, {2, 1.0f}};

  fw::test::TempDir locked;
  WriteShow(locked.path(), "show_1.json", show);
  const Played run = RunScript("sandbox_show_play.script", locked.path());
  ASSERT_EQ(run.dumps.size(), 14u) << run.out;
  const Json& entries = Entries(run.At(4));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["id"], 1);
  EXPECT_EQ(entries[1]["id"], 10);
  EXPECT_EQ(Fields(run.At(10), "ShowMenu")["lockedIds"], Json::parse("[12]"));
  EXPECT_TRUE(Active(run.At(11)));
  EXPECT_EQ(Fields(run.At(12), "Text")["text"], "这个表演里有锁定的烟花：12号。解锁后才能放置。");
  EXPECT_EQ(run.Count("show 锁: locked, not placed: 12"), 1u);

  // Once unlocked on this device the show places all three.
  fw::test::TempDir unlocked;
  WriteShow(unlocked.path(), "show_1.json", show);
  {
    fw::Settings settings(unlocked.path() / fw::Settings::kFileName);
    settings.SetInt("unlocked_Rocket_BlueRing", 1);
    ASSERT_TRUE(settings.Flush());
  }
  const Played all = RunScript("sandbox_show_play.script", unlocked.path());
  ASSERT_EQ(all.dumps.size(), 14u) << all.out;
  EXPECT_EQ(Entries(all.At(4)).size(), 3u);
  EXPECT_EQ(Fields(all.At(10), "ShowMenu")["lockedIds"], Json::array());
  EXPECT_FALSE(Active(all.At(11)));
}

}  // namespace
}  // namespace game
