// The game's own frame step on the authored scene, headless, with the biggest cakes lit.
//
//   BigCakes/N/W/B  N of the biggest batteries (Cake_36_Grand) spawned through PyroSpawner in a
//                   row and lit at once, stepped at 1/60 s for 16 s of game time, which covers
//                   every shot and the last stars dying out. W is the particle worker count
//                   (0: the update stays on the main thread); B 1 keeps the game's particle
//                   budget (ParticleBudget::kDefaultLimit), B 0 lifts it, as before there was one.
//   IdleFireworks/N N fireworks of every kind standing unlit in the yard: what they cost per frame
//                   while nothing burns.
//
// Counters: median and 99th-percentile frame step (ms, wall clock), the same in the main
// thread's own CPU time (cpu_*: what a loaded machine's preemption does not inflate; with
// workers it leaves out their share), the most live particles at once, and the frame cost per
// live particle over the frames with more than 10,000 of them (ns, wall clock), the same for the
// particles' own share of those frames (particles_ns_per_live: step, plan of births, births) and
// for the motion step alone with the removal of the dead (step_ns_per_live: what the particle
// benchmark's update measures), the plan and births per particle born (ns_per_birth), the
// median of each of those three phases over the same frames (busy_step_ms, busy_plan_ms,
// busy_births_ms), the particles born in a frame (births_median, births_p99), the page faults of
// one 16 s pass (faults: minor faults of the whole process over the stepped frames, workers
// included), the allocations a frame makes through plain operator new (news_per_frame) and
// through every operator new, the aligned one too (allocs_per_frame: emitters and their state
// are aligned to cache lines), and state_hash:
// a 32-bit hash of the live counts of every frame and of every particle once a second, which
// must not change when only the speed of the code does. BigCakes runs its scene twice: timed
// without that pass over every particle, then untimed with it for the hash. A pass in the timed
// run pushed the particles out of the caches, and the next few frames stepped at two to three
// times the usual time (they were the p99).
//
// cmake --preset release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache &&
//   cmake --build build/release --target scene_bench &&
//   ./build/release/bench/scene_bench --benchmark_repetitions=3
//     --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/session.h"
#include "game/pyro_spawner.h"
#include "game/pyrotechnics.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/particles/particle_system.h"

namespace {

// Counts the allocations of the frames: plain operator new (on malloc), and every operator new
// (arrays and nothrow ones go through these two).
std::atomic<uint64_t> g_news{0};
std::atomic<uint64_t> g_allocs{0};

}  // namespace

