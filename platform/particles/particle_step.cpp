// The hot loop: one pass over every live particle per Update, removing the dead as it goes.
// The motion kernel is kept branch-free so that g++ vectorises it (check with
// -fopt-info-vec-optimized on this file); removals are rare and handled per block.
#include <algorithm>

#include "platform/particles/particle_internal.h"

namespace fw::particles_detail {
namespace {

// Particles stepped per kernel call: small enough that a block's dead are removed while its
// lines are still in L1, large enough that the call overhead vanishes.
constexpr int kBlock = 512;

// no-trapping-math lets the vectoriser evaluate the select for every lane. Always inlined, so
// that each wrapper below compiles it for its own instruction set.
#if defined(__clang__)
// clang has no per-function optimize attribute (the fuzz build).
#define FW_STEP_KERNEL_ATTRIBUTES always_inline
#else
#define FW_STEP_KERNEL_ATTRIBUTES always_inline, optimize("no-trapping-math")
#endif
__attribute__((FW_STEP_KERNEL_ATTRIBUTES)) inline int StepKernel(
    int n, float dt, float dgx, float dgy, float dgz, float damp, float* __restrict px,
    float* __restrict py, float* __restrict pz, float* __restrict vx, float* __restrict vy,
    float* __restrict vz, float* __restrict age, const float* __restrict lifetime) {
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
    age[i] = ag;
    dead += ag >= lifetime[i] ? 1 : 0;
  }
  return dead;
}

#define FW_STEP_PARAMS                                                                        \
  int n, float dt, float dgx, float dgy, float dgz, float damp, float *__restrict px,         \
      float *__restrict py, float *__restrict pz, float *__restrict vx, float *__restrict vy, \
      float *__restrict vz, float *__restrict age, const float *__restrict lifetime
#define FW_STEP_ARGS n, dt, dgx, dgy, dgz, damp, px, py, pz, vx, vy, vz, age, lifetime

int StepBaseline(FW_STEP_PARAMS) { return StepKernel(FW_STEP_ARGS); }

#if defined(__x86_64__)
// Eight lanes instead of SSE2's four where the CPU has them; the same IEEE operations per lane
// (no FMA contraction under -std=c++20), so both paths give identical particles.
__attribute__((target("avx2"))) int StepAvx2(FW_STEP_PARAMS) { return StepKernel(FW_STEP_ARGS); }
#endif

using Kernel = int (*)(FW_STEP_PARAMS);

Kernel PickKernel() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return &StepAvx2;
#endif
  return &StepBaseline;
}

#undef FW_STEP_PARAMS
#undef FW_STEP_ARGS

}  // namespace

int StepAndCompact(int n, const StepParams& p, float* const* s, const int* moved, int movedCount,
                   std::vector<glm::vec3>* deaths) {
  static const Kernel kernel = PickKernel();
  const float dt = p.dt, damp = p.damp;
  const float dgx = p.gravity[0] * dt, dgy = p.gravity[1] * dt, dgz = p.gravity[2] * dt;
  float* const age = s[kAge];
  const float* const life = s[kLifetime];
  auto step = [&](int first, int count) {
    return kernel(count, dt, dgx, dgy, dgz, damp, s[kPx] + first, s[kPy] + first, s[kPz] + first,
                  s[kVx] + first, s[kVy] + first, s[kVz] + first, age + first, life + first);
  };

  // [0, live) holds the live and the not yet stepped; [i, stop) is the block just stepped.
  int live = n;
  for (int i = 0; i < live;) {
    int stop = i + std::min(kBlock, live - i);
    if (step(i, stop - i) > 0) {
      for (int j = i; j < stop;) {
        if (age[j] < life[j]) {
          ++j;
          continue;
        }
        if (deaths) deaths->push_back({s[kPx][j], s[kPy][j], s[kPz][j]});
        --live;
        if (live == j) {
          stop = j;
          break;
        }
        for (int k = 0; k < movedCount; ++k) s[moved[k]][j] = s[moved[k]][live];
        // A particle from beyond the block has not been stepped yet; one inside it has, and
        // the block now ends where it came from. Either way slot j is looked at again.
        if (live >= stop)
          step(j, 1);
        else
          stop = live;
      }
    }
    i = stop;
  }
  return live;
}

}  // namespace fw::particles_detail
