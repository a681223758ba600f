// Every firework of the authored scene, played through the headless runner as a player would:
// enter, tap its cell (unlocking it by video first when it is locked), light it, let its effect
// play out, then let the random-item button take it away with what it left in the scene.
//
// Each case runs the runner twice on the same start: a short run that stops once the firework
// stands tells which item the random-item button will offer (drawn when the game panel opens),
// so the full run knows whether that button asks for a video first.
//
// Sound: the runner's dump lists declared fields only, not whether a source plays. The effects
// set their source's clip and distances right before Play(), and Play() on an inactive source or
// without a clip logs an "audio:" line, so the clip from the effect's own lists plus no "audio:"
// line is what shows the sounds went off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/runner.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

using Json = nlohmann::json;
using fw::test::Fields;

constexpr int kFps = 64;  // --dt 1/64: every command time is a whole frame, sums are exact
constexpr int kScreenW = 750;
constexpr int kScreenH = 1334;

// ---- the catalogue and what each kind does -------------------------------------------------

struct Firework {
  int id = 0;
  std::string name;
  std::string base;
  bool locked = false;
};

const std::vector<Firework>& Catalogue() {
  static const std::vector<Firework> list = [] {
    std::vector<Firework> out;
    std::ifstream in(std::string(FW_SOURCE_DIR) + "/assets/scenes/fireworks/catalogue.json");
    if (!in) return out;
    const Json scene = Json::parse(in, nullptr, false);
    if (scene.is_discarded()) return out;
    for (const Json& t : scene["templates"]) {
      for (const Json& c : t["components"]) {
        if (c["type"] != "Pyrotechnics") continue;
        out.push_back(
            {c.value("_id", 0), t["name"], t.value("base", ""), c.value("locked", false)});
      }
    }
    return out;
  }();
  return list;
}

const Firework* FireworkById(int id) {
  for (const Firework& f : Catalogue())
    if (f.id == id) return &f;
  return nullptr;
}

struct Kind {
  const char* base;        // the catalogue's base template
  const char* effect;      // the effect behaviour on the firework's root
  int seconds;             // from the tap until the effect is over, with a margin
  const char* soundChild;  // the object whose AudioSource the effect plays ("" = the root)
  bool fuse;               // lit through the fuse "FIT"
  bool leavesClones;       // clones emitters or marks at the scene root
};

constexpr Kind kKinds[] = {
    {"RocketBase", "rocket", 12, "Sound", true, true},
    {"BatteryBase", "bs", 32, "Tubes", true, false},
    {"BengalBase", "BENGAL", 28, "", false, false},
    {"ConfettiBase", "CONFETI", 5, "", false, false},
    {"CandleBase", "RIMSV", 14, "FIT", true, false},
    {"SmokeBase", "SMOKE", 24, "Sound", true, false},
    {"DynamiteBase", "DYNAMIT", 8, "Sound", true, true},
    {"FirecrackerBase", "korsar", 8, "", false, true},
    {"SpinnerBase", "BUG", 12, "Body", true, true},
};

const Kind* KindOf(const Firework& f) {
  for (const Kind& k : kKinds)
    if (f.base == k.base) return &k;
  return nullptr;
}

// ---- the screen: where a grid cell is --------------------------------------------------------

// The menu canvas of ui.json: reference 667×1125 matched half way, the grid "PyroList" 620×704
// hanging 502 units below the top centre, cells 290×220 with spacing 20×12 and padding 10,
// 3 rows and 2 columns to a page, pages scrolling sideways by the grid's width.
struct Grid {
  double scale = std::exp2((std::log2(kScreenW / 667.0) + std::log2(kScreenH / 1125.0)) / 2.0);
  double left = kScreenW / scale / 2.0 - 310.0;
  double top = kScreenH / scale - 502.0 + 352.0;
  double pagePixels = 620.0 * scale;

