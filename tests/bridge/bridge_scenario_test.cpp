// The ads and the publisher's controls through the headless runner with the recording host:
// the first page's queries, replies sent as host messages, presses, and the page's enter path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/fields.h"
#include "tests/support/runner.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

using fw::Json;
using Lines = std::vector<std::string>;

struct ScenarioRun {
  Lines log;  // every line but the dumps, with "DUMP" standing in for each dump
  std::vector<Json> dumps;
};

ScenarioRun Scenario(const std::string& script) {
  fw::test::TempDir data;
  const auto r = fw::test::RunScenario("bridge_first_page.json", script, data.path().string());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  ScenarioRun run;
  for (const std::string& line : r.Lines()) {
    if (line.rfind("DUMP {", 0) == 0) {
      run.dumps.push_back(Json::parse(line.substr(5)));
      run.log.push_back("DUMP");
    } else {
      run.log.push_back(line);
    }
  }
  return run;
}

using fw::test::Fields;

bool Active(const Json& dump) { return dump["activeSelf"].get<bool>(); }

TEST(BridgeScenario, PublisherControlsAnswerTheHostAndForwardPresses) {
  const ScenarioRun run = Scenario("bridge_publisher.script");
  EXPECT_EQ(run.log, (Lines{
                         "host call: SetPolicy(Policy, setPolicy, -1)",
                         "host call: SetMoreGame(MoreGame, setMoreGame, 0)",
                         "host call: SetEmail(Email, setEmail, -1)",
                         "DUMP",  // the address shown
                         "隐藏Policy",
                         "host call: MoreGame",  // "1" left the button alone
                         "DUMP",                 // the pop-up open
                         "host call: CleanPackageData",
                         "DUMP",  // and closed again
                         "隐藏Email",
                         "DUMP",
                     }));
  ASSERT_EQ(run.dumps.size(), 4u);
  EXPECT_EQ(Fields(run.dumps[0], "Text")["text"], "客服邮箱：kefu@fireworks.cn");
  EXPECT_TRUE(Active(run.dumps[1]));
  EXPECT_FALSE(Active(run.dumps[2]));
  EXPECT_FALSE(Active(run.dumps[3]));
}

TEST(BridgeScenario, EnterRequestsTheAdFadesTheTipAndSwitchesThePageOff) {
  const ScenarioRun run = Scenario("bridge_first_page.script");
  EXPECT_EQ(run.log, (Lines{
                         "host call: SetPolicy(Policy, setPolicy, -1)",
                         "host call: SetMoreGame(MoreGame, setMoreGame, 0)",
                         "host call: SetEmail(Email, setEmail, -1)",
                         "ShowAD:StartGameButtonVideo",
                         "host call: StartGameButtonVideo",
                         "视频回调",  // its callback does nothing; the page goes on
                         "DUMP",
                         "DUMP",
                         "DUMP",
                         "DUMP",
                         "DUMP",
                         "ShowAD:AutoAd30",  // 5 s after the manager went live
                         "host call: AutoAd30",
                     }));
  ASSERT_EQ(run.dumps.size(), 5u);
  EXPECT_TRUE(Active(run.dumps[0])) << "the tip shows";
  EXPECT_EQ(Fields(run.dumps[0], "Image")["color"], Json::parse("[0.0, 0.0, 0.0, 1.0]"));
  EXPECT_FALSE(Active(run.dumps[1])) << "the page's controls are gone after the hold";
  EXPECT_TRUE(Active(run.dumps[2])) << "still fading out";
  EXPECT_FALSE(Active(run.dumps[3])) << "the page is off";
  EXPECT_TRUE(Active(run.dumps[4])) << "the menu underneath";
}

}  // namespace
}  // namespace game
