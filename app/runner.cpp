#include "app/runner.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/session.h"
#include "fw_build.h"
#include "game/show_menu.h"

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
    log_.Write("host call: " + std::string(method) + "(" + std::string(a) + ", " + std::string(b) +
               ", " + std::string(c) + ")");
    return std::nullopt;
  }

 private:
  Log& log_;
};
}  // namespace

std::filesystem::path AssetDirectory() {
  if (const char* env = std::getenv("FW_ASSETS"); env && *env) return env;
  // Beside the binary: assets/ in the build tree, the installed data folder in an install.
  std::error_code error;
  const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    for (const std::filesystem::path& dir :
         {binary.parent_path() / "assets", binary.parent_path() / FW_ASSETS_FROM_BINARY})
      if (std::filesystem::is_directory(dir / "scenes", error)) return dir.lexically_normal();
  }
  return "assets";
}

std::filesystem::path DefaultScene() { return AssetDirectory() / "scenes" / "main.json"; }

int64_t FrameLimit(const RunnerOptions& options, bool scriptQuits) {
  if (options.frames) return *options.frames;
  if (options.seconds) return static_cast<int64_t>(std::ceil(*options.seconds / options.dt - 1e-9));
  if (scriptQuits) return -1;
  return static_cast<int64_t>(std::ceil(kDefaultSeconds / options.dt - 1e-9));
}

int RunHeadless(const RunnerOptions& given) {
  RunnerOptions options = given;
  if (options.scene.empty()) options.scene = DefaultScene().string();
  ScriptParseResult script;
  if (!options.script.empty()) {
    script = ParseScriptFile(options.script);
    if (!script.ok()) {
      std::fprintf(stderr, "%s\n", script.error.c_str());
      return 2;
    }
  }

  World world;
  world.log().AddSink(Log::StdoutSink());
  std::unique_ptr<HostBridge> host;
  if (options.host == HostKind::Record) host = std::make_unique<LoggingHost>(world.log());
  std::string error;
  if (!SetUpWorld(world, options, std::make_unique<NullAudioDevice>(), std::move(host), error)) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  ScriptPlayer player(script.commands, options.script);
  const int64_t frames = FrameLimit(options, player.hasQuit());
  const float dt = static_cast<float>(options.dt);
  world.StartScene();
  if (!options.show.empty()) {
    std::string showError;
    if (!game::PlayShowFile(options.show, showError)) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", showError.c_str());
      return 2;
    }
  }
  for (int64_t f = 0; frames < 0 || f < frames; ++f) {
    player.BeforeFrame(world, options.dt);
    if (!player.running()) break;
    world.Step(dt);
    for (const auto& file : player.TakeScreenshots())
      world.log().Write("screenshot " + file + ": needs the desktop build (no window here)");
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace fw
