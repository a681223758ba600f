#include "app/runner.h"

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

int RunHeadless(const RunnerOptions& options) {
  ScriptParseResult script;
  if (!ParseRunScript(options, script)) {
    PrintError(script.error);
    return 2;
  }
  Session session(options, std::move(script.commands),
                  {.sink = Log::StdoutSink(), .fixedDt = true, .defaultSeconds = kDefaultSeconds});
  std::string error;
  if (!session.Load(std::make_unique<NullAudioDevice>(), error)) {
    PrintError(error);
    return 1;
  }
  session.Start();
  if (!options.show.empty() && !game::PlayShowFile(options.show, error)) {
    PrintError(error);
    return 2;
  }
  while (session.Step(options.dt)) {
    for (const auto& file : session.TakeScreenshots())
      session.world().log().Write("screenshot " + file +
                                  ": needs the desktop build (no window here)");
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace fw
