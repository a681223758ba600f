#pragma once
// The picture's quality level: how many bloom levels, at what share of the screen's pixels the
// scene is drawn, and how many particles may live at once. Chosen at start from the GPU's name
// (a table of known renderers; software rasterisers get the lowest), then lowered when frames
// run long for a while. No GL here: the window feeds it names and frame times.
//
//   fw::QualityChooser chooser(fw::QualityChooser::Auto());
//   chooser.Start(rendererString);          // glGetString(GL_RENDERER)
//   log.Write("desktop: " + chooser.Describe());
//   each frame: if (chooser.FrameTime(seconds, 1.0 / 60)) apply chooser.settings(), log again
//   a key:      chooser.Cycle();            // auto -> low -> medium -> high -> auto
//
// Never flaps: after a drop the chooser waits before judging again, and a level it has dropped
// from is never chosen again by itself (only the key or --quality brings it back).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

enum class QualityLevel : uint8_t { Low, Medium, High };

struct QualitySettings {
  int bloomLevels = 6;       // half-size blur targets; 0 turns the glow off
  float renderScale = 1.0f;  // of the drawable's width and height the scene is drawn at
  int particleLimit = 0;     // live particles across every effect (ParticleBudget)
};

// High keeps the particle budget's default, so a run at high matches the headless runner.
QualitySettings SettingsFor(QualityLevel level);

std::string_view QualityName(QualityLevel level);  // "low", "medium", "high"
// "low", "medium" or "high"; nothing for any other word.
std::optional<QualityLevel> ParseQualityLevel(std::string_view word);

// The level a GPU of this name starts at: the first entry of the table whose text the name
// holds (case ignored) wins; a name the table does not know starts at medium.
QualityLevel LevelForRenderer(std::string_view renderer);

// How frames are judged. A frame is long past longFactor x the target frame time, short below
// shortFactor x it. Judged over windows of windowSeconds of frames: a window with at least
// longShare of its frames long drops a level; raiseWindows windows in a row with at least
// shortShare short raise one (to a level never dropped from). The first window after a
// change is not judged: it holds the change's own cost.
struct QualityJudge {
  double longFactor = 1.25;
  double shortFactor = 0.5;
  double windowSeconds = 2.0;
  double longShare = 0.5;
  double shortShare = 0.9;
  int raiseWindows = 5;
};

class QualityChooser {
 public:
  // Fixed at a level (the key, --quality, a replay); nothing: automatic.
  explicit QualityChooser(std::optional<QualityLevel> fixed = {},
                          QualityJudge judge = QualityJudge());
  static std::optional<QualityLevel> Auto() { return std::nullopt; }

  // The starting level: the fixed one, or the renderer's from the table.
  void Start(std::string_view renderer);
  // One frame's time (seconds of work) against the target. True when the level changed.
  bool FrameTime(double seconds, double target);
  // The window's key: auto -> low -> medium -> high -> auto (auto starts again from the
  // renderer's level, forgetting the drops).
  void Cycle();

  QualityLevel level() const { return level_; }
  bool automatic() const { return !fixed_; }
  QualitySettings settings() const { return SettingsFor(level_); }
  // One line: "quality high (fixed)", "quality low (auto: renderer \"llvmpipe ...\")",
  // "quality medium (auto: frames ran long)", "quality medium (auto: frames ran short)".
  std::string Describe() const;

 private:
  void Change(QualityLevel to, std::string why);
  void ResetWindow();

  std::optional<QualityLevel> fixed_;
  QualityJudge judge_;
  std::string renderer_;
  QualityLevel level_ = QualityLevel::High;
  std::string why_ = "fixed";
  bool droppedFrom_[3] = {};
  bool settling_ = true;  // the window in progress is not judged
  double windowTime_ = 0.0;
  int frames_ = 0, longFrames_ = 0, shortFrames_ = 0;
  int shortWindows_ = 0;
};

}  // namespace fw
