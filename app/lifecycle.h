#pragma once
// The app's lifecycle as the front ends see it. On the phone the app goes to the background
// (SDL's will-enter-background / did-enter-foreground; on the desktop the window is minimised
// or loses focus) and the host shows rewarded videos over it. Meanwhile the game stands still:
// no frames, so game time, routines and delayed calls wait, and the sound device pauses; going
// to the background also flushes the settings store, since the system may end a backgrounded
// app without warning. On return the game goes on where it left off: the wall time spent away
// is not game time.
//
//   fw::AppLifecycle life(world, {.fixedFrame = std::nullopt, .pauseForVideo = true});
//   each pass of the loop, after the events (life.EnterBackground() / EnterForeground()):
//     if (auto dt = life.NextFrame(secondsNow)) world.Step(*dt); else wait for events;
//
// A video pause lasts while the host says its video plays (HostBridge::videoPlaying); the
// host's own timers still run then (the desktop host's countdown), so its report can arrive.
#include <optional>

namespace fw {

class World;

struct AppLifecycleOptions {
  // A script's fixed frame time; none: the wall time since the last frame, at most maxFrame.
  std::optional<double> fixedFrame;
  double firstFrame = 1.0 / 60.0;  // the first frame, and the first after a pause
  double maxFrame = 0.1;
  // Scripted runs replay as headless does, so they keep running through the host's videos.
  bool pauseForVideo = true;
};

class AppLifecycle {
 public:
  AppLifecycle(World& world, AppLifecycleOptions options);

  void EnterBackground();
  void EnterForeground();
  bool background() const { return background_; }
  bool videoPause() const { return video_; }
  bool paused() const { return background_ || video_; }

  // The frame to run at wall time `now` (seconds on a steady clock): its length, or nothing
  // while the game stands still.
  std::optional<double> NextFrame(double now);

 private:
  void Apply(bool wasPaused);

  World& world_;
  AppLifecycleOptions options_;
  bool background_ = false;
  bool video_ = false;
  std::optional<double> last_;  // wall time of the last frame or pause tick; none: restart
};

}  // namespace fw
