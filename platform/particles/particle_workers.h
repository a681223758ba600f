#pragma once
// A small pool of worker threads for the particles' per-frame work. Run hands out job indices
// to the workers and the calling thread alike and returns when every job is done; jobs must
// not touch anything another job touches. Threads start on the first Run that uses them and
// stop with the pool. A worker that runs out of jobs polls for the next Run a short while
// before it sleeps, and Run wakes workers only when one is asleep.
//
//   fw::ParticleWorkers pool(3);
//   pool.Run(static_cast<int>(jobs.size()), [&](int j) { jobs[j].Step(); });
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fw {

class ParticleWorkers {
 public:
  explicit ParticleWorkers(int threads = 0);
  ~ParticleWorkers();
  ParticleWorkers(const ParticleWorkers&) = delete;
  ParticleWorkers& operator=(const ParticleWorkers&) = delete;

  // Worker threads besides the caller; 0 runs every job on the caller. Takes effect at once.
  void SetThreads(int threads);
  int threads() const { return wanted_; }

  void Run(int jobs, const std::function<void(int)>& job);
  // Run, telling each thread which jobs it takes next: before each job, ahead(next, n) with
  // the n jobs (at most kLookahead) it will run after it, in order. A thread holds jobs ahead
  // only while plenty are left for the others, so the last ones of a Run come with fewer. For
  // jobs that ask for their memory ahead (their data a few lines each, cold). `ahead` must
  // change nothing a job reads.
  static constexpr int kLookahead = 6;
  using Ahead = std::function<void(const int* next, int n)>;
  void Run(int jobs, const std::function<void(int)>& job, const Ahead& ahead);
  // The same jobs and calls of `ahead` on the calling thread alone, in order; inline, for
  // loops of many small jobs.
  template <class Job, class Next>
  static void RunHere(int jobs, const Job& job, const Next& ahead) {
    int next[kLookahead];
    for (int j = 0; j < jobs; ++j) {
      if (const int n = std::min(kLookahead, jobs - 1 - j); n > 0) {
        for (int k = 0; k < n; ++k) next[k] = j + 1 + k;
        ahead(static_cast<const int*>(next), n);
      }
      job(j);
    }
  }

 private:
  void Start();
  void Stop();
  void Work(uint64_t seen);
  // Takes and runs jobs of `generation` until none are left or the pool has moved on.
  struct Task {
    const std::function<void(int)>* job = nullptr;
    const Ahead* ahead = nullptr;  // may be null
  };
  void RunTask(int jobs, Task task);
  void Drain(uint64_t generation, int jobs, Task task);
  // The next job of `generation` for this thread, or -1 when no more than `keep` are left or
  // the pool has moved on.
  int Take(uint64_t generation, int jobs, int keep);

  // Reads the Run that `sequence_` names into the three; false while it is being written.
  bool ReadRun(uint64_t& generation, int& jobs, Task& task) const;

  int wanted_ = 0;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Twice the generation, odd while Run writes the two below: a polling worker reads them
  // without the mutex and keeps them only if the count was even and has not moved.
  std::atomic<uint64_t> sequence_{0};
  std::atomic<const std::function<void(int)>*> job_{nullptr};
  std::atomic<const Ahead*> ahead_{nullptr};
  std::atomic<int> jobs_{0};
  std::atomic<bool> quit_{false};
  // Workers waiting on `wake_`, under the mutex: Run notifies only when there is one.
  int sleepers_ = 0;
  // The next job to take, with its generation in the high half: a worker that wakes after its
  // Run has returned finds another generation there and takes nothing.
  std::atomic<uint64_t> ticket_{0};
  // Jobs of the current Run finished; Run returns when all are, not when every worker has
  // looked in, so a worker the system has not scheduled yet does not hold up the frame.
  std::atomic<int> done_{0};
};

}  // namespace fw
