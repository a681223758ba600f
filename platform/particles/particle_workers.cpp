#include "platform/particles/particle_workers.h"

#include <algorithm>

namespace fw {

namespace {
constexpr int kWaitSpins = 4000;  // polls of the finished count before the caller sleeps
}

ParticleWorkers::ParticleWorkers(int threads) : wanted_(std::max(threads, 0)) {}

ParticleWorkers::~ParticleWorkers() { Stop(); }

void ParticleWorkers::SetThreads(int threads) {
  threads = std::max(threads, 0);
  if (threads == wanted_) return;
  Stop();
  wanted_ = threads;
}

void ParticleWorkers::Start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = false;
  }
  threads_.reserve(static_cast<size_t>(wanted_));
  for (int i = 0; i < wanted_; ++i) threads_.emplace_back([this] { Work(); });
}

void ParticleWorkers::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void ParticleWorkers::Drain(uint64_t generation, int jobs, const std::function<void(int)>* job) {
  uint64_t t = ticket_.load(std::memory_order_relaxed);
  for (;;) {
    if (t >> 32 != (generation & 0xffffffffu) || static_cast<int>(t & 0xffffffffu) >= jobs) return;
    if (!ticket_.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel)) continue;
    (*job)(static_cast<int>(t & 0xffffffffu));
    if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == jobs) done_.notify_all();
    t = ticket_.load(std::memory_order_relaxed);
  }
}

void ParticleWorkers::Run(int jobs, const std::function<void(int)>& job) {
  if (jobs <= 0) return;
  if (wanted_ == 0 || jobs == 1) {
    for (int j = 0; j < jobs; ++j) job(j);
    return;
  }
  if (threads_.empty()) Start();
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation = ++generation_;
    job_ = &job;
    jobs_ = jobs;
    done_.store(0, std::memory_order_relaxed);
    ticket_.store((generation & 0xffffffffu) << 32, std::memory_order_release);
  }
  wake_.notify_all();
  Drain(generation, jobs, &job);
  // The workers finish their last jobs soon after this thread runs out: poll a little first.
  int finished = done_.load(std::memory_order_acquire);
  for (int spin = 0; finished < jobs && spin < kWaitSpins; ++spin)
    finished = done_.load(std::memory_order_acquire);
  while (finished < jobs) {
    done_.wait(finished, std::memory_order_acquire);
    finished = done_.load(std::memory_order_acquire);
  }
}

void ParticleWorkers::Work() {
  uint64_t seen = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    seen = generation_;
  }
  for (;;) {
    uint64_t generation = 0;
    int jobs = 0;
    const std::function<void(int)>* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation = generation_;
      jobs = jobs_;
      job = job_;
    }
    Drain(generation, jobs, job);
  }
}

}  // namespace fw
