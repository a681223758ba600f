// The customer-service e-mail line: its query on every enable, the host's replies, the
// authoring hook and the scene's required label.
#include "bridge/email_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/components.h"
#include "platform/core/scene_loader.h"
#include "platform/engine.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

using Lines = std::vector<std::string>;

// The line carries its label, button and receiver on one object named "Email", which is also the
// name the host's replies are addressed to.
class EmailManagerTest : public fw::test::WorldTest {
 protected:
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    RegisterBridgeComponents();
  }
  void SetUp() override {
    fw::InstallEngine(*world, nullptr);
    line = world->CreateObject("Email");
    label = line->AddComponent<fw::Text>();
    label->text = "客服邮箱：加载中";
    button = line->AddComponent<fw::Button>();
    email = line->AddComponent<EmailManager>();
    email->EmailNum = label;
    email->mailDomain = "pub.cn";
    // Runs the first enable, so one query with the default "-1" is already recorded when a test
    // body starts.
    Frames(1);
  }

  // Sends a message made of object name, method name and value, then runs a frame so that it has
  // been delivered before the caller checks anything.
  void Reply(const std::string& value) {
    host->Send({"Email", "setEmail", value});
    Frames(1);
  }

  fw::GameObject* line = nullptr;
  fw::Text* label = nullptr;
  fw::Button* button = nullptr;
  EmailManager* email = nullptr;
};

TEST_F(EmailManagerTest, EveryEnableQueriesTheHostAndDisablesTheButton) {
  EXPECT_EQ(host->CallLines(), Lines{"SetEmail(Email, setEmail, -1)"});
  EXPECT_FALSE(button->enabled());
  // Switched back on by hand; otherwise the last check would pass even if only the first enable
  // disabled the button.
  button->SetEnabled(true);
  line->SetActive(false);
  // Changed while the line is inactive, so the 7 in the second query shows that the value is read
  // anew on each enable.
  email->TestValue = "7";
  line->SetActive(true);
  EXPECT_EQ(host->CallLines(),
            (Lines{"SetEmail(Email, setEmail, -1)", "SetEmail(Email, setEmail, 7)"}));
  EXPECT_FALSE(button->enabled()) << "disabled on every enable";
}

TEST_F(EmailManagerTest, RepliesHideTheLineOrShowTheAddress) {
  struct Case {
    std::string value;
    bool visible;
    std::string text;
  };
  // Only the exact text "-1" hides the line. With a trailing space it counts as an address, and an
  // empty reply still gets the domain.
  const Case cases[] = {
      {"-1", false, "客服邮箱：加载中"},
      {"kefu", true, "客服邮箱：kefu@pub.cn"},
      {"", true, "客服邮箱：@pub.cn"},  // a missing value is not "-1"
      {"-1 ", true, "客服邮箱：-1 @pub.cn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("reply '" + c.value + "'");
    // The "-1" case leaves the line inactive, and the cases share one object. Activating it,
    // restoring the text and clearing the log let each case be judged alone.
    line->SetActive(true);
    label->text = "客服邮箱：加载中";
    log->Clear();
    Reply(c.value);
    EXPECT_EQ(line->activeSelf(), c.visible);
    EXPECT_EQ(label->text, c.text);
    EXPECT_EQ(log->Contains("隐藏Email"), !c.visible);
  }
}

TEST_F(EmailManagerTest, WithoutAReplyTheAuthoredTextStays) {
  Frames(64);
  EXPECT_TRUE(line->activeSelf());
  EXPECT_EQ(label->text, "客服邮箱：加载中");
}

TEST_F(EmailManagerTest, AuthoringTakesTheFirstLabelOnOrBelowTheObjectAndSaysItIsReady) {
  fw::GameObject* root = world->CreateObject("Service");
  fw::GameObject* row = world->CreateChild(root, "Row");
  auto* first = world->CreateChild(row, "Address")->AddComponent<fw::Text>();
  // This label sits higher in the tree than Address but comes later. Expecting Address therefore
  // pins a depth-first search: Row's subtree is finished before Other is looked at.
  world->CreateChild(root, "Other")->AddComponent<fw::Text>();
  log->Clear();
  auto* authored = dynamic_cast<EmailManager*>(root->AuthorComponent("EmailManager"));
  ASSERT_NE(authored, nullptr);
  EXPECT_EQ(authored->EmailNum.get(), first);
  EXPECT_TRUE(log->Contains("邮箱检测器已就绪"));

  // This label belongs to another object, so a hook that searched again would replace it with
  // Address and fail the check.
  authored->EmailNum = label;
  authored->OnAuthoringAttach();
  EXPECT_EQ(authored->EmailNum.get(), label) << "an assigned label is kept";
}

TEST(EmailManagerScene, ALineWithoutItsLabelFailsToLoad) {
  fw::RegisterEngineComponents();
  RegisterBridgeComponents();
  fw::World world;
  const auto error = fw::LoadSceneJson(
      world,
      fw::Json::parse(
          R"({"objects": [{"name": "Email", "components": [{"type": "EmailManager"}]}]})"),
      "email.json");
  ASSERT_TRUE(error.has_value());
  // The message leads from the file through object and component to the field, so an author can
  // find the gap in the scene.
  EXPECT_NE(error->find(
                "email.json: object 'Email': component 'EmailManager': field 'EmailNum': required"),
            std::string::npos)
      << *error;
}

}  // namespace
}  // namespace game
