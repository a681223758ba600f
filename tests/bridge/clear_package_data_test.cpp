// The clear-data button: hidden by its authored "-1", else a press opens the pop-up, `no`
// closes it and `yes` asks the host to clear the data and closes it.
#include "bridge/clear_package_data.h"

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

// Each test gets its own set of these objects. The pointers are borrowed: the world owns what they
// point to, so one goes stale once its object is destroyed and a frame has ended.
class ClearPackageDataTest : public fw::test::WorldTest {
 protected:
  static void SetUpTestSuite() {
    // The scene test at the end of the file registers both sets again, so registering must stay
    // repeatable within one process.
    fw::RegisterEngineComponents();
    RegisterBridgeComponents();
  }
  void SetUp() override { fw::InstallEngine(*world, nullptr); }

  // The button and its pop-up, live after the first frame tick.
  void Build(const std::string& testValue) {
    pop = world->CreateObject("Pop");
    // Hidden from the start, so a visible pop-up later can only be the result of a press.
    pop->SetActive(false);
    yes = world->CreateChild(pop, "Yes")->AddComponent<fw::Button>();
    no = world->CreateChild(pop, "No")->AddComponent<fw::Button>();
    clear = world->CreateObject("Clear");
    button = clear->AddComponent<fw::Button>();
    receiver = clear->AddComponent<ClearPackageData>();
    // The value and the three references are set before the first frame runs, because the receiver
    // acts on them as soon as it goes live.
    receiver->TestValue = testValue;
    receiver->pop = pop;
    receiver->yes = yes;
    receiver->no = no;
    Frames(2);
  }

  fw::GameObject* pop = nullptr;
  fw::Button* yes = nullptr;
  fw::Button* no = nullptr;
  fw::GameObject* clear = nullptr;
  fw::Button* button = nullptr;
  ClearPackageData* receiver = nullptr;
};

TEST_F(ClearPackageDataTest, DefaultTestValueHidesTheButtonWithoutAskingTheHost) {
  Build("-1");
  EXPECT_FALSE(clear->activeSelf());
  EXPECT_TRUE(log->Contains("隐藏Clear"));
  // The authored value alone hides the button here; no query goes out and no reply is awaited.
  EXPECT_TRUE(host->calls().empty());
  EXPECT_TRUE(receiver->FirstEnable);
}

TEST_F(ClearPackageDataTest, PressShowsThePopUpNoClosesItYesClearsAndClosesIt) {
  Build("1");
  ASSERT_TRUE(clear->activeSelf());
  EXPECT_FALSE(log->Contains("隐藏Clear"));

  button->Click();
  EXPECT_TRUE(pop->activeSelf());
  no->Click();
  EXPECT_FALSE(pop->activeSelf());
  EXPECT_TRUE(host->calls().empty());

  // The pop-up is opened a second time because `no` closed it. The host list was still empty at
  // that point, so the one call checked below comes from `yes`.
  button->Click();
  yes->Click();
  EXPECT_FALSE(pop->activeSelf());
  EXPECT_EQ(host->CallLines(), Lines{"CleanPackageData"});
}

TEST_F(ClearPackageDataTest, PopUpButtonsOutlivingTheReceiverDoNothing) {
  Build("1");
  // Destruction takes effect when the frame ends, hence the extra frame. The pop-up is a separate
  // root object, so it and its two buttons survive the receiver.
  world->Destroy(clear);
  Frames(1);
  // Shown by hand, since the clear button is gone. Either handler would close the pop-up, so
  // finding it still open after both clicks proves that neither ran.
  pop->SetActive(true);
  yes->Click();
  no->Click();
  EXPECT_TRUE(pop->activeSelf());
  EXPECT_TRUE(host->calls().empty());
}

TEST_F(ClearPackageDataTest, AuthoringSaysItIsReady) {
  world->CreateObject("Other")->AuthorComponent("ClearPackageData");
  EXPECT_TRUE(log->Contains("请放入提醒窗口"));
}

TEST(ClearPackageDataScene, MissingPartsOfThePopUpFailToLoad) {
  fw::RegisterEngineComponents();
  RegisterBridgeComponents();
  struct Case {
    const char* fields;
    const char* problem;
  };
  // Each case leaves out one of the three references and keeps the other two resolvable, so the
  // error can only name the missing field.
  const Case cases[] = {
      {R"("yes": {"$ref": "Pop/Yes"}, "no": {"$ref": "Pop/No"})", "field 'pop': required"},
      {R"("pop": {"$ref": "Pop"}, "no": {"$ref": "Pop/No"})", "field 'yes': required"},
      {R"("pop": {"$ref": "Pop"}, "yes": {"$ref": "Pop/Yes"})", "field 'no': required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    // A fresh world for each case keeps a failed load from leaving objects behind for the next
    // one.
    fw::World world;
    const std::string scene = std::string(R"({"objects": [
      {"name": "Pop", "children": [{"name": "Yes", "components": [{"type": "Button"}]},
                                   {"name": "No", "components": [{"type": "Button"}]}]},
      {"name": "Clear", "components": [{"type": "Button"}, {"type": "ClearPackageData", )") +
                              c.fields + "}]}]}";
    const auto error = fw::LoadSceneJson(world, fw::Json::parse(scene), "clear.json");
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(std::string("component 'ClearPackageData': ") + c.problem),
              std::string::npos)
        << *error;
  }
}

}  // namespace
}  // namespace game
