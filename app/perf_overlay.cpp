/*
 * Keeps recent frame samples and turns them into a flat list of boxes and texts for the UI
 * renderer. Add writes each frame time into a fixed ring and keeps the newest sample whole; Times
 * unrolls the ring by age, and Items draws the graph from that and the figures from the newest
 * sample alone. Items changes no state and leaves the visibility check to its caller.
 */
#include "app/perf_overlay.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace fw {
namespace {

UiDrawItem Box(float x, float y, float w, float h, Color color) {
  UiDrawItem item;
  item.kind = UiDrawItem::Kind::Image;
  item.screenRect = Rect{x, y, w, h};
  item.color = color;
  return item;
}

std::string Bytes(size_t bytes) {
  char text[32];
  if (bytes >= size_t{1024} * 1024)
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  else
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  return text;
}

}  // namespace

void PerfOverlay::Add(const PerfSample& sample) {
  last_ = sample;
  times_[static_cast<size_t>(next_)] = sample.frameSeconds;
  next_ = (next_ + 1) % kFrames;
  count_ = std::min(count_ + 1, kFrames);
}

std::vector<float> PerfOverlay::Times() const {
  std::vector<float> out;
  out.reserve(static_cast<size_t>(count_));
  // Until the ring is full the oldest time is in slot 0, afterwards in the slot due to be
  // overwritten. After 121 calls of Add, next_ is 1 and slot 0 holds the newest time, so reading
  // starts at slot 1.
  const int first = count_ < kFrames ? 0 : next_;
  for (int i = 0; i < count_; ++i)
    out.push_back(times_[static_cast<size_t>((first + i) % kFrames)]);
  return out;
}

std::vector<UiDrawItem> PerfOverlay::Items(int width, int height, float scale) const {
  std::vector<UiDrawItem> items;
  if (width <= 0 || height <= 0) return items;
  const float s = std::max(scale, 0.25f);
  const float pad = 6.0f * s, bar = 2.0f * s, graphH = 60.0f * s, line = 16.0f * s;
  const float panelW = std::min(kFrames * bar + 2 * pad, static_cast<float>(width));
  // The 5 must match the number of entries pushed into lines below, or the text runs out of the
  // panel. At scale 1: 60 + 80 + 18 = 158 pixels.
  const float panelH = graphH + 5 * line + 3 * pad;
  const float left = 0.0f, top = static_cast<float>(height);  // pixels from the bottom-left
  items.push_back(Box(left, top - panelH, panelW, panelH, Color{0.0f, 0.0f, 0.0f, 0.6f}));

  // The graph: a bar a frame, green within 60 a second, yellow within 30, red beyond.
  const float graphY = top - pad - graphH;
  // At scale 1 these lie 20 and 40 pixels above the graph's foot.
  for (float limit : {1.0f / 60.0f, 1.0f / 30.0f}) {
    items.push_back(Box(left + pad, graphY + graphH * limit / kGraphSeconds, kFrames * bar, s,
                        Color{1.0f, 1.0f, 1.0f, 0.35f}));
  }
  const std::vector<float> times = Times();
  for (size_t i = 0; i < times.size(); ++i) {
    const float t = times[i];
    const float h = std::clamp(t / kGraphSeconds, 0.0f, 1.0f) * graphH;
    // The limits sit just above 1/60 and 1/30 s, so timer jitter at a steady 60 stays green: 16.8
    // ms passes, as 1/59 s is about 16.95 ms.
    const Color c = t <= 1.0f / 59.0f   ? Color{0.3f, 0.9f, 0.3f, 0.9f}
                    : t <= 1.0f / 29.0f ? Color{0.95f, 0.8f, 0.2f, 0.9f}
                                        : Color{0.95f, 0.3f, 0.25f, 0.9f};
    items.push_back(Box(left + pad + static_cast<float>(i) * bar, graphY, bar * 0.8f, h, c));
  }

  char text[96];
  const PerfSample& p = last_;
  std::vector<std::string> lines;
  // A frame time of zero, as in a default sample, shows 0 fps instead of dividing by zero.
  std::snprintf(text, sizeof text, "frame %.1f ms (%.0f fps)", p.frameSeconds * 1000.0f,
                p.frameSeconds > 0.0f ? 1.0f / p.frameSeconds : 0.0f);
  lines.emplace_back(text);
  lines.push_back("particles " + std::to_string(p.particles));
  lines.push_back("draw calls " + std::to_string(p.drawCalls));
  lines.push_back("uploaded " + Bytes(p.uploadedBytes));
  std::snprintf(text, sizeof text, "budget %d of %d", p.budgetLevel, p.budgetLimit);
  lines.emplace_back(text);
  float y = graphY - pad;
  for (const std::string& l : lines) {
    UiDrawItem item;
    item.kind = UiDrawItem::Kind::Text;
    item.screenRect = Rect{left + pad, y - line, panelW - 2 * pad, line};
    item.color = Color{1.0f, 1.0f, 1.0f, 1.0f};
    item.fontSize = 13.0f * s;
    item.alignment = TextAnchor::UpperLeft;
    item.text = l;
    items.push_back(std::move(item));
    y -= line;
  }
  return items;
}

}  // namespace fw
