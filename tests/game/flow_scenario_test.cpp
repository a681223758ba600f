// The game flow through the headless runner: the unlock-all button's counter and pulse on a
// fresh and on an unlocked device, the unlock-rule message, and a tap on a placed firework.
#include <gtest/gtest.h>

#include "platform/core/fields.h"
#include "platform/core/settings.h"
#include "tests/support/runner.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

using fw::Json;

std::vector<Json> Dumps(const fw::test::RunResult& r) { return r.Dumps(); }

using fw::test::Fields;

float Width(const Json& dump) { return Fields(dump, "RectTransform")["sizeDelta"][0].get<float>(); }

TEST(FlowScenario, FreshDeviceCountsNoUnlocksAndPulsesTheButton) {
  fw::test::TempDir data;
  const auto r =
      fw::test::RunScenario("flow_unlock.json", "flow_unlock_pulse.script", data.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const auto dumps = Dumps(r);
  ASSERT_EQ(dumps.size(), 4u) << r.out;
  EXPECT_EQ(Fields(dumps[0], "Text")["text"], "0/3");
  // A dump at t shows the frames before t: 15, 63 and 127 ticks of 20/64 units; the last one
  // after the turn at 230 (tick 96).
  EXPECT_TRUE(dumps[1]["activeSelf"].get<bool>());
  EXPECT_EQ(Width(dumps[1]), 200.0f + 15 * 0.3125f);
  EXPECT_EQ(Width(dumps[2]), 200.0f + 63 * 0.3125f);
  EXPECT_EQ(Width(dumps[3]), 230.0f - 31 * 0.3125f);
  const Json& size = Fields(dumps[3], "RectTransform")["sizeDelta"];
  EXPECT_EQ(size[1], size[0]) << "the button stays square";
}

TEST(FlowScenario, ThreeStoredUnlocksHideTheButtonFromTheStart) {
  fw::test::TempDir data;
  {
    fw::Settings stored(data.path() / fw::Settings::kFileName);
    stored.SetInt("unlocked_item_count", 8);
    ASSERT_TRUE(stored.Flush());
  }
  const auto r =
      fw::test::RunScenario("flow_unlock.json", "flow_unlock_pulse.script", data.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const auto dumps = Dumps(r);
  ASSERT_EQ(dumps.size(), 4u) << r.out;
  EXPECT_EQ(Fields(dumps[0], "Text")["text"], "3/3");
  for (size_t i = 1; i < dumps.size(); ++i) {
    EXPECT_FALSE(dumps[i]["activeSelf"].get<bool>());
    EXPECT_EQ(Width(dumps[i]), 200.0f);
  }
}

TEST(FlowScenario, UnlockRuleMessageClosesOnAgreeAndATapLightsTheFirework) {
  fw::test::TempDir data;
  const auto r =
      fw::test::RunScenario("flow_unlock.json", "flow_unlock_rule.script", data.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const auto dumps = Dumps(r);
  ASSERT_EQ(dumps.size(), 5u) << r.out;
  EXPECT_FALSE(Fields(dumps[0], "Pyrotechnics")["activ"].get<bool>());
  EXPECT_TRUE(dumps[1]["activeSelf"].get<bool>()) << "the box shows";
  EXPECT_EQ(Fields(dumps[2], "Text")["text"], "解锁任意三个锁定的烟花，即可使用全部烟花。");
  EXPECT_FALSE(dumps[3]["activeSelf"].get<bool>()) << "agree closed it";
  EXPECT_TRUE(Fields(dumps[4], "Pyrotechnics")["activ"].get<bool>());
  EXPECT_EQ(r.out.find("host call"), std::string::npos) << "no ad for the rule message";
}

}  // namespace
}  // namespace game
