// The hot loops: one pass stepping every live particle per Update, then the removal of the
// ones that died. The step marks the dead in a bit per particle, so the removal finds them by
// bit scans over 64 particles at a time and never re-reads ages.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/particles/particle_avx2.h"
#include "platform/particles/particle_internal.h"

namespace fw::particles_detail {
namespace {

// The portable path, for CPUs without AVX2 (and phones): loops that g++ vectorises (check with
// -fopt-info-vec-optimized on this file), the motion and then the marks. They take blocks in
// turn, so that the marks read ages and lifetimes still in the cache. no-trapping-math lets the
// vectoriser evaluate the compare for every lane. A bit-building loop would not vectorise: it
// ran scalar, at four times the instructions of the whole AVX2 step.
#if defined(__clang__)
// clang has no per-function optimize attribute (the fuzz build).
#define FW_STEP_KERNEL_ATTRIBUTES always_inline
#else
#define FW_STEP_KERNEL_ATTRIBUTES always_inline, optimize("no-trapping-math")
#endif
// Restrict on the parameters, which g++ heeds (on local pointers it may not).
__attribute__((FW_STEP_KERNEL_ATTRIBUTES)) inline int PortableKernel(
    int n, float dt, float dgx, float dgy, float dgz, float damp, float* __restrict px,
    float* __restrict py, float* __restrict pz, float* __restrict vx, float* __restrict vy,
    float* __restrict vz, float* __restrict age, const float* __restrict lifetime,
    uint8_t* __restrict mark) {
  constexpr int kBlock = 1024;
  static_assert(kBlock % kMarkBits == 0);
  int deaths = 0;
  for (int from = 0; from < n; from += kBlock) {
    const int end = std::min(n, from + kBlock);
    for (int i = from; i < end; ++i) {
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
    // The marks a byte per particle first, which vectorises; then each eight bytes of 0 or 1,
    // read as a word, become a byte of bits by one multiply (byte k lands on bit 56 + k, and no
    // two terms meet, so nothing carries).
    uint8_t byte[kBlock + kMarkBits];
    const int len = end - from;
    for (int i = 0; i < len; ++i) {
      const int d = age[from + i] >= lifetime[from + i] ? 1 : 0;
      byte[i] = static_cast<uint8_t>(d);
      deaths += d;
    }
    std::memset(byte + len, 0, kMarkBits);  // the last byte's bits past the range stay clear
    uint8_t* m = mark + from / kMarkBits;
    for (const uint8_t* b = byte; b < byte + len; b += kMarkBits) {
      uint64_t word;
      std::memcpy(&word, b, sizeof(word));
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      *m++ = static_cast<uint8_t>(word * 0x0102040810204080u >> 56);
    }
  }
  return deaths;
}
#undef FW_STEP_KERNEL_ATTRIBUTES

int StepBaseline(int first, int n, const StepParams& p, float* const* s, uint8_t* marks) {
  const float dt = p.dt;
  return PortableKernel(n, dt, p.gravity[0] * dt, p.gravity[1] * dt, p.gravity[2] * dt, p.damp,
                        s[kPx] + first, s[kPy] + first, s[kPz] + first, s[kVx] + first,
                        s[kVy] + first, s[kVz] + first, s[kAge] + first, s[kLifetime] + first,
                        marks + first / kMarkBits);
}

#if defined(__x86_64__)
// The AVX2 path steps eight particles a round in one loop: the compare of the new age with the
// lifetime is at hand there, and its movemask is the round's byte of marks. The same IEEE
// operations per lane as the portable path (no FMA), so both give identical particles and
// marks.
struct Avx2Step {
  __m256 dt, damp, dg[3];
  float* pos[3];
  float* vel[3];
  float* age;
  const float* lifetime;
};

// Masked stores leave the lanes outside `on` alone.
template <bool kMasked>
__attribute__((target("avx2"), always_inline)) inline void Store(float* at, __m256i on, __m256 v) {
  if constexpr (kMasked)
    _mm256_maskstore_ps(at, on, v);
  else
    _mm256_storeu_ps(at, v);
}

// Particles [i, i + 8), or the lanes of `on` among them. Returns their marks.
template <bool kMasked>
__attribute__((target("avx2"), always_inline)) inline unsigned StepEight(const Avx2Step& k,
                                                                         size_t i, __m256i on) {
  for (int c = 0; c < 3; ++c) {
    const __m256 v = _mm256_mul_ps(_mm256_add_ps(Load<kMasked>(k.vel[c] + i, on), k.dg[c]), k.damp);
    Store<kMasked>(k.vel[c] + i, on, v);
    Store<kMasked>(k.pos[c] + i, on,
                   _mm256_add_ps(Load<kMasked>(k.pos[c] + i, on), _mm256_mul_ps(v, k.dt)));
  }
  const __m256 a = _mm256_add_ps(Load<kMasked>(k.age + i, on), k.dt);
  Store<kMasked>(k.age + i, on, a);
  int bits = _mm256_movemask_ps(_mm256_cmp_ps(a, Load<kMasked>(k.lifetime + i, on), _CMP_GE_OQ));
  if constexpr (kMasked) bits &= _mm256_movemask_ps(_mm256_castsi256_ps(on));
  return static_cast<unsigned>(bits);
}

// 32 a round, whose four bytes of marks are stored and counted at once, then eight a round.
// An emitter's last 1-7 particles take one round of masked loads and stores rather than one at
// a time: most emitters hold a few hundred.
__attribute__((target("avx2,popcnt"))) int StepAvx2(int first, int count, const StepParams& p,
                                                    float* const* s, uint8_t* marks) {
  const float dt = p.dt;
  const Avx2Step k{_mm256_set1_ps(dt),
                   _mm256_set1_ps(p.damp),
                   {_mm256_set1_ps(p.gravity[0] * dt), _mm256_set1_ps(p.gravity[1] * dt),
                    _mm256_set1_ps(p.gravity[2] * dt)},
                   {s[kPx] + first, s[kPy] + first, s[kPz] + first},
                   {s[kVx] + first, s[kVy] + first, s[kVz] + first},
                   s[kAge] + first,
                   s[kLifetime] + first};
  uint8_t* mark = marks + first / kMarkBits;
  const size_t n = static_cast<size_t>(count);
  const __m256i all = _mm256_set1_epi32(-1);
  int deaths = 0;
  size_t i = 0;
  if (n >= 32) {
    // Each stream at a pointer of its own that moves on by 32 a round. The empty asm hides
    // that they move together: else g++ makes one index of them and spends an lea per stream
    // and round on each address. Four groups of eight a round share the nine adds.
    Avx2Step at = k;
    uint8_t* m = mark;
    for (; i + 32 <= n; i += 32) {
      const unsigned bits = StepEight<false>(at, 0, all) | StepEight<false>(at, 8, all) << 8 |
                            StepEight<false>(at, 16, all) << 16 |
                            StepEight<false>(at, 24, all) << 24;
      std::memcpy(m, &bits, sizeof(bits));  // little-endian: particle i in bit 0
      deaths += _mm_popcnt_u32(bits);
      for (int c = 0; c < 3; ++c) {
        at.pos[c] += 32;
        at.vel[c] += 32;
        asm("" : "+r"(at.pos[c]), "+r"(at.vel[c]));
      }
      at.age += 32;
      at.lifetime += 32;
      m += 4;
      asm("" : "+r"(at.age), "+r"(at.lifetime), "+r"(m));
    }
  }
  for (; i + 8 <= n; i += 8) {
    const unsigned bits = StepEight<false>(k, i, all);
    mark[i / 8] = static_cast<uint8_t>(bits);
    deaths += _mm_popcnt_u32(bits);
  }
  if (i < n) {
    const unsigned bits = StepEight<true>(k, i, LanesBelow(static_cast<int>(n - i)));
    mark[i / 8] = static_cast<uint8_t>(bits);
    deaths += _mm_popcnt_u32(bits);
  }
  return deaths;
}
#endif

using Kernel = StepKernel;

Kernel PickKernel(StepPath path) {
#if defined(__x86_64__)
  __builtin_cpu_init();  // it runs before main, perhaps before the compiler's own set-up
  if (path == StepPath::kBest && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
    return &StepAvx2;
#endif
  (void)path;
  return &StepBaseline;
}

// Marks [64 w, 64 w + 64) as one word, bit k for particle 64 w + k.
uint64_t MarkWord(const uint8_t* marks, int w) {
  uint64_t word;
  std::memcpy(&word, marks + static_cast<size_t>(w) * 8, sizeof(word));
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

bool Marked(const uint8_t* marks, int i) {
  const auto at = static_cast<unsigned>(i);
  return marks[at / kMarkBits] >> (at % kMarkBits) & 1u;
}

// The moves in N streams at once: each slot pair is read once for all of them.
template <int N>
void MoveStreams(float* const* s, const int* moved, const SlotMove* moves, int count) {
  float* stream[N];
  for (int k = 0; k < N; ++k) stream[k] = s[moved[k]];
  for (const SlotMove* m = moves; m != moves + count; ++m) {
    for (int k = 0; k < N; ++k) stream[k][m->to] = stream[k][m->from];
  }
}

// Finds the moves and the order of the dead for RemoveDead (their positions with kDeaths);
// returns the live count. Counts `marked` down by those it finds. The counts are kept in
// locals: the moves' stores could otherwise be the caller's ints, and each would go through
// memory.
template <bool kDeaths>
int PlanRemoval(int n, int& marked, float* const* s, const uint8_t* marks, glm::vec3* death,
                SlotMove* move, int& moveCount) {
  int live = n;
  int left = marked;
  SlotMove* const firstMove = move;
  // A word of 64 marks at a time: deaths are sparse. Marks from `live` on are of particles
  // already taken from the end, or left from an earlier step.
  for (int w = 0; w * 64 < live && left > 0; ++w) {
    for (uint64_t word = MarkWord(marks, w); word != 0; word &= word - 1) {
      const int j = w * 64 + std::countr_zero(word);
      if (j >= live) break;
      int from = j;  // the particle now in slot j: dead
      for (;;) {
        if constexpr (kDeaths) *death++ = {s[kPx][from], s[kPy][from], s[kPz][from]};
        --left;
        if (--live == j) break;
        from = live;
        if (!Marked(marks, from)) break;
      }
      if (live == j) break;
      *move++ = {j, from};
      if (left == 0) break;
    }
  }
  marked = left;
  moveCount = static_cast<int>(move - firstMove);
  return live;
}

}  // namespace

// Picked before main runs, so that a step tests no guard.
const StepKernel kBestStep = PickKernel(StepPath::kBest);

int StepRange(int first, int count, const StepParams& p, float* const* s, uint8_t* marks,
              StepPath path) {
  return (path == StepPath::kBest ? kBestStep : PickKernel(path))(first, count, p, s, marks);
}

int RemoveDead(int n, int marked, float* const* s, const uint8_t* marks, const int* moved,
               int movedCount, std::vector<glm::vec3>* deaths, std::vector<SlotMove>& moves) {
  // Front to back, each dead slot takes the last particle (skipping the dead ones at the end).
  // Only slots below the final count are written and only slots above it are read, so the
  // moves can wait and then run a few streams at a time. Once every marked one is found, the
  // rest are live and need no scan.
  glm::vec3* death = nullptr;
  if (deaths) {
    const size_t at = deaths->size();
    deaths->resize(at + static_cast<size_t>(marked));
    death = deaths->data() + at;
  }
  // At most one move per dead one.
  if (moves.size() < static_cast<size_t>(marked)) moves.resize(static_cast<size_t>(marked));
  int count = 0;
  const int live = death ? PlanRemoval<true>(n, marked, s, marks, death, moves.data(), count)
                         : PlanRemoval<false>(n, marked, s, marks, death, moves.data(), count);
  // None are left unfound unless the marks hold fewer than the count says.
  if (deaths && marked > 0) deaths->resize(deaths->size() - static_cast<size_t>(marked));
  if (count == 0) return live;
  // Up to eight streams a pass: 13 are moved in two passes (eight pointers, the pair's two
  // indices and the loop's fit the registers).
  using Move = void (*)(float* const*, const int*, const SlotMove*, int);
  static constexpr Move kMoves[] = {nullptr,        MoveStreams<1>, MoveStreams<2>,
                                    MoveStreams<3>, MoveStreams<4>, MoveStreams<5>,
                                    MoveStreams<6>, MoveStreams<7>, MoveStreams<8>};
  for (int k = 0; k < movedCount; k += 8)
    kMoves[std::min(8, movedCount - k)](s, moved + k, moves.data(), count);
  return live;
}

}  // namespace fw::particles_detail
