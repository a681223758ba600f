#pragma once
// The draws of a birth, made to be inlined into the birth loop (particle_emitter.cpp): one
// sampler per shape kind, and the start values, each holding what is the same for every
// particle of an emitter (radians, half sizes, areas, widths, mode switches) so the loop works
// it out once. Each makes exactly the draws of the plain per-particle reading, in the same
// order, with the same float arithmetic, so the particles stay bit for bit what they were.
// Nothing outside platform/particles/ and its tests includes this.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>

#include "platform/core/math.h"
#include "platform/core/random.h"
#include "platform/particles/particles.h"

namespace fw::particles_detail {

// The cube root of a float, correctly rounded (the float nearest the true root), inline: the
// call to libm's cbrtf made three more (frexpf, ldexpf, scalbnf) and was a fifth of a sphere's
// volume birth. In double: a first guess from the bits (dividing them by three divides the
// exponent by three, and the mantissa's bits make a guess within a few percent), then three
// Halley steps, each of which about cubes the error. The same float on every machine, unlike
// libm's (not correctly rounded: a unit off in one input of nine here). The test checks it
// against the correctly rounded root on every value Random::Value can give and on every
// float's root of a stride through them. Zero, subnormals, negatives and non-finite values go
// to std::cbrt.
inline float CubeRoot(float x) {
  const auto bits = std::bit_cast<uint32_t>(x);
  if (bits - 0x00800000u >= 0x7f000000u) return std::cbrt(x);
  const double d = x;
  // 682 is two thirds of the exponent's bias, 1023: the bias a third of the bits lacks.
  double y = std::bit_cast<double>(std::bit_cast<uint64_t>(d) / 3 + (uint64_t{682} << 52));
  for (int step = 0; step < 3; ++step) {
    const double y3 = y * y * y;
    y = y * (y3 + 2.0 * d) / (2.0 * y3 + d);
  }
  return static_cast<float>(y);
}

// A start range as MinMax::Sample draws it: Random::Range(a, b) is a + (b - a) * u, and
// Value() is u itself.
struct StartDraw {
  float min;
  float width;
  bool constant;

  explicit StartDraw(const MinMax& m)
      : min(m.min), width(m.max - m.min), constant(m.min == m.max) {}
  float operator()(Random& rng) const { return constant ? min : At(rng.Value()); }
  // The value for a draw u (a constant draws none).
  float At(float u) const { return constant ? min : min + width * u; }
};

// Linear between sorted keys (at least one), flat outside: how gradients and curves are read
// (Gradient::Evaluate, Curve::Evaluate), on raw arrays.
template <class Key, class Get>
inline auto KeyLerp(const Key* keys, size_t n, float t, Get get) -> decltype(get(keys[0])) {
  if (t <= keys[0].time) return get(keys[0]);
  if (t >= keys[n - 1].time) return get(keys[n - 1]);
  for (size_t i = 1; i < n; ++i) {
    if (t < keys[i].time) {
      const Key& k0 = keys[i - 1];
      const Key& k1 = keys[i];
      const float span = k1.time - k0.time;
      const float u = span > 0.0f ? (t - k0.time) / span : 1.0f;
      return get(k0) + (get(k1) - get(k0)) * u;
    }
  }
  return get(keys[n - 1]);
}

// StartColor::Sample with the mode and the keys looked up once. The gradient must outlive it.
struct StartColorDraw {
  bool twoColors;
  glm::vec4 a;
  glm::vec4 ab;  // colorB - colorA
  const Gradient::ColorKey* colorKeys;
  size_t colorCount;
  const Gradient::AlphaKey* alphaKeys;
  size_t alphaCount;

  explicit StartColorDraw(const StartColor& c)
      : twoColors(c.mode == StartColorMode::TwoColors),
        a(c.colorA),
        ab(c.colorB - c.colorA),
        colorKeys(c.gradient.colorKeys.data()),
        colorCount(c.gradient.colorKeys.size()),
        alphaKeys(c.gradient.alphaKeys.data()),
        alphaCount(c.gradient.alphaKeys.size()) {}

