// The worker pool's hand-over between Runs: workers poll a short while for the next Run and
// then sleep, and a Run must reach them either way.
#include "platform/particles/particle_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace fw {
namespace {

// Every job of a Run waits until all of them have started, so a Run finishes only when every
// worker took part: a worker left asleep or polling past its Run would show up as a job that
// never met the others (the wait gives up after a long time instead of hanging the suite).
struct AllTogether {
  std::atomic<int> started{0};
  std::atomic<int> apart{0};

  void Meet(int jobs) {
    started.fetch_add(1);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (started.load() < jobs) {
      if (std::chrono::steady_clock::now() > giveUp) {
        apart.fetch_add(1);
        return;
      }
      std::this_thread::yield();
    }
  }
};

TEST(ParticleWorkersWakeTest, BackToBackRunsWithAndWithoutPausesEachReachEveryWorker) {
  struct Case {
    const char* name;
    int runs;
    int pauseEvery;  // 0: never; n: after every n-th Run, long enough for the workers to sleep
  };
  const Case cases[] = {
      {"no pauses", 2000, 0},
      {"a pause after every run", 40, 1},
      {"pauses now and then", 400, 7},
  };
  constexpr int kThreads = 3;
  constexpr int kJobs = kThreads + 1;
  for (const Case& c : cases) {
    ParticleWorkers pool(kThreads);
    std::vector<int> runs;
    for (int r = 0; r < c.runs; ++r) {
      AllTogether together;
      runs.assign(kJobs, 0);
      pool.Run(kJobs, [&](int j) {
        ++runs.at(static_cast<size_t>(j));
        together.Meet(kJobs);
      });
      ASSERT_EQ(together.apart.load(), 0) << c.name << ", run " << r << ": a worker never came";
      for (int j = 0; j < kJobs; ++j) ASSERT_EQ(runs[static_cast<size_t>(j)], 1) << c.name;
      if (c.pauseEvery > 0 && r % c.pauseEvery == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

// Runs of many jobs, more than the threads: each is run once whichever thread takes it.
TEST(ParticleWorkersWakeTest, ManySmallJobsRunOnceAcrossPolledAndSleptRuns) {
  ParticleWorkers pool(4);
  std::vector<std::atomic<int>> runs(257);
  for (int r = 0; r < 600; ++r) {
    const int jobs = 2 + (r * 37) % 256;
    for (int j = 0; j < jobs; ++j) runs[static_cast<size_t>(j)].store(0);
    pool.Run(jobs, [&](int j) { runs[static_cast<size_t>(j)].fetch_add(1); });
    for (int j = 0; j < jobs; ++j) ASSERT_EQ(runs[static_cast<size_t>(j)].load(), 1) << "run " << r;
    if (r % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The pool stops at once whether its workers are still polling after a Run or already asleep,
// and a changed thread count starts fresh workers that take the next Run.
TEST(ParticleWorkersWakeTest, StopsCleanlyWhileWorkersPollOrSleep) {
  for (int round = 0; round < 200; ++round) {
    ParticleWorkers pool(3);
    std::atomic<int> ran{0};
    pool.Run(8, [&](int) { ran.fetch_add(1); });
    if (round % 4 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (round % 2 == 1) {
      pool.SetThreads(2);
      AllTogether together;
      pool.Run(3, [&](int) {
        ran.fetch_add(1);
        together.Meet(3);
      });
      ASSERT_EQ(together.apart.load(), 0) << "round " << round << ": a new worker never came";
      ASSERT_EQ(ran.load(), 11) << "round " << round;
    } else {
      ASSERT_EQ(ran.load(), 8) << "round " << round;
    }
  }
}

// A Run with look-ahead tells each thread, before each job, the jobs it runs next and in that
// order: a job told of is run by that thread and no other, so what it fetched ahead is where it
// is used. Every job still runs once, on the caller alone and with workers, and with plenty of
// jobs left most are told of a full look-ahead.
TEST(ParticleWorkersTest, LookaheadNamesTheJobsEachThreadRunsNextInOrder) {
  struct Event {
    int job;                // the job run, or -1 for a look-ahead
    std::vector<int> next;  // the look-ahead's jobs
  };
  for (int threads : {0, 1, 3}) {
    ParticleWorkers pool(threads);
    for (int jobs : {1, 2, 7, 60, 2000}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << jobs << " jobs");
      std::mutex mutex;
      std::map<std::thread::id, std::vector<Event>> events;
      const auto log = [&](Event e) {
        const std::lock_guard<std::mutex> lock(mutex);
        events[std::this_thread::get_id()].push_back(std::move(e));
      };
      pool.Run(
          jobs,
          [&](int j) {
            log({j, {}});
          },
          [&](const int* next, int n) {
            log({-1, std::vector<int>(next, next + n)});
          });
      std::vector<int> runs(static_cast<size_t>(jobs), 0);
      int full = 0;
      for (const auto& [thread, list] : events) {
        std::vector<int> order;  // the jobs this thread ran
        for (const Event& e : list) {
          if (e.job >= 0) order.push_back(e.job);
        }
        size_t ran = 0;
        for (size_t i = 0; i < list.size(); ++i) {
          const Event& e = list[i];
          if (e.job >= 0) {
            ++runs.at(static_cast<size_t>(e.job));
            ++ran;
            continue;
          }
          // Told of just before the thread's next job, of the ones after it.
          ASSERT_TRUE(i + 1 < list.size() && list[i + 1].job >= 0) << "a look-ahead with no job";
          ASSERT_GE(e.next.size(), 1u);
          ASSERT_LE(e.next.size(), static_cast<size_t>(ParticleWorkers::kLookahead));
          ASSERT_LE(ran + 1 + e.next.size(), order.size()) << "told of jobs it never ran";
          EXPECT_TRUE(std::equal(e.next.begin(), e.next.end(), order.begin() + ran + 1));
          if (e.next.size() == static_cast<size_t>(ParticleWorkers::kLookahead)) ++full;
        }
      }
      for (int j = 0; j < jobs; ++j) EXPECT_EQ(runs[static_cast<size_t>(j)], 1) << "job " << j;
      if (jobs == 2000) {
        EXPECT_GT(full, jobs / 2);
      }
      if (threads == 0) {
        EXPECT_EQ(full, std::max(0, jobs - ParticleWorkers::kLookahead));
      }
    }
  }
}

}  // namespace
}  // namespace fw
