#pragma once
// One run of the game, whatever shows it: the world, the script player, the host and the
// limits, stepped one frame at a time. The headless front end calls Step in a loop; the window
// polls, steps, renders and swaps around it.
//
//   fw::ScriptParseResult script;
//   if (!fw::ParseRunScript(options, script)) { fw::PrintError(script.error); return 2; }
//   fw::Session session(options, std::move(script.commands), {Log::StdoutSink()});
//   std::string error;
//   if (!session.Load(std::make_unique<fw::NullAudioDevice>(), error)) ...  // exit code 1
//   while (session.Step(options.dt)) {
//     for (const auto& file : session.TakeScreenshots()) ...
//   }
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/args.h"
#include "app/desktop_host.h"
#include "app/script_player.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/headless/script.h"
#include "platform/host/host.h"

namespace fw {

// Registers every component class (engine and game) once; safe to call again.
void RegisterAllComponents();

// Installs the engine services with the given sound device (null: no sound), applies seed,
// screen size and data directory, sets the host (null: none) and loads the scene. On failure
// returns false with one message (the scene file's error as it stands).
bool SetUpWorld(World& world, const RunnerOptions& options, std::unique_ptr<AudioDevice> audio,
                std::unique_ptr<HostBridge> host, std::string& error);

// The desktop host's answers, from --host-email and the --host-hide-* options.
DesktopHostOptions DesktopHostOptionsFrom(const RunnerOptions& options);

// Parses --script into `script` (no script: empty and true). False with script.error set.
bool ParseRunScript(const RunnerOptions& options, ScriptParseResult& script);

// How long a run lasts: a frame count, or game time for frames of varying length. Neither: until
// `quit` or the window closes.
struct RunLimit {
  std::optional<int64_t> frames;
  std::optional<double> seconds;  // only for frames of varying length
};

// The frames `seconds` of game time take at `dt`, rounded up (a frame that starts before the
// end runs); saturates instead of overflowing.
int64_t FramesFor(double seconds, double dt);

// --frames, or --seconds counted in frames of the fixed --dt (or as game time when the frames
// vary); without either and without a `quit`, `defaultSeconds` when given.
RunLimit RunLimitFor(const RunnerOptions& options, bool fixedDt, bool scriptQuits,
                     std::optional<double> defaultSeconds);

struct SessionConfig {
  Log::Sink sink;       // where the log goes (--log-frames prefixes each line)
  bool fixedDt = true;  // every frame is --dt long (headless, or a script in the window)
  std::optional<double> defaultSeconds;  // the limit when none is given and nothing quits
  // A host made by the caller (the phone's, over JNI) instead of the one --host names.
  std::unique_ptr<HostBridge> host;
};

class Session {
 public:
  // Makes the world and its host (--host; "desktop" restarts the scene after clearing data).
  // Nothing is loaded yet, so a front end may log and open devices on the world first.
  Session(const RunnerOptions& options, std::vector<ScriptCommand> script, SessionConfig config);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sets up the world and loads the scene; false with the scene's one-line error. The options'
  // empty scene means the default one. The scene starts with Start().
  bool Load(std::unique_ptr<AudioDevice> audio, std::string& error);

  // Runs the scene's creation hooks; the first Step does it when nobody has. Not part of Load,
  // so a front end may still touch the loaded scene first (the window draws the firework
  // pictures).
  void Start();

  // Steps one frame of `dt` seconds, the script's due commands first. Returns false, without
  // stepping, once the run is over: the limit is reached or the script quit (screenshots
  // requested with the quit are still waiting in TakeScreenshots).
  bool Step(double dt);
  // True once the run is over: Step has returned false, or the next one will for the limit.
  bool finished() const { return finished_ || LimitReached(); }

  World& world() { return world_; }
  const RunnerOptions& options() const { return options_; }
  bool scripted() const { return player_.has_value(); }
  // Frames stepped so far.
  int64_t frame() const { return frame_; }
  const RunLimit& limit() const { return limit_; }
  // The desktop host when --host desktop, else null: its overlay is the window's to show.
  const DesktopHost* desktopHost() const { return desktopHost_; }
  // Screenshot files the script asked for since the last call.
  std::vector<std::string> TakeScreenshots();
  // Presses of the script's quality key (`key F4 down`) since the last call.
  int TakeQualityKeys();
  // True once after a step that reloaded the scene (the window redraws its pictures).
  bool TakeReloaded();

 private:
  bool LimitReached() const;
  void Reload();
  void MakeHost();  // the one --host names

  RunnerOptions options_;
  World world_;
  std::optional<ScriptPlayer> player_;
  RunLimit limit_;
  std::unique_ptr<HostBridge> host_;  // until Load hands it to the world
  DesktopHost* desktopHost_ = nullptr;
  int64_t frame_ = 0;
  bool finished_ = false;
  bool started_ = false;
  bool restartPending_ = false;
  bool reloaded_ = false;
};

}  // namespace fw
