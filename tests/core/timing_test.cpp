// Delayed calls, routines, host messages and the seeded random, as behaviours see them.
#include <gtest/gtest.h>

#include "platform/core/registry.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

// Each event starts with the number of the frame in which it was noted, so the tests below check
// when a step ran as well as that it ran.
class Timed : public Behaviour {
 public:
  std::vector<std::string> events;
  void Note(const std::string& what) {
    events.push_back(std::to_string(world().frameCount()) + " " + what);
  }
  Routine Steps(double first, double second) {
    Note("begin");
    co_await Wait(first);
    Note("middle");
    co_await Wait(second);
    Note("end");
  }
  Routine Forever() {
    while (true) {
      Note("tick");
      co_await Wait(0.0);
    }
  }
  Routine StopsItself() {
    Note("one");
    // Stops the very routine that is running. The body still goes on to the wait below and is then
    // not resumed, so its frame must not be freed under it here.
    StopAllRoutines();
    co_await Wait(0.0);
    Note("never");
  }
  Routine Throws() {
    // Waiting first means the exception comes out when the frame loop resumes the routine, not
    // inside StartRoutine.
    co_await Wait(0.0);
    throw std::runtime_error("bad charge");
  }
};

class TimingTest : public WorldTest {
 protected:
  static void SetUpTestSuite() { ComponentRegistry::Global().Add<Timed>("Timed"); }
  void SetUp() override {
    obj = world->CreateObject("Timer");
    t = obj->AddComponent<Timed>();
    world->StartScene();
  }
  GameObject* obj = nullptr;
  Timed* t = nullptr;
};

TEST_F(TimingTest, DelayedCallIsDueInTheFirstFrameThatReachesItsTime) {
  Frames(2);                                       // now at frame 2, time 2/64
  t->Invoke([this] { t->Note("call"); }, 0.125f);  // 8 frames later
  t->Invoke([this] { t->Note("zero"); }, 0.0f);
  Frames(10);
  // The call is made at 2/64 s and 0.125 s is 8/64, so it is due at 10/64, frame 10. A delay of 0
  // means the next frame, 3, not at once.
  EXPECT_EQ(t->events, (std::vector<std::string>{"3 zero", "10 call"}));
}

TEST_F(TimingTest, CancelledOrOrphanedCallsDoNotRun) {
  t->Invoke([this] { t->Note("cancelled"); }, 0.1f);
  EXPECT_TRUE(t->IsInvoking());
  t->CancelInvoke();
  EXPECT_FALSE(t->IsInvoking());
  GameObject* other = world->CreateObject("Other");
  auto* o = other->AddComponent<Timed>();
  bool ran = false;
  o->Invoke([&ran] { ran = true; }, 0.05f);
  world->Destroy(other);
  Frames(20);
  EXPECT_TRUE(t->events.empty());
  EXPECT_FALSE(ran);
}

TEST_F(TimingTest, RoutineRunsAtOnceToItsFirstWaitAndResumesOnTime) {
  Frames(1);
  t->StartRoutine(t->Steps(0.25, 0.0));
  EXPECT_EQ(t->events, (std::vector<std::string>{"1 begin"}));
  // The wait begun in frame 1 lasts 0.25 s, 16 frames, and ends in 17; the wait of 0 still costs a
  // frame, so the end comes in 18, the last frame run here.
  Frames(17);
  EXPECT_EQ(t->events, (std::vector<std::string>{"1 begin", "17 middle", "18 end"}));
}

TEST_F(TimingTest, RoutinesStopWithTheirBehaviourOrWhenDeactivated) {
  t->StartRoutine(t->Forever());
  Frames(2);
  obj->SetActive(false);
  Frames(2);
  obj->SetActive(true);
  Frames(2);
  // Frames 5 and 6 run with the object active again and add no tick: deactivating ends a routine,
  // it does not pause it.
  EXPECT_EQ(t->events, (std::vector<std::string>{"0 tick", "1 tick", "2 tick"}));

  const RoutineId id = t->StartRoutine(t->Forever());
  t->StopRoutine(id);
  t->StartRoutine(t->StopsItself());
  Frames(2);
  // Both routines ran at once in frame 6 to their first wait. Neither was resumed in frames 7 and
  // 8, or a later tick or never would be last.
  EXPECT_EQ(t->events.back(), "6 one");

  // A routine still waiting when its behaviour goes must never be resumed (the sanitizer run
  // catches a resumed frame of a freed behaviour).
  t->StartRoutine(t->Forever());
  Ref<Timed> ref(t);
  world->Destroy(obj);
  Frames(3);
  EXPECT_FALSE(ref);
}

