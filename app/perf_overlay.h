#pragma once
// The performance overlay of the window: F3 shows and hides it (hidden at start). A panel in
// the top left corner with a graph of the last frames' times (a bar a frame, the 60 and 30
// frames-a-second lines across it) and the last frame's figures: frame time, live particles,
// draw calls, bytes uploaded to the GPU and the particle budget's level. Drawn by the window
// over everything else, outside the world: dumps, headless runs, scripted runs (which ignore
// the keyboard) and recordings never show it.
//
//   PerfOverlay overlay;
//   on F3:       overlay.Toggle();
//   each frame:  overlay.Add(sample);
//   when drawn:  if (overlay.visible()) renderer.DrawUi(overlay.Items(w, h), w, h);
#include <array>
#include <cstddef>
#include <vector>

#include "platform/ui/ui.h"

namespace fw {

struct PerfSample {
  float frameSeconds = 0.0f;  // from the last frame's start to this one's
  int drawCalls = 0;
  size_t uploadedBytes = 0;
  size_t particles = 0;  // live
  int budgetLevel = 0;   // the particle cap in force
  int budgetLimit = 0;   // the cap it returns to
};

class PerfOverlay {
 public:
  static constexpr int kFrames = 120;             // bars in the graph
  static constexpr float kGraphSeconds = 0.050f;  // the graph's full height

  void Toggle() { visible_ = !visible_; }
  bool visible() const { return visible_; }
  void Add(const PerfSample& sample);
  const PerfSample& last() const { return last_; }
  // The frame times, oldest first (fewer than kFrames until that many were added).
  std::vector<float> Times() const;

  // The panel for a screen of width x height pixels, back to front; `scale` sizes it (1 for
  // a desktop window, more on a dense screen).
  std::vector<UiDrawItem> Items(int width, int height, float scale = 1.0f) const;

 private:
  bool visible_ = false;
  std::array<float, kFrames> times_{};
  int count_ = 0;  // added so far, up to kFrames
  int next_ = 0;   // where the next time goes
  PerfSample last_;
};

}  // namespace fw
