#pragma once
// The births of an emitter made in batches of up to kBirthBatch: first all the batch's draws in
// one tight loop (Random::FillSteps, the same sequence the per-particle reading draws), then
// each step of the maths for the whole batch, column by column, and last the stores, a stream
// at a time. The AVX2 kernel does the maths of eight births at once; it is picked at run time,
// and the portable one (phones) does the same float operations one birth at a time, so both give
// the per-particle reading's particles bit for bit (IEEE operations are exact per operation;
// nothing here is fused: no FMA target). libm's sin and cos stay one call per birth.
// Nothing outside platform/particles/ and its tests includes this.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <type_traits>

#include "platform/core/random.h"
#include "platform/particles/particle_births.h"
#include "platform/particles/particle_internal.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "platform/particles/particle_avx2.h"
#endif

namespace fw::particles_detail {

constexpr int kBirthBatch = 64;
constexpr int kMaxBirthDraws = 10;  // a box's faces (5), four start ranges and the colour

// What every birth of an emitter draws after its place, in this order: speed, lifetime, size,
// rotation (each only if a range) and the colour (always one).
struct BirthStarts {
  StartDraw speed, lifetime, size, rotation;
  StartColorDraw color;
  int draws;

  explicit BirthStarts(const EmitterDef& def)
      : speed(def.startSpeed),
        lifetime(def.startLifetime),
        size(def.startSize),
        rotation(def.startRotation),
        color(def.startColor),
        draws(!speed.constant + !lifetime.constant + !size.constant + !rotation.constant + 1) {}

  // One birth at a time, the plain reading: particle i at `position` heading along unit
  // `direction`, with its start values drawn.
  [[gnu::always_inline]] void Write(int i, const glm::vec3& position, const glm::vec3& direction,
                                    float* const* s, Random& rng) const {
    const float v = speed(rng);
    const float t = lifetime(rng);
    const float sizeNow = size(rng);
    const float turn = glm::radians(rotation(rng));
    const glm::vec4 c = color(rng);
    s[kPx][i] = position.x;
    s[kPy][i] = position.y;
    s[kPz][i] = position.z;
    s[kVx][i] = direction.x * v;
    s[kVy][i] = direction.y * v;
    s[kVz][i] = direction.z * v;
    s[kAge][i] = 0.0f;
    s[kLifetime][i] = t;
    s[kSize][i] = sizeNow;
    s[kRotation][i] = turn;
    s[kR][i] = c.x;
    s[kG][i] = c.y;
    s[kB][i] = c.z;
    s[kA][i] = c.w;
    s[kTravelled][i] = 0.0f;
  }
};

// The shape's sample at its place in a run: moved by the run's matrix and along its path, and
// the direction turned by the matrix's linear part and made unit again.
struct Placement {
  glm::mat4 shapeToSim;
  glm::mat3 linear;
  glm::vec3 span;  // path.to - path.from
  float first;
  float step;

  glm::vec3 Shift(int k) const { return ShiftBack(span, first, step, k); }
  [[gnu::always_inline]] glm::vec3 Place(const glm::vec3& p) const {
    return glm::vec3(shapeToSim * glm::vec4(p, 1.0f));
  }
  glm::vec3 Direction(const glm::vec3& d) const { return Turned(linear, d); }

