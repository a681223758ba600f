/*
 * Pins down how an event list stores, compares and raises its callbacks. A callback is known
 * either by a token or by an object together with a member function, and Unsubscribe finds its
 * entry through that identity, not through the function inside. Raise works on the entries present
 * when it starts, so callbacks may change the list while they run. The last test relies on the
 * same snapshot to raise on one thread while two others subscribe and unsubscribe.
 */
#include "platform/core/event_list.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace fw {
namespace {

using IntCallback = Callback<int>;

// Records which callback ran, and with what.
struct Recorder {
  std::vector<std::string> calls;
  // Takes a new token on each call, so two callbacks made with the same name are still different.
  // The lambda keeps `this`, so the recorder must outlive any raise that reaches it. Name "a"
  // raised with 7 records "a:7".
  IntCallback Named(const std::string& name) {
    return IntCallback(NewCallbackToken(),
                       [this, name](int v) { calls.push_back(name + ":" + std::to_string(v)); });
  }
};

struct Listener {
  int hits = 0;
  int total = 0;
  void OnValue(int v) {
    ++hits;
    total += v;
  }
  // Has the same signature as OnValue, so a bind to it on the same object differs in the member
  // alone.
  void OnOther(int) {}
  // Const, to show that const members can be bound as well; `seen` is mutable so that it can still
  // count.
  void Peek(int v) const { seen += v; }
  mutable int seen = 0;
};

// Class-wide lists must be usable before any dynamic initialiser runs.
constinit EventList<> gEarlyList;

TEST(EventListTest, RaiseCallsInSubscriptionOrder) {
  Recorder rec;
  EventList<int> list;
  list.Subscribe(rec.Named("a"));
  list.Subscribe(rec.Named("b"));
  list.Subscribe(rec.Named("c"));
  list.Raise(7);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"a:7", "b:7", "c:7"}));
  EXPECT_EQ(list.Count(), 3u);
}

TEST(EventListTest, EmptyListAndNoneCallbackDoNothing) {
  EventList<int> list;
  list.Raise(1);
  EXPECT_EQ(list.Count(), 0u);

  // A callback without a target tests false, can be called without effect and equals any other
  // such callback.
  IntCallback none;
  EXPECT_FALSE(none);
  none(5);
  EXPECT_EQ(none, IntCallback());

  // The list is constinit, so it was set up at compile time and is usable without a constructor
  // having run at start-up.
  gEarlyList.Raise();
  EXPECT_EQ(gEarlyList.Count(), 0u);
}

TEST(EventListTest, UnsubscribeRemovesFirstOccurrenceOnly) {
  Recorder rec;
  EventList<int> list;
  const IntCallback a = rec.Named("a");
  const IntCallback b = rec.Named("b");
  list.Subscribe(a);
  list.Subscribe(b);
  list.Subscribe(a);

  // From a, b, a the first entry goes, leaving b, a. Removing the last entry instead would leave
  // a, b and record the calls in the other order.
  list.Unsubscribe(a);
  list.Raise(1);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"b:1", "a:1"}));

  list.Unsubscribe(a);
  rec.calls.clear();
  list.Raise(2);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"b:2"}));
}

TEST(EventListTest, UnsubscribingAbsentCallbackIsHarmless) {
  Recorder rec;
  EventList<int> list;
  list.Unsubscribe(rec.Named("never"));
  list.Subscribe(rec.Named("a"));
  list.Unsubscribe(rec.Named("other"));
  // A callback without a target matches no entry either, so "a" stays.
  list.Unsubscribe(IntCallback());
  EXPECT_EQ(list.Count(), 1u);
  list.Raise(3);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"a:3"}));
}

TEST(EventListTest, ClearEmptiesTheList) {
  Recorder rec;
  EventList<int> list;
  list.Subscribe(rec.Named("a"));
  list.Subscribe(rec.Named("b"));
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  list.Raise(1);
  EXPECT_TRUE(rec.calls.empty());
}

TEST(EventListTest, ChangesDuringRaiseAffectOnlyLaterRaises) {
  EventList<int> list;
  std::vector<std::string> calls;
  const IntCallback late(NewCallbackToken(),
                         [&](int v) { calls.push_back("late:" + std::to_string(v)); });
  // Made ahead of the callback so that its own body can name it when unsubscribing.
  const CallbackToken selfToken = NewCallbackToken();
  const IntCallback self(selfToken, [&](int v) {
    calls.push_back("self:" + std::to_string(v));
    // The token alone decides equality, so a callback with no function is enough to remove the
    // running one.
    list.Unsubscribe(IntCallback(selfToken, nullptr));
    list.Subscribe(late);
  });
  const IntCallback after(NewCallbackToken(),
                          [&](int v) { calls.push_back("after:" + std::to_string(v)); });
  list.Subscribe(self);
  list.Subscribe(after);

  // This raise works on self, after. It leaves the list as after, late, which is what the second
  // raise runs, in that order.
  list.Raise(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"self:1", "after:1"}));

  calls.clear();
  list.Raise(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"after:2", "late:2"}));
}

