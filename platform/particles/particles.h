#pragma once
// Particles: the simulation behind the fireworks' stars, trails, sparks and smoke.
//
//   fw::EmitterDef star;                       // plain data, filled from a scene file or code
//   star.bursts.push_back({0.0f, {150, 150}});
//   star.shape.type = fw::ShapeType::Sphere;
//   fw::EmitterDef crackle = ...;
//   star.subEmitters.push_back({fw::SubEmitterType::Death, 1, 8});  // index into the effect
//   fw::ParticleEffect effect({star, crackle}, &log);
//   effect.Play();
//   each frame: effect.Update(dt, emitterToWorld, rng);
//               for each emitter: emitter.ForEachParticle([](const fw::Particle& p) { ... });
//
// Index
//   1. Value types: MinMax, Gradient, Curve, StartColor
//   2. EmitterDef and its parts (shape, bursts, sub-emitters, render hints)
//   3. ParticleEmitter: one emitter's runtime and its readers
//   4. ParticleEffect: a root emitter and its sub-emitters
//   5. ParticleBudget: an overall cap on live particles across effects
//
// Conventions
//   - Units: metres, seconds, degrees in defs; particle rotation is read back in radians.
//   - Colours are glm::vec4 with x, y, z, w = r, g, b, a in 0..1.
//   - Emitter axes: the emitter's local +Z is "forward". Point, Box and Cone emit along it (the
//     cone fans out to its angle at the rim), Sphere outwards, Hemisphere outwards over its +Z
//     half, and Circle lies in the local XY plane and emits outwards in that plane.
//   - Local space stores positions relative to the emitter and transforms them on read; world
//     space stores world positions, and emission over time or distance is spread along the
//     emitter's path since the last Update, so a fast emitter leaves an even line.
//   - Integration is semi-implicit Euler, v += g dt, v *= exp(-drag dt), p += v dt, so drag is
//     frame-rate independent: with no gravity the speed is exactly v0 exp(-drag t).
//   - Particles emitted during an Update are born at its end with age 0: they are first moved
//     by the next Update. A particle lives while age < lifetime and dies in the Update whose
//     step makes age reach its lifetime.
//   - Deterministic: the same defs, seed and dt sequence give identical particles.
//   - Bad data (a sub-emitter index that is out of range or not after its parent, a negative
//     cap, a non-positive duration, a negative or non-finite flutter) logs one line starting
//     "particles:" and is corrected or ignored. Misuse from code (an out-of-range particle index)
//     asserts.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/random.h"

namespace fw {

class Log;
class ParticleBudget;

// ---------------------------------------------------------------------------------------------
// 1. Value types

// A range drawn uniformly, both ends included. min == max is a constant.
struct MinMax {
  float min = 0.0f;
  float max = 0.0f;

  float Sample(Random& rng) const { return min == max ? min : rng.Range(min, max); }
  bool operator==(const MinMax&) const = default;
};

// Colour keys and alpha keys at times 0..1, linearly interpolated, held flat outside the keys.
// No colour keys read as white, no alpha keys as alpha 1: an empty gradient multiplies by one.
struct Gradient {
  struct ColorKey {
    float time = 0.0f;
    glm::vec3 color{1.0f};
    bool operator==(const ColorKey&) const = default;
  };
  struct AlphaKey {
    float time = 0.0f;
    float alpha = 1.0f;
    bool operator==(const AlphaKey&) const = default;
  };
  std::vector<ColorKey> colorKeys;
  std::vector<AlphaKey> alphaKeys;

  // Keys may be given in any order; the emitter sorts its own copy.
  glm::vec4 Evaluate(float t) const;
  void SortKeys();
  // Two colour keys and two alpha keys, from a at time 0 to b at time 1.
  static Gradient Between(const glm::vec4& a, const glm::vec4& b);
  bool operator==(const Gradient&) const = default;
};

// Keyframes (t, value) at times 0..1, linearly interpolated, flat outside. No keys read as 1.
struct Curve {
  struct Key {
    float time = 0.0f;
    float value = 1.0f;
    bool operator==(const Key&) const = default;
  };
  std::vector<Key> keys;

  float Evaluate(float t) const;
  void SortKeys();
  bool operator==(const Curve&) const = default;
};

enum class StartColorMode : uint8_t {
  Gradient,   // the gradient sampled at a uniformly random time
  TwoColors,  // a uniformly random blend between colorA and colorB (one draw for all channels)
};

struct StartColor {
  StartColorMode mode = StartColorMode::Gradient;
  Gradient gradient;  // empty: white
  glm::vec4 colorA{1.0f};
  glm::vec4 colorB{1.0f};