  // The share of the way back along a path from its end of the k-th particle (times the span).
  static float Back(float first, float step, int k) {
    return std::min(first + step * static_cast<float>(k), 1.0f) - 1.0f;
  }
  static glm::vec3 ShiftBack(const glm::vec3& span, float first, float step, int k) {
    return span * Back(first, step, k);
  }
  [[gnu::always_inline]] static glm::vec3 Turned(const glm::mat3& linear, const glm::vec3& d) {
    const glm::vec3 turned = linear * d;
    const float length = glm::length(turned);
    return length > 0.0f ? turned / length : d;
  }
};

// What Placement::Place gives for glm::translate(glm::mat4(1.0f), to), bit for bit, without
// the matrix: glm sums a matrix's columns times the point as (c0 x + c1 y) + (c2 z + c3 w).
inline glm::vec3 Translated(const glm::vec3& to, const glm::vec3& p) {
  return {(p.x + 0.0f * p.y) + (0.0f * p.z + to.x), (0.0f * p.x + p.y) + (0.0f * p.z + to.y),
          (0.0f * p.x + 0.0f * p.y) + (p.z + to.z)};
}

// Which birth kernel runs: the widest this CPU has, or the portable one.
bool BirthsHaveAvx2();

// The columns of one batch: column j holds draw j of every birth of the batch. Eight lanes
// more than the births, so that a last round of eight may always be padded whole.
constexpr int kBirthLanes = kBirthBatch + 8;
struct alignas(32) BirthScratch {
  int32_t steps[kMaxBirthDraws][kBirthLanes];
  float u[kMaxBirthDraws][kBirthLanes];
  float dir[3][kBirthLanes];  // the shape's direction, then the placed one
  float pos[3][kBirthLanes];  // the shape's position
  float cs[kBirthLanes];
  float sn[kBirthLanes];
  // At fed points, per birth: the point's index and the birth's index k at its point.
  int32_t point[kBirthLanes];
  int32_t index[kBirthLanes];
};

// Births of a run: placed by its matrix, the k-th `index0 + b` along its path.
struct RunPlace {
  const Placement* at;
  glm::vec3 fixedBase;       // kFixed shapes: the placed position
  glm::vec3 fixedDirection;  // and direction
  int index0;
};
// Births at fed points: each at its own point's translation (BirthScratch::point, index) and
// turned by no matrix.
template <class Point>
struct PointPlace {
  const Point* points;
  glm::vec3 fixedPosition;   // kFixed shapes: the shape's position
  glm::vec3 fixedDirection;  // and the direction, made unit
};

namespace birth_batch {

template <class Shape>
struct IsSphere : std::false_type {};
template <bool kHalf, bool kVolume>
struct IsSphere<SphereShape<kHalf, kVolume>> : std::true_type {
  static constexpr bool kHalfSphere = kHalf;
  static constexpr bool kFromVolume = kVolume;
};

#if defined(__x86_64__)
// The eight-at-a-time steps. Separate functions (with their own target): always-inline helpers
// of the portable code could not take AVX2 code inlined into them.
#define FW_BIRTH_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#define FW_BIRTH_AVX2 __attribute__((target("avx2"))) inline

// CubeRoot of four floats (normal and positive; other lanes are fixed up by the caller), the
// same double steps: the guess (the double's bits) / 3 + 682 << 52 worked out in 32-bit pieces,
// as AVX2 has no 64-bit division. The double's bits are (f + 896 << 23) << 29 for the float's
// bits f; 896 << 52 is 298 << 52 three times and 2 << 52 once, so the guess is (298 + 682) << 52
// plus ((f + 2^24) << 29) / 3, which is (h / 3) << 29 plus ((h % 3) << 29) / 3 for h = f + 2^24.
FW_BIRTH_AVX2_INLINE __m128 CubeRoot4(__m128 x) {
  const __m256i third = _mm256_set1_epi64x(0xAAAAAAABll);  // n / 3 = n * this >> 33, 32-bit n
  const __m256i h =
      _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm_castps_si128(x)), _mm256_set1_epi64x(1ll << 24));
  const __m256i q = _mm256_srli_epi64(_mm256_mul_epu32(h, third), 33);
  const __m256i r = _mm256_sub_epi64(h, _mm256_add_epi64(q, _mm256_add_epi64(q, q)));
  const __m256i rq = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_slli_epi64(r, 29), third), 33);
  const __m256i guess = _mm256_add_epi64(_mm256_add_epi64(_mm256_slli_epi64(q, 29), rq),
                                         _mm256_set1_epi64x(980ll << 52));
  const __m256d d = _mm256_cvtps_pd(x);
  const __m256d two = _mm256_set1_pd(2.0);
  const __m256d twoD = _mm256_mul_pd(two, d);
  __m256d y = _mm256_castsi256_pd(guess);
  for (int step = 0; step < 3; ++step) {
    const __m256d y3 = _mm256_mul_pd(_mm256_mul_pd(y, y), y);
    y = _mm256_div_pd(_mm256_mul_pd(y, _mm256_add_pd(y3, twoD)),
                      _mm256_add_pd(_mm256_mul_pd(two, y3), d));
  }
  return _mm256_cvtpd_ps(y);
}

