/*
 * Builds a world from the run options and carries one run from loading to its last frame. The
 * constructor settles the scene path, script player, frame or time limit, log sink and host; Load
 * then hands the host to the world and reads the scene. Each Step checks the limit, lets the
 * script act, steps the world and last carries out a restart the host asked for. SetUpWorld and
 * the limit functions take all they need as arguments, so they work without a Session.
 */
#include "app/session.h"

#include <cmath>
#include <limits>

#include "app/demo.h"
#include "app/runner.h"
#include "game/components.h"
#include "platform/core/scene_loader.h"
#include "platform/engine.h"
#include "platform/particles/particle_system.h"

namespace fw {

void RegisterAllComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterEngineComponents();
  demo::RegisterDemoComponents();
  game::RegisterGameComponents();
}

bool SetUpWorld(World& world, const RunnerOptions& options, std::unique_ptr<AudioDevice> audio,
                std::unique_ptr<HostBridge> host, std::string& error) {
  // Comes before the scene is loaded, because scene files name component classes that must already
  // be registered.
  RegisterAllComponents();
  world.random().Seed(options.seed);
  world.SetScreenSize(options.screenW, options.screenH);
  // Shake is on in a window, and headless only when the options ask for it.
  world.SetCameraShake(!options.headless || options.cameraShake);
  world.SetSafeArea({options.safeTop, options.safeRight, options.safeBottom, options.safeLeft});
  if (!options.dataDir.empty()) world.SetDataDirectory(options.dataDir);
  if (host) world.SetHost(std::move(host));
  InstallEngine(world, std::move(audio));
  // An explicit level holds the particles to its limit here too; auto keeps the default (high),
  // so replays do not depend on the machine.
  if (options.quality) {
    ParticleSystems::Of(world).budget().SetLimit(SettingsFor(*options.quality).particleLimit);
  }
  const std::filesystem::path scene = options.scene;
  if (auto e = LoadSceneFile(world, scene)) {
    error = *e;
    return false;
  }
  return true;
}

DesktopHostOptions DesktopHostOptionsFrom(const RunnerOptions& options) {
  DesktopHostOptions o;
  o.emailLocalPart = options.hostEmail;
  o.showEmail = !options.hostHideEmail;
  o.showMoreGames = !options.hostHideMoreGames;
  o.showPolicy = !options.hostHidePolicy;
  return o;
}

bool ParseRunScript(const RunnerOptions& options, ScriptParseResult& script) {
  script = {};
  if (options.script.empty()) return true;
  script = ParseScriptFile(options.script);
  return script.ok();
}

// For example, 0.11 s at 1/60 s is 6.6 frames, so 7 run.
int64_t FramesFor(double seconds, double dt) {
  // The slack keeps 1 s at 1/64 s from becoming 65 frames through rounding.
  const double frames = std::ceil(seconds / dt - 1e-9);
  // Written as a negated test so that NaN, as from 0 / 0, also gives 0.
  if (!(frames > 0.0)) return 0;
  constexpr auto kMost = std::numeric_limits<int64_t>::max();
  // As a double the maximum rounds up to 2^63, so >= catches every value the cast could not hold,
  // infinity from a zero dt included.
  if (frames >= static_cast<double>(kMost)) return kMost;
  return static_cast<int64_t>(frames);
}

RunLimit RunLimitFor(const RunnerOptions& options, bool fixedDt, bool scriptQuits,
                     std::optional<double> defaultSeconds) {
  RunLimit limit;
  std::optional<double> seconds = options.seconds;
  // A frame count wins over seconds, and a count of 0 is still a limit: the run ends before its
  // first frame.
  if (options.frames) {
    limit.frames = options.frames;
    return limit;
  }
  if (!seconds && !scriptQuits) seconds = defaultSeconds;
  if (!seconds) return limit;
  if (fixedDt) {
    limit.frames = FramesFor(*seconds, options.dt);
  } else {
    limit.seconds = seconds;
  }
  return limit;
}

