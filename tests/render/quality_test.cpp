/*
 * Checks how a quality level is picked and then kept or changed. A renderer's name gives the
 * starting level, each level maps to a set of render settings, and a chooser on auto moves between
 * levels as it is fed frame lengths. The order matters: a chooser is built as auto or fixed,
 * started with the renderer's name, and then given frame times against a target. Feed plays that
 * last part and gathers the changes, so the tests compare lists of levels over simulated seconds
 * without a GPU or a real clock.
 */
#include "platform/render/quality.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/particles/particles.h"

namespace fw {
namespace {

constexpr double kTarget = 1.0 / 60.0;
// Fits none of the known renderer families, so a chooser started with it begins at Medium and has
// room to move both up and down.
constexpr const char* kUnknownGpu = "Frobnicator 9000";

TEST(Quality, RendererNamesPickTheStartingLevel) {
  struct Case {
    const char* renderer;
    QualityLevel level;
  };
  // The table pins substring matches that ignore case, and splits within one family: Adreno 306 is
  // Low, 506 Medium and 640 High. A name wrapped by another driver, as SwiftShader is inside
  // ANGLE, must still be found.
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", QualityLevel::Low},
      {"LLVMPIPE", QualityLevel::Low},
      {"softpipe", QualityLevel::Low},
      {"SwiftShader Device (Subzero)", QualityLevel::Low},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader "
       "driver)",
       QualityLevel::Low},
      {"Mali-400 MP", QualityLevel::Low},
      {"Adreno (TM) 306", QualityLevel::Low},
      {"PowerVR SGX 544MP", QualityLevel::Low},
      {"Mali-T720", QualityLevel::Medium},
      {"Mali-G52", QualityLevel::Medium},
      {"Adreno (TM) 506", QualityLevel::Medium},
      {"PowerVR Rogue GE8320", QualityLevel::Medium},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", QualityLevel::Medium},
      {"Mali-G78", QualityLevel::High},
      {"Adreno (TM) 640", QualityLevel::High},
      {"NVIDIA GeForce GTX 1060/PCIe/SSE2", QualityLevel::High},
      // radeonsi names its LLVM too; that is not the software rasteriser.
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0)", QualityLevel::High},
      {"Apple M1", QualityLevel::High},
      {kUnknownGpu, QualityLevel::Medium},
      {"", QualityLevel::Medium},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LevelForRenderer(c.renderer), c.level) << '"' << c.renderer << '"';
}

TEST(Quality, LevelsGrowInEverySettingAndHighKeepsTheDefaultBudget) {
  const QualityLevel levels[] = {QualityLevel::Low, QualityLevel::Medium, QualityLevel::High};
  // Comparing neighbours covers the whole order. The checks against zero touch Low and Medium, and
  // High is above zero because it exceeds Medium.
  for (int i = 1; i < 3; ++i) {
    const QualitySettings lower = SettingsFor(levels[i - 1]), upper = SettingsFor(levels[i]);
    EXPECT_LT(lower.bloomLevels, upper.bloomLevels);
    EXPECT_LT(lower.renderScale, upper.renderScale);
    EXPECT_LT(lower.particleLimit, upper.particleLimit);
    EXPECT_GT(lower.bloomLevels, 0);
    EXPECT_GT(lower.renderScale, 0.0f);
  }
  EXPECT_EQ(SettingsFor(QualityLevel::High).particleLimit, ParticleBudget::kDefaultLimit);
  EXPECT_EQ(SettingsFor(QualityLevel::High).renderScale, 1.0f);
  for (QualityLevel l : levels) EXPECT_EQ(ParseQualityLevel(QualityName(l)), l);
  // Parsing is exact about case and spaces, and "auto" is not a level, so a caller has to handle
  // that word before parsing.
  for (const char* word : {"auto", "High", "", "ultra", "low "})
    EXPECT_EQ(ParseQualityLevel(word), std::nullopt) << word;
}

// Feeds `seconds` of frames of one length; returns the levels it changed to.
std::vector<QualityLevel> Feed(QualityChooser& c, double frame, double seconds) {
  std::vector<QualityLevel> changes;
  // A frame is fed whenever t is still below the limit, so the time rounds up to whole frames: 2
  // seconds of 0.030 gives 67 frames, or 2.01 seconds.
  for (double t = 0; t < seconds; t += frame)
    if (c.FrameTime(frame, kTarget)) changes.push_back(c.level());
  return changes;
}

using Levels = std::vector<QualityLevel>;
constexpr QualityLevel L = QualityLevel::Low, M = QualityLevel::Medium, H = QualityLevel::High;