TEST_F(TimingTest, AThrowingRoutineIsLoggedAndEnds) {
  t->StartRoutine(t->Throws());
  Frames(3);
  EXPECT_TRUE(log->Contains("Timed on Timer: routine failed: bad charge"));
}

TEST_F(TimingTest, RoutineOnInactiveObjectDoesNotStart) {
  obj->SetActive(false);
  // The argument is evaluated before StartRoutine can refuse it, so calling Forever() must not run
  // its body; the empty events show it did not. The id 0 says no routine was started.
  EXPECT_EQ(t->StartRoutine(t->Forever()), 0u);
  EXPECT_TRUE(t->events.empty());
  EXPECT_TRUE(log->Contains("Timed: routine not started: the object is not active"));
}

class Receiver : public Behaviour {
 public:
  std::vector<std::string> got;
  void Awake() override {
    RegisterHostReceiver("setEmail", [this](const std::string& v) { got.push_back(v); });
  }
};

TEST_F(TimingTest, HostMessagesReachOnlyRegisteredReceivers) {
  ComponentRegistry::Global().Add<Receiver>("Receiver");
  auto* r = world->CreateObject("Mail")->AddComponent<Receiver>();
  host->Send({"Mail", "setEmail", "support"});
  host->Send({"Mail", "Destroy", ""});
  host->Send({"Nobody", "setEmail", "x"});
  EXPECT_TRUE(r->got.empty()) << "delivered in the frame loop, not at once";
  Frames(1);
  EXPECT_EQ(r->got, std::vector<std::string>{"support"});
  EXPECT_EQ(log->Count("host: \"Mail\" has no receiver Destroy"), 1u);
  EXPECT_EQ(log->Count("host: no object \"Nobody\" for setEmail"), 1u);
}

TEST(HostBridges, NullHostFailsAndRecordingHostRecords) {
  NullHost none;
  // Call returns true for failure: the null host fails, while the recording host fails only the
  // names given to SetFailing, and records those calls as well.
  EXPECT_TRUE(none.Call("AutoAd30"));
  RecordingHost rec;
  rec.SetFailing("Policy");
  EXPECT_FALSE(rec.Call("AutoAd30"));
  EXPECT_FALSE(rec.Call("SetEmail", "Mail", "setEmail", "test"));
  EXPECT_TRUE(rec.Call("Policy"));
  EXPECT_EQ(rec.CallLines(),
            (std::vector<std::string>{"AutoAd30", "SetEmail(Mail, setEmail, test)", "Policy"}));
}

TEST(RandomRanges, FloatsIncludeBothEndsAndIntegersExcludeTheTop) {
  Random r(7);
  bool sawLow = false, sawHigh = false;
  for (int i = 0; i < 20000; ++i) {
    const int32_t v = r.Range(0, 3);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 3);
    sawLow = sawLow || v == 0;
    sawHigh = sawHigh || v == 2;
    const float f = r.Range(-1.5f, 2.5f);
    ASSERT_GE(f, -1.5f);
    ASSERT_LE(f, 2.5f);
  }
  EXPECT_TRUE(sawLow && sawHigh);
  // An empty or reversed range gives its low end: no value lies in [5, 5) or [5, 2).
  EXPECT_EQ(r.Range(5, 5), 5);
  EXPECT_EQ(r.Range(5, 2), 5);
  Random a(99), b(99), c(100);
  EXPECT_EQ(a.NextU32(), b.NextU32());
  EXPECT_NE(Random(99).NextU32(), c.NextU32());
}

}  // namespace
}  // namespace fw::test