  // The cell's centre in pixels once its page is in view; ids read across the rows of a page.
  std::pair<double, double> Cell(int id) const {
    const int onPage = (id - 1) % 6;
    const int row = onPage / 2;
    const int column = onPage % 2;
    return {(left + 10.0 + 145.0 + 310.0 * column) * scale,
            (top - 10.0 - 110.0 - 232.0 * row) * scale};
  }
  static int Page(int id) { return (id - 1) / 6; }
};

// ---- scripts and their runs ------------------------------------------------------------------

// A runner script written in time order, frame by frame; dumps are numbered in that order.
class Script {
 public:
  void At(int frame, const std::string& command) {
    EXPECT_GE(frame, last_) << "script out of order at " << command;
    last_ = frame;
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", static_cast<double>(frame) / kFps);
    text_ << "at " << time << " " << command << "\n";
  }
  size_t Dump(int frame, const std::string& path) {
    At(frame, "dump " + path);
    return dumps_++;
  }
  // A one-finger tap: down this frame, up the next, as the runner's `click` does.
  void Tap(int frame, double x, double y) {
    At(frame, "touch 0 began " + Number(x) + " " + Number(y));
    At(frame + 1, "touch 0 ended " + Number(x) + " " + Number(y));
  }
  std::string text() const { return text_.str(); }

  static std::string Number(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.3f", v);
    return s;
  }

 private:
  std::ostringstream text_;
  int last_ = 0;
  size_t dumps_ = 0;
};

struct Dumped {
  std::string path;
  std::optional<Json> object;  // empty: "no such object"
};

struct Played {
  int exitCode = -1;
  std::string out;
  std::vector<std::string> log;  // every line but the dumps
  std::vector<Dumped> dumps;

