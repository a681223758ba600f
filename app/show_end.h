#pragma once
// When a played show is over, for the window's --record: every firework its sequence lights
// has been lit and gone off, and the last burst has had time to fade.
//
//   fw::ShowEnd end(listing.show, world.time());
//   if (end.Over(world.time())) ...   // each frame
#include "game/show_file.h"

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

}  // namespace fw
