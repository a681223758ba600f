// Every committed fuzz input (the seed corpora and the inputs that once crashed a target) runs
// through the same code as the fuzz targets, in the ordinary suite.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_inputs.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

std::vector<std::pair<fs::path, std::string>> Inputs(const std::string& target,
                                                     const std::string& kind) {
  std::vector<std::pair<fs::path, std::string>> inputs;
  const fs::path dir = fs::path(FW_SOURCE_DIR) / "tests" / "fuzz" / kind / target;
  if (!fs::is_directory(dir)) return inputs;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(entry.path(), std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return inputs;
}

template <class Fn>
void RunAll(const std::string& target, Fn&& fn) {
  for (const char* kind : {"corpus", "regressions"}) {
    for (const auto& [path, bytes] : Inputs(target, kind)) {
      SCOPED_TRACE(path.string());
      fn(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), std::string(kind));
    }
  }
}

TEST(FuzzInputsTest, SceneLoader) {
  size_t seeds = 0;
  RunAll("scene_loader", [&](const uint8_t* data, size_t size, const std::string& kind) {
    const auto error = fuzz::SceneLoaderInput(data, size);
    // The seeds are good scenes, so mutations start deep inside the loader.
    if (kind == "corpus") {
      EXPECT_FALSE(error) << *error;
      ++seeds;
    }
  });
  EXPECT_GT(seeds, 0u);
}

TEST(FuzzInputsTest, ScriptParser) {
  RunAll("script_parser",
         [](const uint8_t* d, size_t n, const std::string&) { fuzz::ScriptParserInput(d, n); });
}

TEST(FuzzInputsTest, SettingsReader) {
  RunAll("settings_reader",
         [](const uint8_t* d, size_t n, const std::string&) { fuzz::SettingsReaderInput(d, n); });
}

TEST(FuzzInputsTest, HostRouter) {
  RunAll("host_router",
         [](const uint8_t* d, size_t n, const std::string&) { fuzz::HostRouterInput(d, n); });
}

}  // namespace
}  // namespace fw
