#include "app/lifecycle.h"

#include <algorithm>

#include "platform/audio/audio_source.h"
#include "platform/core/settings.h"
#include "platform/core/world.h"

namespace fw {

AppLifecycle::AppLifecycle(World& world, AppLifecycleOptions options)
    : world_(world), options_(options) {}

void AppLifecycle::EnterBackground() {
  if (background_) return;
  const bool was = paused();
  background_ = true;
  // Nothing unsaved may be lost if the system ends the app while it is away.
  if (!world_.settings().Flush()) world_.log().Write("app: the settings could not be saved");
  Apply(was);
}

void AppLifecycle::EnterForeground() {
  if (!background_) return;
  const bool was = paused();
  background_ = false;
  Apply(was);
}

void AppLifecycle::Apply(bool wasPaused) {
  const bool now = paused();
  if (now == wasPaused) return;
  AudioSystem::Of(world_).device().SetPaused(now);
  world_.log().Write(now ? std::string("app: paused (") + (background_ ? "background" : "video") +
                               ")"
                         : std::string("app: resumed"));
  if (!now) last_.reset();  // the time away is not game time
}

std::optional<double> AppLifecycle::NextFrame(double now) {
  if (!background_) {
    const bool was = paused();
    video_ = options_.pauseForVideo && world_.host().videoPlaying();
    Apply(was);
  }
  if (paused()) {
    // Only the host's clock runs, so that a video can finish and report.
    if (!background_ && last_) world_.host().Tick(static_cast<float>(now - *last_));
    last_ = now;
    return std::nullopt;
  }
  double dt = options_.firstFrame;
  if (options_.fixedFrame) {
    dt = *options_.fixedFrame;
  } else if (last_) {
    dt = std::clamp(now - *last_, 0.0, options_.maxFrame);
  }
  last_ = now;
  return dt;
}

}  // namespace fw