  glm::vec4 Sample(Random& rng) const;
  bool operator==(const StartColor&) const = default;
};

// ---------------------------------------------------------------------------------------------
// 2. EmitterDef

enum class SimulationSpace : uint8_t {
  Local,  // positions stored relative to the emitter; particles move with it
  World,  // positions stored in world space; particles stay where they were emitted
};

enum class ShapeType : uint8_t { Point, Sphere, Hemisphere, Cone, Circle, Box };

struct EmitterShape {
  ShapeType type = ShapeType::Point;
  float radius = 1.0f;      // Sphere, Hemisphere, Cone (base), Circle
  float angle = 25.0f;      // Cone: half angle at the rim, degrees
  float arc = 360.0f;       // Circle: degrees from local +X towards +Y
  glm::vec3 boxSize{1.0f};  // Box: full extents
  // true: anywhere inside (Sphere, Hemisphere, Cone base disc, Circle disc, Box);
  // false: on the surface (sphere shell, cone base rim, circle edge, box faces).
  bool emitFromVolume = true;
  bool operator==(const EmitterShape&) const = default;
};

// Fires `count` particles at `time` seconds into each cycle, `cycles` times `interval` apart.
struct Burst {
  float time = 0.0f;
  MinMax count{30.0f, 30.0f};  // rounded; a range draws a whole number in [min, max]
  int cycles = 1;
  float interval = 0.01f;
  bool operator==(const Burst&) const = default;
};

enum class SubEmitterType : uint8_t {
  Birth,  // emits along each parent particle's path while it lives (trails)
  Death,  // emits `count` particles where each parent particle dies (crackle)
};

// Links a parent emitter to another def of the same ParticleEffect. The child's index must be
// greater than the parent's, so an effect is updated front to back and can hold no cycle.
// A child is only fed by its parents: its own emission fields mean "per parent particle"
// for Birth (rateOverTime, rateOverDistance, bursts at the parent's age), its duration,
// looping, startDelay and playOnAwake are unused, and it always simulates in world space.
// Its shape is placed at the parent particle with world axes.
struct SubEmitter {
  SubEmitterType type = SubEmitterType::Death;
  int emitter = 1;
  int count = 10;  // Death only
  bool operator==(const SubEmitter&) const = default;
};

enum class BlendMode : uint8_t { Additive, Alpha };
enum class BillboardMode : uint8_t { Billboard, Stretched };

// Carried for the renderer; the simulation never reads them.
struct RenderHints {
  BlendMode blend = BlendMode::Additive;
  BillboardMode billboard = BillboardMode::Billboard;
  float speedScale = 0.0f;   // Stretched: extra length per unit of speed
  float lengthScale = 1.0f;  // Stretched: length as a multiple of the size
  std::string texture;
  // Alpha blend: the least light the particles are shaded with, a share of white (0..1). Paper
  // that catches what little light there is still reads by night; daylight is brighter than
  // this, so the day look stays. 0: lit by the scene alone.
  float minLight = 0.0f;
  bool operator==(const RenderHints&) const = default;
};

// Paper's sway as it falls: each particle swings from side to side along a horizontal line of
// its own (world space) at up to `amplitude` metres per second sideways, `frequency` swings
// there and back a second, and rises a little at the ends of a swing, as a pendulum does. The
// swing is added to the position only (the stored velocity, drag and gravity are untouched), so
// a particle keeps to its path and sways about it by at most amplitude / (pi frequency) metres.
// Each particle's phase, line, amplitude and frequency (within the ranges) come from its own
// drawn start values (lifetime, size, rotation, colour), so no extra random draw is made: give
// those ranges, or every piece swings in step. Off while amplitude.max is 0.
struct Flutter {
  MinMax amplitude{0.0f, 0.0f};  // metres per second, the peak sideways speed
  MinMax frequency{1.0f, 1.0f};  // hertz

  bool on() const { return amplitude.max > 0.0f || amplitude.min > 0.0f; }
  bool operator==(const Flutter&) const = default;
};

struct EmitterDef {
  // Timing.
  float duration = 5.0f;  // seconds of one emission cycle
  bool looping = true;
  float startDelay = 0.0f;  // seconds between Play and the first emission
  bool playOnAwake = true;  // plays as soon as it is made

