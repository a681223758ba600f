// The CPU side of getting particles to the GPU, items = particles per second.
//
//   Packed            PackParticleGroup: the batch's arrays straight into the 16-byte packed
//                     particles the window uploads (here plain memory standing in for the
//                     mapped buffer); the group is sorted when alpha-blended.
//   FromArrays        WriteParticleInstances: the 48-byte instances uploaded before packing.
//   ThroughCopies     what the renderer did before the render frame: every particle read as a
//                     world-space Particle into a (depth, Particle) pair, then copied again into
//                     an instance vector.
// Each for an additive emitter (stored order) and an alpha-blended one (sorted far to near),
// in local simulation space under a moved, turned emitter.
//   SixteenCakes      the authored scene with sixteen of the biggest cakes (Cake_36_Grand) lit
//                     at once through the spawner, stepped at 1/60 s for 16 s; each frame's
//                     BuildRenderFrame and packing of every particle group timed. Counters per
//                     frame (mean and most): particle draws as one per emitter (before the
//                     groups) and one per group (now), bytes of particles uploaded at 48 and at
//                     16 a particle, mesh draws in the frame (before instancing), particles;
//                     the packing alone (pack_ms mean, pack_p99_ms) and packed_hash, a hash of
//                     the packed bytes once a second that must not depend on the workers
//                     argument (the particle pool's threads besides the caller; 0 packs on
//                     the calling thread).
//
// cmake --preset release && cmake --build build/release --target render_frame_bench &&
//   ./build/release/bench/render_frame_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/session.h"
#include "game/pyro_spawner.h"
#include "game/pyrotechnics.h"
#include "platform/audio/audio.h"
#include "platform/core/random.h"
#include "platform/core/world.h"
#include "platform/particles/particle_system.h"
#include "platform/particles/particles.h"
#include "platform/render/render_frame.h"

namespace {

fw::EmitterDef Burst(int count, fw::BlendMode blend) {
  fw::EmitterDef def;
  def.maxParticles = count;
  def.looping = false;
  def.duration = 1e6f;
  def.rateOverTime = 0.0f;
  def.bursts = {{0.0f, {static_cast<float>(count), static_cast<float>(count)}, 1, 0.0f}};
  def.shape.type = fw::ShapeType::Sphere;
  def.startSpeed = {5.0f, 15.0f};
  def.startLifetime = {1e6f, 2e6f};
  def.render.blend = blend;
  return def;
}

struct Setup {
  fw::ParticleEmitter emitter;
  fw::ParticleBatch batch;
  fw::FrameView view;

