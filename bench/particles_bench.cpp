// Particle update throughput, items = particles stepped per second.
//
//   ParticleUpdate   the real ParticleEmitter::Update on a fireworks-like emitter (gravity, drag,
//                    colour and size over lifetime), spawned once by a burst with lifetimes long
//                    enough that none die while measured, so every iteration steps all of them.
//   ParticleUpdateSpread/particles:N/per:P
//                    the same N particles in emitters of P each, stepped one after another, as a
//                    show holds them (hundreds of emitters of a few hundred particles).
//   ParticleStepDying/particles:N/per:P
//                    the game's big emitters: N particles in looping emitters of about P each,
//                    with lifetimes of 1-3 s and a rate that holds each near P, so that nearly
//                    1 % die every frame. Timed is each emitter's step with the removal of its
//                    dead (ParticleEffect::SimulateEmitter); the births that replace them are not.
//                    Items are the particles stepped.
//   AosUpdate        the same arithmetic on a plain array of structs holding the same fields,
//                    killing inline.
//   MemoryOnly       the floor: the streams the real update reads and writes, laid out the same
//                    way, with one add per stream.
//   Births/shape:S   making a burst of N particles (Emit, then an Update of zero time with nothing
//                    live to step), items = births per second: S 0 a sphere's volume, 1 a
//                    sphere's shell, 2 a cone's base, 3 a point. The emitter is a world-space one
//                    away from the origin, as a shell's stars are, with random start values.
//   FedBirths/stars:N
//                    births at fed points, as trails feed their sparks: N stars flying out of a
//                    shell each feed one spark a frame to a sphere-volume trail (radius 0.03,
//                    random speed, lifetime, size, two colours), items = sparks born per second.
//                    The frame also steps the stars and the sparks (which live long enough that
//                    none dies while measured); the effect starts again every 30 frames, untimed.
//
// Honest references: both are compiled for the same instruction sets as the real kernel and
// picked the same way at run time (AVX2 where the CPU has it, else the x86-64 baseline). Every
// kRespawn iterations all three start their particles again outside the timed region, so drag
// never takes a velocity into denormals (which would slow any of them by orders of magnitude).
//
// cmake --preset release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache &&
//   cmake --build build/release --target particles_bench &&
//   ./build/release/bench/particles_bench --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <glm/gtc/matrix_transform.hpp>
#include <vector>

#include "platform/core/random.h"
#include "platform/particles/particles.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;
// 2048 steps of 1/60 s at drag 0.9 leave 1e-13 of a start speed: far from denormal (1e-38).
constexpr int64_t kRespawn = 2048;

fw::EmitterDef Fireworks(int count) {
  fw::EmitterDef def;
  def.simulationSpace = fw::SimulationSpace::World;
  def.maxParticles = count;
  def.looping = false;
  def.duration = 1e6f;
  def.rateOverTime = 0.0f;
  def.bursts = {{0.0f, {static_cast<float>(count), static_cast<float>(count)}, 1, 0.0f}};
  def.shape.type = fw::ShapeType::Sphere;
  def.startSpeed = {5.0f, 15.0f};
  def.startLifetime = {1e6f, 2e6f};
  def.startSize = {0.05f, 0.2f};
  def.startColor.gradient = fw::Gradient::Between({1, 0.3f, 0.1f, 1}, {1, 0.9f, 0.4f, 1});
  def.gravityModifier = 0.4f;
  def.drag = 0.9f;
  def.colorOverLifetime.colorKeys = {
      {0.0f, {1, 1, 1}}, {0.4f, {1, 0.6f, 0.2f}}, {1.0f, {0.3f, 0, 0}}};
  def.colorOverLifetime.alphaKeys = {{0.0f, 1.0f}, {0.7f, 1.0f}, {1.0f, 0.0f}};
  def.sizeOverLifetime.keys = {{0.0f, 1.0f}, {1.0f, 0.3f}};
  return def;
}

