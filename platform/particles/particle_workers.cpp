#include "platform/particles/particle_workers.h"

#include <algorithm>

namespace fw {

ParticleWorkers::ParticleWorkers(int threads) : wanted_(std::max(threads, 0)) {}

ParticleWorkers::~ParticleWorkers() { Stop(); }

void ParticleWorkers::SetThreads(int threads) {
  threads = std::max(threads, 0);
  if (threads == wanted_) return;
  Stop();
  wanted_ = threads;
}

void ParticleWorkers::Start() {
  quit_ = false;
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

void ParticleWorkers::Drain() {
  for (int j = next_.fetch_add(1); j < jobs_; j = next_.fetch_add(1)) (*job_)(j);
}

void ParticleWorkers::Run(int jobs, const std::function<void(int)>& job) {
  if (jobs <= 0) return;
  if (wanted_ == 0 || jobs == 1) {
    for (int j = 0; j < jobs; ++j) job(j);
    return;
  }
  if (threads_.empty()) Start();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    jobs_ = jobs;
    next_.store(0);
    busy_ = static_cast<int>(threads_.size());
    ++generation_;
  }
  wake_.notify_all();
  Drain();
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
  job_ = nullptr;
}

void ParticleWorkers::Work() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
    }
    Drain();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
    }
    done_.notify_one();
  }
}

}  // namespace fw