// CubeRoot of eight floats, bit for bit.
FW_BIRTH_AVX2_INLINE __m256 CubeRoot8(__m256 x) {
  __m256 root =
      _mm256_set_m128(CubeRoot4(_mm256_extractf128_ps(x, 1)), CubeRoot4(_mm256_castps256_ps128(x)));
  // The lanes outside CubeRoot's own range (zero, subnormal, negative, not finite): bits -
  // 0x00800000 >= 0x7f000000 unsigned, that is max(that, 0x7f000000) == that.
  const __m256i off = _mm256_sub_epi32(_mm256_castps_si256(x), _mm256_set1_epi32(0x00800000));
  const __m256i outsideLanes =
      _mm256_cmpeq_epi32(_mm256_max_epu32(off, _mm256_set1_epi32(0x7f000000)), off);
  if (auto outside = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(outsideLanes)))) {
    alignas(32) float in[8], out[8];
    _mm256_store_ps(in, x);
    _mm256_store_ps(out, root);
    for (; outside != 0; outside &= outside - 1) {
      const int lane = std::countr_zero(outside);
      out[lane] = CubeRoot(in[lane]);
    }
    root = _mm256_load_ps(out);
  }
  return root;
}

// Row r of glm's mat3 * vec3: (m0r x + m1r y) + m2r z.
FW_BIRTH_AVX2_INLINE __m256 Row3(const glm::mat3& m, int r, __m256 x, __m256 y, __m256 z) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m[0][r]), x),
                                     _mm256_mul_ps(_mm256_set1_ps(m[1][r]), y)),
                       _mm256_mul_ps(_mm256_set1_ps(m[2][r]), z));
}

// Row r of glm's mat4 * vec4(p, 1): (c0 x + c1 y) + (c2 z + c3 1).
FW_BIRTH_AVX2_INLINE __m256 Row4(const glm::mat4& m, int r, __m256 x, __m256 y, __m256 z) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m[0][r]), x),
                                     _mm256_mul_ps(_mm256_set1_ps(m[1][r]), y)),
                       _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m[2][r]), z),
                                     _mm256_mul_ps(_mm256_set1_ps(m[3][r]), _mm256_set1_ps(1.0f))));
}

// CubeRoot of n floats from `in`, eight at a time (n a multiple of 8).
FW_BIRTH_AVX2 void CubeRootsAvx2(const float* in, float* out, int n) {
  for (int i = 0; i < n; i += 8) _mm256_storeu_ps(out + i, CubeRoot8(_mm256_loadu_ps(in + i)));
}

// Placement::Turned, eight at once.
FW_BIRTH_AVX2_INLINE void Turned8(const glm::mat3& m, __m256& x, __m256& y, __m256& z) {
  const __m256 tx = Row3(m, 0, x, y, z), ty = Row3(m, 1, x, y, z), tz = Row3(m, 2, x, y, z);
  const __m256 length = _mm256_sqrt_ps(_mm256_add_ps(
      _mm256_add_ps(_mm256_mul_ps(tx, tx), _mm256_mul_ps(ty, ty)), _mm256_mul_ps(tz, tz)));
  const __m256 on = _mm256_cmp_ps(length, _mm256_setzero_ps(), _CMP_GT_OQ);
  x = _mm256_blendv_ps(x, _mm256_div_ps(tx, length), on);
  y = _mm256_blendv_ps(y, _mm256_div_ps(ty, length), on);
  z = _mm256_blendv_ps(z, _mm256_div_ps(tz, length), on);
}

// Stores the lanes below `left` (all eight if 8 or more).
FW_BIRTH_AVX2_INLINE void Store8(float* at, int left, __m256 v) {
  if (left >= 8)
    _mm256_storeu_ps(at, v);
  else
    _mm256_maskstore_ps(at, LanesBelow(left), v);
}

// Random::Unit of each step, for `padded` (a multiple of 8) births.
FW_BIRTH_AVX2 void ToUnitAvx2(const int32_t* steps, float* u, int padded) {
  const __m256d scale = _mm256_set1_pd(1.0 / 16777215.0);  // as Random::Unit
  for (int b = 0; b < padded; b += 8) {
    const __m256i k = _mm256_load_si256(reinterpret_cast<const __m256i*>(steps + b));
    const __m128 lo =
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(k)), scale));
    const __m128 hi =
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(k, 1)), scale));
    _mm256_store_ps(u + b, _mm256_set_m128(hi, lo));
  }
}

