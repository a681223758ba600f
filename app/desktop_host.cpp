/*
 * Stands in for the phone's host activity: it logs each call, shows ads and pages as text overlays
 * and posts replies back as messages. The two Call overloads split the methods by argument count
 * and return an error for a name that belongs to the other or to neither. Actions start a notice
 * or a video countdown, which Tick runs down and Overlay exposes for drawing, while queries are
 * answered at once from the options.
 */
#include "app/desktop_host.h"

#include <algorithm>
#include <cmath>

#include "platform/core/settings.h"
#include "platform/core/world.h"

namespace fw {
namespace {
// The publisher's convention for "hide this": any other answer shows.
constexpr const char* kHide = "-1";
constexpr const char* kShow = "1";

bool IsVideo(std::string_view m) { return m == "UnlockItemVideo" || m == "StartGameButtonVideo"; }
bool IsAd(std::string_view m) { return m == "SelectItemAD" || m == "AutoAd30"; }
bool IsQuery(std::string_view m) {
  return m == "SetEmail" || m == "SetMoreGame" || m == "SetPolicy";
}
bool TakesNoArguments(std::string_view m) {
  return IsVideo(m) || IsAd(m) || m == "MoreGame" || m == "Policy" || m == "CleanPackageData";
}
}  // namespace

DesktopHost::DesktopHost(World& world, DesktopHostOptions options)
    : world_(world), options_(std::move(options)) {}

std::optional<HostError> DesktopHost::Call(std::string_view method) {
  const std::string name(method);
  if (!TakesNoArguments(method)) {
    const std::string why = IsQuery(method) ? " needs three arguments" : " is not a host method";
    world_.log().Write("desktop host: " + name + why);
    return HostError{"desktop host: " + name + why};
  }
  world_.log().Write("desktop host: " + name);
  if (IsVideo(method)) {
    // A second video restarts the countdown: the phone also reports only the latest one.
    videoPlaying_ = true;
    videoLeft_ = options_.videoSeconds;
    RefreshVideoText();
  } else if (IsAd(method)) {
    ShowNotice("广告 " + name);
  } else if (method == "MoreGame") {
    ShowNotice("更多游戏 (桌面版不打开页面)");
  } else if (method == "Policy") {
    ShowNotice("隐私政策 (桌面版不打开页面)");
  } else {
    // Only CleanPackageData is left at this point, because TakesNoArguments has let no other name
    // through. The emptied settings are flushed before the restart callback, which may be unset,
    // gets to run.
    Settings& settings = world_.settings();
    settings.DeleteAll();
    settings.Flush();
    ShowNotice("已清除数据");
    if (restart_) restart_();
  }
  return std::nullopt;
}

std::optional<HostError> DesktopHost::Call(std::string_view method, std::string_view a,
                                           std::string_view b, std::string_view c) {
  const std::string name(method);
  const std::string line = HostCallText(method, {std::string(a), std::string(b), std::string(c)});
  if (!IsQuery(method)) {
    const std::string why =
        TakesNoArguments(method) ? " takes no arguments" : " is not a host method";
    world_.log().Write("desktop host: " + line + why);
    return HostError{"desktop host: " + name + why};
  }
  std::string answer;
  if (method == "SetEmail") {
    answer = options_.showEmail ? options_.emailLocalPart : kHide;
  } else if (method == "SetMoreGame") {
    answer = options_.showMoreGames ? kShow : kHide;
  } else {
    answer = options_.showPolicy ? kShow : kHide;
  }
  world_.log().Write("desktop host: " + line + " -> " + answer);
  // The answer travels as a posted message, with the caller's first two arguments in the places
  // that hold "ADManager" and "Video_CallBack" when a video ends. With showMoreGames off,
  // SetMoreGame posts "-1".
  Post({std::string(a), std::string(b), answer});
  return std::nullopt;
}

void DesktopHost::Tick(float seconds) {
  // A notice keeps counting down while a video hides it, so it can expire without showing again.
  if (!noticeText_.empty()) {
    noticeLeft_ -= seconds;
    if (noticeLeft_ <= 0.0f) noticeText_.clear();
  }
  if (videoPlaying_) {
    videoLeft_ -= seconds;
    if (videoLeft_ > 0.0f) {
      RefreshVideoText();
    } else {
      videoPlaying_ = false;
      videoText_.clear();
      world_.log().Write("desktop host: video finished");
      Post({"ADManager", "Video_CallBack", ""});
    }
  }
}

const std::string* DesktopHost::Overlay() const {
  if (videoPlaying_) return &videoText_;
  if (!noticeText_.empty()) return &noticeText_;
  return nullptr;
}

void DesktopHost::ShowNotice(std::string text) {
  noticeText_ = std::move(text);
  noticeLeft_ = options_.noticeSeconds;
}

void DesktopHost::RefreshVideoText() {
  // Rounds up so the count does not reach zero while the video plays: 2.3 seconds left reads 3 and
  // 0.2 reads 1. The lower bound matters when videoSeconds itself is zero or less.
  const int left = std::max(1, static_cast<int>(std::ceil(videoLeft_)));
  videoText_ = "广告 正在播放 " + std::to_string(left) + " 秒";
}

}  // namespace fw
