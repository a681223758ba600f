#pragma once
// The headless runner: loads a scene, plays a script into it at a fixed frame time and prints
// the debug log to stdout, one line per entry. Same seed and frame time, same output.
#include <filesystem>

#include "app/args.h"

namespace fw {

// The folder that holds scenes/ and the font: FW_ASSETS, else the assets beside the binary.
std::filesystem::path AssetDirectory();
std::filesystem::path DefaultScene();

// Returns the process exit code: 0, or non-zero with one message on stderr.
int RunHeadless(const RunnerOptions& options);

}  // namespace fw