// Steps every emitter once an iteration; every kRespawn steps (untimed) each is emptied and
// filled to its cap again. `n` is the particles of all of them.
void StepEmitters(benchmark::State& state, std::vector<fw::ParticleEmitter>& emitters, int n,
                  fw::Random& rng) {
  const glm::mat4 pose(1.0f);
  int64_t since = 0;
  for (auto _ : state) {
    if (++since == kRespawn) {
      state.PauseTiming();
      for (fw::ParticleEmitter& e : emitters) {
        e.Clear();
        e.Emit(e.def().maxParticles);
        e.Update(0.0f, pose, rng);
      }
      since = 0;
      state.ResumeTiming();
    }
    for (fw::ParticleEmitter& e : emitters) e.Update(kDt, pose, rng);
    benchmark::ClobberMemory();
  }
  int live = 0;
  for (const fw::ParticleEmitter& e : emitters) live += e.particleCount();
  if (live != n) state.SkipWithError("particles died while measured");
  state.SetItemsProcessed(state.iterations() * n);
}

void ParticleUpdate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<fw::ParticleEmitter> emitters;
  emitters.emplace_back(Fireworks(n));
  fw::Random rng(1);
  emitters[0].Update(kDt, glm::mat4(1.0f), rng);
  if (emitters[0].particleCount() != n) state.SkipWithError("burst did not fill the emitter");
  StepEmitters(state, emitters, n, rng);
}

// The same particles as ParticleUpdate, shared out among emitters of `per` particles each, as a
// show has them: hundreds of emitters of a few hundred, each in a block of its own. What this
// costs beyond ParticleUpdate is the emitters' own: each one's set-up and its short streams.
void ParticleUpdateSpread(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int per = static_cast<int>(state.range(1));
  std::vector<fw::ParticleEmitter> emitters;
  emitters.reserve(static_cast<size_t>((n + per - 1) / per));
  for (int left = n; left > 0; left -= per) emitters.emplace_back(Fireworks(std::min(per, left)));
  fw::Random rng(1);
  for (fw::ParticleEmitter& e : emitters) {
    e.Emit(e.def().maxParticles);
    e.Update(0.0f, glm::mat4(1.0f), rng);
  }
  StepEmitters(state, emitters, n, rng);
}

void ParticleStepDying(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int per = static_cast<int>(state.range(1));
  std::vector<fw::ParticleEffect> effects;
  effects.reserve(static_cast<size_t>((n + per - 1) / per));
  for (int left = n; left > 0; left -= per) {
    fw::EmitterDef def = Fireworks(2 * std::min(per, left));
    def.looping = true;
    def.bursts.clear();
    def.startLifetime = {1.0f, 3.0f};
    def.rateOverTime = static_cast<float>(std::min(per, left)) / 2.0f;  // a 2 s mean life
    effects.emplace_back(std::vector<fw::EmitterDef>{def});
  }
  const glm::mat4 pose(1.0f);
  fw::Random rng(1);
  // Four seconds first: the counts and the ages settle.
  for (int f = 0; f < 240; ++f) {
    for (fw::ParticleEffect& fx : effects) fx.Update(kDt, pose, rng);
  }
  int64_t stepped = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (fw::ParticleEffect& fx : effects) {
      stepped += fx.emitter(0).particleCount();
      fx.SimulateEmitter(0, kDt, pose);
    }
    benchmark::ClobberMemory();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    for (fw::ParticleEffect& fx : effects) fx.EmitAll(kDt, pose, rng);
  }
  state.SetItemsProcessed(stepped);
}

// The fields the emitter keeps per particle, as one struct.
struct AosParticle {
  glm::vec3 position, velocity;
  float age, lifetime, size, rotation;
  glm::vec4 color;
  float travelled;
};

struct Motion {
  float dt, damp;
  glm::vec3 dg;
};

// Always inlined into each wrapper below, so that each is compiled for its own instruction set.
__attribute__((always_inline)) inline size_t AosKernel(AosParticle* __restrict p, size_t count,
                                                       const Motion& m) {
  for (size_t i = 0; i < count;) {
    AosParticle& q = p[i];
    q.velocity = (q.velocity + m.dg) * m.damp;
    q.position += q.velocity * m.dt;
    q.age += m.dt;
    if (q.age >= q.lifetime) {
      q = p[--count];
      continue;
    }
    ++i;
  }
  return count;
}

__attribute__((always_inline, optimize("no-trapping-math"))) inline void TouchKernel(
    int n, float* __restrict px, float* __restrict py, float* __restrict pz, float* __restrict vx,
    float* __restrict vy, float* __restrict vz, float* __restrict age,
    const float* __restrict life) {
  for (int i = 0; i < n; ++i) {
    px[i] += 1.0f;
    py[i] += 1.0f;
    pz[i] += 1.0f;
    vx[i] += 1.0f;
    vy[i] += 1.0f;
    vz[i] += 1.0f;
    age[i] += life[i];
  }
}