  // Start values, drawn once per particle.
  MinMax startLifetime{5.0f, 5.0f};  // seconds
  MinMax startSpeed{5.0f, 5.0f};     // metres per second along the shape's direction
  MinMax startSize{1.0f, 1.0f};      // metres
  MinMax startRotation{0.0f, 0.0f};  // degrees
  StartColor startColor;

  // Motion.
  float gravityModifier = 0.0f;  // multiplies (0, -9.81, 0), world space
  float drag = 0.0f;             // linear damping per second, see Conventions
  // A steady push in world space, metres per second squared, on top of gravity: the wind.
  // Against drag a particle settles to drifting at force / drag.
  glm::vec3 force{0.0f};
  Flutter flutter;  // off unless set
  // Paper lands: with `lands`, a particle that falls to the world height `groundHeight` stops
  // there and lies still (no sway) for the rest of its life, instead of sinking through the
  // ground. Off by default: sparks and smoke pass the ground as before.
  bool lands = false;
  float groundHeight = 0.0f;

  // Over lifetime, multiplied into the start values; empty means off.
  Gradient colorOverLifetime;
  Curve sizeOverLifetime;

  SimulationSpace simulationSpace = SimulationSpace::Local;
  int maxParticles = 1000;

  // Emission.
  float rateOverTime = 10.0f;     // particles per second
  float rateOverDistance = 0.0f;  // particles per metre the emitter moves in world space
  std::vector<Burst> bursts;

  EmitterShape shape;
  std::vector<SubEmitter> subEmitters;
  RenderHints render;
  bool operator==(const EmitterDef&) const = default;
};

// ---------------------------------------------------------------------------------------------
// 3. ParticleEmitter

enum class StopBehavior : uint8_t {
  StopEmitting,          // no new particles; live ones finish their life
  StopEmittingAndClear,  // no new particles and every live one gone now
};

// One particle as the renderer sees it, in world space. Transient: a copy.
struct Particle {
  glm::vec3 position{0.0f};
  glm::vec3 velocity{0.0f};  // metres per second, for stretched billboards
  float size = 0.0f;         // current size: start size times size over lifetime
  float rotation = 0.0f;     // radians
  glm::vec4 color{1.0f};     // current colour: start colour times colour over lifetime
  float age = 0.0f;
  float lifetime = 0.0f;
};

// Colour and size over lifetime sampled for renderers: entry k holds the multipliers at
// t = age / lifetime = k / (kSamples - 1), so a shader reads them as a small texture with linear
// filtering. Made once per emitter; GetParticle evaluates the curves exactly instead.
struct OverLifetimeTable {
  static constexpr int kSamples = 64;
  bool constant = true;  // no over-lifetime curves: every entry is 1
  glm::vec4 color[kSamples];
  float size[kSamples];

  // The multipliers at t (clamped to [0, 1]), linearly between the samples.
  void Sample(float t, glm::vec4& rgba, float& scale) const {
    if (constant) {
      rgba = glm::vec4(1.0f);
      scale = 1.0f;
      return;
    }
    const float x = (t < 1.0f ? (t > 0.0f ? t : 0.0f) : 1.0f) * (kSamples - 1);
    const int k = x < kSamples - 1 ? static_cast<int>(x) : kSamples - 2;
    const float u = x - static_cast<float>(k);
    rgba = color[k] + (color[k + 1] - color[k]) * u;
    scale = size[k] + (size[k + 1] - size[k]) * u;
  }
};

// The raw structure-of-arrays, in simulation space, valid until the next Update, Emit, Clear
// or Stop. For renderers that copy straight into instance buffers. Only the start values of
// size and colour are stored; the current ones are the start values times the over-lifetime
// multipliers at age / lifetime (see OverLifetimeTable, or ParticleEmitter::OverLifetimeColor /
// OverLifetimeSize).
struct ParticleArrays {
  int count = 0;
  const float* px = nullptr;
  const float* py = nullptr;
  const float* pz = nullptr;
  const float* vx = nullptr;
  const float* vy = nullptr;
  const float* vz = nullptr;
  const float* age = nullptr;
  const float* lifetime = nullptr;
  const float* startSize = nullptr;
  const float* rotation = nullptr;
  const float* startR = nullptr;
  const float* startG = nullptr;
  const float* startB = nullptr;
  const float* startA = nullptr;
  const OverLifetimeTable* overLifetime = nullptr;
};

class alignas(64) ParticleEmitter {
 public:
  explicit ParticleEmitter(const EmitterDef& def, const Log* log = nullptr);
  ~ParticleEmitter();
  ParticleEmitter(ParticleEmitter&&) noexcept;
  ParticleEmitter& operator=(ParticleEmitter&&) noexcept;
  ParticleEmitter(const ParticleEmitter&) = delete;
  ParticleEmitter& operator=(const ParticleEmitter&) = delete;