// SphereShape::Sample after its sin and cos (w.cs, w.sn), eight at once.
template <bool kHalf, bool kVolume>
FW_BIRTH_AVX2 void SphereAvx2(float radius, int padded, BirthScratch& w) {
  const __m256 one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f);
  const __m256 minusOne = _mm256_set1_ps(-1.0f), zero = _mm256_setzero_ps();
  const __m256 r0 = _mm256_set1_ps(radius);
  for (int b = 0; b < padded; b += 8) {
    const __m256 z = _mm256_add_ps(minusOne, _mm256_mul_ps(two, _mm256_load_ps(w.u[0] + b)));
    // std::max(0, a) is (0 < a ? a : 0), which is maxps(a, 0).
    const __m256 s = _mm256_sqrt_ps(_mm256_max_ps(_mm256_sub_ps(one, _mm256_mul_ps(z, z)), zero));
    const __m256 dx = _mm256_mul_ps(s, _mm256_load_ps(w.cs + b));
    const __m256 dy = _mm256_mul_ps(s, _mm256_load_ps(w.sn + b));
    const __m256 dz = kHalf ? _mm256_andnot_ps(_mm256_set1_ps(-0.0f), z) : z;
    const __m256 r =
        kVolume ? _mm256_mul_ps(r0, CubeRoot8(_mm256_load_ps(w.u[kVolume ? 2 : 0] + b))) : r0;
    _mm256_store_ps(w.dir[0] + b, dx);
    _mm256_store_ps(w.dir[1] + b, dy);
    _mm256_store_ps(w.dir[2] + b, dz);
    _mm256_store_ps(w.pos[0] + b, _mm256_mul_ps(dx, r));
    _mm256_store_ps(w.pos[1] + b, _mm256_mul_ps(dy, r));
    _mm256_store_ps(w.pos[2] + b, _mm256_mul_ps(dz, r));
  }
}

// The directions turned by `linear` and made unit again, in place.
FW_BIRTH_AVX2 void TurnAvx2(const glm::mat3& linear, int padded, BirthScratch& w) {
  for (int b = 0; b < padded; b += 8) {
    __m256 dx = _mm256_load_ps(w.dir[0] + b), dy = _mm256_load_ps(w.dir[1] + b),
           dz = _mm256_load_ps(w.dir[2] + b);
    Turned8(linear, dx, dy, dz);
    _mm256_store_ps(w.dir[0] + b, dx);
    _mm256_store_ps(w.dir[1] + b, dy);
    _mm256_store_ps(w.dir[2] + b, dz);
  }
}

// A run's positions: Place of the shape's (or the fixed base) plus the shift back along the
// path of the k-th, k from index0.
FW_BIRTH_AVX2 void PlaceRunAvx2(const Placement& at, bool fixed, const glm::vec3& base, int index0,
                                int n, float* px, float* py, float* pz, const BirthScratch& w) {
  const __m256 first = _mm256_set1_ps(at.first), step = _mm256_set1_ps(at.step);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const glm::mat4& m = at.shapeToSim;
  for (int b = 0; b < n; b += 8) {
    const __m256 k = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(index0 + b)), lanes);
    // std::min(a, 1) is (1 < a ? 1 : a), which is minps(1, a).
    const __m256 back =
        _mm256_sub_ps(_mm256_min_ps(one, _mm256_add_ps(first, _mm256_mul_ps(step, k))), one);
    __m256 x = _mm256_set1_ps(base.x), y = _mm256_set1_ps(base.y), z = _mm256_set1_ps(base.z);
    if (!fixed) {
      const __m256 sx = _mm256_load_ps(w.pos[0] + b), sy = _mm256_load_ps(w.pos[1] + b),
                   sz = _mm256_load_ps(w.pos[2] + b);
      x = Row4(m, 0, sx, sy, sz);
      y = Row4(m, 1, sx, sy, sz);
      z = Row4(m, 2, sx, sy, sz);
    }
    const int left = n - b;
    Store8(px + b, left, _mm256_add_ps(x, _mm256_mul_ps(_mm256_set1_ps(at.span.x), back)));
    Store8(py + b, left, _mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(at.span.y), back)));
    Store8(pz + b, left, _mm256_add_ps(z, _mm256_mul_ps(_mm256_set1_ps(at.span.z), back)));
  }
}

