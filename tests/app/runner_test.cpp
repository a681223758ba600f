// The headless runner as a process: exit codes and what it prints.
#include "tests/support/runner.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

const std::string kDemo = std::string(FW_SOURCE_DIR) + "/assets/scenes/demo.json";

TEST(Runner, BadSceneExitsNonZeroWithOneLineNamingFileObjectComponentAndField) {
  TempDir dir;
  const auto scene = dir.path() / "bad.json";
  std::ofstream(scene)
      << R"({"templates": [{"name": "Spark", "components": [{"type": "DemoSpark"}]}],
    "objects": [{"name": "Launcher", "components": [{"type": "DemoLauncher", "interval": "fast"}]}]})";
  const RunResult r = RunRunner("--headless --frames 5 --scene " + scene.string() + " 2>&1");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, scene.string() +
                       ": object 'Launcher': component 'DemoLauncher': field 'interval': expected "
                       "a number\n");
}

TEST(Runner, ScriptDrivesHostMessagesDumpsAndQuit) {
  TempDir dir;
  const auto script = dir.path() / "s.script";
  std::ofstream(script) << "at 0.1 dump Launcher\nat 0.2 host Launcher setEmail x\nat 0.3 quit\n";
  const RunResult r =
      RunRunner("--headless --seed 2 --scene " + kDemo + " --script " + script.string());
  EXPECT_EQ(r.exitCode, 0);
  const size_t dump = r.out.find("DUMP {");
  ASSERT_NE(dump, std::string::npos) << r.out;
  const std::string line = r.out.substr(dump + 5, r.out.find('\n', dump) - dump - 5);
  const Json j = Json::parse(line);
  EXPECT_EQ(j["path"], "Launcher");
  EXPECT_EQ(j["components"][0]["type"], "DemoLauncher");
  EXPECT_EQ(j["components"][0]["fields"]["spark"], "template:Spark");
  EXPECT_NE(r.out.find("host: \"Launcher\" has no receiver setEmail"), std::string::npos);
}

TEST(Runner, MalformedScriptStopsBeforeTheRunNamingTheLine) {
  TempDir dir;
  const auto script = dir.path() / "s.script";
  std::ofstream(script) << "at 0.1 quit\nat x dump Launcher\n";
  const RunResult r =
      RunRunner("--headless --scene " + kDemo + " --script " + script.string() + " 2>&1");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.out.find(script.string() + ":2:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("launch"), std::string::npos) << "nothing ran";
}

}  // namespace
}  // namespace fw::test