  // Playback. Play restarts the cycle unless the emitter is already emitting.
  void Play();
  void Stop(StopBehavior behavior = StopBehavior::StopEmitting);
  void Clear();  // removes every particle; the play state stays
  // Queues `count` particles at the emitter's shape, made by the next Update even when stopped.
  void Emit(int count);

  // Steps the particles by dt seconds, then emits. emitterToWorld is the emitter's pose now;
  // its motion since the last Update drives rateOverDistance and spreads emission along the path.
  void Update(float dt, const glm::mat4& emitterToWorld, Random& rng);

  // Run-time changes from game code; they apply to particles emitted from now on.
  void SetStartRotation(MinMax degrees);
  void SetStartColor(const Gradient& gradient);  // switches to gradient mode
  void SetStartColor(const StartColor& color);

  bool isPlaying() const { return playing_; }  // emitting, or particles still alive
  bool isEmitting() const { return emitting_; }
  int particleCount() const { return count_; }
  float time() const { return time_; }  // seconds into the current cycle
  const EmitterDef& def() const { return def_; }

  // Readers. Local-space particles are transformed by the pose of the last Update.
  Particle GetParticle(int index) const;
  template <class Fn>
  void ForEachParticle(Fn&& fn) const {
    for (int i = 0; i < count_; ++i) fn(GetParticle(i));
  }
  ParticleArrays arrays() const;
  const glm::mat4& simulationToWorld() const { return simToWorld_; }
  // The exact over-lifetime multipliers at t = age / lifetime (clamped to 1): rgba and size.
  glm::vec4 OverLifetimeColor(float t) const;
  float OverLifetimeSize(float t) const;
  // Pieces of one emitter's step that run on different threads start at multiples of this.
  static constexpr int kStepGrain = 8;

 private:
  friend class ParticleEffect;
  friend class ParticleSystems;  // steps emitters straight, without their effect
  struct Impl;
  // `count` particles spread along from..to (world space), the last one at `to`.
  struct PointEmit {
    glm::vec3 from;
    glm::vec3 to;
    int count;
    bool burst;  // a death or a trail's burst; false: a trail's rate
  };
  // A point fed at a parent born this frame (emitter `parent` of the effect, at `slot`): its
  // place is known only once the parent's own births are made, so the point's from and to are
  // filled in then. Rare (bursts at a trail's start), so kept apart from the points.
  struct NewbornPoint {
    int point;  // index in the points
    int parent;
    int slot;
  };

  // For frame loops that step many emitters in turn (ParticleSystems): ask for the lines a step
  // reads, ahead of it, in two stages a few emitters apart. PrefetchSetUp reads nothing: it asks
  // for the emitter's first line, the Impl's step lines and the lines the end reads of an
  // emitter that records deaths or feeds trails (the caller kept `impl`, `deaths` and `trails`
  // from when it read the emitter's count: EndLines). PrefetchStreams reads those lines and
  // asks for the marks and the first lines of the hot streams from particle `first` on.
  // Neither changes anything.
  enum EndLines : uint8_t { kNoEndLines = 0, kDeathLines = 1, kTrailLines = 2 };
  EndLines endLines() const {
    return static_cast<EndLines>((recordDeaths_ ? kDeathLines : 0) |
                                 (feedsTrails_ ? kTrailLines : 0));
  }
  static void PrefetchSetUp(const ParticleEmitter* emitter, const Impl* impl, EndLines end);
  void PrefetchStreams(int first) const;