// Fed points' positions: Translated(to, the shape's position) + (to - from) * back, per birth,
// with back as Placement::Back(step, step, k) for step 1 / the point's count (at least 1). `to`,
// `from` and the count are gathered from the points (`stride` floats apart, at `to`, `from` and
// `count` in each).
FW_BIRTH_AVX2 void PlacePointsAvx2(const float* points, int stride, int to, int from, int count,
                                   int n, float* px, float* py, float* pz, const BirthScratch& w) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256i strides = _mm256_set1_epi32(stride);
  for (int b = 0; b < n; b += 8) {
    const __m256i at = _mm256_mullo_epi32(
        _mm256_load_si256(reinterpret_cast<const __m256i*>(w.point + b)), strides);
    const __m256 sx = _mm256_load_ps(w.pos[0] + b), sy = _mm256_load_ps(w.pos[1] + b),
                 sz = _mm256_load_ps(w.pos[2] + b);
    const __m256i counts =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(points + count), at, 4);
    const __m256 step =
        _mm256_div_ps(one, _mm256_cvtepi32_ps(_mm256_max_epi32(counts, _mm256_set1_epi32(1))));
    const __m256 k =
        _mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(w.index + b)));
    // std::min(a, 1) is (1 < a ? 1 : a), which is minps(1, a).
    const __m256 back =
        _mm256_sub_ps(_mm256_min_ps(one, _mm256_add_ps(step, _mm256_mul_ps(step, k))), one);
    __m256 t[3], span[3];
    for (int c = 0; c < 3; ++c) {
      t[c] = _mm256_i32gather_ps(points + to + c, at, 4);
      span[c] = _mm256_sub_ps(t[c], _mm256_i32gather_ps(points + from + c, at, 4));
    }
    // (x + 0 y) + (0 z + to.x), (0 x + y) + (0 z + to.y), (0 x + 0 y) + (z + to.z)
    const __m256 zx = _mm256_mul_ps(zero, sx), zy = _mm256_mul_ps(zero, sy),
                 zz = _mm256_mul_ps(zero, sz);
    const __m256 x = _mm256_add_ps(_mm256_add_ps(sx, zy), _mm256_add_ps(zz, t[0]));
    const __m256 y = _mm256_add_ps(_mm256_add_ps(zx, sy), _mm256_add_ps(zz, t[1]));
    const __m256 z = _mm256_add_ps(_mm256_add_ps(zx, zy), _mm256_add_ps(sz, t[2]));
    const int left = n - b;
    Store8(px + b, left, _mm256_add_ps(x, _mm256_mul_ps(span[0], back)));
    Store8(py + b, left, _mm256_add_ps(y, _mm256_mul_ps(span[1], back)));
    Store8(pz + b, left, _mm256_add_ps(z, _mm256_mul_ps(span[2], back)));
  }
}

// min + width * u for n births.
FW_BIRTH_AVX2 void RangeAvx2(float min, float width, const float* u, int n, float* out) {
  const __m256 a = _mm256_set1_ps(min), d = _mm256_set1_ps(width);
  for (int b = 0; b < n; b += 8)
    Store8(out + b, n - b, _mm256_add_ps(a, _mm256_mul_ps(d, _mm256_load_ps(u + b))));
}

// The velocities: each direction times its speed (min + width * u, or min alone).
FW_BIRTH_AVX2 void VelocitiesAvx2(const StartDraw& speed, const float* u, int n, float* vx,
                                  float* vy, float* vz, const BirthScratch& w) {
  const __m256 a = _mm256_set1_ps(speed.min), d = _mm256_set1_ps(speed.width);
  for (int b = 0; b < n; b += 8) {
    const __m256 v = u ? _mm256_add_ps(a, _mm256_mul_ps(d, _mm256_load_ps(u + b))) : a;
    Store8(vx + b, n - b, _mm256_mul_ps(_mm256_load_ps(w.dir[0] + b), v));
    Store8(vy + b, n - b, _mm256_mul_ps(_mm256_load_ps(w.dir[1] + b), v));
    Store8(vz + b, n - b, _mm256_mul_ps(_mm256_load_ps(w.dir[2] + b), v));
  }
}
#undef FW_BIRTH_AVX2
#undef FW_BIRTH_AVX2_INLINE
#endif

// The shape's position and direction of each birth into w.pos, w.dir (all `padded` lanes).
template <class Shape>
void SampleShapes(const Shape& shape, int n, int padded, bool wide, BirthScratch& w) {
#if defined(__x86_64__)
  if constexpr (IsSphere<Shape>::value) {
    if (wide) {
      // libm's sin and cos in a loop of their own, the rest eight at once.
      for (int b = 0; b < n; ++b) {
        const float phi = 0.0f + 2.0f * kPi * w.u[1][b];
        w.cs[b] = std::cos(phi);
        w.sn[b] = std::sin(phi);
      }
      std::fill_n(w.cs + n, 8, 0.0f);
      std::fill_n(w.sn + n, 8, 0.0f);
      return SphereAvx2<IsSphere<Shape>::kHalfSphere, IsSphere<Shape>::kFromVolume>(shape.radius,
                                                                                    padded, w);
    }
  }
#endif
  (void)wide;
  // One birth at a time, the shape's own Sample on the batch's draws.
  for (int b = 0; b < n; ++b) {
    float u[Shape::kDraws > 0 ? Shape::kDraws : 1];
    for (int j = 0; j < Shape::kDraws; ++j) u[j] = w.u[j][b];
    glm::vec3 p, d;
    shape.Sample(u, p, d);
    for (int c = 0; c < 3; ++c) {
      w.dir[c][b] = d[c];
      w.pos[c][b] = p[c];
    }
  }
  for (int c = 0; c < 3; ++c)
    for (int b = n; b < padded; ++b) w.dir[c][b] = w.pos[c][b] = 0.0f;
}

