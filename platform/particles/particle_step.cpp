// The hot loops: one pass stepping every live particle per Update, then the removal of the
// ones that died. The motion kernel is kept branch-free so that g++ vectorises it (check with
// -fopt-info-vec-optimized on this file); it marks the dead in a byte per particle, so the
// removal finds them with word-wide scans and never re-reads ages.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/particles/particle_internal.h"

namespace fw::particles_detail {
namespace {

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
    float* __restrict vz, float* __restrict age, const float* __restrict lifetime,
    uint8_t* __restrict dead) {
  // Two loops: in one, the byte marks would make the vectoriser take 32 particles a round, and
  // the many emitters of fewer than that (and every emitter's last 31) would run one by one.
  // They take blocks in turn, so that the marks read ages and lifetimes still in the cache
  // rather than from memory a second time.
  constexpr int kBlock = 1024;
  int deaths = 0;
  for (int first = 0; first < n; first += kBlock) {
    const int end = std::min(n, first + kBlock);
    for (int i = first; i < end; ++i) {
      const float nvx = (vx[i] + dgx) * damp;
      const float nvy = (vy[i] + dgy) * damp;
      const float nvz = (vz[i] + dgz) * damp;
      vx[i] = nvx;
      vy[i] = nvy;
      vz[i] = nvz;
      px[i] += nvx * dt;
      py[i] += nvy * dt;
      pz[i] += nvz * dt;
      age[i] += dt;
    }
    for (int i = first; i < end; ++i) {
      const int d = age[i] >= lifetime[i] ? 1 : 0;
      dead[i] = static_cast<uint8_t>(d);
      deaths += d;
    }
  }
  return deaths;
}

#define FW_STEP_PARAMS                                                                        \
  int n, float dt, float dgx, float dgy, float dgz, float damp, float *__restrict px,         \
      float *__restrict py, float *__restrict pz, float *__restrict vx, float *__restrict vy, \
      float *__restrict vz, float *__restrict age, const float *__restrict lifetime,          \
      uint8_t *__restrict dead
#define FW_STEP_ARGS n, dt, dgx, dgy, dgz, damp, px, py, pz, vx, vy, vz, age, lifetime, dead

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

// The first marked byte of eight marks read as one word (not zero): the lowest-addressed byte
// is the word's low end on a little-endian machine and its high end on a big-endian one.
int FirstMarked(uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) return std::countl_zero(word) / 8;
  return std::countr_zero(word) / 8;
}

// The first marked index in [from, to), or `to`. Eight marks at a time: deaths are sparse.
int NextDead(const uint8_t* dead, int from, int to) {
  int i = from;
  for (; i + 8 <= to; i += 8) {
    uint64_t word;
    std::memcpy(&word, dead + i, sizeof(word));
    if (word != 0) return i + FirstMarked(word);
  }
  for (; i < to; ++i)
    if (dead[i]) return i;
  return to;
}

// The moves in N streams at once: each slot pair is read once for all of them.
template <int N>
void MoveStreams(float* const* s, const int* moved, const std::vector<SlotMove>& moves) {
  float* stream[N];
  for (int k = 0; k < N; ++k) stream[k] = s[moved[k]];
  for (const SlotMove& m : moves) {
    for (int k = 0; k < N; ++k) stream[k][m.to] = stream[k][m.from];
  }
}

}  // namespace

int StepRange(int first, int count, const StepParams& p, float* const* s, uint8_t* dead) {
  static const Kernel kernel = PickKernel();
  const float dt = p.dt;
  return kernel(count, dt, p.gravity[0] * dt, p.gravity[1] * dt, p.gravity[2] * dt, p.damp,
                s[kPx] + first, s[kPy] + first, s[kPz] + first, s[kVx] + first, s[kVy] + first,
                s[kVz] + first, s[kAge] + first, s[kLifetime] + first, dead + first);
}

int RemoveDead(int n, int marked, float* const* s, const uint8_t* dead, const int* moved,
               int movedCount, std::vector<glm::vec3>* deaths, std::vector<SlotMove>& moves) {
  // Front to back, each dead slot takes the last particle (skipping the dead ones at the end).
  // Only slots below the final count are written and only slots above it are read, so the
  // moves can wait and then run a few streams at a time. Once every marked one is found, the
  // rest are live and need no scan.
  moves.clear();
  int live = n;
  for (int j = NextDead(dead, 0, live); j < live; j = NextDead(dead, j + 1, live)) {
    int from = j;  // the particle now in slot j: dead
    for (;;) {
      if (deaths) deaths->push_back({s[kPx][from], s[kPy][from], s[kPz][from]});
      --marked;
      if (--live == j) break;
      from = live;
      if (!dead[from]) break;
    }
    if (live == j) break;
    moves.push_back({j, from});
    if (marked == 0) break;
  }
  if (moves.empty()) return live;
  int k = 0;
  for (; k + 4 <= movedCount; k += 4) MoveStreams<4>(s, moved + k, moves);
  switch (movedCount - k) {
    case 3:
      MoveStreams<3>(s, moved + k, moves);
      break;
    case 2:
      MoveStreams<2>(s, moved + k, moves);
      break;
    case 1:
      MoveStreams<1>(s, moved + k, moves);
      break;
  }
  return live;
}

}  // namespace fw::particles_detail
