// Ad requests against the recording host: which host calls are made, which callback a finished
// video runs, the manager made on demand, a missing, failing or throwing host, and the
// automatic ads.
#include "bridge/ad_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/components.h"
#include "platform/core/registry.h"
#include "platform/engine.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

using Lines = std::vector<std::string>;

class ADManagerTest : public fw::test::WorldTest {
 protected:
  // Component types are registered once for the suite, before any test builds its objects.
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    RegisterBridgeComponents();
  }
  void SetUp() override {
    fw::InstallEngine(*world, nullptr);
    // The callback map is static and outlives each test's world, so it is reset here to keep one
    // test's callbacks out of the next.
    ADManager::InitCallBacks();
  }

  // A manager authored in the scene, live after the first frame.
  ADManager* AuthoredManager() {
    auto* m = world->CreateObject("ADManager")->AddComponent<ADManager>();
    Frames(1);
    return m;
  }

  // A callback that counts its runs.
  ADManager::CallBack Counting(int& runs) {
    // The counter is captured by reference and must outlive the last completion that can run this
    // callback.
    return ADManager::CallBack(fw::NewCallbackToken(), [&runs] { ++runs; });
  }

  void VideoDone() {
    // The host addresses the object and its method by name, so this works only while an object
    // called ADManager exists. The frame after it gives the message time to arrive.
    host->Send({"ADManager", "Video_CallBack", ""});
    Frames(1);
  }
};

TEST_F(ADManagerTest, NoneIsNeverSentAndChangesNothing) {
  AuthoredManager();
  int unlockRuns = 0, noneRuns = 0;
  ADManager::ShowAD(*world, ADName::UnlockItemVideo, Counting(unlockRuns));
  // Asked for last on purpose: if None were recorded like other ads, the completion below would no
  // longer reach the unlock callback.
  ADManager::ShowAD(*world, ADName::None, Counting(noneRuns));
  EXPECT_EQ(host->CallLines(), Lines{"UnlockItemVideo"});
  EXPECT_EQ(ADManager::CurrentAD(), ADName::UnlockItemVideo);
  EXPECT_FALSE(ADManager::CallBackDictionary()[ADName::None]);
  VideoDone();
  EXPECT_EQ(unlockRuns, 1);
  EXPECT_EQ(noneRuns, 0);
}

TEST_F(ADManagerTest, EachCompletionRunsTheMostRecentCallbackAgain) {
  AuthoredManager();
  int runs = 0;
  ADManager::ShowAD(*world, ADName::UnlockItemVideo, Counting(runs));
  EXPECT_TRUE(log->Contains("ShowAD:UnlockItemVideo"));
  VideoDone();
  EXPECT_EQ(runs, 1);
  // No new request comes in between, so the same callback has to run again.
  VideoDone();
  EXPECT_EQ(runs, 2) << "neither the callback nor the current ad is cleared";
  EXPECT_EQ(log->Count("视频回调"), 2u);
}

TEST_F(ADManagerTest, ALaterRequestTakesTheCompletion) {
  struct Case {
    const char* name;
    ADName later;
    std::function<void()> request;
  };
  // Neither later request brings a callback of its own, so the completion should run nothing. The
  // second case waits 5 * 64 frames, five seconds at 64 frames a second, for the automatic ad.
  const Case cases[] = {
      {"entering the game panel", ADName::SelectItemAD,
       [this] { ADManager::ShowAD(*world, ADName::SelectItemAD); }},
      {"the automatic ad", ADName::AutoAd30, [this] { Frames(5 * 64); }},
  };
  AuthoredManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    // Replaces the previous case's callback, whose counter has gone out of scope.
    ADManager::ShowAD(*world, ADName::UnlockItemVideo, Counting(runs));
    c.request();
    EXPECT_EQ(ADManager::CurrentAD(), c.later);
    VideoDone();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(log->Contains("视频回调")) << "the completion is still logged";
    // Without this the next case would find the completion line left by this one.
    log->Clear();
  }
}

TEST_F(ADManagerTest, FirstRequestWithoutAManagerCreatesOneWithAFreshMap) {
  int stale = 0, runs = 0;
  // Planted in the static map before any manager exists, to show that making one wipes it.
  ADManager::CallBackDictionary()[ADName::StartGameButtonVideo] = Counting(stale);
  Frames(1);
  ASSERT_EQ(world->Find("ADManager"), nullptr);

  // The order inside this call matters: the new manager resets the map, and only then may the
  // request's callback be stored, or it would be lost too.
  ADManager::ShowAD(*world, ADName::UnlockItemVideo, Counting(runs));
  fw::GameObject* made = world->Find("ADManager");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(ADManager::Instance(*world), made->GetComponent<ADManager>());
  // Read through a const reference with at(), which cannot insert an entry the way operator[]
  // does.
  const ADManager::CallBackMap& map = ADManager::CallBackDictionary();
  EXPECT_EQ(map.size(), 5u);
  EXPECT_FALSE(map.at(ADName::StartGameButtonVideo)) << "every earlier callback is reset";
  EXPECT_TRUE(map.at(ADName::UnlockItemVideo));
  EXPECT_EQ(host->CallLines(), Lines{"UnlockItemVideo"});

  VideoDone();  // the host finds the new object by its name
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(stale, 0);
}