TEST(Quality, FrameTimesLowerTheLevelWithoutFlapping) {
  struct Phase {
    double frame;  // seconds
    double seconds;
  };
  struct Case {
    const char* name;
    const char* renderer;
    std::vector<Phase> phases;
    Levels changes;
  };
  const Case cases[] = {
      {"on time", "Mali-G78", {{kTarget, 60}}, {}},
      // Every frame a little late: one level down, and after its settling window another.
      {"long frames", "Mali-G78", {{0.030, 60}}, {M, L}},
      {"long frames at low", "llvmpipe", {{0.030, 60}}, {}},
      // Loading and the first frames belong to the settling window.
      {"slow start", "Mali-G78", {{0.100, 1.9}, {kTarget, 60}}, {}},
      // One hitch of half a second among on-time frames is a few frames of a window.
      {"a hitch", "Mali-G78", {{kTarget, 5}, {0.5, 0.5}, {kTarget, 20}}, {}},
      {"long frames for one window", "Mali-G78", {{kTarget, 4}, {0.030, 2}, {kTarget, 30}}, {M}},
      // Frames with time to spare climb one level after a while.
      {"fast", kUnknownGpu, {{0.004, 60}}, {H}},
      {"fast, not for long", kUnknownGpu, {{0.004, 9}, {kTarget, 60}}, {}},
      // Up, too slow there, down again: never up to that level again, however fast.
      {"never back", kUnknownGpu, {{0.004, 14}, {0.030, 3}, {0.004, 120}}, {H, M}},
      {"stays down", kUnknownGpu, {{0.030, 6}, {0.004, 120}}, {L}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh chooser, since a drop is remembered and would block later climbs. The
    // phases within a case share one chooser, so settling windows and past drops carry over from
    // phase to phase.
    QualityChooser chooser(QualityChooser::Auto());
    chooser.Start(c.renderer);
    Levels changes;
    for (const Phase& p : c.phases) {
      const Levels got = Feed(chooser, p.frame, p.seconds);
      changes.insert(changes.end(), got.begin(), got.end());
    }
    EXPECT_EQ(changes, c.changes) << c.name;
  }
}

TEST(Quality, FixedLevelsIgnoreFrameTimes) {
  for (QualityLevel l : {L, M, H}) {
    QualityChooser chooser(l);
    chooser.Start("llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(chooser.level(), l);
    // About 300 very long frames and then about 60000 very short ones would move an auto chooser,
    // so an empty list shows that the times are ignored.
    EXPECT_TRUE(Feed(chooser, 0.2, 60).empty());
    EXPECT_TRUE(Feed(chooser, 0.001, 60).empty());
    EXPECT_EQ(chooser.level(), l);
    EXPECT_FALSE(chooser.automatic());
    EXPECT_EQ(chooser.Describe(), "quality " + std::string(QualityName(l)) + " (fixed)");
  }
  // Nonsense times change nothing either.
  QualityChooser chooser(QualityChooser::Auto());
  chooser.Start("Mali-G78");
  // A thousand calls per bad value give a wrongly accumulated sum the chance to reach a decision.
  // The call after the loop covers a zero target with a valid frame time.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(chooser.FrameTime(bad, kTarget));
  EXPECT_FALSE(chooser.FrameTime(0.5, 0.0));
  EXPECT_EQ(chooser.level(), H);
}

TEST(Quality, TheKeyCyclesThroughTheLevelsAndBackToAuto) {
  QualityChooser chooser(QualityChooser::Auto());
  chooser.Start("llvmpipe (LLVM 15.0.6, 256 bits)");
  EXPECT_EQ(chooser.Describe(),
            "quality low (auto: renderer \"llvmpipe (LLVM 15.0.6, 256 bits)\")");
  std::vector<std::string> lines;
  // Four steps make the full circle: low, medium, high, then auto, which goes back to the level
  // and the reason taken from the renderer's name.
  for (int i = 0; i < 4; ++i) {
    chooser.Cycle();
    lines.push_back(chooser.Describe());
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "quality low (fixed)", "quality medium (fixed)", "quality high (fixed)",
                       "quality low (auto: renderer \"llvmpipe (LLVM 15.0.6, 256 bits)\")"}));
  EXPECT_TRUE(chooser.automatic());

  // Back on auto the drops are forgotten: a level dropped from may be climbed to again.
  QualityChooser phone(QualityChooser::Auto());
  phone.Start(kUnknownGpu);
  // The unknown renderer starts at Medium and drops to Low. Without the reset in the cycle below,
  // the climb to High would be refused, as in the "stays down" case above.
  EXPECT_EQ(Feed(phone, 0.030, 6), Levels{L});
  for (int i = 0; i < 4; ++i) phone.Cycle();
  EXPECT_EQ(phone.level(), M);
  EXPECT_EQ(Feed(phone, 0.004, 60), Levels{H});
  EXPECT_EQ(phone.Describe(), "quality high (auto: frames ran short)");
}

}  // namespace
}  // namespace fw
