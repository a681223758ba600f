// Gradients, curves, start colours and the baked over-lifetime curves. The shapes are sampled
// in particle_births.h.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/particles/particle_births.h"
#include "platform/particles/particle_internal.h"

namespace fw {
namespace {

template <class Key>
void SortByTime(std::vector<Key>& keys) {
  const auto earlier = [](const Key& x, const Key& y) { return x.time < y.time; };
  // Authored keys come in order, and stable_sort takes a buffer from the heap even then: each
  // new emitter sorts its three lists. A NaN time orders nothing, so such keys are sorted as
  // they always were.
  if (std::is_sorted(keys.begin(), keys.end(), earlier) &&
      std::none_of(keys.begin(), keys.end(), [](const Key& k) { return std::isnan(k.time); }))
    return;
  std::stable_sort(keys.begin(), keys.end(), earlier);
}

}  // namespace

glm::vec4 Gradient::Evaluate(float t) const {
  glm::vec3 rgb(1.0f);
  float alpha = 1.0f;
  if (!colorKeys.empty())
    rgb = particles_detail::KeyLerp(colorKeys.data(), colorKeys.size(), t,
                                    [](const ColorKey& k) { return k.color; });
  if (!alphaKeys.empty())
    alpha = particles_detail::KeyLerp(alphaKeys.data(), alphaKeys.size(), t,
                                      [](const AlphaKey& k) { return k.alpha; });
  return {rgb, alpha};
}

void Gradient::SortKeys() {
  SortByTime(colorKeys);
  SortByTime(alphaKeys);
}

Gradient Gradient::Between(const glm::vec4& a, const glm::vec4& b) {
  Gradient g;
  g.colorKeys = {{0.0f, glm::vec3(a)}, {1.0f, glm::vec3(b)}};
  g.alphaKeys = {{0.0f, a.w}, {1.0f, b.w}};
  return g;
}

float Curve::Evaluate(float t) const {
  if (keys.empty()) return 1.0f;
  return particles_detail::KeyLerp(keys.data(), keys.size(), t,
                                   [](const Key& k) { return k.value; });
}

void Curve::SortKeys() { SortByTime(keys); }

glm::vec4 StartColor::Sample(Random& rng) const {
  return particles_detail::StartColorDraw(*this)(rng);
}

namespace particles_detail {

int DrawCount(const MinMax& range, Random& rng) {
  int lo = static_cast<int>(std::lround(range.min));
  int hi = static_cast<int>(std::lround(range.max));
  if (lo > hi) std::swap(lo, hi);
  return std::max(lo == hi ? lo : rng.Range(lo, hi + 1), 0);
}

void LifetimeCurves::Bake(const Gradient& color, const Curve& size) {
  *this = LifetimeCurves{};
  // The baking thread's scratch: every new emitter bakes, and a list of its own would grow
  // from empty each time.
  thread_local std::vector<float> times;
  times.assign({0.0f, 1.0f});
  for (const auto& k : color.colorKeys) times.push_back(k.time);
  for (const auto& k : color.alphaKeys) times.push_back(k.time);
  for (const auto& k : size.keys) times.push_back(k.time);
  for (float& t : times) t = std::clamp(t, 0.0f, 1.0f);
  std::sort(times.begin(), times.end());
  // Keys closer than this share a knot: a near-zero width would blow up the slope.
  times.erase(
      std::unique(times.begin(), times.end(), [](float x, float y) { return y - x < 1e-5f; }),
      times.end());
  times.back() = 1.0f;
  if (static_cast<int>(times.size()) > kMaxKnots) {
    times.resize(kMaxKnots);
    for (int i = 0; i < kMaxKnots; ++i) times[i] = static_cast<float>(i) / (kMaxKnots - 1);
  }

  auto values = [&](float t, float out[kChannels]) {
    const glm::vec4 c = color.Evaluate(t);
    out[0] = c.x;
    out[1] = c.y;
    out[2] = c.z;
    out[3] = c.w;
    out[4] = size.Evaluate(t);
  };
  values(0.0f, base);
  bool anySlope = false;
  const int segs = static_cast<int>(times.size()) - 1;
  for (int k = 0; k < segs; ++k) {
    float v0[kChannels], v1[kChannels];
    values(times[k], v0);
    values(times[k + 1], v1);
    knot[k] = times[k];
    width[k] = times[k + 1] - times[k];
    for (int c = 0; c < kChannels; ++c) {
      slope[k][c] = (v1[c] - v0[c]) / width[k];
      anySlope = anySlope || slope[k][c] != 0.0f;
    }
  }
  segments = anySlope ? segs : 0;
}

void BakeOverLifetime(const Gradient& color, const Curve& size, LifetimeCurves& curves,
                      OverLifetimeTable& table) {
  struct Baked {
    Gradient color;
    Curve size;
    LifetimeCurves curves;
    OverLifetimeTable table;
  };
  // The baking thread's, most recent at `next - 1`; a few kinds of shell take turns.
  constexpr size_t kKept = 16;
  thread_local std::vector<Baked> kept;
  thread_local size_t next = 0;
  // Bit for bit: keys that only compare equal (0 and -0) may bake to other bits. The keys are
  // floats alone, without padding.
  static_assert(sizeof(Gradient::ColorKey) == 4 * sizeof(float) &&
                sizeof(Gradient::AlphaKey) == 2 * sizeof(float) &&
                sizeof(Curve::Key) == 2 * sizeof(float));
  const auto same = [](const auto& x, const auto& y) {
    return x.size() == y.size() &&
           (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
  };
  for (const Baked& b : kept) {
    if (same(b.color.colorKeys, color.colorKeys) && same(b.color.alphaKeys, color.alphaKeys) &&
        same(b.size.keys, size.keys)) {
      curves = b.curves;
      table = b.table;
      return;
    }
  }
  curves.Bake(color, size);
  table.constant = curves.segments == 0;
  for (int k = 0; k < OverLifetimeTable::kSamples; ++k) {
    float v[kChannels];
    curves.Evaluate(static_cast<float>(k) / (OverLifetimeTable::kSamples - 1), v);
    table.color[k] = {v[0], v[1], v[2], v[3]};
    table.size[k] = v[4];
  }
  if (kept.size() < kKept) kept.emplace_back();
  Baked& slot = kept[next];
  next = (next + 1) % kKept;
  slot.color = color;
  slot.size = size;
  slot.curves = curves;
  slot.table = table;
}

void LifetimeCurves::Evaluate(float t, float out[kChannels]) const {
  t = t < 1.0f ? t : 1.0f;
  // Summed in locals and stored once: `out` may alias the curves' own floats, so sums made in
  // it were stored and loaded again for each segment.
  float sum[kChannels];
  for (int c = 0; c < kChannels; ++c) sum[c] = base[c];
  for (int k = 0; k < segments; ++k) {
    float w = t - knot[k];
    w = w > 0.0f ? w : 0.0f;
    w = w < width[k] ? w : width[k];
    for (int c = 0; c < kChannels; ++c) sum[c] += slope[k][c] * w;
  }
  for (int c = 0; c < kChannels; ++c) out[c] = sum[c];
}

}  // namespace particles_detail
}  // namespace fw
