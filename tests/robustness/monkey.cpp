// The monkey: random play over the authored scene. Every game second it writes the next second
// of a runner script (taps on the menu grid, on the fireworks standing in the scene, on the
// game's buttons and anywhere; drags, pinches, the mouse wheel, host messages with odd values)
// from what is on screen right then, and plays it. At the end it reports the game time, the
// live heap at the start and end, and every line that means a fault.
//
//   fw_monkey SECONDS SEED SCRIPT_OUT [SCENE]
//
// Exit 0: no fault line and flat memory. The script it wrote replays the run through the
// runner: fireworks --headless --host record --seed SEED --script SCRIPT_OUT.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/session.h"
#include "game/pyrotechnics.h"
#include "platform/audio/audio.h"
#include "platform/ui/ui.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr double kDt = 1.0 / 60.0;
constexpr double kFrame = 1.0 / 60.0;
constexpr int kScreenW = 540;
constexpr int kScreenH = 960;
// How far the live heap may go past what the scene's objects explain (its size per object after
// the first minute, times the objects at the end).
constexpr double kAllowedGrowth = 0.25;
constexpr size_t kAllowedGrowthFloor = 16u << 20;

size_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

size_t CountObjects(const fw::GameObject& o) {
  size_t n = 1;
  for (size_t i = 0; i < o.childCount(); ++i) n += CountObjects(*o.GetChild(i));
  return n;
}

size_t CountObjects(const fw::World& world) {
  size_t n = 0;
  for (const auto& r : world.roots()) n += CountObjects(*r);
  return n;
}

double MiB(size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

const char* const kButtons[] = {
    "OverlayCanvas/FirstPage/Enter",    "OverlayCanvas/FirstPage/Policy",
    "OverlayCanvas/FirstPage/MoreGame", "OverlayCanvas/FirstPage/LogOut",
    "OverlayCanvas/LogBox/Box/Yes",     "OverlayCanvas/LogBox/Box/No",
    "OverlayCanvas/ClearPop/Box/Yes",   "OverlayCanvas/ClearPop/Box/No",
    "MenuCanvas/MenuPanel/UnlockAll",   "GameCanvas/GamePanel/Back",
    "GameCanvas/GamePanel/Selected",    "GameCanvas/GamePanel/CamView",
    "GameCanvas/GamePanel/CamObject",   "GameCanvas/GamePanel/ToDay",
    "GameCanvas/GamePanel/ToNight",     "GameCanvas/GamePanel/Layout",
    "GameCanvas/GamePanel/PlayMore",
};
constexpr const char* kGrid = "MenuCanvas/MenuPanel/PyroList/Content";

struct HostTarget {
  const char* object;
  const char* method;
};
const HostTarget kHostTargets[] = {
    {"ADManager", "Video_CallBack"}, {"ADManager", "Video_CallBack"}, {"Email", "setEmail"},
    {"Policy", "setPolicy"},         {"MoreGame", "setMoreGame"},     {"ADManager", "Nonsense"},
    {"Nobody", "Video_CallBack"},
};
// Values without spaces or '#', so each stays one script word.
const char* const kOddValues[] = {
    "",     "0",    "-1",    "2147483648", "99999999999999999999",
    "nan",  "inf",  "1e400", "-0",         "烟花",
    "\x01", "%s%n", "null",  "{\"a\":1}",  "https://example.invalid/x"};

class Monkey {
 public:
  explicit Monkey(uint32_t seed) : random_(seed) {}

  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  double Uniform(double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(random_);
  }
  template <class T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[std::uniform_int_distribution<size_t>(0, N - 1)(random_)];
  }

  // The next second of script, from what the world shows now. Taps go to what is on screen:
  // the menu grid and the fireworks most, then the game's buttons, then anywhere.
  std::string Next(fw::World& world, double from) {
    std::vector<fw::GameObject*> buttons;
    for (const char* path : kButtons)
      if (fw::GameObject* b = world.Find(path); b && b->activeInHierarchy()) buttons.push_back(b);
    Targets targets[3] = {Visible(GridCells(world)), Visible(Fireworks(world)), Visible(buttons)};
    // Out of the menu, the way back is among the buttons more often, so the grid comes round.
    if (targets[0].empty())
      for (const auto& b : Targets(targets[2]))
        if (b.first->name() == "Back") targets[2].insert(targets[2].end(), 4, b);
    const double weights[4] = {targets[0].empty() ? 0 : 35.0, targets[1].empty() ? 0 : 30.0,
                               targets[2].empty() ? 0 : 20.0, 10.0};
    std::discrete_distribution<int> tapKind(std::begin(weights), std::end(weights));

    std::ostringstream out;
    out.precision(17);
    double t = from + 2 * kFrame;
    const double end = from + 1.0 - 4 * kFrame;  // strokes end inside the second
    while (true) {
      t += Uniform(0.05, 0.4);
      if (t >= end) break;
      const double roll = Uniform(0, 1);
      if (roll < 0.70) {
        const int kind = tapKind(random_);
        if (kind == 3) {
          Tap(out, t, Uniform(0, kScreenW), Uniform(0, kScreenH), kind);
        } else {
          const Targets& list = targets[kind];
          const auto& [o, p] =
              list[std::uniform_int_distribution<size_t>(0, list.size() - 1)(random_)];
          out << "# " << o->Path() << '\n';
          Tap(out, t, p.x, p.y, kind);
        }
      } else if (roll < 0.80) {
        const double d = std::min(Uniform(0.05, 0.5), end - t);
        out << "at " << t << " drag " << std::uniform_int_distribution<int>(0, 2)(random_) << ' '
            << Uniform(0, kScreenW) << ' ' << Uniform(0, kScreenH) << ' ' << Uniform(0, kScreenW)
            << ' ' << Uniform(0, kScreenH) << ' ' << d << '\n';
        t += d;
      } else if (roll < 0.86) {
        const double d = std::min(Uniform(0.05, 0.5), end - t);
        out << "at " << t << " pinch " << Uniform(0, kScreenW) << ' ' << Uniform(0, kScreenH) << ' '
            << Uniform(10, 500) << ' ' << Uniform(10, 500) << ' ' << d << '\n';
        t += d;
      } else if (roll < 0.88) {
        out << "at " << t << " scroll " << Uniform(-5, 5) << '\n';
      } else {
        const HostTarget& h = Pick(kHostTargets);
        out << "at " << t << " host " << h.object << ' ' << h.method;
        if (!Chance(0.2)) out << ' ' << Pick(kOddValues);
        out << '\n';
      }
    }
    return out.str();
  }

  int taps[4] = {0, 0, 0, 0};  // grid cell, firework, button, anywhere

 private:
  static std::vector<fw::GameObject*> GridCells(fw::World& world) {
    std::vector<fw::GameObject*> cells;
    if (fw::GameObject* grid = world.Find(kGrid); grid && grid->activeInHierarchy())
      for (size_t i = 0; i < grid->childCount(); ++i)
        if (fw::GameObject* c = grid->GetChild(i); c->activeInHierarchy()) cells.push_back(c);
    return cells;
  }
  static std::vector<fw::GameObject*> Fireworks(fw::World& world) {
    std::vector<fw::GameObject*> found;
    for (const auto& r : world.roots())
      if (r->activeInHierarchy() && r->GetComponent<game::Pyrotechnics>()) found.push_back(r.get());
    return found;
  }
  using Targets = std::vector<std::pair<fw::GameObject*, fw::Vec2>>;
  static Targets Visible(const std::vector<fw::GameObject*>& objects) {
    Targets visible;
    for (fw::GameObject* o : objects)
      if (auto p = fw::EventSystem::ScreenPointOf(*o);
          p && p->x >= 0 && p->y >= 0 && p->x < kScreenW && p->y < kScreenH)
        visible.emplace_back(o, *p);
    return visible;
  }
  void Tap(std::ostream& out, double t, double x, double y, int kind) {
    out << "at " << t << " touch 0 began " << x << ' ' << y << '\n';
    out << "at " << t + kFrame << " touch 0 ended " << x << ' ' << y << '\n';
    ++taps[kind];
  }

  std::mt19937 random_;
};

