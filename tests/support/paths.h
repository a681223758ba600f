#pragma once
// Where the tests find the source tree and the `fireworks` binary. The build writes the two
// paths into one generated unit, so the test objects themselves do not depend on where the
// checkout is (and a compiler cache shares them between checkouts). Every test file sees this
// header (tests/CMakeLists.txt).
namespace fw::test {
extern const char* const kSourceDir;
extern const char* const kRunner;
}  // namespace fw::test

#define FW_SOURCE_DIR (::fw::test::kSourceDir)
#define FW_RUNNER (::fw::test::kRunner)