#define TOUCH_PARAMS                                                                             \
  int n, float *__restrict px, float *__restrict py, float *__restrict pz, float *__restrict vx, \
      float *__restrict vy, float *__restrict vz, float *__restrict age,                         \
      const float *__restrict life
#define TOUCH_ARGS n, px, py, pz, vx, vy, vz, age, life

__attribute__((noinline)) size_t AosBaseline(AosParticle* p, size_t count, const Motion& m) {
  return AosKernel(p, count, m);
}
__attribute__((noinline)) void TouchBaseline(TOUCH_PARAMS) { TouchKernel(TOUCH_ARGS); }
#if defined(__x86_64__)
__attribute__((noinline, target("avx2"))) size_t AosAvx2(AosParticle* p, size_t count,
                                                         const Motion& m) {
  return AosKernel(p, count, m);
}
__attribute__((noinline, target("avx2"))) void TouchAvx2(TOUCH_PARAMS) { TouchKernel(TOUCH_ARGS); }
#endif

using AosFn = size_t (*)(AosParticle*, size_t, const Motion&);
using TouchFn = void (*)(TOUCH_PARAMS);
#undef TOUCH_PARAMS
#undef TOUCH_ARGS

bool HasAvx2() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

AosFn PickAos() {
#if defined(__x86_64__)
  if (HasAvx2()) return &AosAvx2;
#endif
  return &AosBaseline;
}

TouchFn PickTouch() {
#if defined(__x86_64__)
  if (HasAvx2()) return &TouchAvx2;
#endif
  return &TouchBaseline;
}

std::vector<AosParticle> AosStart(int n) {
  fw::Random rng(1);
  std::vector<AosParticle> particles(static_cast<size_t>(n));
  for (AosParticle& p : particles) {
    p.position = glm::vec3(0.0f);
    p.velocity =
        glm::vec3(rng.Range(-1.0f, 1.0f), rng.Range(-1.0f, 1.0f), rng.Range(-1.0f, 1.0f)) * 10.0f;
    p.age = 0.0f;
    p.lifetime = rng.Range(1e6f, 2e6f);
    p.size = rng.Range(0.05f, 0.2f);
    p.rotation = 0.0f;
    p.color = glm::vec4(1.0f, rng.Value(), 0.2f, 1.0f);
    p.travelled = 0.0f;
  }
  return particles;
}

void AosUpdate(benchmark::State& state) {
  static const AosFn update = PickAos();
  const int n = static_cast<int>(state.range(0));
  const fw::EmitterDef def = Fireworks(n);
  const std::vector<AosParticle> start = AosStart(n);
  std::vector<AosParticle> particles = start;
  Motion m;
  m.dt = kDt;
  m.damp = std::exp(-def.drag * kDt);
  m.dg = glm::vec3(0.0f, -9.81f * def.gravityModifier, 0.0f) * kDt;
  size_t count = particles.size();
  int64_t since = 0;
  for (auto _ : state) {
    if (++since == kRespawn) {
      state.PauseTiming();
      particles = start;
      count = particles.size();
      since = 0;
      state.ResumeTiming();
    }
    count = update(particles.data(), count, m);
    benchmark::ClobberMemory();
  }
  if (static_cast<int>(count) != n) state.SkipWithError("particles died while measured");
  state.SetItemsProcessed(state.iterations() * n);
}

// Streams in the emitter's order and layout: one block of 15, each stream on a cache line and
// one line further along than plain packing. The update touches the first eight.
enum { kPx, kPy, kPz, kVx, kVy, kVz, kAge, kLifetime, kStreams = 15 };

