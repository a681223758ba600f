#pragma once
// A small pool of worker threads for the particles' motion step. Run hands out job indices to
// the workers and the calling thread alike and returns when every job is done; jobs must not
// touch anything another job touches. Threads start on the first Run that uses them and stop
// with the pool.
//
//   fw::ParticleWorkers pool(3);
//   pool.Run(static_cast<int>(jobs.size()), [&](int j) { jobs[j].Step(); });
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

 private:
  void Start();
  void Stop();
  void Work();
  void Drain();

  int wanted_ = 0;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  uint64_t generation_ = 0;
  bool quit_ = false;
  int busy_ = 0;  // workers still inside the current generation
  const std::function<void(int)>* job_ = nullptr;
  int jobs_ = 0;
  std::atomic<int> next_{0};
};

}  // namespace fw
