/*
 * Picks a quality level from the renderer's name and then moves it one step at a time as frame
 * times come in. Start sets the level and clears the history; FrameTime gathers frames into
 * windows and judges each full one unless it is settling, going through Change to drop or raise.
 * Cycle alters the fixed choice and runs Start again with the stored name. Call Start before the
 * first frame, since an automatic chooser stands at High until then.
 */
#include "platform/render/quality.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/particles/particles.h"

namespace fw {
namespace {

// The text is searched for anywhere in the lowered name, so an entry with a capital letter could
// never match.
struct RendererEntry {
  std::string_view text;  // lower case
  QualityLevel level;
};

// Software rasterisers first: a name like "llvmpipe (LLVM 15, 256 bits)" must never match a GPU
// entry further down. Phones: older Mali, Adreno 3xx-4xx and PowerVR SGX are low; mid-range
// ones medium; recent ones high.
constexpr std::array kRenderers{
    RendererEntry{"llvmpipe", QualityLevel::Low},
    RendererEntry{"softpipe", QualityLevel::Low},
    RendererEntry{"lavapipe", QualityLevel::Low},
    RendererEntry{"swiftshader", QualityLevel::Low},
    RendererEntry{"software rasterizer", QualityLevel::Low},
    RendererEntry{"microsoft basic render", QualityLevel::Low},
    RendererEntry{"gdi generic", QualityLevel::Low},
    RendererEntry{"apple software renderer", QualityLevel::Low},
    RendererEntry{"mali-4", QualityLevel::Low},
    RendererEntry{"mali-t6", QualityLevel::Low},
    RendererEntry{"adreno (tm) 3", QualityLevel::Low},
    RendererEntry{"adreno (tm) 4", QualityLevel::Low},
    RendererEntry{"powervr sgx", QualityLevel::Low},
    RendererEntry{"videocore", QualityLevel::Low},
    RendererEntry{"mali-t7", QualityLevel::Medium},
    RendererEntry{"mali-t8", QualityLevel::Medium},
    RendererEntry{"mali-g3", QualityLevel::Medium},
    RendererEntry{"mali-g5", QualityLevel::Medium},
    RendererEntry{"adreno (tm) 5", QualityLevel::Medium},
    RendererEntry{"powervr rogue", QualityLevel::Medium},
    RendererEntry{"intel(r) hd graphics", QualityLevel::Medium},
    RendererEntry{"intel(r) uhd", QualityLevel::Medium},
    RendererEntry{"mali-g6", QualityLevel::High},
    RendererEntry{"mali-g7", QualityLevel::High},
    RendererEntry{"immortalis", QualityLevel::High},
    RendererEntry{"adreno (tm) 6", QualityLevel::High},
    RendererEntry{"adreno (tm) 7", QualityLevel::High},
    RendererEntry{"adreno (tm) 8", QualityLevel::High},
    RendererEntry{"xclipse", QualityLevel::High},
    RendererEntry{"apple m", QualityLevel::High},
    RendererEntry{"geforce", QualityLevel::High},
    RendererEntry{"nvidia", QualityLevel::High},
    RendererEntry{"radeon", QualityLevel::High},
    RendererEntry{"amd", QualityLevel::High},
    RendererEntry{"iris", QualityLevel::High},
};

// The middle level leaves FrameTime room to move either way.
constexpr QualityLevel kUnknownRenderer = QualityLevel::Medium;

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char may hold for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Relies on Low, Medium and High being 0, 1 and 2. The result serves both as a subscript into
// droppedFrom_, which has three slots, and for stepping to the neighbouring level.
int Index(QualityLevel level) { return static_cast<int>(level); }

}  // namespace

QualitySettings SettingsFor(QualityLevel level) {
  switch (level) {
    case QualityLevel::Low:
      return {.bloomLevels = 3, .renderScale = 0.6f, .particleLimit = 50000};
    case QualityLevel::Medium:
      return {.bloomLevels = 4, .renderScale = 0.8f, .particleLimit = 100000};
    case QualityLevel::High:
      // High leaves the switch for the final return, so every path returns a value.
      break;
  }
  return {.bloomLevels = 6, .renderScale = 1.0f, .particleLimit = ParticleBudget::kDefaultLimit};
}

std::string_view QualityName(QualityLevel level) {
  switch (level) {
    case QualityLevel::Low:
      return "low";
    case QualityLevel::Medium:
      return "medium";
    case QualityLevel::High:
      break;
  }
  return "high";
}

std::optional<QualityLevel> ParseQualityLevel(std::string_view word) {
  // Comparing with QualityName keeps the spellings in one place. The match is exact, so "Low"
  // gives nothing.
  for (QualityLevel l : {QualityLevel::Low, QualityLevel::Medium, QualityLevel::High})
    if (word == QualityName(l)) return l;
  return std::nullopt;
}

QualityLevel LevelForRenderer(std::string_view renderer) {
  const std::string name = Lower(renderer);
  // For example, "Mali-G57" is lowered to "mali-g57", which holds "mali-g5", and so starts at
  // Medium.
  for (const RendererEntry& e : kRenderers)
    if (name.find(e.text) != std::string::npos) return e.level;
  return kUnknownRenderer;
}

QualityChooser::QualityChooser(std::optional<QualityLevel> fixed, QualityJudge judge)
    : fixed_(fixed), judge_(judge) {
  // Makes level() and settings() right for a fixed chooser even before Start.
  if (fixed_) level_ = *fixed_;
}

void QualityChooser::Start(std::string_view renderer) {
  // Cycle passes a view of renderer_ itself. The temporary string is complete before the member is
  // overwritten, but the view may dangle afterwards, so the code below reads renderer_ and not the
  // parameter.
  renderer_ = std::string(renderer);
  std::fill(std::begin(droppedFrom_), std::end(droppedFrom_), false);
  shortWindows_ = 0;
  ResetWindow();
  settling_ = true;
  if (fixed_) {
    level_ = *fixed_;
    why_ = "fixed";
    return;
  }
  level_ = LevelForRenderer(renderer_);
  why_ = "auto: renderer \"" + renderer_ + "\"";
}

// Clears only what belongs to one window; shortWindows_ and settling_ carry over from window to
// window.
void QualityChooser::ResetWindow() {
  windowTime_ = 0.0;
  frames_ = longFrames_ = shortFrames_ = 0;
}

// Leaves the frame counters alone, since FrameTime has already reset them before it calls this.
void QualityChooser::Change(QualityLevel to, std::string why) {
  level_ = to;
  why_ = std::move(why);
  shortWindows_ = 0;
  settling_ = true;
}

bool QualityChooser::FrameTime(double seconds, double target) {
  // Written as negated comparisons so that NaN is refused along with zero and negative values.
  if (fixed_ || !(seconds > 0.0) || !(target > 0.0)) return false;
  ++frames_;
  windowTime_ += seconds;
  // With a target of 1/60 s and the default factors, a frame is long above about 20.8 ms and short
  // below about 8.3 ms.
  if (seconds > judge_.longFactor * target) ++longFrames_;
  if (seconds < judge_.shortFactor * target) ++shortFrames_;
  // The window is measured in the time passed in, not in frames: at 5 ms a frame, the default 2
  // seconds take 400 frames.
  if (windowTime_ < judge_.windowSeconds) return false;

  const double longShare = static_cast<double>(longFrames_) / frames_;
  const double shortShare = static_cast<double>(shortFrames_) / frames_;
  // The shares and this flag are read before the reset, which would wipe them.
  const bool settling = settling_;
  ResetWindow();
  settling_ = false;
  if (settling) return false;

  if (longShare >= judge_.longShare) {
    shortWindows_ = 0;
    if (level_ == QualityLevel::Low) return false;
    // Marked while level_ is still the old level; after Change the wrong slot would be set.
    droppedFrom_[Index(level_)] = true;
    Change(static_cast<QualityLevel>(Index(level_) - 1), "auto: frames ran long");
    return true;
  }
  // One window without enough short frames breaks the run, and counting starts again from zero.
  if (shortShare < judge_.shortShare) {
    shortWindows_ = 0;
    return false;
  }
  // The count goes up even at High, where there is nothing to raise to.
  if (++shortWindows_ < judge_.raiseWindows || level_ == QualityLevel::High) return false;
  const auto up = static_cast<QualityLevel>(Index(level_) + 1);
  // After a drop from High to Medium this blocks High, while a later drop to Low would block
  // Medium as well.
  if (droppedFrom_[Index(up)]) return false;
  Change(up, "auto: frames ran short");
  return true;
}

void QualityChooser::Cycle() {
  if (!fixed_) {
    fixed_ = QualityLevel::Low;
  } else if (*fixed_ == QualityLevel::High) {
    fixed_.reset();
  } else {
    fixed_ = static_cast<QualityLevel>(Index(*fixed_) + 1);
  }
  Start(renderer_);
}

std::string QualityChooser::Describe() const {
  return "quality " + std::string(QualityName(level_)) + " (" + why_ + ")";
}

}  // namespace fw
