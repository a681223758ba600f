#pragma once
// ParticleSystem: a particle effect as a component. Its emitters are authored in the scene
// (emitter 0 is the root; the others are its sub-emitters) and it simulates in the frame loop's
// late phase, after every behaviour has moved things, from its object's world placement.
//
//   "components": [{"type": "ParticleSystem", "emitters": [{
//       "duration": 1, "looping": false, "startLifetime": [1.2, 1.8], "startSpeed": 14,
//       "startColor": {"mode": "gradient", "gradient": {...}}, "gravityModifier": 0.4,
//       "bursts": [{"time": 0, "count": 120}], "shape": {"type": "sphere", "radius": 0.1},
//       "subEmitters": [{"type": "birth", "emitter": 1}]}, {...trail...}]}]
//
// Ranges (MinMax) read as a number, [min, max] or {"min": a, "max": b}. Colours as
// [r, g, b, a], [r, g, b] or "#RRGGBB[AA]". Enums by name, lower case.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/world.h"
#include "platform/particles/particle_workers.h"
#include "platform/particles/particles.h"

namespace fw {

class ParticleSystem final : public Component {
 public:
  std::vector<EmitterDef> emitters;

  ~ParticleSystem() override;  // the effect goes to ParticleEffect::Recycle

  void Play();
  void Stop(StopBehavior behavior = StopBehavior::StopEmitting);
  void Clear();
  void Emit(int count);
  bool isPlaying() const;
  bool isEmitting() const;
  int particleCount() const;
  // Applies to particles born from now on, on the root emitter.
  void SetStartRotation(float degrees);
  void SetStartRotation(MinMax degrees);
  void SetStartColor(const Gradient& gradient);
  void SetStartColor(const StartColor& color);

  // The simulation, once the component is live (null before).
  ParticleEffect* effect() { return effect_.get(); }
  const ParticleEffect* effect() const { return effect_.get(); }

  void DeclareFields(FieldList& f) override;
  std::string Validate() const override;
  void OnActivate() override;
  void OnDeactivate() override;
  void OnDetach() override;

 private:
  friend class ParticleSystems;
  void EnsureEffect();
  std::unique_ptr<ParticleEffect> effect_;
  bool registered_ = false;
  // The world matrix last read, kept while the transform's watch flag stays lowered.
  bool poseStale_ = true;
  bool poseWatched_ = false;
  glm::mat4 pose_{1.0f};
};

// Steps every active particle system once per frame (WorldSystem::LateFrame). Particles draw
// from their own generator, seeded from the world's seed, so effects never shift the game's
// own random sequence.
//
// Every effect shares one ParticleBudget (a fixed limit unless the window feeds it frame
// times). When more than kThreadedParticles are live, the motion step of all emitters runs
// on the worker pool, big emitters in pieces of kChunkParticles, and then each emitter's
// removal of its dead. Emission is planned on the calling thread in system order (every
// count, the budget's grants, and one seed per emitter that spawns, drawn from the systems'
// generator); the births themselves are then made per effect, on the pool when kThreadedBirths
// or more are planned. Before the plan, with workers and kThreadedPlan or more awake effects,
// each effect makes on the pool what of its plan draws nothing and grants nothing
// (ParticleEffect::PlanAhead: the feeds of deaths and of trails without bursts), so that the
// plan in order only hands those out, and skips the effects left with nothing to emit. Any
// worker count gives the same particles.
class ParticleSystems final : public WorldSystem {
 public:
  static constexpr int kDefaultWorkers = 3;  // besides the main thread; phones have 8 cores
  static constexpr int kThreadedParticles = 20000;
  static constexpr int kChunkParticles = 16384;  // the most one job steps
  static_assert(kChunkParticles % ParticleEmitter::kStepGrain == 0);
  // The step's jobs are runs of pieces side by side, up to these many pieces and particles, so
  // that a job of small emitters costs one hand-out and one look-ahead, not one each.
  static constexpr int kJobPieces = 8;
  static constexpr int kJobParticles = 4096;
  static constexpr int kThreadedBirths = 1024;  // births in a frame worth the workers
  static constexpr int kThreadedPlan = 16;      // awake effects worth planning ahead on the workers
  static constexpr size_t kPlanBatch = 16;      // effects a worker plans ahead per job

  static ParticleSystems& Of(World& world);
  explicit ParticleSystems(uint64_t seed) : rng_(seed), workers_(kDefaultWorkers) {}

  void LateFrame(World& world) override;
  const std::vector<ParticleSystem*>& systems() const { return systems_; }

  ParticleBudget& budget() { return budget_; }
  const ParticleBudget& budget() const { return budget_; }
  // Worker threads for the motion step and the births; 0 keeps them on the main thread.
  void SetWorkers(int threads) { workers_.SetThreads(threads); }
  int workers() const { return workers_.threads(); }
  // The pool itself, for other per-frame work on the particles (packing them for the GPU).
  ParticleWorkers& pool() { return workers_; }
  int liveParticles() const { return live_; }  // after the last LateFrame
  int births() const { return birthsMade_; }   // made in the last LateFrame
  // Parent particles whose trails the last LateFrame counted ahead on the workers
  // (ParticleEffect::TrailWork of the effects it planned ahead); 0 when it planned none ahead.
  int trailParents() const { return trailParents_; }
  // Effects whose whole plan the last LateFrame made ahead on the workers (PlanAhead), which
  // the plan in order then skipped.
  int finishedAhead() const { return finishedAhead_; }
  // Where the last LateFrame's time went (wall clock, ms): the motion step with the removal of
  // the dead, the plan of births, the births themselves. For benchmarks and the overlay.
  struct PhaseTimes {
    double step = 0.0;
    double plan = 0.0;
    double births = 0.0;
  };
  const PhaseTimes& phaseTimes() const { return phases_; }

