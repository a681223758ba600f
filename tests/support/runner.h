#pragma once
// Runs the real `fireworks` binary (headless) and captures what it prints.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace fw::test {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The "DUMP {json}" lines, parsed, in order.
  std::vector<nlohmann::json> Dumps() const {
    std::vector<nlohmann::json> dumps;
    for (const std::string& line : Lines())
      if (line.rfind("DUMP {", 0) == 0) dumps.push_back(nlohmann::json::parse(line.substr(5)));
    return dumps;
  }
};

// The fields of a dumped object's first component of a class (a test failure if it has none).
inline const nlohmann::json& Fields(const nlohmann::json& dump, const std::string& type) {
  for (const auto& c : dump["components"])
    if (c["type"] == type) return c["fields"];
  static const nlohmann::json none;
  ADD_FAILURE() << "no " << type << " in " << dump.dump();
  return none;
}

// `args` are appended to the runner's path as they stand (shell syntax).
inline RunResult RunRunner(const std::string& args) {
  const std::string cmd = std::string(FW_RUNNER) + " " + args;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  RunResult r;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The runner on a test scene and script from tests/, at 1/64 s with a recording host.
inline RunResult RunScenario(const std::string& scene, const std::string& script,
                             const std::string& dataDir, const std::string& extra = "") {
  const std::string root = FW_SOURCE_DIR;
  return RunRunner("--headless --scene " + root + "/tests/scenes/" + scene + " --script " + root +
                   "/tests/scenarios/" + script +
                   " --dt 0.015625 --seed 1 --host record --data-dir " + dataDir + " " + extra);
}

}  // namespace fw::test