  void MakeSubEmitter();
  // Back to the state the constructor (and MakeSubEmitter) left, keeping the storage.
  void Renew();
  // False once the def was corrected on construction or changed by a setter.
  bool reusable() const;
  size_t StorageBytes() const;  // the block and the scratch lists
  void Reserve(int capacity);
  // Gives the block back while there are no particles (an asleep effect's); the next births
  // reserve again.
  void ReleaseStorage();
  // The motion half of Update: steps and removes the dead; touches nothing but this emitter,
  // so the emitters of a frame may run it on several threads. Emission follows in Emission.
  void Simulate(float dt, const glm::mat4& emitterToWorld);
  // Simulate in three pieces, so that one emitter's particles can be stepped on several
  // threads: BeginStep returns how many particles to step, StepParticles steps a range of them
  // (ranges that do not overlap and start at multiples of kStepGrain, on any threads) and
  // returns how many of those died, EndStep (once every range is stepped) removes the dead
  // they counted.
  int BeginStep(float dt, const glm::mat4& emitterToWorld);
  int StepParticles(int first, int count);
  void EndStep();
  // Where each particle from `first` on came from this step, for the trails it feeds (see
  // particles_detail::PathPoint); EndStep does the stepped ones, so that workers do them.
  void TracePaths(int first, float dt);
  // Emission happens in two halves. Emission decides every count (bursts, rates, queued and
  // fed births, the budget's grants) and the slots they fill, and draws one seed for this
  // frame's births from rng; Births then makes them, from a generator of that seed alone, so
  // the births of different effects may be made on different threads.
  void Emission(float dt, const glm::mat4& emitterToWorld, Random& rng);
  // Emission with nothing to emit (no emitting, nothing queued or fed: most sub-emitters, most
  // frames): only the path's end moves on. Inline, for the plan's loops over idle emitters.
  bool HasEmission() const { return emitting_ || queued_ > 0 || !pointEmits_.empty(); }
  void IdleEmission(const glm::mat4& emitterToWorld) {
    lastOrigin_ = subEmitter_ ? glm::vec3(0.0f) : glm::vec3(emitterToWorld[3]);
    hasLastOrigin_ = true;
    playing_ = count_ > 0;
  }
  void Births();
  // A child feeds on this emitter's distances: keep `travelled` when particles move.
  void SetTrailsReadTravelled();
  // A burst's or a death's count, and the factor on rates, under the budget (if any).
  int ScaledBurst(int count) const;
  // Copies the def's motion into the step's own lines (see Impl).
  void BakeMotion();
  float RateScale() const;
  // The emission cycle as Emission walks it over a frame: the delay, the time in the cycle,
  // the rate's running total and whether it still emits.
  struct Schedule {
    float delayLeft;
    float time;
    float rateAccum;
    bool emitting;
  };
  // Emission's walk over dt (rates scaled by rateScale): `due(burst)` for each burst due, in
  // the order their counts are drawn.
  template <class Due>
  void Walk(float dt, float rateScale, Schedule& s, Due&& due) const;
  // Whether this frame's Emission of an emitting root, with nothing queued, spawns nothing and
  // draws nothing (no burst due, no whole rate or distance particle); if so, does it.
  bool EmitQuietly(float dt, const glm::mat4& emitterToWorld);
  // Where the k-th particle of a Spawn goes: at first + k * step of the way from..to (world).
  struct Path {
    glm::vec3 from;
    glm::vec3 to;
    float first;
    float step;
  };
  static Path Spacing(const glm::vec3& from, const glm::vec3& to, float before, float after);
  // Takes the room for `count` births (the cap, the budget) and plans them for Births.
  int Spawn(int count, const glm::mat4& shapeToSim, const Path& path, bool burst = true);
  // The particles parents fed this frame (pointEmits_), each point as one Spawn at a
  // translation to it would give them, with one room check for all.
  void SpawnAtPoints();
  // This frame's planned births, every shape sampled by `shape` (see particle_births.h).
  template <class Shape>
  void MakeBirths(const Shape& shape);
  // Where particle i is in the world, as its trails see it.
  glm::vec3 TrailPosition(int i) const;
  glm::vec3 WorldPosition(int i) const;
  glm::vec3 WorldVelocity(int i) const;