 private:
  friend class ParticleSystem;
  void Add(ParticleSystem* s);
  void Remove(ParticleSystem* s);
  // A piece of the step: the whole of an emitter with up to kChunkParticles, or a range of a
  // bigger one.
  struct Piece {
    ParticleEmitter* emitter;
    const ParticleEmitter::Impl* impl;  // kept from the emitter's first line, for the look-ahead
    // A whole emitter's pose: its step's set-up is made with the piece (see LateFrame).
    const glm::mat4* pose;
    int first;
    int count;
    int split;     // a bigger emitter's slot in piecesLeft_; -1 for a whole one
    int live = 0;  // the emitter's particles after the step, on the piece that ended it
    ParticleEmitter::EndLines end = ParticleEmitter::kNoEndLines;  // for the look-ahead
  };
  std::vector<ParticleSystem*> systems_;
  std::vector<const bool*> asleep_;  // each system's ParticleEffect::asleep, when it has one
  Random rng_;
  ParticleBudget budget_;
  ParticleWorkers workers_;
  std::vector<ParticleSystem*> awake_;  // this frame's, in order
  std::vector<Piece> pieces_;
  std::vector<int> jobStarts_;           // each job's first piece, then the end
  std::vector<ParticleEffect*> births_;  // this frame's effects with births planned
  std::vector<uint8_t> done_;            // per awake effect: planned whole ahead
  std::vector<int> aheadWork_;           // per job of the plan ahead: its TrailWork
  // Per emitter stepped in several pieces, the pieces not yet stepped.
  std::unique_ptr<std::atomic<int>[]> piecesLeft_;
  size_t piecesCapacity_ = 0;
  int live_ = 0;
  int birthsMade_ = 0;
  int trailParents_ = 0;
  int finishedAhead_ = 0;
  PhaseTimes phases_;
};

void RegisterParticleComponents();

// Field lists of the emitter definition's parts, for scene files and dumps.
void DeclareFieldsOf(Gradient::ColorKey& k, FieldList& f);
void DeclareFieldsOf(Gradient::AlphaKey& k, FieldList& f);
void DeclareFieldsOf(Gradient& g, FieldList& f);
void DeclareFieldsOf(Curve::Key& k, FieldList& f);
void DeclareFieldsOf(Curve& c, FieldList& f);
void DeclareFieldsOf(StartColor& c, FieldList& f);
void DeclareFieldsOf(EmitterShape& s, FieldList& f);
void DeclareFieldsOf(Burst& b, FieldList& f);
void DeclareFieldsOf(SubEmitter& s, FieldList& f);
void DeclareFieldsOf(RenderHints& r, FieldList& f);
void DeclareFieldsOf(Flutter& fl, FieldList& f);
void DeclareFieldsOf(EmitterDef& d, FieldList& f);

template <>
struct FieldTraits<MinMax> {
  static constexpr const char* kName = "range";
  static void Copy(MinMax& d, const MinMax& s, const CloneMap&) { d = s; }
  static Json ToJson(const MinMax& s) { return Json::array({s.min, s.max}); }
  static bool FromJson(MinMax& d, const Json& v, FieldReader& r, std::string& e);
};

template <>
struct EnumNames<StartColorMode> {
  static constexpr std::pair<const char*, StartColorMode> kNames[] = {
      {"gradient", StartColorMode::Gradient}, {"twoColors", StartColorMode::TwoColors}};
};
template <>
struct EnumNames<SimulationSpace> {
  static constexpr std::pair<const char*, SimulationSpace> kNames[] = {
      {"local", SimulationSpace::Local}, {"world", SimulationSpace::World}};
};
template <>
struct EnumNames<ShapeType> {
  static constexpr std::pair<const char*, ShapeType> kNames[] = {
      {"point", ShapeType::Point},           {"sphere", ShapeType::Sphere},
      {"hemisphere", ShapeType::Hemisphere}, {"cone", ShapeType::Cone},
      {"circle", ShapeType::Circle},         {"box", ShapeType::Box}};
};
template <>
struct EnumNames<SubEmitterType> {
  static constexpr std::pair<const char*, SubEmitterType> kNames[] = {
      {"birth", SubEmitterType::Birth}, {"death", SubEmitterType::Death}};
};
template <>
struct EnumNames<BlendMode> {
  static constexpr std::pair<const char*, BlendMode> kNames[] = {{"additive", BlendMode::Additive},
                                                                 {"alpha", BlendMode::Alpha}};
};
template <>
struct EnumNames<BillboardMode> {
  static constexpr std::pair<const char*, BillboardMode> kNames[] = {
      {"billboard", BillboardMode::Billboard}, {"stretched", BillboardMode::Stretched}};
};

}  // namespace fw
