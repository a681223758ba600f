#pragma once
// When a played show is over, for the window's --record: every firework its sequence lights
// has been lit and gone off, and the last burst has had time to fade.
//
//   fw::ShowEnd end(listing.show, world.time());
//   if (end.Over(world.time())) ...   // each frame
#include <cstdint>
#include <optional>

#include "game/show_file.h"
#include "game/show_menu.h"
#include "platform/core/ref.h"

namespace fw {

class ShowEnd {
 public:
  // The bursts' sparks fade within this after the last go-off.
  static constexpr double kFadeSeconds = 5.0;
  // A firework that never goes off does not hold the run forever.
  static constexpr double kLongestFuseSeconds = 60.0;

  ShowEnd(const game::Show& show, double startTime);
  bool Over(double now) const;

 private:
  double start_ = 0.0;
  double lastLight_ = 0.0;  // the sequence's last lighting, from the start
};

// The end of whichever show plays while recording: the --show file's, or one chosen from 表演
// later in the run. A show played while another is still on counts from its own start.
//
//   fw::ShowRecordingEnd end;
//   if (end.Over(world.time())) ...   // each frame, after it stepped
class ShowRecordingEnd {
 public:
  bool Over(double now);
  bool watching() const { return end_.has_value(); }

 private:
  Ref<game::ShowMenu> menu_;
  uint64_t seen_ = 0;  // its plays already taken in
  std::optional<ShowEnd> end_;
};

}  // namespace fw
