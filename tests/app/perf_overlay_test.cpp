// The window's performance overlay: hidden until toggled, a bar a frame over the last frames
// (oldest first, the ring wrapping), bar heights and colours by frame time, and the last
// frame's figures in its lines.
#include "app/perf_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fw {
namespace {

size_t Count(const std::vector<UiDrawItem>& items, UiDrawItem::Kind kind) {
  return static_cast<size_t>(std::count_if(items.begin(), items.end(),
                                           [&](const UiDrawItem& i) { return i.kind == kind; }));
}

TEST(PerfOverlayTest, HiddenUntilToggledAndKeepsTheLastFramesOldestFirst) {
  PerfOverlay overlay;
  EXPECT_FALSE(overlay.visible());
  overlay.Toggle();
  EXPECT_TRUE(overlay.visible());
  overlay.Toggle();
  EXPECT_FALSE(overlay.visible());

  EXPECT_TRUE(overlay.Times().empty());
  for (int i = 0; i < PerfOverlay::kFrames + 5; ++i)
    overlay.Add({.frameSeconds = static_cast<float>(i)});
  const std::vector<float> times = overlay.Times();
  ASSERT_EQ(times.size(), static_cast<size_t>(PerfOverlay::kFrames));
  EXPECT_EQ(times.front(), 5.0f) << "the five oldest went";
  EXPECT_EQ(times.back(), static_cast<float>(PerfOverlay::kFrames + 4));
}

TEST(PerfOverlayTest, BarsByFrameTimeAndTheLastFramesFigures) {
  PerfOverlay overlay;
  // 10 ms (green), 25 ms (yellow), 80 ms (red, clipped to the graph's top).
  for (float t : {0.010f, 0.025f, 0.080f}) overlay.Add({.frameSeconds = t});
  overlay.Add({.frameSeconds = 0.020f,
               .drawCalls = 17,
               .uploadedBytes = 3 * 1024 * 1024,
               .particles = 123456,
               .budgetLevel = 90000,
               .budgetLimit = 150000});
  const int width = 540, height = 960;
  const std::vector<UiDrawItem> items = overlay.Items(width, height);
  // The panel, the two guide lines, four bars; then the texts.
  ASSERT_EQ(Count(items, UiDrawItem::Kind::Image), 1u + 2u + 4u);
  const UiDrawItem& panel = items[0];
  EXPECT_FLOAT_EQ(panel.screenRect.yMax(), static_cast<float>(height)) << "at the top";
  EXPECT_FLOAT_EQ(panel.screenRect.x, 0.0f);
  const UiDrawItem* bars = &items[3];
  EXPECT_NEAR(bars[1].screenRect.height / bars[0].screenRect.height, 2.5f, 1e-3f);
  EXPECT_FLOAT_EQ(bars[2].screenRect.height, 60.0f) << "clipped to the graph";
  EXPECT_GT(bars[0].color.g, bars[0].color.r);
  EXPECT_GT(bars[1].color.g, 0.5f);
  EXPECT_GT(bars[1].color.r, 0.5f);
  EXPECT_GT(bars[2].color.r, bars[2].color.g);
  for (const UiDrawItem& i : items) {
    EXPECT_GE(i.screenRect.x, panel.screenRect.x);
    EXPECT_GE(i.screenRect.y, panel.screenRect.y - 0.01f) << i.text;
    EXPECT_LE(i.screenRect.yMax(), panel.screenRect.yMax() + 0.01f) << i.text;
  }
  std::string text;
  for (const UiDrawItem& i : items)
    if (i.kind == UiDrawItem::Kind::Text) text += i.text + "\n";
  EXPECT_EQ(text,
            "frame 20.0 ms (50 fps)\nparticles 123456\ndraw calls 17\nuploaded 3.00 MB\n"
            "budget 90000 of 150000\n");
}

TEST(PerfOverlayTest, NothingForAnEmptyScreen) {
  PerfOverlay overlay;
  overlay.Add({.frameSeconds = 0.01f});
  EXPECT_TRUE(overlay.Items(0, 960).empty());
  EXPECT_TRUE(overlay.Items(540, 0).empty());
}

}  // namespace
}  // namespace fw
