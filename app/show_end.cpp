#include "app/show_end.h"

#include <algorithm>

#include "game/show_menu.h"
#include "game/yard.h"

namespace fw {

ShowEnd::ShowEnd(const game::Show& show, double startTime) : start_(startTime) {
  for (const game::ShowLight& l : show.sequence) lastLight_ = std::max(lastLight_, double(l.at));
}

bool ShowEnd::Over(double now) const {
  // The show is staged a frame after it is played when the yard had to be cleared first.
  constexpr double kStaging = 0.1;
  const double allLit = start_ + lastLight_ + kStaging;
  if (now < allLit) return false;
  if (now >= allLit + kLongestFuseSeconds) return true;
  double lastGoOff = allLit;
  if (game::Yard* yard = game::Yard::Instance.get()) {
    for (const game::YardEntry& e : yard->entries()) {
      if (!e.lit) continue;
      if (e.wentOffAt < 0.0) return false;
      lastGoOff = std::max(lastGoOff, e.wentOffAt);
    }
  }
  return now >= lastGoOff + kFadeSeconds;
}

bool ShowRecordingEnd::Over(double now) {
  game::ShowMenu* menu = game::ShowMenu::Instance.get();
  if (menu != menu_.get()) {
    // A restarted scene: what played went with the old one.
    menu_ = menu;
    seen_ = 0;
    end_.reset();
  }
  if (menu && menu->Plays() > seen_) {
    seen_ = menu->Plays();
    end_.emplace(menu->LastPlayed(), now);
  }
  return end_ && end_->Over(now);
}

}  // namespace fw