// A line the game's own rules produce in random play: destroying one firework removes the "Exp"
// objects of every other one, so a firework still standing can find its clone gone when it goes
// off. Counted and shown, not failed on.
bool IsRuleConsequence(const std::string& line) {
  return line.find(" on ") != line.npos && line.find("': no longer there") != line.npos;
}

// A line that means a fault. The host router's answers to the monkey's odd names are not.
bool IsFault(const std::string& line) {
  if (line.rfind("host: no object", 0) == 0 || line.find("\" has no receiver ") != line.npos)
    return false;
  if (IsRuleConsequence(line)) return false;
  static const char* const kMarkers[] = {"error",     "Error",      "failed",  "cannot",
                                         "no object", "assert",     "routine", "exception",
                                         "audio:",    "particles:", "render:", "physics:",
                                         "scene:",    "settings:",  "host:"};
  for (const char* m : kMarkers)
    if (line.find(m) != std::string::npos) return true;
  // "<class> on <path>: <problem>": a behaviour's fault caught by the world.
  const size_t on = line.find(" on ");
  return on != std::string::npos && on > 0 && line.find(' ') == on &&
         line.find(": ", on + 4) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: %s SECONDS SEED SCRIPT_OUT [SCENE]\n", argv[0]);
    return 2;
  }
  const double seconds = std::stod(argv[1]);
  const auto seed = static_cast<uint32_t>(std::stoul(argv[2]));
  const std::filesystem::path scriptOut = argv[3];
  fw::RunnerOptions options;
  options.scene = argc == 5 ? argv[4] : std::string(FW_SOURCE_DIR) + "/assets/scenes/main.json";
  options.seed = seed;
  options.screenW = kScreenW;
  options.screenH = kScreenH;
  const std::filesystem::path data =
      std::filesystem::temp_directory_path() / ("fw-monkey-" + std::to_string(seed));
  std::filesystem::remove_all(data);
  options.dataDir = data.string();

  auto world = std::make_unique<fw::World>();
  std::vector<std::string> faults, consequences;
  size_t lines = 0;
  world->log().AddSink([&](std::string_view line) {
    ++lines;
    const std::string text(line);
    if (IsFault(text)) faults.push_back(text);
    if (IsRuleConsequence(text)) consequences.push_back(text);
  });
  auto host = std::make_unique<fw::RecordingHost>();
  fw::RecordingHost* recording = host.get();
  std::string error;
  if (!fw::SetUpWorld(*world, options, std::make_unique<fw::NullAudioDevice>(), std::move(host),
                      error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  world->StartScene();

  std::ofstream script(scriptOut);
  script << "# fw_monkey " << seconds << " s, seed " << seed << "\n";
  Monkey monkey(seed);
  std::string all;
  const size_t startBytes = LiveHeapBytes();
  size_t minuteBytes = 0, peakBytes = startBytes;
  size_t minuteObjects = 0;
  int scriptLines = 1;
  for (double t = 0; t < seconds; t += 1.0) {
    const std::string chunk = monkey.Next(*world, world->time());
    script << chunk;
    // Parsed as the runner would, with the line numbers of the file.
    const std::string numbered = std::string(static_cast<size_t>(scriptLines), '\n') + chunk;
    scriptLines += static_cast<int>(std::count(chunk.begin(), chunk.end(), '\n'));
    fw::ScriptParseResult parsed = fw::ParseScript(numbered, scriptOut.string());
    if (!parsed.ok()) {
      std::fprintf(stderr, "monkey: wrote a bad line: %s\n", parsed.error.c_str());
      return 1;
    }
    fw::ScriptPlayer player(parsed.commands, scriptOut.string());
    const double until = world->time() + 1.0 - 1e-9;
    while (world->time() < until) {
      player.BeforeFrame(*world, kDt);
      world->Step(static_cast<float>(kDt));
    }
    recording->ClearCalls();
    const size_t now = LiveHeapBytes();
    peakBytes = std::max(peakBytes, now);
    if (t + 1.0 >= 60.0 && minuteBytes == 0) {
      minuteBytes = now;
      minuteObjects = CountObjects(*world);
    }
    if (std::getenv("FW_MONKEY_TRACE") && static_cast<int>(t) % 30 == 29)
      std::printf("monkey: %.0f s: %.1f MiB, %zu objects\n", world->time(), MiB(now),
                  CountObjects(*world));
  }
  script << "at " << world->time() << " quit\n";
  const size_t endBytes = LiveHeapBytes();
  const size_t endObjects = CountObjects(*world);
  if (std::getenv("FW_MONKEY_TRACE")) {
    std::map<std::string, int> roots;
    for (const auto& r : world->roots())
      ++roots[r->name() + (r->activeSelf() ? "" : " (inactive)")];
    for (const auto& [name, n] : roots) std::printf("monkey: root %s x%d\n", name.c_str(), n);
  }
  if (minuteBytes == 0) {
    minuteBytes = startBytes;
    minuteObjects = CountObjects(*world);
  }
  const double gameTime = world->time();
  world.reset();

  std::printf(
      "monkey: seed %u, %.0f s of game time, %zu log lines, taps: %d grid, %d firework, "
      "%d button, %d anywhere\n",
      seed, gameTime, lines, monkey.taps[0], monkey.taps[1], monkey.taps[2], monkey.taps[3]);
  std::printf(
      "monkey: live heap %.1f MiB at start, %.1f MiB after the first minute, %.1f MiB at "
      "end (peak %.1f MiB)\n",
      MiB(startBytes), MiB(minuteBytes), MiB(endBytes), MiB(peakBytes));
  std::printf("monkey: scene objects %zu after the first minute, %zu at end\n", minuteObjects,
              endObjects);
  int rc = 0;
  for (const auto& f : faults) std::printf("monkey: fault line: %s\n", f.c_str());
  if (!faults.empty()) rc = 1;
  for (const auto& c : consequences) std::printf("monkey: by the game's rules: %s\n", c.c_str());
  // Flat: the heap may follow what the scene holds (a player can leave many fireworks standing)
  // but nothing more.
  const double perObject = static_cast<double>(minuteBytes) / static_cast<double>(minuteObjects);
  const double expected = perObject * static_cast<double>(std::max(endObjects, minuteObjects));
  const double allowed =
      std::max(static_cast<double>(kAllowedGrowthFloor), expected * kAllowedGrowth);
  if (static_cast<double>(endBytes) > expected + allowed) {
    std::printf(
        "monkey: live heap %.1f MiB at end, more than the scene explains (%.1f + %.1f MiB)\n",
        MiB(endBytes), expected / (1024.0 * 1024.0), allowed / (1024.0 * 1024.0));
    rc = 1;
  }
  std::printf("monkey: script in %s\n", scriptOut.string().c_str());
  std::filesystem::remove_all(data);
  return rc;
}