// The placed positions into the streams at `slot`, the placed directions into w.dir.
template <class Shape>
void PlaceBirths(const RunPlace& where, int n, int padded, bool wide, float* const* s, int slot,
                 BirthScratch& w) {
  const Placement& at = *where.at;
  float* px = s[kPx] + slot;
  float* py = s[kPy] + slot;
  float* pz = s[kPz] + slot;
  if constexpr (Shape::kFixed)
    for (int c = 0; c < 3; ++c) std::fill_n(w.dir[c], padded, where.fixedDirection[c]);
#if defined(__x86_64__)
  if (wide) {
    PlaceRunAvx2(at, Shape::kFixed, where.fixedBase, where.index0, n, px, py, pz, w);
    if constexpr (!Shape::kFixed) TurnAvx2(at.linear, padded, w);
    return;
  }
#endif
  (void)wide;
  for (int b = 0; b < n; ++b) {
    const glm::vec3 shift = at.Shift(where.index0 + b);
    const glm::vec3 p =
        (Shape::kFixed ? where.fixedBase : at.Place({w.pos[0][b], w.pos[1][b], w.pos[2][b]})) +
        shift;
    px[b] = p.x;
    py[b] = p.y;
    pz[b] = p.z;
    if constexpr (!Shape::kFixed) {
      const glm::vec3 d = at.Direction({w.dir[0][b], w.dir[1][b], w.dir[2][b]});
      for (int c = 0; c < 3; ++c) w.dir[c][b] = d[c];
    }
  }
}

template <class Shape, class Point>
void PlaceBirths(const PointPlace<Point>& where, int n, int padded, bool wide, float* const* s,
                 int slot, BirthScratch& w) {
  float* px = s[kPx] + slot;
  float* py = s[kPy] + slot;
  float* pz = s[kPz] + slot;
  if constexpr (Shape::kFixed) {
    for (int c = 0; c < 3; ++c) {
      std::fill_n(w.pos[c], padded, where.fixedPosition[c]);
      std::fill_n(w.dir[c], padded, where.fixedDirection[c]);
    }
  }
#if defined(__x86_64__)
  if (wide) {
    static_assert(std::is_standard_layout_v<Point> && sizeof(Point) % sizeof(float) == 0);
    constexpr int kStride = sizeof(Point) / sizeof(float);
    constexpr int kTo = offsetof(Point, to) / sizeof(float);
    constexpr int kFrom = offsetof(Point, from) / sizeof(float);
    constexpr int kCount = offsetof(Point, count) / sizeof(float);
    static_assert(sizeof(Point::count) == sizeof(int32_t));
    PlacePointsAvx2(reinterpret_cast<const float*>(where.points), kStride, kTo, kFrom, kCount, n,
                    px, py, pz, w);
    if constexpr (!Shape::kFixed) TurnAvx2(glm::mat3(1.0f), padded, w);
    return;
  }
#endif
  (void)wide;
  const glm::mat3 unturned(1.0f);
  for (int b = 0; b < n; ++b) {
    const Point& at = where.points[w.point[b]];
    const float step = 1.0f / static_cast<float>(std::max(at.count, 1));
    const glm::vec3 p = Translated(at.to, {w.pos[0][b], w.pos[1][b], w.pos[2][b]}) +
                        Placement::ShiftBack(at.to - at.from, step, step, w.index[b]);
    px[b] = p.x;
    py[b] = p.y;
    pz[b] = p.z;
    if constexpr (!Shape::kFixed) {
      const glm::vec3 d = Placement::Turned(unturned, {w.dir[0][b], w.dir[1][b], w.dir[2][b]});
      for (int c = 0; c < 3; ++c) w.dir[c][b] = d[c];
    }
  }
}