  // The per-frame state first: a scene has thousands of mostly idle emitters, and each frame
  // touches a few lines of every one of them; the large def comes last. The first line holds
  // all that the plan reads of an emitter with nothing to emit and that the step's set-up
  // reads first (the class is aligned to a line, so it is one line, not parts of two).
  std::unique_ptr<Impl> impl_;  // storage and baked curves; see particle_internal.h
  int count_ = 0;
  int planned_ = 0;  // of count_, the births planned this frame and not made yet (see Births)
  int queued_ = 0;
  bool playing_ = false;
  bool emitting_ = false;
  bool subEmitter_ = false;
  bool recordDeaths_ = false;
  bool feedsTrails_ = false;  // has a Birth sub-emitter: EndStep traces the paths
  bool hasLastOrigin_ = false;
  // The last BeginStep found no particles in a world-space emitter and nothing was stepped
  // since: another BeginStep would change nothing, so a frame loop may skip it without
  // reading the Impl.
  bool stepReset_ = false;
  glm::vec3 lastOrigin_{0.0f};
  std::vector<PointEmit> pointEmits_;  // fed by parents, world space
  // Read by emitters that emit, record deaths or feed trails.
  ParticleBudget* budget_ = nullptr;  // null: no overall cap
  bool* asleep_ = nullptr;            // the owning effect's, cleared by Play and Emit
  std::vector<glm::vec3> deaths_;     // world positions of this Update's deaths
  int capacity_ = 0;
  float time_ = 0.0f;
  float delayLeft_ = 0.0f;
  float rateAccum_ = 0.0f;
  float distanceAccum_ = 0.0f;
  std::vector<NewbornPoint> newbornPoints_;  // those of pointEmits_ at parents born this frame
  glm::mat4 simToWorld_{1.0f};
  EmitterDef def_;
};

// ---------------------------------------------------------------------------------------------
// 4. ParticleEffect

// A root emitter (defs[0]) and the sub-emitters its particles feed. Play, Stop and Update act
// on the root; the sub-emitters follow. Owns every runtime.
class ParticleEffect {
 public:
  explicit ParticleEffect(const std::vector<EmitterDef>& defs, const Log* log = nullptr);
  // What a frame loop that makes and drops effects by the hundred (every shell of a show) uses
  // instead: Make gives an effect of `defs` as the constructor would, reusing one given up to
  // Recycle for the same defs when there is one, with its storage already grown and its pages
  // already touched. A reused effect behaves exactly as a new one. Recycle keeps `effect` for
  // that while the spares stay within kSpareBytes (oldest let go first); an effect whose defs
  // logged a correction or were changed from code is freed instead. Thread-safe.
  // kSpareBytes bounds what the spares hold, for a phone: an effect that went to sleep has
  // already given its particle storage back, so a spare is mostly its baked curves and lists,
  // a few KiB an emitter, and 4 MiB keeps about a thousand emitters ready.
  static constexpr size_t kSpareBytes = size_t{4} << 20;
  static std::unique_ptr<ParticleEffect> Make(const std::vector<EmitterDef>& defs,
                                              const Log* log = nullptr);
  static void Recycle(std::unique_ptr<ParticleEffect> effect);

  void Play();
  void Stop(StopBehavior behavior = StopBehavior::StopEmitting);
  void Clear();
  void Update(float dt, const glm::mat4& emitterToWorld, Random& rng);
  // Update in two halves, for stepping many effects' particles on worker threads: first
  // SimulateEmitter for every emitter (each touches only its own emitter, in any order, on any
  // thread), then EmitAll. Together they give exactly what Update gives.
  void SimulateEmitter(int index, float dt, const glm::mat4& emitterToWorld);
  // SimulateEmitter in three pieces, for stepping one big emitter on several threads:
  // BeginSimulate returns the particles to step, StepEmitter steps a range of them (ranges that
  // do not overlap, on any threads) and returns how many died, EndSimulate (once every range
  // is stepped) removes the dead. Any split gives the particles SimulateEmitter gives.
  int BeginSimulate(int index, float dt, const glm::mat4& emitterToWorld);
  int StepEmitter(int index, int first, int count);
  void EndSimulate(int index);
  void EmitAll(float dt, const glm::mat4& emitterToWorld, Random& rng);
  // EmitAll in two halves: PlanBirths decides every emitter's births (the counts, the budget's
  // grants, one seed per emitter that spawns, all from rng) and returns how many it planned;
  // Births makes them. Births touches this effect alone and draws from no shared generator,
  // so the Births of different effects may run on different threads. Every PlanBirths must be
  // followed by Births before the effect is read or stepped again.
  int PlanBirths(float dt, const glm::mat4& emitterToWorld, Random& rng);
  void Births();
  // Births from now on are scaled and capped by `budget` (null: none). Not owned.
  void SetBudget(ParticleBudget* budget);
  // The part of PlanBirths that draws no random numbers, made ahead: the births owed along the
  // parents' paths to trails without bursts depend only on those paths (traced by the motion
  // step) and the budget's factor (set by ParticleBudget::BeginFrame). So once the budget's
  // frame has begun and before PlanBirths, CountTrails may count them, on any thread (it
  // touches only this effect); PlanBirths then hands them out as it would have counted them.
  // TrailWork is the parent particles that reads.
  int TrailWork() const;
  void CountTrails();
  // More of PlanBirths ahead, on the same terms (any thread, once the budget's frame has begun,
  // before PlanBirths): when no link of the effect draws random numbers (its trails have no
  // bursts), every feed of its children (the deaths, the trails' counts); else CountTrails.
  // True when that was the whole plan: nothing is left to emit (an emitting root that spawns
  // nothing this frame walks its cycle here) and the effect stays awake, so
  // it plans no births this frame and PlanBirths must not be called; false when PlanBirths is
  // still to be called, in order, and hands out what was fed.
  bool PlanAhead(float dt, const glm::mat4& emitterToWorld);