void MemoryOnly(benchmark::State& state) {
  static const TouchFn touch = PickTouch();
  const int n = static_cast<int>(state.range(0));
  const size_t stride = (static_cast<size_t>(n) + 15) / 16 * 16 + 16;
  std::vector<float> block(stride * kStreams + 16, 0.0f);
  const auto address = reinterpret_cast<uintptr_t>(block.data());
  const size_t misalign = (address / sizeof(float)) % 16;
  float* base = block.data() + (misalign ? 16 - misalign : 0);
  float* s[kStreams];
  for (int k = 0; k < kStreams; ++k) s[k] = base + stride * static_cast<size_t>(k);
  // Adding 1 a few thousand times never leaves the normal range; the respawn is kept anyway so
  // that all three pay the same pauses.
  int64_t since = 0;
  for (auto _ : state) {
    if (++since == kRespawn) {
      state.PauseTiming();
      std::fill(block.begin(), block.end(), 0.0f);
      since = 0;
      state.ResumeTiming();
    }
    touch(n, s[kPx], s[kPy], s[kPz], s[kVx], s[kVy], s[kVz], s[kAge], s[kLifetime]);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(base);
  state.SetItemsProcessed(state.iterations() * n);
}

void Births(benchmark::State& state) {
  static constexpr fw::ShapeType kShapes[] = {fw::ShapeType::Sphere, fw::ShapeType::Sphere,
                                              fw::ShapeType::Cone, fw::ShapeType::Point};
  const int shape = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  fw::EmitterDef def = Fireworks(n);
  def.bursts.clear();
  def.shape.type = kShapes[shape];
  def.shape.emitFromVolume = shape != 1;
  def.shape.radius = 0.5f;
  def.startRotation = {0.0f, 360.0f};
  fw::ParticleEmitter emitter(def);
  fw::Random rng(1);
  const glm::mat4 pose = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, 40.0f, -2.0f));
  for (auto _ : state) {
    emitter.Clear();
    emitter.Emit(n);
    emitter.Update(0.0f, pose, rng);
    benchmark::ClobberMemory();
  }
  if (emitter.particleCount() != n) state.SkipWithError("the burst did not fill the emitter");
  state.SetItemsProcessed(state.iterations() * n);
}

void FedBirths(benchmark::State& state) {
  const int stars = static_cast<int>(state.range(0));
  fw::EmitterDef star = Fireworks(stars);
  star.shape.emitFromVolume = false;
  star.shape.radius = 0.15f;
  star.subEmitters = {{fw::SubEmitterType::Birth, 1, 0}};
  fw::EmitterDef spark;
  spark.simulationSpace = fw::SimulationSpace::World;
  spark.maxParticles = stars * 40;
  spark.rateOverTime = 60.0f;  // one a frame
  spark.shape.type = fw::ShapeType::Sphere;
  spark.shape.radius = 0.03f;
  spark.startSpeed = {0.3f, 1.2f};
  spark.startLifetime = {100.0f, 130.0f};
  spark.startSize = {0.09f, 0.15f};
  spark.startColor.mode = fw::StartColorMode::TwoColors;
  spark.startColor.colorA = {1.0f, 0.15f, 0.1f, 1.0f};
  spark.startColor.colorB = {1.0f, 0.95f, 0.85f, 1.0f};
  const glm::mat4 pose = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, 40.0f, -2.0f));
  fw::Random rng(1);
  std::vector<fw::ParticleEffect> effect;
  int frame = 0;
  int64_t born = 0;
  for (auto _ : state) {
    if (frame % 30 == 0) {
      state.PauseTiming();
      effect.clear();
      effect.emplace_back(std::vector<fw::EmitterDef>{star, spark});
      effect[0].Update(kDt, pose, rng);  // the stars' burst
      state.ResumeTiming();
    }
    const int before = effect[0].emitter(1).particleCount();
    effect[0].Update(kDt, pose, rng);
    born += effect[0].emitter(1).particleCount() - before;
    ++frame;
  }
  if (born == 0) state.SkipWithError("no sparks were born");
  state.SetItemsProcessed(born);
}

BENCHMARK(ParticleUpdate)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParticleUpdateSpread)
    ->ArgsProduct({{100000}, {50, 200, 1000}})
    ->ArgNames({"particles", "per"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ParticleStepDying)
    ->ArgsProduct({{100000}, {1000, 4000}})
    ->ArgNames({"particles", "per"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(AosUpdate)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemoryOnly)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Births)
    ->ArgsProduct({{0, 1, 2, 3}, {2000}})
    ->ArgNames({"shape", "n"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(FedBirths)->Arg(2000)->ArgName("stars")->Unit(benchmark::kMicrosecond);

}  // namespace
