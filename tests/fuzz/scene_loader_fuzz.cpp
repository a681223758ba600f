// libFuzzer target; see tests/fuzz/fuzz_inputs.h and tools/fuzz.sh.
#include "tests/fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)fw::fuzz::SceneLoaderInput(data, size);
  return 0;
}
