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

// std::cbrt of a float, bit for bit what glibc's cbrtf returns, inline: the call to cbrtf
// made three more (frexpf, ldexpf, scalbnf) and was a fifth of a sphere's volume birth. glibc's
// float cube root is not correctly rounded (one input in nine of [0, 1] is a unit off the
// nearest float), so this takes its own steps with its own constants: x = m 2^e with m in
// [0.5, 1), a quadratic first guess of m's root, one Halley step in double, then the root of
// 2^e as 2^(e/3) times a power of the cube root of 2 (e / 3 and e % 3 rounded towards zero).
// Here the power of two goes into that factor, one per exponent: scaling by a power of two
// before or after a rounding gives the same float. The test walks every value Random::Value
// can give. Zero, subnormals, negatives and non-finite values go to std::cbrt.
struct CubeRootScales {
  double of[256] = {};  // by the float's biased exponent
  constexpr CubeRootScales() {
    constexpr double kCbrt2 = 1.2599210498948731648;
    constexpr double kSqrCbrt2 = 1.5874010519681994748;
    constexpr double kFactor[5] = {1.0 / kSqrCbrt2, 1.0 / kCbrt2, 1.0, kCbrt2, kSqrCbrt2};
    for (int biased = 1; biased < 255; ++biased) {
      const int e = biased - 126;
      double scale = kFactor[2 + e % 3];
      for (int k = 0; k < e / 3; ++k) scale *= 2.0;
      for (int k = 0; k > e / 3; --k) scale *= 0.5;
      of[biased] = scale;
    }
  }
};
inline constexpr CubeRootScales kCubeRootScales{};

inline float CubeRoot(float x) {
  const auto bits = std::bit_cast<uint32_t>(x);
  if (bits - 0x00800000u >= 0x7f000000u) return std::cbrt(x);
  const float m = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f000000u);
  const auto u = static_cast<float>(0.492659620528969547 +
                                    (0.697570460207922770 - 0.191502161678719066 * m) * m);
  const float u3 = u * u * u;
  return static_cast<float>(u * (u3 + 2.0 * m) / (2.0 * u3 + m) * kCubeRootScales.of[bits >> 23]);
}

// A start range as MinMax::Sample draws it: Random::Range(a, b) is a + (b - a) * u, and
// Value() is u itself.
struct StartDraw {
  float min;
  float width;
  bool constant;

  explicit StartDraw(const MinMax& m)
      : min(m.min), width(m.max - m.min), constant(m.min == m.max) {}
  float operator()(Random& rng) const { return constant ? min : min + width * rng.Value(); }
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

  glm::vec4 operator()(Random& rng) const {
    const float u = rng.Value();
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

// Shapes, in emitter space: a position and a unit direction. `kFixed`: the same for every
// particle, with no draw, so a birth loop may place it once per run.
struct PointShape {
  static constexpr bool kFixed = true;
  explicit PointShape(const EmitterShape&) {}
  void operator()(Random&, glm::vec3& position, glm::vec3& direction) const {
    position = glm::vec3(0.0f);
    direction = {0.0f, 0.0f, 1.0f};
  }
};

// Sphere, or Hemisphere (outwards over +Z) with kHalf.
template <bool kHalf, bool kVolume>
struct SphereShape {
  static constexpr bool kFixed = false;
  float radius;
  explicit SphereShape(const EmitterShape& s) : radius(s.radius) {}
  void operator()(Random& rng, glm::vec3& position, glm::vec3& direction) const {
    const float z = rng.Range(-1.0f, 1.0f);
    const float phi = rng.Range(0.0f, 2.0f * kPi);
    const float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
    direction = {s * std::cos(phi), s * std::sin(phi), z};
    if (kHalf) direction.z = std::abs(direction.z);
    const float r = kVolume ? radius * CubeRoot(rng.Value()) : radius;
    position = direction * r;
  }
};

// A point of the unit base disc; the further out, the more the direction leans, up to `angle`
// at the rim, so the particles fan out as from the cone's apex. On the rim alone the lean is
// the same for all.
template <bool kVolume>
struct ConeShape {
  static constexpr bool kFixed = false;
  float radius;
  float angle;  // radians
  float rimSin;
  float rimCos;
  explicit ConeShape(const EmitterShape& s)
      : radius(s.radius),
        angle(glm::radians(s.angle)),
        rimSin(std::sin(angle)),
        rimCos(std::cos(angle)) {}
  void operator()(Random& rng, glm::vec3& position, glm::vec3& direction) const {
    const float rho = kVolume ? std::sqrt(rng.Value()) : 1.0f;
    const float phi = rng.Range(0.0f, 2.0f * kPi);
    const float c = std::cos(phi), s = std::sin(phi);
    position = {c * rho * radius, s * rho * radius, 0.0f};
    const float lean = angle * rho;
    const float leanSin = kVolume ? std::sin(lean) : rimSin;
    const float leanCos = kVolume ? std::cos(lean) : rimCos;
    direction = {leanSin * c, leanSin * s, leanCos};
  }
};

template <bool kVolume>
struct CircleShape {
  static constexpr bool kFixed = false;
  float radius;
  float arc;  // degrees
  explicit CircleShape(const EmitterShape& s) : radius(s.radius), arc(s.arc) {}
  void operator()(Random& rng, glm::vec3& position, glm::vec3& direction) const {
    const float phi = glm::radians(rng.Range(0.0f, arc));
    const float rho = kVolume ? std::sqrt(rng.Value()) : 1.0f;
    direction = {std::cos(phi), std::sin(phi), 0.0f};
    position = direction * (rho * radius);
  }
};

template <bool kVolume>
struct BoxShape {
  static constexpr bool kFixed = false;
  glm::vec3 h;  // half extents
  float ayz, axz, axy, area;
  explicit BoxShape(const EmitterShape& s)
      : h(s.boxSize * 0.5f),
        ayz(h.y * h.z),
        axz(h.x * h.z),
        axy(h.x * h.y),
        area(ayz + axz + axy) {}
  void operator()(Random& rng, glm::vec3& position, glm::vec3& direction) const {
    position = {rng.Range(-h.x, h.x), rng.Range(-h.y, h.y), rng.Range(-h.z, h.z)};
    if (!kVolume) {
      // Pick a face pair by area, then one of its two faces.
      const float pick = rng.Range(0.0f, area);
      const float side = rng.Value() < 0.5f ? -1.0f : 1.0f;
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
