// Particle update throughput, items = particles stepped per second.
//
//   ParticleUpdate   the real ParticleEmitter::Update on a fireworks-like emitter (gravity, drag,
//                    colour and size over lifetime), spawned once by a burst with lifetimes long
//                    enough that none die while measured, so every iteration steps all of them.
//   AosUpdate        the same arithmetic on a plain array of structs, killing inline.
//   MemoryOnly       the floor: the same streams the real update reads and writes, laid out the
//                    same way, with one add per stream.
//
// cmake --preset release && cmake --build build/release --target particles_bench &&
//   ./build/release/bench/particles_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/core/random.h"
#include "platform/particles/particles.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;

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

void ParticleUpdate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  fw::ParticleEmitter emitter(Fireworks(n));
  fw::Random rng(1);
  const glm::mat4 pose(1.0f);
  emitter.Update(kDt, pose, rng);
  if (emitter.particleCount() != n) state.SkipWithError("burst did not fill the emitter");
  for (auto _ : state) {
    emitter.Update(kDt, pose, rng);
    benchmark::ClobberMemory();
  }
  if (emitter.particleCount() != n) state.SkipWithError("particles died while measured");
  state.SetItemsProcessed(state.iterations() * n);
}

// The same baked curves as the emitter: knots on the union of key times, a ramp per segment.
struct Curves {
  int segments = 0;
  float knot[8] = {}, width[8] = {}, base[5] = {}, slope[8][5] = {};
};

Curves Bake(const fw::EmitterDef& def) {
  Curves c;
  const float times[] = {0.0f, 0.4f, 0.7f, 1.0f};
  auto value = [&](float t, float out[5]) {
    const glm::vec4 col = def.colorOverLifetime.Evaluate(t);
    for (int k = 0; k < 4; ++k) out[k] = col[k];
    out[4] = def.sizeOverLifetime.Evaluate(t);
  };
  value(0.0f, c.base);
  c.segments = 3;
  for (int k = 0; k < 3; ++k) {
    float v0[5], v1[5];
    value(times[k], v0);
    value(times[k + 1], v1);
    c.knot[k] = times[k];
    c.width[k] = times[k + 1] - times[k];
    for (int ch = 0; ch < 5; ++ch) c.slope[k][ch] = (v1[ch] - v0[ch]) / c.width[k];
  }
  return c;
}

struct AosParticle {
  glm::vec3 position, velocity;
  float age, lifetime, size0, size, rotation;
  glm::vec4 color0, color;
  float travelled;
};

void AosUpdate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const fw::EmitterDef def = Fireworks(n);
  const Curves curves = Bake(def);
  fw::Random rng(1);
  std::vector<AosParticle> particles(static_cast<size_t>(n));
  for (AosParticle& p : particles) {
    p.position = glm::vec3(0.0f);
    p.velocity =
        glm::vec3(rng.Range(-1.0f, 1.0f), rng.Range(-1.0f, 1.0f), rng.Range(-1.0f, 1.0f)) * 10.0f;
    p.age = 0.0f;
    p.lifetime = rng.Range(1e6f, 2e6f);
    p.size0 = p.size = rng.Range(0.05f, 0.2f);
    p.rotation = 0.0f;
    p.color0 = p.color = glm::vec4(1.0f, rng.Value(), 0.2f, 1.0f);
    p.travelled = 0.0f;
  }
  const glm::vec3 g(0.0f, -9.81f * def.gravityModifier, 0.0f);
  const float damp = std::exp(-def.drag * kDt);
  for (auto _ : state) {
    size_t count = particles.size();
    for (size_t i = 0; i < count;) {
      AosParticle& p = particles[i];
      p.velocity = (p.velocity + g * kDt) * damp;
      p.position += p.velocity * kDt;
      p.age += kDt;
      if (p.age >= p.lifetime) {
        p = particles[--count];
        continue;
      }
      const float t = std::min(p.age / p.lifetime, 1.0f);
      float v[5] = {curves.base[0], curves.base[1], curves.base[2], curves.base[3], curves.base[4]};
      for (int k = 0; k < curves.segments; ++k) {
        const float w = std::clamp(t - curves.knot[k], 0.0f, curves.width[k]);
        for (int ch = 0; ch < 5; ++ch) v[ch] += curves.slope[k][ch] * w;
      }
      p.color = p.color0 * glm::vec4(v[0], v[1], v[2], v[3]);
      p.size = p.size0 * v[4];
      ++i;
    }
    particles.resize(count);
    benchmark::ClobberMemory();
  }
  if (static_cast<int>(particles.size()) != n) state.SkipWithError("particles died while measured");
  state.SetItemsProcessed(state.iterations() * n);
}

// Streams in the emitter's order and layout: one block, each stream on a cache line and one
// line further along than plain packing.
enum {
  kPx,
  kPy,
  kPz,
  kVx,
  kVy,
  kVz,
  kAge,
  kLifetime,
  kSize0,
  kSize,
  kRotation,
  kR0,
  kG0,
  kB0,
  kA0,
  kR,
  kG,
  kB,
  kA,
  kTravelled,
  kStreams
};

// A function of its own with __restrict parameters, as the real kernel is, so it vectorises.
__attribute__((noinline)) void TouchStreams(
    int n, float* __restrict px, float* __restrict py, float* __restrict pz, float* __restrict vx,
    float* __restrict vy, float* __restrict vz, float* __restrict age, const float* __restrict life,
    const float* __restrict size0, float* __restrict size, const float* __restrict r0,
    const float* __restrict g0, const float* __restrict b0, const float* __restrict a0,
    float* __restrict r, float* __restrict g, float* __restrict b, float* __restrict a) {
  for (int i = 0; i < n; ++i) {
    px[i] += 1.0f;
    py[i] += 1.0f;
    pz[i] += 1.0f;
    vx[i] += 1.0f;
    vy[i] += 1.0f;
    vz[i] += 1.0f;
    age[i] += life[i];
    size[i] = size0[i] + 1.0f;
    r[i] = r0[i] + 1.0f;
    g[i] = g0[i] + 1.0f;
    b[i] = b0[i] + 1.0f;
    a[i] = a0[i] + 1.0f;
  }
}

void MemoryOnly(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const size_t stride = (static_cast<size_t>(n) + 15) / 16 * 16 + 16;
  std::vector<float> block(stride * kStreams + 16, 1.0f);
  const auto address = reinterpret_cast<uintptr_t>(block.data());
  const size_t misalign = (address / sizeof(float)) % 16;
  float* base = block.data() + (misalign ? 16 - misalign : 0);
  float* s[kStreams];
  for (int k = 0; k < kStreams; ++k) s[k] = base + stride * static_cast<size_t>(k);
  for (auto _ : state) {
    TouchStreams(n, s[kPx], s[kPy], s[kPz], s[kVx], s[kVy], s[kVz], s[kAge], s[kLifetime],
                 s[kSize0], s[kSize], s[kR0], s[kG0], s[kB0], s[kA0], s[kR], s[kG], s[kB], s[kA]);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(base);
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(ParticleUpdate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(AosUpdate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemoryOnly)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
