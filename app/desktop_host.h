#pragma once
// The desktop stand-in for the phone's host activity, so that every feature works without a
// phone: rewarded videos are a countdown overlay that then reports completion, other ads and
// the publisher's pages are a brief notice, the publisher's queries are answered from the
// command line, and clearing the app's data empties the settings store and restarts the scene.
//
//   auto host = std::make_unique<fw::DesktopHost>(world, hostOptions);
//   host->SetRestartHandler([&] { restartPending = true; });  // runs inside the frame
//   fw::DesktopHost* desktopHost = host.get();
//   world.SetHost(std::move(host));
//   each frame: if (const std::string* text = desktopHost->Overlay()) show it
//
// Methods without arguments: "UnlockItemVideo", "StartGameButtonVideo" (video: overlay for
// videoSeconds, then {"ADManager", "Video_CallBack", ""}), "SelectItemAD", "AutoAd30", "MoreGame",
// "Policy" (notice for noticeSeconds), "CleanPackageData". With three strings (object name,
// reply method, test value): "SetEmail", "SetMoreGame", "SetPolicy", answered at once with
// {object, method, answer}, the answer "-1" meaning hide. Anything else is an error. Every call
// writes one "desktop host: " line to the world's log.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/host.h"

namespace fw {

class World;

struct DesktopHostOptions {
  std::string emailLocalPart = "service";
  bool showEmail = true;
  bool showMoreGames = true;
  bool showPolicy = true;
  float videoSeconds = 3.0f;   // a rewarded video's countdown
  float noticeSeconds = 1.5f;  // how long a notice stays
};

class DesktopHost final : public HostBridge {
 public:
  // `world` must outlive the host (the world owns it): its settings and log are used.
  DesktopHost(World& world, DesktopHostOptions options);

  std::optional<HostError> Call(std::string_view method) override;
  std::optional<HostError> Call(std::string_view method, std::string_view a, std::string_view b,
                                std::string_view c) override;
  // Runs the video countdown and the notice timer; the world calls it at the start of a frame.
  void Tick(float seconds) override;

  // Called after "CleanPackageData" has emptied the store. It runs inside the frame loop, so a
  // handler that reloads the scene must defer that to between frames.
  void SetRestartHandler(std::function<void()> handler) { restart_ = std::move(handler); }

  // What the window should show over the game now, or null: a playing video wins over a notice.
  const std::string* Overlay() const;
  bool videoPlaying() const override { return videoPlaying_; }

 private:
  void ShowNotice(std::string text);
  void RefreshVideoText();

  World& world_;
  DesktopHostOptions options_;
  std::function<void()> restart_;
  bool videoPlaying_ = false;
  float videoLeft_ = 0.0f;
  float noticeLeft_ = 0.0f;
  std::string videoText_;
  std::string noticeText_;
};

}  // namespace fw
