// The more-games and privacy-policy buttons share one pattern: a query on every enable, one
// press handler added on the first enable, "-1" hides, a press goes to the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/more_game_manager.h"
#include "bridge/policy_manager.h"
#include "game/components.h"
#include "platform/core/scene_loader.h"
#include "platform/engine.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

using Lines = std::vector<std::string>;

// The names that differ between the two buttons, fed to the shared tests below. The query goes out
// to the host, the reply is the method the host calls back, and the press is the call recorded for
// a click.
struct MoreGames {
  using Receiver = MoreGameManager;
  static constexpr const char* kType = "MoreGameManager";
  static constexpr const char* kQuery = "SetMoreGame";
  static constexpr const char* kReply = "setMoreGame";
  static constexpr const char* kPress = "MoreGame";
  static constexpr const char* kReady = "更多精彩检测器已就绪";
};
struct Policy {
  using Receiver = PolicyManager;
  static constexpr const char* kType = "PolicyManager";
  static constexpr const char* kQuery = "SetPolicy";
  static constexpr const char* kReply = "setPolicy";
  static constexpr const char* kPress = "Policy";
  static constexpr const char* kReady = "隐私政策检测器已就绪";
};

// One fixture for both kinds, with P supplying the receiver type and its strings. Button and
// receiver sit on the same object, which the scene test below shows to be required.
template <class P>
class PublisherButtonTest : public fw::test::WorldTest {
 protected:
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    RegisterBridgeComponents();
  }
  void SetUp() override {
    fw::InstallEngine(*world, nullptr);
    control = world->CreateObject("Pub");
    button = control->AddComponent<fw::Button>();
    receiver = control->AddComponent<typename P::Receiver>();
    // Runs the first enable, so one query is on record before each test body.
    Frames(1);
  }

  // Builds the line the recording host keeps for a query. For MoreGames, "2" gives
  // "SetMoreGame(Pub, setMoreGame, 2)".
  std::string Query(const std::string& value) const {
    return std::string(P::kQuery) + "(Pub, " + P::kReply + ", " + value + ")";
  }
  void Reply(const std::string& value) {
    host->Send({"Pub", P::kReply, value});
    Frames(1);
  }

  fw::GameObject* control = nullptr;
  fw::Button* button = nullptr;
  typename P::Receiver* receiver = nullptr;
};

using Kinds = ::testing::Types<MoreGames, Policy>;
TYPED_TEST_SUITE(PublisherButtonTest, Kinds);

// The fixture is a template, so its members depend on TypeParam and must be reached through
// `this->` in the typed tests.
TYPED_TEST(PublisherButtonTest, ReEnablingQueriesAgainButAddsNoSecondPressHandler) {
  EXPECT_EQ(this->host->CallLines(), Lines{this->Query("-1")});
  EXPECT_TRUE(this->receiver->FirstEnable);
  this->control->SetActive(false);
  this->receiver->TestValue = "2";
  this->control->SetActive(true);
  EXPECT_EQ(this->host->CallLines(), (Lines{this->Query("-1"), this->Query("2")}));
  // Two enables have run by now. A handler added on each would make this 2 and send two host calls
  // per click.
  EXPECT_EQ(this->button->listenerCount(), 1u);

  // Drops the two queries so that the list below holds nothing but the press.
  this->host->ClearCalls();
  this->button->Click();
  EXPECT_EQ(this->host->CallLines(), Lines{TypeParam::kPress}) << "one press, one host call";
}

TYPED_TEST(PublisherButtonTest, MinusOneHidesAnyOtherReplyChangesNothing) {
  // Both harmless replies go first, while the control is still visible; after "-1" there would be
  // nothing left to tell.
  this->Reply("1");
  this->Reply("");
  EXPECT_TRUE(this->control->activeSelf());
  EXPECT_FALSE(this->log->Contains("隐藏Pub"));
  this->Reply("-1");
  EXPECT_FALSE(this->control->activeSelf());
  EXPECT_TRUE(this->log->Contains("隐藏Pub"));
}

TYPED_TEST(PublisherButtonTest, TheHostReachesOnlyTheReply) {
  this->host->ClearCalls();
  // Names the press as if it were a receiver method. The host may call only the reply, so the
  // message is logged as having no receiver and no press reaches the host.
  this->host->Send({"Pub", TypeParam::kPress, ""});
  this->Frames(1);
  EXPECT_TRUE(this->host->CallLines().empty());
  EXPECT_TRUE(
      this->log->Contains(std::string("host: \"Pub\" has no receiver ") + TypeParam::kPress));
}

TYPED_TEST(PublisherButtonTest, WithoutAHostTheButtonStaysAndPressesGoNowhere) {
  // Swapped in before the re-enable, so that both the query and the click meet a host that does
  // nothing. With no "-1" coming back, the control stays visible.
  this->world->SetHost(std::make_unique<fw::NullHost>());
  this->control->SetActive(false);
  this->control->SetActive(true);
  this->button->Click();
  this->Frames(2);
  EXPECT_TRUE(this->control->activeSelf());
}

TYPED_TEST(PublisherButtonTest, AuthoringSaysItIsReady) {
  fw::GameObject* other = this->world->CreateObject("Other");
  // The receiver needs a Button on its own object, so one is added before authoring.
  other->AddComponent<fw::Button>();
  this->log->Clear();
  ASSERT_NE(other->AuthorComponent(TypeParam::kType), nullptr);
  EXPECT_TRUE(this->log->Contains(TypeParam::kReady));
}

TYPED_TEST(PublisherButtonTest, WithoutAButtonOnItsObjectTheSceneFailsToLoad) {
  fw::World world;
  // The object holds the receiver alone, with the type name spliced into the JSON.
  const std::string scene =
      std::string(R"({"objects": [{"name": "Pub", "components": [{"type": ")") + TypeParam::kType +
      R"("}]}]})";
  const auto error = fw::LoadSceneJson(world, fw::Json::parse(scene), "pub.json");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find(std::string("pub.json: object 'Pub': component '") + TypeParam::kType +
                        "': a Button on the same object: required"),
            std::string::npos)
      << *error;
}

}  // namespace
}  // namespace game
