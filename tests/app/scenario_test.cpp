// Engine services end to end through the headless runner: scripted clicks on scene-bound
// buttons, trigger contacts from a moving collider, and dumps.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/runner.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

std::vector<std::string> Without(std::vector<std::string> lines, const std::string& prefix) {
  std::erase_if(lines, [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  return lines;
}

TEST(Scenario, ScriptedClicksReachSceneBoundHandlersAndCodeListeners) {
  TempDir data;
  const RunResult r = RunScenario("ui_click.json", "ui_click.script", data.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::string> expected = {
      "pointer enter Go", "pointer down Go", "pointer up Go", "pointer click Go", "pressed go go",
      "listener go",
      // The code listener is gone, the scene-bound call stays.
      "dropped listeners of go", "pointer enter Go", "pointer down Go", "pointer up Go",
      "pointer click Go", "pressed go go",
      // A relay on a non-interactable button raises nothing.
  };
  EXPECT_EQ(Without(r.Lines(), "pointer exit"), expected) << r.out;
}

TEST(Scenario, TriggerReportsStayOnEveryStepAndOneExit) {
  TempDir data;
  const RunResult r =
      RunScenario("trigger_shuttle.json", "trigger_shuttle.script", data.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const auto lines = Without(r.Lines(), "DUMP");
  const auto stays = std::count(lines.begin(), lines.end(), "stay Cart Gate");
  const auto exits = std::count(lines.begin(), lines.end(), "exit Cart Gate");
  // Inside from x = -1 to x = 1: 2/3 s at 6 units per 2 s, one report per 0.02 s step.
  EXPECT_NEAR(static_cast<double>(stays), (2.0 / 3.0) / 0.02, 2.0);
  EXPECT_EQ(exits, 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "exit Cart Gate") << "every stay comes before the one exit";
}

TEST(Scenario, DumpIsOneJsonLineThatJsonToolAccepts) {
  TempDir data;
  const RunResult r =
      RunScenario("trigger_shuttle.json", "trigger_shuttle.script", data.path().string(),
                  "| grep '^DUMP ' | cut -c6- | /usr/bin/python3 -m json.tool");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const Json j = Json::parse(r.out);
  EXPECT_EQ(j["name"], "Cart");
  EXPECT_EQ(j["tag"], "Pyro");
  EXPECT_EQ(j["components"][0]["type"], "BoxCollider");
  EXPECT_EQ(j["components"][1]["fields"]["period"], 4.0);
  EXPECT_EQ(j["position"].size(), 3u);
}

}  // namespace
}  // namespace fw::test