  glm::vec4 operator()(Random& rng) const { return At(rng.Value()); }
  glm::vec4 At(float u) const {
    if (twoColors) return a + ab * u;
    glm::vec3 rgb(1.0f);
    float alpha = 1.0f;
    if (colorCount > 0)
      rgb = KeyLerp(colorKeys, colorCount, u, [](const Gradient::ColorKey& k) { return k.color; });
    if (alphaCount > 0)
      alpha =
          KeyLerp(alphaKeys, alphaCount, u, [](const Gradient::AlphaKey& k) { return k.alpha; });
    return {rgb, alpha};
  }
};

// Shapes, in emitter space: a position and a unit direction from `kDraws` draws, which
// Sample takes as u[0..kDraws) (Random::Value, in order) and operator() makes itself. `kFixed`:
// the same for every particle, with no draw, so a birth loop may place it once per run.
// Range(a, b) is a + (b - a) * u.
template <class Shape>
struct Sampler {
  void operator()(Random& rng, glm::vec3& position, glm::vec3& direction) const {
    float u[Shape::kDraws > 0 ? Shape::kDraws : 1];
    for (int j = 0; j < Shape::kDraws; ++j) u[j] = rng.Value();
    static_cast<const Shape&>(*this).Sample(u, position, direction);
  }
};

struct PointShape : Sampler<PointShape> {
  static constexpr bool kFixed = true;
  static constexpr int kDraws = 0;
  explicit PointShape(const EmitterShape&) {}
  void Sample(const float*, glm::vec3& position, glm::vec3& direction) const {
    position = glm::vec3(0.0f);
    direction = {0.0f, 0.0f, 1.0f};
  }
};

// Sphere, or Hemisphere (outwards over +Z) with kHalf.
template <bool kHalf, bool kVolume>
struct SphereShape : Sampler<SphereShape<kHalf, kVolume>> {
  static constexpr bool kFixed = false;
  static constexpr int kDraws = kVolume ? 3 : 2;
  float radius;
  explicit SphereShape(const EmitterShape& s) : radius(s.radius) {}
  void Sample(const float* u, glm::vec3& position, glm::vec3& direction) const {
    const float z = -1.0f + 2.0f * u[0];
    const float phi = 0.0f + 2.0f * kPi * u[1];
    const float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
    direction = {s * std::cos(phi), s * std::sin(phi), z};
    if (kHalf) direction.z = std::abs(direction.z);
    const float r = kVolume ? radius * CubeRoot(u[2]) : radius;
    position = direction * r;
  }
};

// A point of the unit base disc; the further out, the more the direction leans, up to `angle`
// at the rim, so the particles fan out as from the cone's apex. On the rim alone the lean is
// the same for all.
template <bool kVolume>
struct ConeShape : Sampler<ConeShape<kVolume>> {
  static constexpr bool kFixed = false;
  static constexpr int kDraws = kVolume ? 2 : 1;
  float radius;
  float angle;  // radians
  float rimSin;
  float rimCos;
  explicit ConeShape(const EmitterShape& s)
      : radius(s.radius),
        angle(glm::radians(s.angle)),
        rimSin(std::sin(angle)),
        rimCos(std::cos(angle)) {}
  void Sample(const float* u, glm::vec3& position, glm::vec3& direction) const {
    const float rho = kVolume ? std::sqrt(u[0]) : 1.0f;
    const float phi = 0.0f + 2.0f * kPi * u[kVolume ? 1 : 0];
    const float c = std::cos(phi), s = std::sin(phi);
    position = {c * rho * radius, s * rho * radius, 0.0f};
    const float lean = angle * rho;
    const float leanSin = kVolume ? std::sin(lean) : rimSin;
    const float leanCos = kVolume ? std::cos(lean) : rimCos;
    direction = {leanSin * c, leanSin * s, leanCos};
  }
};

template <bool kVolume>
struct CircleShape : Sampler<CircleShape<kVolume>> {
  static constexpr bool kFixed = false;
  static constexpr int kDraws = kVolume ? 2 : 1;
  float radius;
  float arc;  // degrees
  explicit CircleShape(const EmitterShape& s) : radius(s.radius), arc(s.arc) {}
  void Sample(const float* u, glm::vec3& position, glm::vec3& direction) const {
    const float phi = glm::radians(0.0f + arc * u[0]);
    const float rho = kVolume ? std::sqrt(u[1]) : 1.0f;
    direction = {std::cos(phi), std::sin(phi), 0.0f};
    position = direction * (rho * radius);
  }
};

template <bool kVolume>
struct BoxShape : Sampler<BoxShape<kVolume>> {
  static constexpr bool kFixed = false;
  static constexpr int kDraws = kVolume ? 3 : 5;
  glm::vec3 h;  // half extents
  float ayz, axz, axy, area;
  explicit BoxShape(const EmitterShape& s)
      : h(s.boxSize * 0.5f),
        ayz(h.y * h.z),
        axz(h.x * h.z),
        axy(h.x * h.y),
        area(ayz + axz + axy) {}
  void Sample(const float* u, glm::vec3& position, glm::vec3& direction) const {
    position = {-h.x + (h.x - -h.x) * u[0], -h.y + (h.y - -h.y) * u[1], -h.z + (h.z - -h.z) * u[2]};
    if (!kVolume) {
      // Pick a face pair by area, then one of its two faces.
      const float pick = 0.0f + area * u[3];
      const float side = u[4] < 0.5f ? -1.0f : 1.0f;
      if (pick < ayz)
        position.x = side * h.x;
      else if (pick < ayz + axz)
        position.y = side * h.y;
      else
        position.z = side * h.z;
    }
    direction = {0.0f, 0.0f, 1.0f};
  }
};

// Calls f(sampler) with the sampler of `shape`'s kind, once: the birth loop is then compiled
// for each kind with its switch outside the loop.
template <class F>
void WithShapeSampler(const EmitterShape& shape, F&& f) {
  const bool volume = shape.emitFromVolume;
  switch (shape.type) {
    case ShapeType::Sphere:
      return volume ? f(SphereShape<false, true>(shape)) : f(SphereShape<false, false>(shape));
    case ShapeType::Hemisphere:
      return volume ? f(SphereShape<true, true>(shape)) : f(SphereShape<true, false>(shape));
    case ShapeType::Cone:
      return volume ? f(ConeShape<true>(shape)) : f(ConeShape<false>(shape));
    case ShapeType::Circle:
      return volume ? f(CircleShape<true>(shape)) : f(CircleShape<false>(shape));
    case ShapeType::Box:
      return volume ? f(BoxShape<true>(shape)) : f(BoxShape<false>(shape));
    case ShapeType::Point:
      break;
  }
  f(PointShape(shape));
}

}  // namespace fw::particles_detail
