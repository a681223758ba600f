// AVX2 pieces the particle loops share (the step, the trail paths). Only for functions compiled
// with target("avx2") and picked at run time; nothing outside platform/particles/ includes it.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

namespace fw::particles_detail {

// The lanes below `n` (0 to 8) on, for a last round of masked loads and stores.
__attribute__((target("avx2"), always_inline)) inline __m256i LanesBelow(int n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Eight floats from `at`; masked, the lanes outside `on` read 0 and touch no memory.
template <bool kMasked>
__attribute__((target("avx2"), always_inline)) inline __m256 Load(const float* at, __m256i on) {
  if constexpr (kMasked) return _mm256_maskload_ps(at, on);
  return _mm256_loadu_ps(at);
}

}  // namespace fw::particles_detail

#endif
