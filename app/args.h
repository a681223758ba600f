#pragma once
// Command-line options of the `fireworks` executable, headless runner and desktop build alike.
// Parsing never prints and never throws: the caller shows `error` (or RunnerHelpText() when
// `help` is set) and picks the exit code.
//
//   fw::RunnerArgsResult args = fw::ParseRunnerArgs(argc, argv);
//   if (!args.ok()) { fw::PrintError(args.error); return 2; }
//   if (args.options.help) { std::fputs(fw::RunnerHelpText().data(), stdout); return 0; }
//
// Values go either as the next word (`--seed 7`) or after '=' (`--seed=7`). A repeated option
// keeps its last value. `--help` (or `-h`) anywhere wins over every other word, then `--version`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/quality.h"

namespace fw {

enum class HostKind : uint8_t {
  None,     // no host activity: every host call fails
  Record,   // records calls, for scenario tests
  Desktop,  // the desktop stand-in for the phone's host activity (needs a window)
};

// Bounds of the run's length and frame time. A float frame time below kMinDt is too small to
// advance game time at all, and the frame count of kMaxSeconds at kMinDt still fits an int64.
inline constexpr double kMinDt = 1e-4;
inline constexpr double kMaxDt = 1.0;
inline constexpr double kMaxSeconds = 1e9;
inline constexpr int64_t kMaxFrames = 1'000'000'000'000;

struct RunnerOptions {
  bool headless = false;
  std::string scene;   // empty: the default scene
  std::string script;  // empty: no script
  // At most one of the two; neither means run until `quit` (or the window closes).
  std::optional<double> seconds;  // game seconds, >= 0
  std::optional<int64_t> frames;  // >= 0
  double dt = 1.0 / 60.0;         // fixed frame time in seconds, kMinDt to kMaxDt
  uint64_t seed = 1;
  int screenW = 750;  // pixels
  int screenH = 1334;
  bool screenGiven = false;  // --screen was given; otherwise the desktop window picks its size
  std::string dataDir;       // empty: the settings store's default directory
  std::string show;          // empty: no show; else a show file played once the scene starts
  // empty: no video; else the window writes its frames and sound to this MP4 file, at fixed
  // 1/60 s frames (needs a window, and --show or --script)
  std::string record;
  HostKind host = HostKind::Desktop;  // default: None when headless, Desktop otherwise
  bool fullscreen = false;
  bool cameraShake = false;  // headless: shake on blasts as the window does (it always may)
  bool gles = false;         // the window's context: OpenGL ES 3.0 instead of OpenGL 3.3
  // The picture's quality level (platform/render/quality.h); nothing: auto, from the GPU and
  // the frame times in the window. Headless and scripted runs take auto as high, fixed.
  std::optional<QualityLevel> quality;
  // Pixels the UI keeps its controls out of, as a phone's cutout and bars: top, right, bottom,
  // left.
  int safeTop = 0, safeRight = 0, safeBottom = 0, safeLeft = 0;
  // What the desktop host answers to the publisher's queries.
  std::string hostEmail = "service";  // local part of the customer-service address
  bool hostHideEmail = false;
  bool hostHideMoreGames = false;
  bool hostHidePolicy = false;
  bool help = false;
  bool version = false;        // --version: print VersionText() and stop
  bool logFrames = false;      // each log line starts with "[frame N] "
  bool mouseAsFinger = false;  // script mouse/scroll go through the window's mouse translation
  bool timings = false;        // print scene load and first-frame times

  bool operator==(const RunnerOptions&) const = default;
};

struct RunnerArgsResult {
  RunnerOptions options;
  std::string error;  // one line naming the option; empty on success

  bool ok() const { return error.empty(); }
};

// `args` excludes the program name.
[[nodiscard]] RunnerArgsResult ParseRunnerArgs(const std::vector<std::string>& args);
// Skips argv[0].
[[nodiscard]] RunnerArgsResult ParseRunnerArgs(int argc, const char* const* argv);

// The usage text, one option a line, ending in a newline.
std::string_view RunnerHelpText();

std::string_view HostKindName(HostKind kind);

// "fireworks VERSION\n" (the project's version, "0.0.0-dev" where the build gives none).
std::string VersionText();

// Writes one error line to stderr, starting with "fireworks: " (stdout is flushed first, so the
// line comes after what the run has logged).
void PrintError(std::string_view line);

}  // namespace fw
