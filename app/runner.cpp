#include "app/runner.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/registration.h"
#include "platform/core/scene_loader.h"
#include "platform/core/world.h"
#include "platform/headless/dump.h"
#include "platform/headless/script.h"

namespace fw {
namespace {
// Without a limit or a `quit`, a headless run stops after this much game time.
constexpr double kDefaultSeconds = 10.0;

// Host calls of a scripted run are logged so that scenarios can see them.
class LoggingHost final : public HostBridge {
 public:
  explicit LoggingHost(Log& log) : log_(log) {}
  std::optional<HostError> Call(std::string_view method) override {
    log_.Write("host call: " + std::string(method));
    return std::nullopt;
  }
  std::optional<HostError> Call(std::string_view method, std::string_view a, std::string_view b,
                                std::string_view c) override {
    log_.Write("host call: " + std::string(method) + "(" + std::string(a) + ", " +
               std::string(b) + ", " + std::string(c) + ")");
    return std::nullopt;
  }

 private:
  Log& log_;
};

// Applies one script command; returns false on `quit`.
bool Apply(World& world, const ScriptCommand& c, const std::string& scriptName) {
  switch (c.op) {
    case ScriptOp::Quit:
      return false;
    case ScriptOp::Host:
      world.PostHostMessage({c.path, c.method, c.value});
      return true;
    case ScriptOp::Dump: {
      GameObject* o = world.Find(c.path);
      if (!o) {
        world.log().Write("DUMP " + c.path + ": no such object");
        return true;
      }
      world.log().Write("DUMP " + DumpObject(*o).dump());
      return true;
    }
    default:
      world.log().Write(scriptName + ":" + std::to_string(c.line) + ": " +
                        std::string(ScriptOpName(c.op)) + " is not available in this build");
      return true;
  }
}
}  // namespace

std::filesystem::path AssetDirectory() {
  if (const char* env = std::getenv("FW_ASSETS"); env && *env) return env;
#ifdef FW_DEFAULT_ASSETS
  return FW_DEFAULT_ASSETS;
#else
  return "assets";
#endif
}

std::filesystem::path DefaultScene() { return AssetDirectory() / "scenes" / "demo.json"; }

int RunHeadless(const RunnerOptions& options) {
  RegisterAllComponents();
  ScriptParseResult script;
  if (!options.script.empty()) {
    script = ParseScriptFile(options.script);
    if (!script.ok()) {
      std::fprintf(stderr, "%s\n", script.error.c_str());
      return 2;
    }
  }

  World world;
  world.random().Seed(options.seed);
  world.SetScreenSize(options.screenW, options.screenH);
  if (!options.dataDir.empty()) world.SetDataDirectory(options.dataDir);
  world.log().AddSink(Log::StdoutSink());
  if (options.host == HostKind::Record) world.SetHost(std::make_unique<LoggingHost>(world.log()));

  const std::filesystem::path scene =
      options.scene.empty() ? DefaultScene() : std::filesystem::path(options.scene);
  if (auto error = LoadSceneFile(world, scene)) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }

  const float dt = static_cast<float>(options.dt);
  int64_t frames = -1;
  if (options.frames) {
    frames = *options.frames;
  } else if (options.seconds) {
    frames = static_cast<int64_t>(std::ceil(*options.seconds / options.dt - 1e-9));
  } else {
    bool quits = false;
    for (const auto& c : script.commands) quits = quits || c.op == ScriptOp::Quit;
    if (!quits) frames = static_cast<int64_t>(std::ceil(kDefaultSeconds / options.dt - 1e-9));
  }

  world.StartScene();
  size_t next = 0;
  bool running = true;
  for (int64_t f = 0; running && (frames < 0 || f < frames); ++f) {
    // Commands due by the time of the coming frame are applied before it is sampled.
    const double upcoming = world.time() + options.dt;
    while (running && next < script.commands.size() &&
           script.commands[next].at <= upcoming + 1e-9)
      running = Apply(world, script.commands[next++], options.script);
    if (!running) break;
    world.Step(dt);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace fw