Session::Session(const RunnerOptions& options, std::vector<ScriptCommand> script,
                 SessionConfig config)
    : options_(options) {
  // Stored in the session's own options, so a later Reload reads the same scene.
  if (options_.scene.empty()) options_.scene = DefaultScene().string();
  // The script's name decides this, not its commands: an empty script file still makes a player.
  if (!options_.script.empty())
    player_.emplace(std::move(script), options_.script, options_.mouseAsFinger);
  limit_ =
      RunLimitFor(options_, config.fixedDt, player_ && player_->hasQuit(), config.defaultSeconds);

  if (config.sink) {
    if (options_.logFrames) {
      // The number is read as each line is written, from the world's count rather than frame_. The
      // lambda holds `this`, as the host handlers do, so the session must stay at one address.
      world_.log().AddSink([this, sink = std::move(config.sink)](std::string_view line) {
        sink("[frame " + std::to_string(world_.frameCount()) + "] " + std::string(line));
      });
    } else {
      world_.log().AddSink(std::move(config.sink));
    }
  }

  if (config.host) {
    host_ = std::move(config.host);
  } else {
    MakeHost();
  }
}

void Session::MakeHost() {
  switch (options_.host) {
    case HostKind::None:
      break;
    case HostKind::Record: {
      // Scenarios read the calls in the log.
      auto host = std::make_unique<RecordingHost>();
      host->SetResponder([this](RecordingHost&, const RecordingHost::CallRecord& call) {
        world_.log().Write("host call: " + HostCallText(call.method, call.args));
      });
      host_ = std::move(host);
      break;
    }
    case HostKind::Desktop: {
      auto host = std::make_unique<DesktopHost>(world_, DesktopHostOptionsFrom(options_));
      // The host calls this inside the frame; the scene is reloaded between frames.
      host->SetRestartHandler([this] { restartPending_ = true; });
      // Kept as a plain pointer, because Load moves ownership to the world while the object itself
      // stays in place.
      desktopHost_ = host.get();
      host_ = std::move(host);
      break;
    }
  }
}

Session::~Session() = default;

bool Session::Load(std::unique_ptr<AudioDevice> audio, std::string& error) {
  // Leaves host_ null, so a second Load would set no host.
  return SetUpWorld(world_, options_, std::move(audio), std::move(host_), error);
}

void Session::Start() {
  if (started_) return;
  started_ = true;
  world_.StartScene();
}

bool Session::LimitReached() const {
  if (limit_.frames && frame_ >= *limit_.frames) return true;
  // The 1e-9 keeps rounding in the summed time from adding one more frame.
  return limit_.seconds && world_.time() >= *limit_.seconds - 1e-9;
}

bool Session::Step(double dt) {
  if (finished_) return false;
  Start();
  // Checked before the script, so commands due in a frame beyond the limit are not applied.
  if (LimitReached()) {
    finished_ = true;
    return false;
  }
  if (player_) {
    player_->BeforeFrame(world_, dt);
    // `quit` ends the run before the frame steps.
    if (!player_->running()) {
      finished_ = true;
      return false;
    }
  }
  world_.Step(static_cast<float>(dt));
  ++frame_;
  // Waits until the world's step has returned, since unloading inside it would destroy objects
  // still in use.
  if (restartPending_) Reload();
  return true;
}

// Only the scene is replaced: the script position, frame count and limit carry on. If loading
// fails, the error is logged, TakeReloaded stays false and the run continues without the old
// scene.
void Session::Reload() {
  restartPending_ = false;
  world_.UnloadScene();
  if (auto e = LoadSceneFile(world_, options_.scene)) {
    world_.log().Write("desktop: the scene does not reload: " + *e);
    return;
  }
  reloaded_ = true;
  world_.log().Write("desktop: scene restarted");
}

std::vector<std::string> Session::TakeScreenshots() {
  return player_ ? player_->TakeScreenshots() : std::vector<std::string>{};
}

int Session::TakeQualityKeys() { return player_ ? player_->TakeQualityKeys() : 0; }

bool Session::TakeReloaded() {
  const bool r = reloaded_;
  reloaded_ = false;
  return r;
}

}  // namespace fw
