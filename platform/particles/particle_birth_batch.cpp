/*
 * Asks the CPU whether AVX2 births can run; other architectures get false.
 */
#include "platform/particles/particle_birth_batch.h"

namespace fw::particles_detail {

bool BirthsHaveAvx2() {
#if defined(__x86_64__)
  // Initialised once, even when first calls race; later calls reuse the answer.
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
#else
  return false;
#endif
}

}  // namespace fw::particles_detail