TEST_F(ADManagerTest, InstanceKeepsTheFirstRegistrationThenFindsThenCreates) {
  ADManager* first = AuthoredManager();
  fw::GameObject* secondObject = world->CreateObject("ADManager");
  auto* second = secondObject->AddComponent<ADManager>();
  EXPECT_EQ(ADManager::Instance(*world), first) << "a later manager leaves it registered";

  // Destruction is checked after a frame. With the registered manager gone, Instance has to fall
  // back on a search of the scene.
  world->Destroy(first->gameObject());
  Frames(1);
  EXPECT_EQ(ADManager::Instance(*world), second) << "found in the scene";

  world->Destroy(secondObject);
  Frames(1);
  ADManager* made = ADManager::Instance(*world);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->gameObject()->name(), "ADManager");
  EXPECT_EQ(world->roots().size(), 1u) << "exactly one new manager";
}

TEST_F(ADManagerTest, WithoutAWorkingHostEveryRequestOnlyLogs) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<fw::HostBridge>()> make;
  };
  // Two ways for a host to be no use: one that stands for no activity at all, and one whose three
  // ad methods report failure.
  const Case cases[] = {
      {"no host activity", [] { return std::make_unique<fw::NullHost>(); }},
      {"host methods fail",
       [] {
         auto h = std::make_unique<fw::RecordingHost>();
         for (const char* m : {"UnlockItemVideo", "StartGameButtonVideo", "SelectItemAD"})
           h->SetFailing(m);
         return h;
       }},
  };
  AuthoredManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the fixture's host, so from here on the test reads the log and not the host's
    // calls.
    world->SetHost(c.make());
    log->Clear();
    int runs = 0;
    ADManager::ShowAD(*world, ADName::UnlockItemVideo, Counting(runs));
    ADManager::ShowAD(*world, ADName::StartGameButtonVideo, Counting(runs));
    ADManager::ShowAD(*world, ADName::SelectItemAD);
    Frames(2);
    // The whole log is compared, so a failed host call must not add a line of its own. The few
    // frames run here stay well short of the first automatic ad.
    EXPECT_EQ(log->lines(), (Lines{"ShowAD:UnlockItemVideo", "ShowAD:StartGameButtonVideo",
                                   "ShowAD:SelectItemAD"}));
    EXPECT_EQ(ADManager::CurrentAD(), ADName::SelectItemAD) << "the game goes on";
    EXPECT_EQ(runs, 0);
  }
}

// A bridge that throws instead of returning its error: a fault of the bridge, not a host
// failure, so it is not swallowed; the frame's guard reports it and the game goes on.
class ThrowingHost final : public fw::HostBridge {
 public:
  // Both forms of the call throw, so it makes no difference which one a request uses.
  std::optional<fw::HostError> Call(std::string_view) override {
    throw std::runtime_error("activity gone");
  }
  std::optional<fw::HostError> Call(std::string_view, std::string_view, std::string_view,
                                    std::string_view) override {
    throw std::runtime_error("activity gone");
  }
};

// Asks for an ad on each of its ticks.
class AdEveryTick : public fw::Behaviour {
 public:
  int ticks = 0;
  void Update() override {
    // Counted before the request, because the exception leaves Update at the next statement.
    ++ticks;
    ADManager::ShowAD(world(), ADName::SelectItemAD);
  }
};

TEST_F(ADManagerTest, AThrowingBridgeIsReportedByTheFrameGuardAndTheGameGoesOn) {
  // The name given here is the one expected in the guard's log line below.
  fw::ComponentRegistry::Global().Add<AdEveryTick>("AdEveryTick");
  AuthoredManager();
  world->SetHost(std::make_unique<ThrowingHost>());
  auto* asker = world->CreateObject("Asker")->AddComponent<AdEveryTick>();
  log->Clear();
  Frames(2);
  EXPECT_EQ(asker->ticks, 2) << "the next frame still ticks";
  EXPECT_EQ(log->Count("AdEveryTick on Asker: Update failed: activity gone"), 2u);
  // The current ad is recorded before the host is called, so the exception does not undo it.
  EXPECT_EQ(ADManager::CurrentAD(), ADName::SelectItemAD);
}

TEST_F(ADManagerTest, AutomaticAdsComeFiveSecondsAfterGoingLiveThenEveryThirty) {
  std::vector<double> at;
  // Notes the world time at the moment the host receives each automatic request.
  host->SetResponder([&](fw::RecordingHost&, const fw::RecordingHost::CallRecord& call) {
    if (call.method == "AutoAd30") at.push_back(world->time());
  });
  ADManager* manager = AuthoredManager();  // its first frame tick: it goes live now
  const double live = world->time();
  EXPECT_TRUE(manager->AutoBannerRunning());
  while (world->time() < live + 65.0) Frames(1);
  // The loop stops at the first frame that reaches 65 s, so the third ad is just included.
  ASSERT_EQ(at.size(), 3u);
  // Compared without tolerance: at 64 frames a second the step is a binary fraction, so the
  // added-up time carries no rounding error.
  EXPECT_EQ(at[0] - live, 5.0);
  EXPECT_EQ(at[1] - live, 35.0);
  EXPECT_EQ(at[2] - live, 65.0);
  EXPECT_EQ(log->Count("ShowAD:AutoAd30"), 3u);
}

TEST_F(ADManagerTest, ManagerSurvivesLoadingAnotherScene) {
  AuthoredManager();
  // An ordinary object as a control: its disappearance shows that the scene really was unloaded.
  world->CreateObject("Menu");
  world->UnloadScene();
  EXPECT_NE(world->Find("ADManager"), nullptr);
  EXPECT_EQ(world->Find("Menu"), nullptr);
}

}  // namespace
}  // namespace game