// Out of line, so the compiler does not pair malloc and free with new and delete itself.
[[gnu::noinline]] void* operator new(std::size_t bytes) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(bytes ? bytes : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void* operator new(std::size_t bytes, std::align_val_t align) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  const auto a = static_cast<std::size_t>(align);
  // aligned_alloc takes whole multiples of the alignment only.
  if (void* p = std::aligned_alloc(a, std::max<std::size_t>((bytes + a - 1) / a * a, a))) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr const char* kBiggestCake = "Cake_36_Grand";

struct Frames {
  std::vector<double> ms, cpuMs;
  uint64_t faults = 0, news = 0, allocs = 0;  // over the stepped frames
  std::vector<int> live;
  std::vector<double> births;
  std::vector<fw::ParticleSystems::PhaseTimes> phases;
  uint32_t hash = 2166136261u;

  void Hash(const void* data, size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 16777619u;
  }
};

// The frame's own count: walking every system for it would bring each effect's lines into the
// cache for the next frame, which the game's frame does not get.
int LiveParticles(fw::World& world) {
  const auto* s = world.GetSystem<fw::ParticleSystems>();
  return s ? s->liveParticles() : 0;
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// Every particle's stored values, in storage order.
void HashParticles(fw::World& world, Frames& f) {
  const auto* s = world.GetSystem<fw::ParticleSystems>();
  if (!s) return;
  for (const fw::ParticleSystem* ps : s->systems()) {
    const fw::ParticleEffect* fx = ps->effect();
    if (!fx) continue;
    for (int e = 0; e < fx->emitterCount(); ++e) {
      const fw::ParticleArrays a = fx->emitter(e).arrays();
      const size_t bytes = static_cast<size_t>(a.count) * sizeof(float);
      for (const float* stream : {a.px, a.py, a.pz, a.vx, a.vy, a.vz, a.age, a.lifetime,
                                  a.startSize, a.rotation, a.startR, a.startG, a.startB, a.startA})
        f.Hash(stream, bytes);
    }
  }
}

long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// One timed frame step; `particles`: hash every particle once a second (60 frames).
void Step(fw::World& world, Frames& f, bool particles = true) {
  const long faults = MinorFaults();
  const uint64_t news = g_news.load(std::memory_order_relaxed);
  const uint64_t allocs = g_allocs.load(std::memory_order_relaxed);
  const double c0 = ThreadCpuMs();
  const auto t0 = std::chrono::steady_clock::now();
  world.Step(kDt);
  const auto t1 = std::chrono::steady_clock::now();
  f.cpuMs.push_back(ThreadCpuMs() - c0);
  f.news += g_news.load(std::memory_order_relaxed) - news;
  f.allocs += g_allocs.load(std::memory_order_relaxed) - allocs;
  f.faults += static_cast<uint64_t>(MinorFaults() - faults);
  f.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  f.live.push_back(LiveParticles(world));
  if (const auto* s = world.GetSystem<fw::ParticleSystems>()) {
    f.births.push_back(s->births());
    f.phases.push_back(s->phaseTimes());
  }
  f.Hash(&f.live.back(), sizeof(int));
  if (particles && f.live.size() % 60 == 0) HashParticles(world, f);
}

std::unique_ptr<fw::World> LoadMain(const std::filesystem::path& data, std::string& error) {
  auto world = std::make_unique<fw::World>();
  fw::RunnerOptions options;
  options.headless = true;
  options.scene = std::string(FW_SOURCE_DIR) + "/assets/scenes/main.json";
  options.dataDir = data.string();
  if (!fw::SetUpWorld(*world, options, std::make_unique<fw::NullAudioDevice>(), nullptr, error))
    return nullptr;
  world->StartScene();
  world->Step(kDt);
  return world;
}

const game::Pyrotechnics* Template(fw::World& world, const std::string& name) {
  fw::GameObject* t = world.FindTemplate(name);
  return t ? t->GetComponent<game::Pyrotechnics>() : nullptr;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// The timings of `f`; the state hash of `hashed`, the same frames stepped with the hash pass.
void Report(benchmark::State& state, const Frames& f, const Frames& hashed) {
  state.counters["median_ms"] = Percentile(f.ms, 0.5);
  state.counters["p99_ms"] = Percentile(f.ms, 0.99);
  state.counters["cpu_median_ms"] = Percentile(f.cpuMs, 0.5);
  state.counters["cpu_p99_ms"] = Percentile(f.cpuMs, 0.99);
  state.counters["peak_live"] =
      f.live.empty() ? 0 : *std::max_element(f.live.begin(), f.live.end());
  double busyMs = 0.0, busyLive = 0.0, stepMs = 0.0, birthMs = 0.0, busyBirths = 0.0;
  std::vector<double> step, plan, births;
  for (size_t i = 0; i < f.ms.size(); ++i) {
    if (f.live[i] <= 10000) continue;
    busyMs += f.ms[i];
    busyLive += f.live[i];
    if (i >= f.phases.size()) continue;
    stepMs += f.phases[i].step;
    birthMs += f.phases[i].plan + f.phases[i].births;
    busyBirths += f.births[i];
    step.push_back(f.phases[i].step);
    plan.push_back(f.phases[i].plan);
    births.push_back(f.phases[i].births);
  }
  state.counters["busy_step_ms"] = Percentile(step, 0.5);
  state.counters["busy_plan_ms"] = Percentile(plan, 0.5);
  state.counters["busy_births_ms"] = Percentile(births, 0.5);
  const auto perLive = [&](double ms) { return busyLive > 0 ? ms * 1e6 / busyLive : 0.0; };
  state.counters["ns_per_live"] = perLive(busyMs);
  state.counters["step_ns_per_live"] = perLive(stepMs);
  state.counters["particles_ns_per_live"] = perLive(stepMs + birthMs);
  state.counters["ns_per_birth"] = busyBirths > 0 ? birthMs * 1e6 / busyBirths : 0.0;
  state.counters["state_hash"] = static_cast<double>(hashed.hash);
  state.counters["births_median"] = Percentile(f.births, 0.5);
  state.counters["births_p99"] = Percentile(f.births, 0.99);
  state.counters["faults"] = static_cast<double>(f.faults);
  const auto perFrame = [&](uint64_t n) {
    return f.ms.empty() ? 0.0 : static_cast<double>(n) / static_cast<double>(f.ms.size());
  };
  state.counters["news_per_frame"] = perFrame(f.news);
  state.counters["allocs_per_frame"] = perFrame(f.allocs);
}

std::filesystem::path DataDir() {
  auto dir = std::filesystem::temp_directory_path() / "fw-scene-bench";
  std::filesystem::create_directories(dir);
  return dir;
}

void BigCakes(benchmark::State& state) {
  const int cakes = static_cast<int>(state.range(0));
  const int workers = static_cast<int>(state.range(1));
  const bool budget = state.range(2) != 0;
  // A fresh world with the cakes lit, stepped for 16 s into `f`; the benchmark's time is the
  // steps of the run without the hash pass.
  const auto run = [&](Frames& f, bool particles) {
    std::string error;
    auto world = LoadMain(DataDir(), error);
    if (!world) {
      state.SkipWithError(error.c_str());
      return false;
    }
    fw::ParticleSystems::Of(*world).SetWorkers(workers);
    if (!budget) fw::ParticleSystems::Of(*world).budget().SetLimit(1 << 30);
    const game::Pyrotechnics* cake = Template(*world, kBiggestCake);
    game::PyroSpawner* spawner = game::PyroSpawner::Instance.get();
    if (!cake || !spawner) {
      state.SkipWithError("no cake template or no spawner in main.json");
      return false;
    }
    for (int i = 0; i < cakes; ++i) {
      const float x = (static_cast<float>(i % 4) - 1.5f) * 6.0f;
      const float z =
          static_cast<float>(i / 4) * 6.0f;  // NOLINT(bugprone-integer-division): rows of four
      if (game::Pyrotechnics* p = spawner->CreateObject(cake, fw::Vec3{x, 0.0f, z}))
        p->activ = true;
    }
    if (!particles) state.ResumeTiming();
    for (int i = 0; i < static_cast<int>(16.0f / kDt); ++i) Step(*world, f, particles);
    if (!particles) state.PauseTiming();
    return true;
  };
  Frames all, hashed;
  for (auto _ : state) {
    state.PauseTiming();
    if (!run(all, false) || !run(hashed, true)) return;
    state.ResumeTiming();
  }
  Report(state, all, hashed);
}

void IdleFireworks(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string error;
  auto world = LoadMain(DataDir(), error);
  if (!world) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<const game::Pyrotechnics*> kinds;
  for (const auto& t : world->templates()) {
    const auto* p = t->GetComponent<game::Pyrotechnics>();
    if (p && p->Id() > 0) kinds.push_back(p);
  }
  game::PyroSpawner* spawner = game::PyroSpawner::Instance.get();
  if (kinds.empty() || !spawner) {
    state.SkipWithError("no firework templates or no spawner in main.json");
    return;
  }
  for (int i = 0; i < count; ++i) {
    const float x = static_cast<float>(i % 20) * 3.0f - 30.0f;
    const float z =
        static_cast<float>(i / 20) * 3.0f;  // NOLINT(bugprone-integer-division): rows of twenty
    spawner->CreateObject(kinds[static_cast<size_t>(i) % kinds.size()], fw::Vec3{x, 0.0f, z});
  }
  for (int f = 0; f < 30; ++f) world->Step(kDt);
  Frames all;
  for (auto _ : state) Step(*world, all);
  Report(state, all, all);
}

BENCHMARK(BigCakes)
    ->ArgsProduct({{1, 4, 16}, {0, 4}, {0, 1}})
    ->ArgNames({"cakes", "workers", "budget"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(IdleFireworks)
    ->Arg(0)
    ->Arg(10)
    ->Arg(100)
    ->Arg(300)
    ->ArgName("fireworks")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
