#include "app/desktop_runner.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/back_key.h"
#include "app/lifecycle.h"
#include "app/perf_overlay.h"
#include "app/runner.h"
#include "app/session.h"
#include "app/show_end.h"
#include "game/pyrotechnics.h"
#include "game/show_file.h"
#include "game/show_menu.h"
#include "platform/audio/audio.h"
#include "platform/audio/tee_audio_device.h"
#include "platform/core/world.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/gl_renderer.h"
#include "platform/desktop/openal_device.h"
#include "platform/desktop/png_writer.h"
#include "platform/desktop/sdl_input.h"
#include "platform/desktop/sdl_window.h"
#include "platform/desktop/video_recorder.h"
#include "platform/input/input.h"
#include "platform/particles/particle_system.h"
#include "platform/render/quality.h"

namespace fw {
namespace {
// Portrait, like the phone, and small enough for a laptop screen.
constexpr int kDefaultWindowW = 540;
constexpr int kDefaultWindowH = 960;
constexpr double kMaxFrameSeconds = 0.1;
constexpr double kMaxFramesPerSecond = 60.0;
// How often a game that stands still looks for events (a video's countdown still runs).
constexpr int kPausedPollMs = 50;

// The phone's background events, and on the desktop the window minimised or out of focus.
// A scripted run takes no notice of the window (its focus under a virtual display is nobody's
// intent), only of the app events.
void HandleLifecycleEvent(const SDL_Event& event, bool scripted, AppLifecycle& life) {
  if (event.type == SDL_APP_WILLENTERBACKGROUND) life.EnterBackground();
  if (event.type == SDL_APP_DIDENTERFOREGROUND) life.EnterForeground();
  if (scripted || event.type != SDL_WINDOWEVENT) return;
  switch (event.window.event) {
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
      life.EnterBackground();
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      life.EnterForeground();
      break;
    default:
      break;
  }
}

constexpr int kRecordFps = 60;
constexpr int kRecordSampleRate = 44100;

void SaveScreenshot(GlRenderer& renderer, Log& log, const std::string& file, int w, int h) {
  std::vector<uint8_t> rgba;
  std::string error;
  if (!renderer.ReadPixels(w, h, rgba)) {
    log.Write("desktop: screenshot " + file + ": no frame to read");
  } else if (!WritePng(file, w, h, rgba, &error)) {
    log.Write("desktop: screenshot " + file + ": " + error);
  } else {
    log.Write("desktop: screenshot " + file + " (" + std::to_string(w) + "x" + std::to_string(h) +
              ")");
  }
}

// Ends a recording: the file is finished and, where a host shares files, handed to it.
bool FinishRecording(VideoRecorder& recorder, World& world, const RunnerOptions& options) {
  const int64_t frames = recorder.frames();
  std::string error;
  if (!recorder.Close(error)) {
    world.log().Write(error);
    return false;
  }
  char line[64];
  std::snprintf(line, sizeof line, " (%lld frames, %.2f s)", static_cast<long long>(frames),
                static_cast<double>(frames) / kRecordFps);
  world.log().Write("record: wrote " + options.record + line);
  // On the desktop the file is the result; a phone's host shares it.
  if (options.host != HostKind::Desktop) {
    if (auto e = world.host().Call("ShareVideo", options.record, "video/mp4", "")) {
      world.log().Write("record: ShareVideo: " + e->message);
    }
  }
  return true;
}

// The picture's quality in the window: its level's bloom and render scale for the renderer and
// its particle limit for the world. Scripted and recorded runs take auto as high, fixed, so they
// play as headless does whatever the machine.
class WindowQuality {
 public:
  WindowQuality(const RunnerOptions& options, bool fixedDt)
      : chooser_(options.quality || !fixedDt ? options.quality
                                             : std::optional<QualityLevel>(QualityLevel::High)) {}

  void Start(GlRenderer& renderer, World& world) {
    chooser_.Start(renderer.rendererName());
    Apply(renderer, world);
  }
  // The quality key (F4): auto, low, medium, high, auto.
  void Cycle(GlRenderer& renderer, World& world) {
    chooser_.Cycle();
    Apply(renderer, world);
  }
  void FrameTime(double seconds, double target, GlRenderer& renderer, World& world) {
    if (chooser_.FrameTime(seconds, target)) Apply(renderer, world);
  }

 private:
  void Apply(GlRenderer& renderer, World& world) {
    const QualitySettings q = chooser_.settings();
    renderer.ApplyQuality(q);
    ParticleSystems::Of(world).budget().SetLimit(q.particleLimit);
    world.log().Write("desktop: " + chooser_.Describe());
  }