  // Nothing to do until Play or Emit: no emitter has particles, plays or has births queued, as
  // of the end of the last EmitAll. Stepping an asleep effect changes nothing a reader of its
  // particles can see, so a frame loop may skip it (its emitters' simulationToWorld is then
  // the pose of the last step).
  bool asleep() const { return *asleep_; }
  // Where that is kept: the same place for the effect's whole life, even when it is moved.
  const bool& asleep_flag() const { return *asleep_; }

  // Playing while the root plays or any sub-emitter still has particles.
  bool isPlaying() const;
  int particleCount() const;  // over every emitter

  int emitterCount() const { return static_cast<int>(emitters_.size()); }
  // Inline: the frame loop reaches every emitter through these, several times a frame.
  ParticleEmitter& emitter(int index) {
    assert(index >= 0 && index < emitterCount() && "emitter index out of range");
    return emitters_[static_cast<size_t>(index)];
  }
  const ParticleEmitter& emitter(int index) const {
    assert(index >= 0 && index < emitterCount() && "emitter index out of range");
    return emitters_[static_cast<size_t>(index)];
  }
  ParticleEmitter& root() { return emitter(0); }

 private:
  struct Link {
    int parent;
    SubEmitter sub;
    bool counted;  // a trail whose child has no bursts: no random draws (see CountTrails)
  };
  // The births fed along `parent`'s paths to the children of its links [firstLink, endLink).
  void FeedBirths(int parent, size_t firstLink, size_t endLink, Random& rng);
  // What `parent`'s deaths feed the children of its links [firstLink, endLink).
  void FeedDeaths(int parent, size_t firstLink, size_t endLink);
  // The births `link` owes its child along the parent's traced paths, appended to `out`.
  void CountTrail(const Link& link, std::vector<ParticleEmitter::PointEmit>& out) const;
  // Back to the state the constructor left, keeping the storage (see Make).
  void Renew();
  // Whether `defs` would make this effect as it was made (see Make). Compares on its emitters'
  // own defs, which are the authored ones with their keys in order and, for a sub-emitter, world
  // space: an effect corrected or changed from code is never a spare.
  bool Matches(const std::vector<EmitterDef>& defs);
  // Particle storage held, for the spares' cap.
  size_t StorageBytes() const;

  // One flag of many side by side, for the whole life of the effect (it stays put when the
  // effect is moved): a frame loop reads every system's flag, most of them asleep, and a flag
  // on a heap block of its own cost each of them a cache miss.
  class Flag {
   public:
    Flag();
    ~Flag();
    Flag(Flag&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
    Flag& operator=(Flag&& other) noexcept;
    bool& operator*() const { return *flag_; }
    bool* get() const { return flag_; }

   private:
    bool* flag_;
  };

