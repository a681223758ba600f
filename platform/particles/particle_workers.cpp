#include "platform/particles/particle_workers.h"

#include <algorithm>

namespace fw {

namespace {
constexpr int kWaitSpins = 4000;  // polls of the finished count before the caller sleeps
// Polls for the next Run before a worker sleeps: about 60 us on our desktops. Longer would keep
// a phone's core busy between frames; most gaps that end in a sleep are longer than this.
constexpr int kPollSpins = 2000;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}
}  // namespace

ParticleWorkers::ParticleWorkers(int threads) : wanted_(std::max(threads, 0)) {}

ParticleWorkers::~ParticleWorkers() { Stop(); }

void ParticleWorkers::SetThreads(int threads) {
  threads = std::max(threads, 0);
  if (threads == wanted_) return;
  Stop();
  wanted_ = threads;
}

void ParticleWorkers::Start() {
  quit_.store(false, std::memory_order_relaxed);
  threads_.reserve(static_cast<size_t>(wanted_));
  // Started before this Run writes its own, so none of them takes it for one already seen.
  const uint64_t seen = sequence_.load(std::memory_order_relaxed) / 2;
  for (int i = 0; i < wanted_; ++i) threads_.emplace_back([this, seen] { Work(seen); });
}

void ParticleWorkers::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_.store(true, std::memory_order_relaxed);
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

int ParticleWorkers::Take(uint64_t generation, int jobs, int keep) {
  uint64_t t = ticket_.load(std::memory_order_relaxed);
  for (;;) {
    if (t >> 32 != (generation & 0xffffffffu) || jobs - static_cast<int>(t & 0xffffffffu) <= keep)
      return -1;
    if (ticket_.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel))
      return static_cast<int>(t & 0xffffffffu);
  }
}

void ParticleWorkers::Drain(uint64_t generation, int jobs, Task task) {
  // held[0] runs next, held[d] d jobs after it. A thread holds jobs ahead only while more
  // are left than every thread could hold, so that none waits at the end for jobs another
  // holds.
  int held[kLookahead + 1];
  int count = 0;
  const int reserve = task.ahead ? kLookahead : 0;
  const int spare = (wanted_ + 1) * (kLookahead + 1);
  for (;;) {
    while (count <= reserve) {
      const int t = Take(generation, jobs, count == 0 ? 0 : spare);
      if (t < 0) break;
      held[count++] = t;
    }
    if (count == 0) return;
    if (count > 1) (*task.ahead)(held + 1, count - 1);
    (*task.job)(held[0]);
    if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == jobs) done_.notify_all();
    for (int k = 1; k < count; ++k) held[k - 1] = held[k];
    --count;
  }
}

void ParticleWorkers::Run(int jobs, const std::function<void(int)>& job) {
  RunTask(jobs, {&job, nullptr});
}

void ParticleWorkers::Run(int jobs, const std::function<void(int)>& job, const Ahead& ahead) {
  RunTask(jobs, {&job, &ahead});
}

void ParticleWorkers::RunTask(int jobs, Task task) {
  if (jobs <= 0) return;
  if (wanted_ == 0 || jobs == 1) {
    if (task.ahead)
      RunHere(jobs, *task.job, *task.ahead);
    else
      for (int j = 0; j < jobs; ++j) (*task.job)(j);
    return;
  }
  if (threads_.empty()) Start();
  uint64_t generation = 0;
  bool sleepers = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t sequence = sequence_.load(std::memory_order_relaxed);
    generation = sequence / 2 + 1;
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    job_.store(task.job, std::memory_order_relaxed);
    ahead_.store(task.ahead, std::memory_order_relaxed);
    jobs_.store(jobs, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    ticket_.store((generation & 0xffffffffu) << 32, std::memory_order_relaxed);
    sequence_.store(sequence + 2, std::memory_order_release);
    sleepers = sleepers_ > 0;
  }
  if (sleepers) wake_.notify_all();
  Drain(generation, jobs, task);
  // The workers finish their last jobs soon after this thread runs out: poll a little first.
  int finished = done_.load(std::memory_order_acquire);
  for (int spin = 0; finished < jobs && spin < kWaitSpins; ++spin)
    finished = done_.load(std::memory_order_acquire);
  while (finished < jobs) {
    done_.wait(finished, std::memory_order_acquire);
    finished = done_.load(std::memory_order_acquire);
  }
}

bool ParticleWorkers::ReadRun(uint64_t& generation, int& jobs, Task& task) const {
  const uint64_t before = sequence_.load(std::memory_order_acquire);
  if (before % 2 != 0) return false;
  task.job = job_.load(std::memory_order_relaxed);
  task.ahead = ahead_.load(std::memory_order_relaxed);
  jobs = jobs_.load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (sequence_.load(std::memory_order_relaxed) != before) return false;
  generation = before / 2;
  return true;
}

void ParticleWorkers::Work(uint64_t seen) {
  for (;;) {
    uint64_t generation = seen;
    int jobs = 0;
    Task task;
    for (int spin = 0; spin < kPollSpins; ++spin) {
      if (quit_.load(std::memory_order_relaxed)) return;
      if (ReadRun(generation, jobs, task) && generation != seen) break;
      Pause();
    }
    if (generation == seen) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++sleepers_;
      wake_.wait(lock, [&] {
        return quit_.load(std::memory_order_relaxed) ||
               sequence_.load(std::memory_order_relaxed) / 2 != seen;
      });
      --sleepers_;
      if (quit_.load(std::memory_order_relaxed)) return;
      generation = sequence_.load(std::memory_order_relaxed) / 2;
      jobs = jobs_.load(std::memory_order_relaxed);
      task.job = job_.load(std::memory_order_relaxed);
      task.ahead = ahead_.load(std::memory_order_relaxed);
    }
    seen = generation;
    Drain(generation, jobs, task);
  }
}

}  // namespace fw