  const Json& Object(size_t i) const {
    static const Json none = Json::object();
    if (i >= dumps.size()) {
      ADD_FAILURE() << "dump " << i << " missing; " << dumps.size() << " dumps";
      return none;
    }
    if (!dumps[i].object) {
      ADD_FAILURE() << "dump of " << dumps[i].path << ": no such object";
      return none;
    }
    return *dumps[i].object;
  }
  bool Missing(size_t i) const { return i < dumps.size() && !dumps[i].object; }
  bool Logged(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
};

Played RunScript(const Script& script, const fw::test::TempDir& dir, const std::string& name) {
  const auto file = dir.path() / (name + ".script");
  std::ofstream(file) << script.text();
  const std::string scene = std::string(FW_SOURCE_DIR) + "/assets/scenes/main.json";
  const auto r =
      fw::test::RunRunner("--headless --scene " + scene + " --script " + file.string() +
                          " --dt 0.015625 --seed 1 --host record --screen " +
                          std::to_string(kScreenW) + "x" + std::to_string(kScreenH) +
                          " --data-dir " + (dir.path() / (name + "-data")).string() + " 2>&1");
  Played run;
  run.exitCode = r.exitCode;
  run.out = r.out;
  for (const std::string& line : r.Lines()) {
    if (line.rfind("DUMP {", 0) == 0) {
      const Json j = Json::parse(line.substr(5));
      run.dumps.push_back({j["path"], j});
    } else if (line.rfind("DUMP ", 0) == 0) {
      const std::string rest = line.substr(5);
      run.dumps.push_back({rest.substr(0, rest.find(": no such object")), std::nullopt});
    } else {
      run.log.push_back(line);
    }
  }
  return run;
}

// Lines that mean something went wrong: engine services' complaints, script misses, effect
// faults ("<class> on <path>: <problem>"), the game's own "no X" reports.
std::vector<std::string> ErrorLines(const Played& run) {
  static const char* const kMarkers[] = {
      "failed",   "no object", "not on screen", "routine",   "audio:", "particles:", "render:",
      "physics:", "scene:",    "font:",         "UI:",       "has no", "no longer",  "required",
      "without",  "cannot",    "ignored",       "not found", "needs",  "outside",    "no such"};
  static const char* const kGameReports[] = {
      "UIController: ",  "PyrotechnicsController: ", "PyroSpawner: ",
      "Pyrotechnics: ",  "UIelement_pyrotechnics: ", "MainController: ",
      "LogBoxManager: ", "CamController: ",          "ADManager: "};
  // "<class> on <path>: <problem>": an effect's fault or a failed routine.
  auto fault = [](const std::string& line) {
    const size_t on = line.find(" on ");
    return on != std::string::npos && on > 0 && line.find(' ') == on &&
           line.find(": ", on + 4) != std::string::npos;
  };
  std::vector<std::string> bad;
  for (const std::string& line : run.log) {
    bool wrong = line.rfind("host:", 0) == 0 || fault(line);
    for (const char* report : kGameReports) wrong = wrong || line.rfind(report, 0) == 0;
    for (const char* marker : kMarkers) wrong = wrong || line.find(marker) != std::string::npos;
    if (wrong) bad.push_back(line);
  }
  return bad;
}

// Every "template:NAME" an effect's fields refer to: what it may clone.
void TemplatesIn(const Json& value, std::set<std::string>& out) {
  if (value.is_string()) {
    const std::string s = value;
    if (s.rfind("template:", 0) == 0) out.insert(s.substr(9));
  } else if (value.is_array() || value.is_object()) {
    for (const Json& v : value) TemplatesIn(v, out);
  }
}

std::vector<std::string> Strings(const Json& list) {
  std::vector<std::string> out;
  for (const Json& v : list) out.push_back(v.get<std::string>());
  return out;
}

bool OneOf(const Json& clip, const std::vector<std::string>& clips) {
  return clip.is_string() &&
         std::find(clips.begin(), clips.end(), clip.get<std::string>()) != clips.end();
}

// The automatic ad goes out 5 s after the start and every 25 s after; a request in between
// takes over the completion of a video the player is watching, so the unlocks steer clear.
bool ClearOfAutoAds(int from, int to) {
  const int margin = kFps / 4;
  for (int at = 5 * kFps; at <= to + margin; at += 25 * kFps)
    if (at >= from - margin) return false;
  return true;
}

// ---- the scenario ------------------------------------------------------------------------------

// Frames of the run shared by both passes.
constexpr int kEnter = kFps / 2;     // tap the first page's enter button
constexpr int kVideoDone = kFps;     // the host reports the start video done
constexpr int kMenuFrom = 6 * kFps;  // the first page has faded away
constexpr int kAgreeAfter = kFps / 2;
constexpr int kVideoAfter = kFps * 3 / 4;
constexpr int kRetapAfter = kFps;

struct Prefix {
  int spawned = 0;      // the frame the firework stands (its cell tapped)
  size_t question = 0;  // dump of the message box text (locked fireworks)
  size_t pyro = 0;      // PyrotechnicsController after the spawn
  size_t ui = 0;        // UIController after the spawn
  size_t firework = 0;  // the firework before the tap
};

// Enter, scroll to the cell's page, tap it (unlocking first when locked).
Prefix EnterAndSpawn(Script& s, const Firework& f) {
  const Grid grid;
  Prefix p;
  s.At(kEnter, "click OverlayCanvas/FirstPage/Enter");
  s.At(kVideoDone, "host ADManager Video_CallBack");
  const auto [x, y] = grid.Cell(f.id);
  int t = kMenuFrom;
  // A page to the left per swipe: press, pull the grid by its width, hold until it rests.
  for (int page = 0; page < Grid::Page(f.id); ++page) {
    const std::string from = Script::Number(725.0), to = Script::Number(725.0 - grid.pagePixels);
    s.At(t, "mouse " + from + " " + Script::Number(y) + " down");
    s.At(t + 8, "mouse " + to + " " + Script::Number(y));
    s.At(t + 96, "mouse " + to + " " + Script::Number(y) + " up");
    t += 112;
  }
  if (f.locked) {
    while (!ClearOfAutoAds(t + kAgreeAfter, t + kVideoAfter)) t += kFps;
    s.Tap(t, x, y);
    p.question = s.Dump(t + kFps / 4, "OverlayCanvas/LogBox/Box/Message");
    s.At(t + kAgreeAfter, "click OverlayCanvas/LogBox/Box/Yes");
    s.At(t + kVideoAfter, "host ADManager Video_CallBack");
    t += kRetapAfter;
  }
  s.Tap(t, x, y);
  p.spawned = t;
  p.pyro = s.Dump(t + kFps / 4, "PyrotechnicsController");
  p.ui = s.Dump(t + kFps / 4, "UIController");
  p.firework = s.Dump(t + kFps / 4, f.name);
  return p;
}

class AllFireworks : public ::testing::TestWithParam<int> {};

TEST_P(AllFireworks, PlaysThroughAndTheRandomItemButtonTakesItAway) {
  const Firework* found = FireworkById(GetParam());
  ASSERT_NE(found, nullptr) << "no firework with id " << GetParam() << " in the catalogue";
  const Firework& f = *found;
  const Kind* kind = KindOf(f);
  ASSERT_NE(kind, nullptr) << f.name << ": unknown base " << f.base;
  fw::test::TempDir dir;

  // Pass 1: up to the standing firework, for the random item and the effect's templates.
  Script first;
  const Prefix p1 = EnterAndSpawn(first, f);
  first.At(p1.spawned + kFps / 2, "quit");
  const Played look = RunScript(first, dir, "look");
  ASSERT_EQ(look.exitCode, 0) << look.out;
  const int randomId = Fields(look.Object(p1.ui), "UIController")["randomItemId"].get<int>();
  const Firework* next = FireworkById(randomId);
  ASSERT_NE(next, nullptr) << "random item " << randomId;
  ASSERT_NE(next->id, f.id) << "the random item is another firework";
  std::set<std::string> templates;
  TemplatesIn(Fields(look.Object(p1.firework), kind->effect), templates);

  // Pass 2: the whole play.
  Script s;
  const Prefix p = EnterAndSpawn(s, f);
  const int lit = p.spawned + kFps;
  s.At(lit, "click " + f.name);
  const int over = lit + kind->seconds * kFps;
  const size_t before = s.Dump(over - kFps, f.name);
  const size_t after = s.Dump(over, f.name);
  const std::string soundPath = *kind->soundChild ? f.name + "/" + kind->soundChild : f.name;
  const size_t sound = s.Dump(over, soundPath);
  const size_t fuse = kind->fuse ? s.Dump(over, f.name + "/FIT") : 0;
  size_t shell = 0;
  if (std::string(kind->effect) == "bs") {
    const std::string shellName = Fields(look.Object(p1.firework), "bs")["snarad"];
    shell = s.Dump(over, f.name + "/" + shellName.substr(9));
  }
  std::vector<std::pair<std::string, size_t>> clonesBefore;
  for (const std::string& name : templates) clonesBefore.emplace_back(name, s.Dump(over, name));

  int press = over + kFps / 2;
  size_t randomQuestion = 0;
  if (next->locked) {
    // The offered item is locked: the button asks, the video unlocks it, the next press plays.
    while (!ClearOfAutoAds(press + kAgreeAfter, press + kVideoAfter)) press += kFps;
    s.At(press, "click GameCanvas/GamePanel/PlayMore");
    randomQuestion = s.Dump(press + kFps / 4, "OverlayCanvas/LogBox/Box/Message");
    s.At(press + kAgreeAfter, "click OverlayCanvas/LogBox/Box/Yes");
    s.At(press + kVideoAfter, "host ADManager Video_CallBack");
    press += kRetapAfter;
  }
  s.At(press, "click GameCanvas/GamePanel/PlayMore");
  // The press lands a frame after the touch; the next item follows 0.1 s later.
  const int gone = press + 4;
  const size_t fireworkGone = s.Dump(gone, f.name);
  std::vector<std::pair<std::string, size_t>> clonesAfter;
  for (const std::string& name : templates) clonesAfter.emplace_back(name, s.Dump(gone, name));
  const size_t nextStands = s.Dump(press + kFps / 2, next->name);
  const size_t pyroAtEnd = s.Dump(press + kFps / 2, "PyrotechnicsController");
  s.At(press + kFps * 3 / 4, "quit");
  const Played run = RunScript(s, dir, "play");
  ASSERT_EQ(run.exitCode, 0) << run.out;

  const std::vector<std::string> errors = ErrorLines(run);
  EXPECT_TRUE(errors.empty()) << "error lines:\n" << ::testing::PrintToString(errors);

  // Entering and the cell.
  EXPECT_TRUE(run.Logged("host call: StartGameButtonVideo"));
  if (f.locked) {
    EXPECT_EQ(Fields(run.Object(p.question), "Text")["text"], "播放视频以解锁此项目？");
    EXPECT_TRUE(run.Logged("host call: UnlockItemVideo"));
    EXPECT_TRUE(run.Logged("编号：" + std::to_string(f.id) + "号烟花已经解锁"));
  }
  const Json& pyro = Fields(run.Object(p.pyro), "PyrotechnicsController");
  EXPECT_EQ(pyro["SpawnedPyro"], f.name);
  EXPECT_EQ(pyro["SelectedPyroPref"], "template:" + f.name);
  EXPECT_TRUE(run.Logged("host call: SelectItemAD")) << "the game panel asks for its ad";
  const Json& standing = run.Object(p.firework);
  EXPECT_FALSE(Fields(standing, "Pyrotechnics")["activ"].get<bool>());
  EXPECT_EQ(Fields(standing, "Pyrotechnics")["_installState"], "Installed");
  const int startChildren = standing.value("childCount", 0);

  // The effect has run to its end: nothing changes in its last second.
  const Json& end = run.Object(after);
  const Json& fx = Fields(end, kind->effect);
  EXPECT_TRUE(Fields(end, "Pyrotechnics")["activ"].get<bool>()) << "the tap lit it";
  EXPECT_EQ(run.Object(before).value("childCount", -1), end.value("childCount", -2));
  for (const auto& [field, value] : Fields(run.Object(before), kind->effect).items()) {
    if (value.is_boolean()) {
      EXPECT_EQ(value, fx[field]) << field << " still changing";
    }
  }

  const Json& source = Fields(run.Object(sound), "AudioSource");
  const std::string effect = kind->effect;
  if (effect == "rocket") {
    EXPECT_TRUE(fx["start"].get<bool>() && fx["stop"].get<bool>()) << fx.dump();
    EXPECT_EQ(end["position"], Json::parse("[0.0, -2.0, 0.0]")) << "parked after the burst";
    const Json& bursts = fx["TreskSound"].empty() ? fx["BoomSound"] : fx["TreskSound"];
    EXPECT_TRUE(OneOf(source["clip"], Strings(bursts))) << source.dump();
    EXPECT_EQ(source["maxDistance"], 350.0) << "set at the launch";
  } else if (effect == "bs") {
    EXPECT_TRUE(fx["start"].get<bool>());
    const int shots = (fx["z_size"].get<int>() + 1) * (fx["x_size"].get<int>() + 1);
    EXPECT_GE(end.value("childCount", 0), startChildren + shots) << "a muzzle flash per shot";
    EXPECT_TRUE(run.Missing(shell)) << "every shell has burst and gone";
    EXPECT_TRUE(OneOf(source["clip"], Strings(fx["ShotSound"]))) << source.dump();
    EXPECT_EQ(source["spatialBlend"], 0.75);
  } else if (effect == "BENGAL") {
    EXPECT_GE(fx["offset"].get<double>(), 0.74) << "burnt to the end";
    EXPECT_FALSE(fx["stop"].get<bool>());
    EXPECT_LT(source["volume"].get<double>(), 0.8) << "the sizzle faded out";
  } else if (effect == "CONFETI") {
    EXPECT_TRUE(fx["zalpa"].get<bool>());
    EXPECT_EQ(end.value("childCount", 0), startChildren - 1) << "the cap flew off";
    EXPECT_FALSE(source["clip"].is_null());
  } else if (effect == "RIMSV") {
    EXPECT_TRUE(fx["zalpa"].get<bool>());
  } else if (effect == "SMOKE") {
    EXPECT_TRUE(fx["boom"].get<bool>() && fx["stop"].get<bool>()) << fx.dump();
    EXPECT_EQ(source["clip"], fx["sound"]);
    EXPECT_EQ(source["volume"], fx["volume"]);
    EXPECT_EQ(source["maxDistance"], 61.0);
  } else if (effect == "DYNAMIT") {
    EXPECT_TRUE(fx["boom"].get<bool>());
    EXPECT_TRUE(OneOf(source["clip"], Strings(fx["Expl"]))) << source.dump();
    EXPECT_EQ(source["maxDistance"], 400.0);
  } else if (effect == "korsar") {
    EXPECT_TRUE(fx["flame"].get<bool>() && fx["smoke"].get<bool>()) << "it went off";
    EXPECT_TRUE(OneOf(source["clip"], Strings(fx["Expl"]))) << source.dump();
    EXPECT_EQ(source["maxDistance"], 300.0);
  } else if (effect == "BUG") {
    EXPECT_TRUE(fx["start"].get<bool>() && fx["stop"].get<bool>()) << fx.dump();
    ASSERT_GE(fx["bugsound"].size(), 4u);
    EXPECT_EQ(source["clip"], fx["bugsound"][3]) << "the final pop";
  }
  if (kind->fuse) {
    const Json& fit = Fields(run.Object(fuse), "fitil");
    EXPECT_TRUE(fit["fit"].get<bool>() && fit["zal"].get<bool>() && fit["fit_stop"].get<bool>())
        << fit.dump();
    const Json& hiss = Fields(run.Object(fuse), "AudioSource");
    EXPECT_FALSE(hiss["clip"].is_null());
    EXPECT_EQ(hiss["volume"], 1.0) << "the hiss is reset once burnt down";
    EXPECT_EQ(hiss["pitch"], 1.0);
  }

  // What it left at the scene root is tagged to go with it.
  size_t leftovers = 0;
  for (const auto& [name, i] : clonesBefore) {
    if (run.Missing(i)) continue;
    ++leftovers;
    EXPECT_EQ(run.Object(i)["tag"], "Exp") << name << " stays behind when the firework goes";
  }
  if (kind->leavesClones) {
    EXPECT_GT(leftovers, 0u) << "no clone of " << ::testing::PrintToString(templates);
  }

  // The random-item button: the firework and its leftovers go, the offered item stands.
  if (next->locked) {
    EXPECT_EQ(Fields(run.Object(randomQuestion), "Text")["text"],
              "下一个项目是锁定的，播放视频以解锁？");
    EXPECT_TRUE(run.Logged("编号：" + std::to_string(next->id) + "号烟花已经解锁"));
  }
  EXPECT_TRUE(run.Missing(fireworkGone)) << f.name << " is still there";
  for (const auto& [name, i] : clonesAfter)
    EXPECT_TRUE(run.Missing(i)) << name << " is still there";
  EXPECT_EQ(run.Object(nextStands)["name"], next->name);
  EXPECT_EQ(Fields(run.Object(pyroAtEnd), "PyrotechnicsController")["SpawnedPyro"], next->name);
}

std::string CaseName(const ::testing::TestParamInfo<int>& info) {
  char id[8];
  std::snprintf(id, sizeof id, "%02d", info.param);
  const Firework* f = FireworkById(info.param);
  return std::string("Id") + id + (f ? "_" + f->name : std::string());
}

INSTANTIATE_TEST_SUITE_P(MainScene, AllFireworks, ::testing::Range(1, 31), CaseName);

}  // namespace
}  // namespace game