TEST(EventListTest, CallbackUnsubscribingAnotherStillLetsItRunThisTime) {
  EventList<int> list;
  int laterRuns = 0;
  const IntCallback later(NewCallbackToken(), [&](int) { ++laterRuns; });
  list.Subscribe(IntCallback(NewCallbackToken(), [&](int) { list.Unsubscribe(later); }));
  list.Subscribe(later);
  list.Raise(0);
  list.Raise(0);
  // The first raise still runs `later` although the entry before it has just removed it. The
  // second finds it gone, and the remover's repeated unsubscribe does nothing.
  EXPECT_EQ(laterRuns, 1);
}

TEST(EventListTest, BindIdentityIsObjectPlusMember) {
  Listener x;
  Listener y;
  const auto xValue = IntCallback::Bind<&Listener::OnValue>(&x);
  EXPECT_TRUE(xValue);
  EXPECT_EQ(xValue, IntCallback::Bind<&Listener::OnValue>(&x));
  // Three near misses follow: another object with the same member, then the same object with
  // another member, first non-const and then const.
  EXPECT_NE(xValue, IntCallback::Bind<&Listener::OnValue>(&y));
  EXPECT_NE(xValue, IntCallback::Bind<&Listener::OnOther>(&x));
  EXPECT_NE(xValue, IntCallback::Bind<&Listener::Peek>(&x));

  EventList<int> list;
  list.Subscribe(xValue);
  list.Subscribe(IntCallback::Bind<&Listener::OnValue>(&y));
  list.Subscribe(IntCallback::Bind<&Listener::Peek>(&x));
  list.Raise(4);
  // A freshly built bind finds the subscribed one.
  list.Unsubscribe(IntCallback::Bind<&Listener::OnValue>(&x));
  list.Raise(10);
  // OnValue on x sees only the 4, since it is removed before the 10. Peek on x is an entry of its
  // own and stays, so it sums 4 + 10 = 14, as does y.
  EXPECT_EQ(x.hits, 1);
  EXPECT_EQ(x.total, 4);
  EXPECT_EQ(y.total, 14);
  EXPECT_EQ(x.seen, 14);
}

TEST(EventListTest, TokenIdentityIgnoresTheFunction) {
  const CallbackToken t = NewCallbackToken();
  const CallbackToken u = NewCallbackToken();
  EXPECT_NE(t, u);
  // Zero is not handed out as a token value.
  EXPECT_NE(t.value, 0u);
  int ran = 0;
  const IntCallback a(t, [&](int) { ++ran; });
  // Equal although the functions differ, because the token is shared. The next line has the same
  // body under another token and is not equal.
  EXPECT_EQ(a, IntCallback(t, [](int) {}));
  EXPECT_NE(a, IntCallback(u, [&](int) { ++ran; }));
  EXPECT_NE(a, IntCallback());

  Listener obj;
  // The two kinds of identity do not match each other, even though both callbacks take an int.
  EXPECT_NE(a, IntCallback::Bind<&Listener::OnValue>(&obj));
}

TEST(EventListTest, ConcurrentSubscribeAndUnsubscribeLoseNoUpdate) {
  constexpr int kPerThread = 400;
  EventList<int> list;
  // Sized up front, one slot per callback. The threads never write to it, since the reader raises
  // only -1, so it needs no lock.
  std::vector<int> hits(2 * kPerThread, 0);
  std::vector<IntCallback> callbacks;
  for (int i = 0; i < 2 * kPerThread; ++i) {
    callbacks.emplace_back(NewCallbackToken(), [&hits, i](int v) {
      if (v >= 0) ++hits[i];
    });
  }

  // Each thread owns half of the callbacks: subscribes them all, drops the odd ones again,
  // while a reader raises (-1: not counted) on whatever snapshot it gets.
  std::latch start(3);
  std::atomic<bool> done{false};
  auto worker = [&](int first) {
    start.arrive_and_wait();
    for (int i = first; i < first + kPerThread; ++i) {
      list.Subscribe(callbacks[i]);
      // Removes the odd entry straight after adding it, so additions and removals from both
      // threads interleave. A change built on an outdated copy of the list would lose the other
      // thread's update.
      if (i % 2 == 1) list.Unsubscribe(callbacks[i]);
    }
  };
  std::thread reader([&] {
    start.arrive_and_wait();
    while (!done.load()) list.Raise(-1);
  });
  std::thread a(worker, 0);
  std::thread b(worker, kPerThread);
  a.join();
  b.join();
  // Set only after both workers have joined, so the reader can keep raising for as long as the
  // list is changing.
  done = true;
  reader.join();

  // Each thread keeps the 200 even ones of its 400, and 200 + 200 equals kPerThread.
  ASSERT_EQ(list.Count(), static_cast<size_t>(kPerThread));
  // Raised once with a value that counts. A lost subscribe would leave an even slot at 0, and a
  // lost unsubscribe would leave an odd slot at 1.
  list.Raise(0);
  for (int i = 0; i < 2 * kPerThread; ++i)
    EXPECT_EQ(hits[i], i % 2 == 0 ? 1 : 0) << "callback " << i;
}

}  // namespace
}  // namespace fw
