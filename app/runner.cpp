/*
 * Finds the assets and runs a scene without a window, turning the outcome into an exit code. The
 * script is parsed before the session is built, so a bad one ends the run without loading a scene.
 * The session then loads with a null audio device, starts, and is stepped at options.dt until Step
 * returns false. A script or show file that fails gives 2, a scene that does not load gives 1.
 */
#include "app/runner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/session.h"
#include "fw_build.h"
#include "game/show_menu.h"
#include "platform/audio/clip_cache.h"

namespace fw {
namespace {
// Without a limit or a `quit`, a headless run stops after this much game time.
constexpr double kDefaultSeconds = 10.0;
}  // namespace

std::filesystem::path AssetDirectory() {
  if (const char* env = std::getenv("FW_ASSETS"); env && *env) return env;
  // Beside the binary: assets/ in the build tree, the installed data folder in an install.
  std::error_code error;
  // This link names the running binary. Where it cannot be read, the search is skipped and the
  // result is `assets`, relative to the working directory.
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
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  ScriptParseResult script;
  if (!ParseRunScript(options, script)) {
    PrintError(script.error);
    return 2;
  }
  Session session(options, std::move(script.commands),
                  {.sink = Log::StdoutSink(),
                   .fixedDt = true,
                   .defaultSeconds = kDefaultSeconds,
                   .host = nullptr});
  std::string error;
  const auto loading = Clock::now();
  if (!session.Load(std::make_unique<NullAudioDevice>(), error)) {
    PrintError(error);
    return 1;
  }
  const auto loaded = Clock::now();
  // Started here rather than by the first Step, so the scene's creation hooks have run before the
  // show file is played.
  session.Start();
  if (!options.show.empty() && !game::PlayShowFile(options.show, error)) {
    PrintError(error);
    return 2;
  }
  for (bool first = true; session.Step(options.dt); first = false) {
    for (const auto& file : session.TakeScreenshots())
      session.world().log().Write("screenshot " + file +
                                  ": needs the desktop build (no window here)");
    // Printed after the first Step, so the first-frame time also covers Start and the show file. A
    // run with no frames prints no timings.
    if (first && options.timings) {
      const ClipCache::Stats& clips = ClipCache::Shared().stats();
      std::fflush(stdout);
      std::printf(
          "timings: scene load %.1f ms (synthesis %.1f ms: %d clips built, %d from the cache), "
          "first frame %.1f ms, start to first frame %.1f ms\n",
          ms(loaded - loading), clips.synthSeconds * 1e3, clips.built, clips.hits,
          ms(Clock::now() - loaded), ms(Clock::now() - started));
    }
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace fw