  Setup(int n, fw::BlendMode blend) : emitter(Burst(n, blend)) {
    fw::Random rng(1);
    const fw::Pose pose{fw::Vec3(1, 20, 5), fw::Quat(fw::Vec3(0.3f, 0.8f, 0.0f)), fw::Vec3(1)};
    const fw::Mat4 toWorld = pose.Matrix();
    emitter.Update(1.0f / 60.0f, toWorld, rng);
    emitter.Update(1.0f / 60.0f, toWorld, rng);
    batch.arrays = emitter.arrays();
    batch.simulationToWorld = emitter.simulationToWorld();
    batch.hints = &emitter.def().render;
    view.position = fw::Vec3(0, 2, -14);
    view.forward = fw::SafeNormalize(fw::Vec3(0, 0.3f, 1));
  }
};

void FromArrays(benchmark::State& state, fw::BlendMode blend) {
  const int n = static_cast<int>(state.range(0));
  Setup s(n, blend);
  if (s.emitter.particleCount() != n) state.SkipWithError("burst did not fill the emitter");
  std::vector<float> out(static_cast<size_t>(n) * fw::kParticleInstanceFloats);
  std::vector<uint32_t> order;
  for (auto _ : state) {
    fw::WriteParticleInstances(s.batch, s.view, out.data(), order);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void Packed(benchmark::State& state, fw::BlendMode blend) {
  const int n = static_cast<int>(state.range(0));
  Setup s(n, blend);
  if (s.emitter.particleCount() != n) state.SkipWithError("burst did not fill the emitter");
  fw::RenderFrame frame;
  frame.view = s.view;
  (blend == fw::BlendMode::Alpha ? frame.alphaParticles : frame.additiveParticles)
      .push_back(s.batch);
  frame.groupBatches.push_back(0);
  fw::ParticleGroup group;
  group.blend = blend;
  group.batchCount = 1;
  group.particles = static_cast<size_t>(n);
  const int rows[1] = {0};
  std::vector<fw::PackedParticle> out(static_cast<size_t>(n));
  std::vector<uint64_t> keys;
  for (auto _ : state) {
    fw::PackParticleGroup(frame, group, rows, out.data(), keys);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * n * static_cast<int64_t>(fw::kPackedParticleBytes));
}

void ThroughCopies(benchmark::State& state, fw::BlendMode blend) {
  const int n = static_cast<int>(state.range(0));
  Setup s(n, blend);
  if (s.emitter.particleCount() != n) state.SkipWithError("burst did not fill the emitter");
  const bool additive = blend == fw::BlendMode::Additive;
  std::vector<std::pair<float, fw::Particle>> sorted;
  std::vector<float> instances;
  for (auto _ : state) {
    sorted.clear();
    s.emitter.ForEachParticle([&](const fw::Particle& p) {
      sorted.emplace_back(additive ? 0.0f : glm::dot(p.position - s.view.position, s.view.forward),
                          p);
    });
    if (!additive)
      std::sort(sorted.begin(), sorted.end(),
                [](const auto& a, const auto& c) { return a.first > c.first; });
    instances.resize(sorted.size() * 12);
    float* o = instances.data();
    for (const auto& [depth, p] : sorted) {
      o[0] = p.position.x, o[1] = p.position.y, o[2] = p.position.z, o[3] = p.size;
      o[4] = p.color.x, o[5] = p.color.y, o[6] = p.color.z, o[7] = p.color.w;
      o[8] = p.velocity.x, o[9] = p.velocity.y, o[10] = p.velocity.z, o[11] = p.rotation;
      o += 12;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void SixteenCakes(benchmark::State& state) {
  double frames = 0, batches = 0, groups = 0, particles = 0, meshes = 0, ms = 0;
  std::vector<double> packMs;
  double sortedParticles = 0;
  uint32_t packedHash = 2166136261u;
  double mostBatches = 0, mostGroups = 0, mostParticles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<fw::World>();
    fw::RunnerOptions options;
    options.headless = true;
    options.scene = std::string(FW_SOURCE_DIR) + "/assets/scenes/main.json";
    const auto data = std::filesystem::temp_directory_path() / "fw-render-frame-bench";
    std::filesystem::create_directories(data);
    options.dataDir = data.string();
    std::string error;
    if (!fw::SetUpWorld(*world, options, std::make_unique<fw::NullAudioDevice>(), nullptr, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    world->StartScene();
    world->Step(1.0f / 60.0f);
    fw::ParticleSystems::Of(*world).SetWorkers(static_cast<int>(state.range(0)));
    fw::GameObject* t = world->FindTemplate("Cake_36_Grand");
    const auto* cake = t ? t->GetComponent<game::Pyrotechnics>() : nullptr;
    game::PyroSpawner* spawner = game::PyroSpawner::Instance.get();
    if (!cake || !spawner) {
      state.SkipWithError("no cake template or no spawner in main.json");
      return;
    }
    for (int i = 0; i < 16; ++i) {
      const float x = (static_cast<float>(i % 4) - 1.5f) * 6.0f;
      const float z =
          static_cast<float>(i / 4) * 6.0f;  // NOLINT(bugprone-integer-division): rows of four
      if (game::Pyrotechnics* p = spawner->CreateObject(cake, fw::Vec3{x, 0.0f, z}))
        p->activ = true;
    }
    fw::RenderFrame frame;
    std::vector<fw::PackedParticle> out;
    std::vector<int> rows;
    std::vector<uint64_t> keys;
    for (int f = 0; f < 16 * 60; ++f) {
      world->Step(1.0f / 60.0f);
      const auto t0 = std::chrono::steady_clock::now();
      fw::BuildRenderFrame(*world, 540, 960, frame);
      out.resize(frame.particleCount());
      rows.assign(frame.groupBatches.size(), 0);
      const auto t1 = std::chrono::steady_clock::now();
      fw::PackParticleGroups(frame, rows.data(), out.data(), keys);
      benchmark::ClobberMemory();
      const auto t2 = std::chrono::steady_clock::now();
      ms += std::chrono::duration<double, std::milli>(t2 - t0).count();
      packMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
      if (f % 60 == 59) {
        const auto* p = reinterpret_cast<const unsigned char*>(out.data());
        for (size_t i = 0; i < out.size() * sizeof(fw::PackedParticle); ++i)
          packedHash = (packedHash ^ p[i]) * 16777619u;
      }
      const double b = static_cast<double>(frame.groupBatches.size());
      const double g = static_cast<double>(frame.particleGroups.size());
      const double n = static_cast<double>(frame.particleCount());
      frames += 1, batches += b, groups += g, particles += n;
      for (const fw::ParticleGroup& pg : frame.particleGroups)
        if (pg.sorted()) sortedParticles += static_cast<double>(pg.particles);
      meshes += static_cast<double>(frame.opaque.size() + frame.blended.size());
      mostBatches = std::max(mostBatches, b);
      mostGroups = std::max(mostGroups, g);
      mostParticles = std::max(mostParticles, n);
    }
    world.reset();
    state.ResumeTiming();
  }
  if (frames == 0) return;
  state.counters["frame_ms"] = ms / frames;
  state.counters["draws_per_emitter"] = batches / frames;
  state.counters["draws_per_emitter_most"] = mostBatches;
  state.counters["draws_per_group"] = groups / frames;
  state.counters["draws_per_group_most"] = mostGroups;
  state.counters["particles"] = particles / frames;
  state.counters["particles_most"] = mostParticles;
  state.counters["bytes_48"] = particles / frames * 48.0;
  state.counters["bytes_16"] = particles / frames * static_cast<double>(fw::kPackedParticleBytes);
  state.counters["mesh_draws"] = meshes / frames;
  double packTotal = 0.0;
  for (double m : packMs) packTotal += m;
  state.counters["pack_ms"] = packTotal / static_cast<double>(packMs.size());
  std::sort(packMs.begin(), packMs.end());
  state.counters["pack_p99_ms"] = packMs[std::min(
      packMs.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(packMs.size())))];
  state.counters["sorted_particles"] = sortedParticles / frames;
  state.counters["packed_hash"] = static_cast<double>(packedHash);
}

BENCHMARK(SixteenCakes)
    ->Arg(0)
    ->Arg(fw::ParticleSystems::kDefaultWorkers)
    ->ArgName("workers")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(Packed, additive, fw::BlendMode::Additive)->Arg(1000)->Arg(20000);
BENCHMARK_CAPTURE(Packed, alpha, fw::BlendMode::Alpha)->Arg(1000)->Arg(20000);
BENCHMARK_CAPTURE(FromArrays, additive, fw::BlendMode::Additive)->Arg(1000)->Arg(20000);
BENCHMARK_CAPTURE(ThroughCopies, additive, fw::BlendMode::Additive)->Arg(1000)->Arg(20000);
BENCHMARK_CAPTURE(FromArrays, alpha, fw::BlendMode::Alpha)->Arg(1000)->Arg(20000);
BENCHMARK_CAPTURE(ThroughCopies, alpha, fw::BlendMode::Alpha)->Arg(1000)->Arg(20000);

}  // namespace
