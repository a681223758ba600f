// The hot loop: one pass over every live particle per Update. Kept branch-free so that g++
// vectorises it (check with -fopt-info-vec-optimized on this file).
#include <algorithm>
#include <array>
#include <utility>

#include "platform/particles/particle_internal.h"

namespace fw::particles_detail {
namespace {

// The min/max below are selects, not library calls, so that they if-convert; no-trapping-math
// lets the vectoriser evaluate both sides of them for every lane. Always inlined, so that each
// wrapper below compiles it for its own instruction set.
#if defined(__clang__)
// clang has no per-function optimize attribute (the fuzz build).
#define FW_STEP_KERNEL_ATTRIBUTES always_inline
#else
#define FW_STEP_KERNEL_ATTRIBUTES always_inline, optimize("no-trapping-math")
#endif
template <int S>
__attribute__((FW_STEP_KERNEL_ATTRIBUTES)) inline int StepKernel(
    int n, float dt, float gx, float gy, float gz, float damp, float* __restrict px,
    float* __restrict py, float* __restrict pz, float* __restrict vx, float* __restrict vy,
    float* __restrict vz, float* __restrict age, const float* __restrict lifetime,
    const float* __restrict size0, float* __restrict size, const float* __restrict r0,
    const float* __restrict g0, const float* __restrict b0, const float* __restrict a0,
    float* __restrict r, float* __restrict g, float* __restrict b, float* __restrict a,
    const LifetimeCurves& curves) {
  // Locals, so the loop keeps them in registers.
  float knot[std::max(S, 1)], width[std::max(S, 1)], slope[std::max(S, 1)][kChannels];
  for (int k = 0; k < S; ++k) {
    knot[k] = curves.knot[k];
    width[k] = curves.width[k];
    for (int c = 0; c < kChannels; ++c) slope[k][c] = curves.slope[k][c];
  }
  const float base0 = curves.base[0], base1 = curves.base[1], base2 = curves.base[2],
              base3 = curves.base[3], base4 = curves.base[4];
  const float dgx = gx * dt, dgy = gy * dt, dgz = gz * dt;

  int dead = 0;
  for (int i = 0; i < n; ++i) {
    const float nvx = (vx[i] + dgx) * damp;
    const float nvy = (vy[i] + dgy) * damp;
    const float nvz = (vz[i] + dgz) * damp;
    vx[i] = nvx;
    vy[i] = nvy;
    vz[i] = nvz;
    px[i] += nvx * dt;
    py[i] += nvy * dt;
    pz[i] += nvz * dt;
    const float ag = age[i] + dt;
    const float life = lifetime[i];
    age[i] = ag;
    dead += ag >= life ? 1 : 0;

    float cr = base0, cg = base1, cb = base2, ca = base3, cs = base4;
    if constexpr (S > 0) {
      float t = ag / life;
      t = t < 1.0f ? t : 1.0f;
      for (int k = 0; k < S; ++k) {
        float w = t - knot[k];
        w = w > 0.0f ? w : 0.0f;
        w = w < width[k] ? w : width[k];
        cr += slope[k][0] * w;
        cg += slope[k][1] * w;
        cb += slope[k][2] * w;
        ca += slope[k][3] * w;
        cs += slope[k][4] * w;
      }
    }
    size[i] = size0[i] * cs;
    r[i] = r0[i] * cr;
    g[i] = g0[i] * cg;
    b[i] = b0[i] * cb;
    a[i] = a0[i] * ca;
  }
  return dead;
}

#define FW_STEP_PARAMS                                                                        \
  int n, float dt, float gx, float gy, float gz, float damp, float *__restrict px,            \
      float *__restrict py, float *__restrict pz, float *__restrict vx, float *__restrict vy, \
      float *__restrict vz, float *__restrict age, const float *__restrict lifetime,          \
      const float *__restrict size0, float *__restrict size, const float *__restrict r0,      \
      const float *__restrict g0, const float *__restrict b0, const float *__restrict a0,     \
      float *__restrict r, float *__restrict g, float *__restrict b, float *__restrict a,     \
      const LifetimeCurves &curves
#define FW_STEP_ARGS                                                                              \
  n, dt, gx, gy, gz, damp, px, py, pz, vx, vy, vz, age, lifetime, size0, size, r0, g0, b0, a0, r, \
      g, b, a, curves

template <int S>
int StepBaseline(FW_STEP_PARAMS) {
  return StepKernel<S>(FW_STEP_ARGS);
}

#if defined(__x86_64__)
// Eight lanes instead of SSE2's four where the CPU has them; the same IEEE operations per lane
// (no FMA contraction under -std=c++20), so both paths give identical particles.
template <int S>
__attribute__((target("avx2"))) int StepAvx2(FW_STEP_PARAMS) {
  return StepKernel<S>(FW_STEP_ARGS);
}
#endif

using Kernel = int (*)(FW_STEP_PARAMS);

template <int... S>
std::array<Kernel, sizeof...(S)> MakeTable(std::integer_sequence<int, S...>) {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return {&StepAvx2<S>...};
#endif
  return {&StepBaseline<S>...};
}

#undef FW_STEP_PARAMS
#undef FW_STEP_ARGS

}  // namespace

int StepParticles(int n, float dt, const float gravity[3], float damp, float* const* s,
                  const LifetimeCurves& curves) {
  static const auto kKernels = MakeTable(std::make_integer_sequence<int, kMaxSegments + 1>{});
  const int segments = std::clamp(curves.segments, 0, kMaxSegments);
  return kKernels[static_cast<size_t>(segments)](
      n, dt, gravity[0], gravity[1], gravity[2], damp, s[kPx], s[kPy], s[kPz], s[kVx], s[kVy],
      s[kVz], s[kAge], s[kLifetime], s[kSize0], s[kSize], s[kR0], s[kG0], s[kB0], s[kA0], s[kR],
      s[kG], s[kB], s[kA], curves);
}

}  // namespace fw::particles_detail