  QualityChooser chooser_;
};

bool IsQualityKey(const SDL_Event& event) {
  return event.type == SDL_KEYDOWN && !event.key.repeat &&
         event.key.keysym.scancode == SDL_SCANCODE_F4;
}

double Seconds(uint64_t ticks) {
  return static_cast<double>(ticks) / static_cast<double>(SDL_GetPerformanceFrequency());
}
}  // namespace

// Grid pictures drawn from each firework template's own meshes; the authored picture stays
// where nothing could be drawn.
static void RenderTemplatePictures(World& world, GlRenderer& renderer) {
  constexpr int kPictureSize = 192;
  for (const auto& t : world.templates()) {
    auto* item = t->GetComponent<game::Pyrotechnics>();
    if (!item) continue;
    if (auto picture = renderer.RenderThumbnail(*t, kPictureSize)) {
      picture->name = t->name() + " picture";
      item->SetSprite(std::move(picture));
    }
  }
}

int RunDesktop(const RunnerOptions& options) { return RunDesktop(options, nullptr); }

int RunDesktop(const RunnerOptions& options, std::unique_ptr<HostBridge> givenHost) {
  RegisterAllComponents();
  ScriptParseResult script;
  if (!ParseRunScript(options, script)) {
    PrintError(script.error);
    return 2;
  }
  const bool scripted = !options.script.empty();

  SdlWindowOptions windowOptions;
  windowOptions.width = options.screenGiven ? options.screenW : kDefaultWindowW;
  windowOptions.height = options.screenGiven ? options.screenH : kDefaultWindowH;
  windowOptions.fullscreen = options.fullscreen;
  windowOptions.gles = options.gles;
  std::string error;
  std::unique_ptr<SdlWindow> window = SdlWindow::Open(windowOptions, error);
  if (!window) {
    PrintError(error);
    return 3;
  }

  int windowW = 0, windowH = 0, drawableW = 0, drawableH = 0;
  window->WindowSize(windowW, windowH);
  window->DrawableSize(drawableW, drawableH);
  RunnerOptions setup = options;
  setup.screenW = drawableW;
  setup.screenH = drawableH;
  // With a script the frames are --dt long, so limits count frames exactly as headless; a
  // recording steps by the video's frame, however long the window takes to draw it.
  const bool recording = !options.record.empty();
  const bool fixedDt = scripted || recording;
  Session session(setup, std::move(script.commands),
                  {.sink = Log::StderrSink(),
                   .fixedDt = fixedDt,
                   .defaultSeconds = {},
                   .host = std::move(givenHost)});
  World& world = session.world();

  GlRenderer renderer((AssetDirectory() / "fonts" / "ui_font.otf").string());
  world.log().Write(std::string("desktop: ") + DesktopBackendName() + "; OpenGL " +
                    window->glDescription() + (window->vsync() ? "; vsync" : "; no vsync"));
  if (!renderer.Init(error)) {
    PrintError("the renderer cannot start: " + error);
    return 3;
  }

  // A failed device has already said why in one "audio:" line.
  std::unique_ptr<AudioDevice> audio;
  RecordingAudioDevice* soundTrack = nullptr;
  if (recording) {
    // The video's sound is what the game's own mixer makes of the listener's frame; the
    // speakers play the same voices meanwhile.
    auto mixer = std::make_unique<RecordingAudioDevice>(kRecordSampleRate, &world.log());
    soundTrack = mixer.get();
    if (std::unique_ptr<AudioDevice> speakers = OpenAlAudioDevice::Open(&world.log())) {
      audio = std::make_unique<TeeAudioDevice>(std::move(speakers), std::move(mixer));
      world.log().Write("record: the sound goes to the video and the speakers");
    } else {
      audio = std::move(mixer);
      world.log().Write("record: the sound goes to the video");
    }
  } else {
    audio = OpenAlAudioDevice::Open(&world.log());
  }
  if (!audio) audio = std::make_unique<NullAudioDevice>();
  if (!session.Load(std::move(audio), error)) {
    renderer.Shutdown();
    PrintError(error);
    return 1;
  }

  RenderTemplatePictures(world, renderer);
  if (!renderer.floatTargets()) {
    world.log().Write("desktop: the scene draws into 8-bit targets (no float colour buffers)");
  }
  WindowQuality quality(options, fixedDt);
  quality.Start(renderer, world);

  // A recording keeps the size it started at, whatever the window does.
  VideoRecorder recorder;
  const int recordW = drawableW;
  const int recordH = drawableH;
  if (recording &&
      !recorder.Open(options.record, recordW, recordH, kRecordFps, kRecordSampleRate, error)) {
    renderer.Shutdown();
    PrintError(error);
    return 1;
  }
  if (recording) {
    world.log().Write("record: " + options.record + " " + std::to_string(recordW) + "x" +
                      std::to_string(recordH) + " at " + std::to_string(kRecordFps) +
                      " fps, H.264 by " + recorder.videoEncoder());
  }

  session.Start();
  if (!options.show.empty() && !game::PlayShowFile(options.show, error)) {
    renderer.Shutdown();
    PrintError(error);
    return 2;
  }
  // A recording ends with the show it plays: --show's, or one chosen from 表演.
  ShowRecordingEnd showEnd;
  showEnd.Over(world.time());
  std::vector<uint8_t> pixels;
  bool recordFailed = false;
  if (scripted) world.log().Write("desktop: " + options.script + " plays; window input is ignored");

  SdlInput sdlInput;
  Input& input = Input::Of(world);
  FramePacer pacer(kMaxFramesPerSecond);
  const std::string title = windowOptions.title;
  AppLifecycleOptions lifeOptions;
  if (fixedDt) lifeOptions.fixedFrame = options.dt;
  lifeOptions.firstFrame = 1.0 / kMaxFramesPerSecond;
  lifeOptions.maxFrame = kMaxFrameSeconds;
  lifeOptions.pauseForVideo = !scripted;
  AppLifecycle life(world, lifeOptions);
  bool leave = false;  // agreed to leave on the back key's question
  // F3: frame times and what the renderer did, over everything; never in scripted runs or
  // recordings, which take no keys.
  PerfOverlay perfOverlay;
  renderer.SetUiPass([&](int w, int h) {
    if (perfOverlay.visible()) renderer.DrawUi(perfOverlay.Items(w, h), w, h);
  });
  uint64_t lastFrameStart = 0;
  // --timings: what the renderer did per frame, summed up at the end.
  struct {
    int64_t frames = 0, drawCalls = 0, particleDraws = 0, meshDraws = 0, maxDrawCalls = 0;
    double bytes = 0.0, particles = 0.0;
    size_t maxBytes = 0, maxParticles = 0;
  } drawn;

  const uint64_t started = SDL_GetPerformanceCounter();
  int64_t frame = 0;
  for (; !session.finished(); ++frame) {
    bool quit = false;
    window->WindowSize(windowW, windowH);
    window->DrawableSize(drawableW, drawableH);
    sdlInput.SetViewport(windowW, windowH, drawableW, drawableH);
    SDL_Event event;
    while (window->Poll(event)) {
      if (IsQuitRequest(event)) quit = true;
      HandleLifecycleEvent(event, scripted, life);
      if (!scripted && IsBackKey(event)) PressBack(world, [&leave] { leave = true; });
      if (!scripted && IsQualityKey(event)) quality.Cycle(renderer, world);
      if (!scripted && !recording && event.type == SDL_KEYDOWN && event.key.repeat == 0 &&
          event.key.keysym.sym == SDLK_F3)
        perfOverlay.Toggle();
      if (event.type == SDL_WINDOWEVENT) {
        window->WindowSize(windowW, windowH);
        window->DrawableSize(drawableW, drawableH);
        sdlInput.SetViewport(windowW, windowH, drawableW, drawableH);
      }
      if (!scripted) sdlInput.Handle(event, input);
    }
    if (quit || leave) break;
    if (recording) {
      drawableW = recordW;
      drawableH = recordH;
    }
    if (drawableW != world.screenWidth() || drawableH != world.screenHeight()) {
      world.SetScreenSize(drawableW, drawableH);
    }

    const std::optional<double> next = life.NextFrame(Seconds(SDL_GetPerformanceCounter()));
    if (!next) {
      // Standing still: away, nothing is drawn (the phone may have taken the surface); during
      // a video the frame as it stands, under the host's overlay.
      if (!life.background()) {
        renderer.Render(world, drawableW, drawableH);
        const DesktopHost* desktopHost = session.desktopHost();
        const std::string* overlay = desktopHost ? desktopHost->Overlay() : nullptr;
        window->SetTitle(overlay ? title + " — " + *overlay : title);
        window->Swap();
      }
      SDL_WaitEventTimeout(nullptr, kPausedPollMs);
      --frame;
      continue;
    }
    const double dt = *next;
    const uint64_t now = SDL_GetPerformanceCounter();

    if (!scripted) sdlInput.BeforeFrame(input);
    // False for the script's `quit`: screenshots due with it are still taken of the frame as it
    // stands.
    const bool stepped = session.Step(dt);
    if (session.TakeReloaded()) RenderTemplatePictures(world, renderer);
    for (int keys = session.TakeQualityKeys(); keys > 0; --keys) quality.Cycle(renderer, world);

    renderer.Render(world, drawableW, drawableH);
    {
      const GlFrameStats& stats = renderer.lastStats();
      const ParticleBudget& budget = ParticleSystems::Of(world).budget();
      perfOverlay.Add({.frameSeconds = lastFrameStart
                                           ? static_cast<float>(Seconds(now - lastFrameStart))
                                           : 0.0f,
                       .drawCalls = stats.drawCalls,
                       .uploadedBytes = stats.uploadedBytes,
                       .particles = stats.particles,
                       .budgetLevel = budget.level(),
                       .budgetLimit = budget.limit()});
      lastFrameStart = now;
      ++drawn.frames;
      drawn.drawCalls += stats.drawCalls;
      drawn.particleDraws += stats.particleDraws;
      drawn.meshDraws += stats.meshDraws;
      drawn.maxDrawCalls = std::max<int64_t>(drawn.maxDrawCalls, stats.drawCalls);
      drawn.bytes += static_cast<double>(stats.uploadedBytes);
      drawn.maxBytes = std::max(drawn.maxBytes, stats.uploadedBytes);
      drawn.particles += static_cast<double>(stats.particles);
      drawn.maxParticles = std::max(drawn.maxParticles, stats.particles);
    }
    if (recording && stepped) {
      if (!renderer.ReadPixels(recordW, recordH, pixels)) {
        error = "record: " + options.record + ": no frame to read";
      } else if (recorder.AddFrame(pixels, error)) {
        const std::vector<float>& sound = soundTrack->recording();
        if (recorder.AddAudio(sound.data(), sound.size(), error)) error.clear();
      }
      soundTrack->ClearRecording();
      soundTrack->ClearEvents();
      if (!error.empty()) {
        world.log().Write(error);
        recordFailed = true;
        break;
      }
    }
    for (const std::string& file : session.TakeScreenshots()) {
      SaveScreenshot(renderer, world.log(), file, drawableW, drawableH);
    }
    const DesktopHost* desktopHost = session.desktopHost();
    const std::string* overlay = desktopHost ? desktopHost->Overlay() : nullptr;
    window->SetTitle(overlay ? title + " — " + *overlay : title);
    window->Swap();
    if (!stepped) {
      ++frame;
      break;
    }
    if (recording && showEnd.Over(world.time())) {
      ++frame;
      world.log().Write("record: the show is over");
      break;
    }
    if (recording) continue;

    // Frames that run long thin the particles out and, for a while, lower the quality;
    // scripted runs keep the fixed budget and level.
    if (!scripted) {
      const double work = Seconds(SDL_GetPerformanceCounter() - now);
      ParticleSystems::Of(world).budget().FrameTime(static_cast<float>(work),
                                                    static_cast<float>(1.0 / kMaxFramesPerSecond));
      quality.FrameTime(work, 1.0 / kMaxFramesPerSecond, renderer, world);
    }
    const double rest = pacer.SleepFor(Seconds(SDL_GetPerformanceCounter()));
    if (rest > 0.0) SDL_Delay(static_cast<Uint32>(rest * 1000.0));
  }

  const double seconds = Seconds(SDL_GetPerformanceCounter() - started);
  char summary[96];
  std::snprintf(summary, sizeof summary, "desktop: %lld frames in %.2f s (%.1f a second)",
                static_cast<long long>(frame), seconds, seconds > 0 ? frame / seconds : 0.0);
  world.log().Write(summary);
  if (options.timings && drawn.frames > 0) {
    const double n = static_cast<double>(drawn.frames);
    char line[256];
    std::snprintf(
        line, sizeof line,
        "timings: per frame %.1f draw calls (%.1f for particles, %.1f for meshes, most %lld), "
        "%.0f bytes uploaded (most %zu), %.0f particles drawn (most %zu)",
        static_cast<double>(drawn.drawCalls) / n, static_cast<double>(drawn.particleDraws) / n,
        static_cast<double>(drawn.meshDraws) / n, static_cast<long long>(drawn.maxDrawCalls),
        drawn.bytes / n, drawn.maxBytes, drawn.particles / n, drawn.maxParticles);
    world.log().Write(line);
  }
  if (recording && !recordFailed && !FinishRecording(recorder, world, options)) recordFailed = true;
  renderer.Shutdown();
  return recordFailed ? 1 : 0;
}

}  // namespace fw