// One stream's start values: min + width * u, or one wide fill of a constant.
inline void StoreRange(float min, float width, const float* u, int n, bool wide, float* out) {
  if (!u) {
    std::fill_n(out, n, min);
    return;
  }
#if defined(__x86_64__)
  if (wide) return RangeAvx2(min, width, u, n, out);
#endif
  (void)wide;
  for (int b = 0; b < n; ++b) out[b] = min + width * u[b];
}

// The start values (u: the columns of the draws after the shape's) and the velocities along
// w.dir, into the streams at `slot`.
inline void StoreStarts(const BirthStarts& st, const float (*u)[kBirthLanes], int n, bool wide,
                        float* const* s, int slot, BirthScratch& w) {
  int column = 0;
  const float* speedU = st.speed.constant ? nullptr : u[column++];
  const float* lifetimeU = st.lifetime.constant ? nullptr : u[column++];
  const float* sizeU = st.size.constant ? nullptr : u[column++];
  const float* rotationU = st.rotation.constant ? nullptr : u[column++];
  const float* colorU = u[column];
  float* vx = s[kVx] + slot;
  float* vy = s[kVy] + slot;
  float* vz = s[kVz] + slot;
#if defined(__x86_64__)
  if (wide) {
    VelocitiesAvx2(st.speed, speedU, n, vx, vy, vz, w);
  } else
#endif
  {
    for (int b = 0; b < n; ++b) {
      const float v = speedU ? st.speed.At(speedU[b]) : st.speed.min;
      vx[b] = w.dir[0][b] * v;
      vy[b] = w.dir[1][b] * v;
      vz[b] = w.dir[2][b] * v;
    }
  }
  std::fill_n(s[kAge] + slot, n, 0.0f);
  std::fill_n(s[kTravelled] + slot, n, 0.0f);
  StoreRange(st.lifetime.min, st.lifetime.width, lifetimeU, n, wide, s[kLifetime] + slot);
  StoreRange(st.size.min, st.size.width, sizeU, n, wide, s[kSize] + slot);
  // glm::radians of each: the degrees times the float of pi / 180.
  float* rot = s[kRotation] + slot;
  if (rotationU)
    for (int b = 0; b < n; ++b) rot[b] = glm::radians(st.rotation.At(rotationU[b]));
  else
    std::fill_n(rot, n, glm::radians(st.rotation.min));
  const StartColorDraw& color = st.color;
  if (color.twoColors) {
    // a + ab * u a channel at a time; where ab is zero that is a + ab for every u in [0, 1].
    for (int c = 0; c < 4; ++c)
      StoreRange(color.ab[c] == 0.0f ? color.a[c] + color.ab[c] : color.a[c], color.ab[c],
                 color.ab[c] == 0.0f ? nullptr : colorU, n, wide, s[kR + c] + slot);
  } else {
    for (int b = 0; b < n; ++b) {
      const glm::vec4 c = color.At(colorU[b]);
      for (int k = 0; k < 4; ++k) s[kR + k][slot + b] = c[k];
    }
  }
}

// One batch of n <= kBirthBatch births from `slot` on.
template <class Shape, class Where>
void Batch(const Shape& shape, const BirthStarts& st, const Where& where, int n, bool wide,
           float* const* s, int slot, Random& rng, BirthScratch& w) {
  const int draws = Shape::kDraws + st.draws;
  const int padded = (n + 7) & ~7;
  rng.FillSteps(&w.steps[0][0], n, draws, kBirthLanes);
  for (int j = 0; j < draws; ++j) {
    // Lanes past the births draw a half: no cube root outside its range there.
    std::fill_n(w.steps[j] + n, 8, 1 << 23);
#if defined(__x86_64__)
    if (wide) {
      ToUnitAvx2(w.steps[j], w.u[j], padded);
      continue;
    }
#endif
    for (int b = 0; b < padded; ++b) w.u[j][b] = Random::Unit(static_cast<uint32_t>(w.steps[j][b]));
  }
  if constexpr (!Shape::kFixed) SampleShapes(shape, n, padded, wide, w);
  PlaceBirths<Shape>(where, n, padded, wide, s, slot, w);
  StoreStarts(st, w.u + Shape::kDraws, n, wide, s, slot, w);
}

}  // namespace birth_batch

// How a run's births are made: one at a time (kPlain), or in batches with the portable or the
// AVX2 maths (kAvx2 only where BirthsHaveAvx2()). All three give the same particles.
enum class BirthKernel { kPlain, kPortable, kAvx2 };
// Fewer births than this are made one at a time: a batch's own set-up costs more.
constexpr int kFewBirths = 8;