  std::vector<ParticleEmitter> emitters_;
  Flag asleep_;
  ParticleBudget* budget_ = nullptr;  // every emitter's (a frame loop sets it as it adds it)
  std::vector<Link> links_;           // sorted by parent
  // Per link, what CountTrails counted for it this frame, when trailsCounted_.
  std::vector<std::vector<ParticleEmitter::PointEmit>> counted_;
  bool trailsCounted_ = false;
  // Every link feeds without random draws, so PlanAhead may make all the feeds; it did this
  // frame (fedAhead_).
  bool feedsAhead_ = true;
  bool fedAhead_ = false;
  // Bit i: sub-emitter i was authored in local space (its def now says world; see Matches).
  uint64_t localSubs_ = 0;
  bool reusable_ = true;  // no correction logged
};

// ---------------------------------------------------------------------------------------------
// 5. ParticleBudget

// An overall cap on live particles, shared by every effect that uses it (ParticleSystems gives
// one to all of a world's). Near the cap every emission is scaled down by one factor: rates,
// trail rates, bursts and death counts alike, so the effects thin out evenly. A burst or a
// death emission that asked for particles makes at least one, and nothing live is ever removed
// to make room: a trail only gets sparser.
//
// Each frame: BeginFrame(live particles after the motion step), then the emitters take births.
// The factor aims to spend at most half the room left in one frame, from the recent peak of
// demand (bursts come in waves), and climbs back by at most kRise per frame, so it moves
// smoothly. Births beyond the room are not made, so the cap holds; continuous emission (rates,
// trails) also leaves the last eighth of the level to bursts, so a firework lit at the cap
// still bursts, and the factor aims to spend at most half of the room above that eighth on
// it, so trails thin out before they reach it instead of being refused there. Deterministic:
// the same demand gives the same births.
//
// The level is the cap in force: the limit, unless frame-time feedback (FrameTime, called by
// the window with each frame's length) has lowered it because frames ran long. Headless runs
// never call it, so replays stay exact.
class ParticleBudget {
 public:
  static constexpr int kDefaultLimit = 150000;  // live particles; phone class
  static constexpr float kRise = 0.05f;         // fastest climb of the factor per frame
  static constexpr float kMinLevel = 0.25f;     // feedback lowers the level to this much of it

  explicit ParticleBudget(int limit = kDefaultLimit);

  void SetLimit(int limit);  // negative reads as 0
  int limit() const { return limit_; }
  int level() const { return level_; }
  float scale() const { return scale_; }
  int room() const { return room_; }

  // Frames longer than `target` seconds lower the level by a tenth, frames under 0.8 × target
  // raise it by a fiftieth, back up to the limit.
  void FrameTime(float seconds, float target = 1.0f / 60.0f);

  void BeginFrame(int live);
  // A burst of `count` as scaled now (at least 1 when count > 0).
  int ScaleBurst(int count) const;
  // Grants up to `wanted` births from the room left and counts them as demand. Continuous
  // emission gets none of the bursts' reserve.
  int Take(int wanted, bool burst = true);

  // Take for many asks in a row (an emitter's fed points, one ask each) without a call per
  // ask: Open copies out what Take reads and changes, the Ledger's Take is Take's own
  // arithmetic on that copy, and Close writes it back. Nothing else may use the budget
  // between Open and Close.
  class Ledger {
   public:
    int Take(int wanted, bool burst) {
      if (wanted <= 0) return 0;
      requested_ += wanted;
      if (!burst) requestedSteady_ += wanted;
      const int granted = std::clamp(room_ - (burst ? 0 : reserve_), 0, wanted);
      room_ -= granted;
      return granted;
    }
    // Grants in full asks of `total` births in all (`steady` of them continuous, none below 0)
    // when the room above the reserve holds every one: then each ask's Take would grant it
    // whole. False, and nothing taken, when it does not.
    bool TakeAll(int64_t total, int64_t steady) {
      if (total > room_ - reserve_) return false;
      requested_ += total;
      requestedSteady_ += steady;
      room_ -= static_cast<int>(total);
      return true;
    }

   private:
    friend class ParticleBudget;
    Ledger(int room, int reserve, int64_t requested, int64_t requestedSteady)
        : room_(room),
          reserve_(reserve),
          requested_(requested),
          requestedSteady_(requestedSteady) {}
    int room_;
    int reserve_;
    int64_t requested_;
    int64_t requestedSteady_;
  };
  Ledger Open() const { return Ledger(room_, Reserve(), requested_, requestedSteady_); }
  void Close(const Ledger& ledger);

 private:
  int limit_;
  int level_;
  int room_;
  float scale_ = 1.0f;
  float levelF_;
  int Reserve() const { return level_ / 8; }  // kept from continuous emission for bursts

  int64_t requested_ = 0;        // births asked for since BeginFrame, as scaled
  int64_t requestedSteady_ = 0;  // the part of them asked for by continuous emission
  double demand_ = 0.0;          // recent peak of unscaled births asked for per frame
  double steadyDemand_ = 0.0;    // the same for continuous emission
};

}  // namespace fw