inline BirthKernel PickBirthKernel(int births) {
  if (births < kFewBirths) return BirthKernel::kPlain;
  return BirthsHaveAvx2() ? BirthKernel::kAvx2 : BirthKernel::kPortable;
}

// The births [first, first + count) of a run placed by `at`.
template <class Shape>
void RunBirths(const Shape& shape, const BirthStarts& st, const Placement& at, int first, int count,
               float* const* s, Random& rng, BirthKernel kernel) {
  if (kernel == BirthKernel::kPlain) {
    if constexpr (Shape::kFixed) {
      glm::vec3 position, direction;
      shape(rng, position, direction);
      const glm::vec3 base = at.Place(position);
      direction = at.Direction(direction);
      for (int k = 0; k < count; ++k) st.Write(first + k, base + at.Shift(k), direction, s, rng);
    } else {
      for (int k = 0; k < count; ++k) {
        glm::vec3 position, direction;
        shape(rng, position, direction);
        st.Write(first + k, at.Place(position) + at.Shift(k), at.Direction(direction), s, rng);
      }
    }
    return;
  }
  const bool wide = kernel == BirthKernel::kAvx2;
  BirthScratch w;
  RunPlace where{&at, glm::vec3(0.0f), glm::vec3(0.0f), 0};
  if constexpr (Shape::kFixed) {
    glm::vec3 position, direction;
    shape(rng, position, direction);
    where.fixedBase = at.Place(position);
    where.fixedDirection = at.Direction(direction);
  }
  for (int done = 0; done < count; done += kBirthBatch) {
    where.index0 = done;
    birth_batch::Batch(shape, st, where, std::min(kBirthBatch, count - done), wide, s, first + done,
                       rng, w);
  }
}

// The births at fed points, `counts[j]` of them at point j from slot `first` on: each point is
// placed as a run at a translation to it would place it, its births spread back along its path
// (from, to) by 1 / its count each.
template <class Shape, class Point>
void PointBirths(const Shape& shape, const BirthStarts& st, const Point* points, const int* counts,
                 size_t pointCount, int first, float* const* s, Random& rng, BirthKernel kernel) {
  if (kernel == BirthKernel::kPlain) {
    const glm::mat3 unturned(1.0f);
    glm::vec3 fixedPosition(0.0f), fixedDirection(0.0f);
    if constexpr (Shape::kFixed) {
      shape(rng, fixedPosition, fixedDirection);
      fixedDirection = Placement::Turned(unturned, fixedDirection);
    }
    int slot = first;
    for (size_t j = 0; j < pointCount; ++j) {
      const Point& p = points[j];
      const float step = 1.0f / static_cast<float>(std::max(p.count, 1));
      const glm::vec3 span = p.to - p.from;
      for (int k = 0; k < counts[j]; ++k) {
        glm::vec3 position = fixedPosition, direction = fixedDirection;
        if constexpr (!Shape::kFixed) {
          shape(rng, position, direction);
          direction = Placement::Turned(unturned, direction);
        }
        st.Write(slot++, Translated(p.to, position) + Placement::ShiftBack(span, step, step, k),
                 direction, s, rng);
      }
    }
    return;
  }
  const bool wide = kernel == BirthKernel::kAvx2;
  BirthScratch w;
  PointPlace<Point> where{points, glm::vec3(0.0f), glm::vec3(0.0f)};
  if constexpr (Shape::kFixed) {
    shape(rng, where.fixedPosition, where.fixedDirection);
    where.fixedDirection = Placement::Turned(glm::mat3(1.0f), where.fixedDirection);
  }
  int slot = first;
  int n = 0;
  for (size_t j = 0; j < pointCount; ++j) {
    // Mostly one birth a point.
    for (int k = 0, births = counts[j]; k < births; ++k) {
      w.point[n] = static_cast<int32_t>(j);
      w.index[n] = k;
      if (++n == kBirthBatch) {
        birth_batch::Batch(shape, st, where, n, wide, s, slot, rng, w);
        slot += n;
        n = 0;
      }
    }
  }
  if (n == 0) return;
  std::fill_n(w.point + n, 8, w.point[0]);
  std::fill_n(w.index + n, 8, 0);
  birth_batch::Batch(shape, st, where, n, wide, s, slot, rng, w);
}

}  // namespace fw::particles_detail
