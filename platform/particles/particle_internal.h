#pragma once
// Internals of ParticleEmitter: the storage block, the baked over-lifetime curves and the hot
// update loop. Nothing outside platform/particles/ includes this.
//
// Why structure-of-arrays in one block: the update streams every array front to back, so each
// array is its own prefetch stream and the loop vectorises with plain loads. The arrays are
// staggered by one cache line each because equal-sized arrays at power-of-two distances would
// all map to the same cache sets (and alias in the store buffer's 4 KiB check).
//
// Why the curves are not in the update: colour and size over lifetime are functions of
// age / lifetime, so storing their current values doubled those streams and made the update
// write five streams per particle it never needed. Readers evaluate them instead: exactly, from
// the baked form below (GetParticle), or from a sampled table (renderers, GPUs).
//
// Why baked curves: the over-lifetime gradient and size curve are piecewise linear, so on the
// union of their key times each channel is base + sum_k slope_k * clamp(t - knot_k, 0, width_k).
// That form is exact and needs no search.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/particles/particle_flutter.h"
#include "platform/particles/particles.h"

namespace fw::particles_detail {

// 15 float streams, 60 bytes per particle. The update reads and writes only the first eight
// (motion, age, lifetime); the start values are written at birth and read by readers, which
// multiply in the over-lifetime curves at age / lifetime, so nothing per particle is stored
// twice. travelled is moved only by emitters that feed trails (see ParticleEmitter::streams_).
enum Stream : int {
  kPx,
  kPy,
  kPz,
  kVx,
  kVy,
  kVz,
  kAge,
  kLifetime,
  kSize,  // start size
  kRotation,
  kR,  // start colour
  kG,
  kB,
  kA,
  kTravelled,
  kStreamCount
};
constexpr int kHotStreams = kLifetime + 1;

// More distinct key times than this are resampled at evenly spaced knots. One knot per sample of
// the renderers' table, so a pattern authored on the table's own times (a strobe's blink, a
// tumbling flake's flicker) reaches the screen exactly instead of being smoothed away.
constexpr int kMaxKnots = OverLifetimeTable::kSamples;
constexpr int kMaxSegments = kMaxKnots - 1;
constexpr int kChannels = 5;  // r, g, b, a, size

struct LifetimeCurves {
  int segments = 0;
  float knot[kMaxSegments] = {};
  float width[kMaxSegments] = {};
  float base[kChannels] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  float slope[kMaxSegments][kChannels] = {};

  void Bake(const Gradient& color, const Curve& size);
  // Same arithmetic as the hot loop, for particles born outside it.
  void Evaluate(float t, float out[kChannels]) const;
};

// `curves` baked from colour and size over lifetime (keys sorted) and `table` sampled from
// them. The last few bakes are kept and copied for the same curves: a show makes the emitters
// of the same shells over and over, and sampling the table is most of a new emitter's cost.
void BakeOverLifetime(const Gradient& color, const Curve& size, LifetimeCurves& curves,
                      OverLifetimeTable& table);

struct StepParams {
  float dt = 0.0f;
  float gravity[3] = {};
  float damp = 1.0f;  // velocity factor for this step, exp(-drag dt)
};

// The marks of the dead: a bit per particle, bit i % 8 of byte i / 8 for particle i. A step
// writes whole bytes, so ranges stepped on different threads start at multiples of kMarkBits.
constexpr int kMarkBits = 8;
static_assert(kMarkBits == ParticleEmitter::kStepGrain);
// The bytes of marks for `capacity` particles: whole words of 64, which the removal reads.
constexpr size_t MarkBytes(int capacity) { return (static_cast<size_t>(capacity) + 63) / 64 * 8; }

// Which kernel steps: the widest this CPU runs, or the portable one (which tests check the
// widest against).
enum class StepPath { kBest, kPortable };

// Steps particles [first, first + count) (gravity, drag factor, position, age) and marks the
// ones that reached their lifetime, clearing the marks of the others (and of the bits past the
// range in its last byte). Returns how many died. `first` is a multiple of kMarkBits; ranges
// that do not overlap may be stepped on different threads.
int StepRange(int first, int count, const StepParams& p, float* const* streams, uint8_t* marks,
              StepPath path = StepPath::kBest);
// StepRange's widest kernel, which the emitters' steps call straight: a step of a few
// particles is mostly its calls.
using StepKernel = int (*)(int first, int count, const StepParams& p, float* const* streams,
                           uint8_t* marks);
extern const StepKernel kBestStep;

struct SlotMove {
  int to;
  int from;
};

// Removes the `marked` particles marked among n stepped ones (marks of MarkBytes(n) or more;
// bits from n on are ignored): front to back, each dead slot takes the last live particle,
// moving only the streams listed in `moved`. The position (simulation space) of each dead one
// is appended to `deaths` when that is given, in that order. Returns the live count. `moves`
// is scratch.
int RemoveDead(int n, int marked, float* const* streams, const uint8_t* marks, const int* moved,
               int movedCount, std::vector<glm::vec3>* deaths, std::vector<SlotMove>& moves);

// A particle's move in the last step, world space, for the trails it feeds. Every traced
// particle was born before the step: in a step of zero time it stays where it was, at the age
// it was, and is owed nothing.
struct PathPoint {
  glm::vec3 from;
  glm::vec3 to;
  float agePrev;
  float age;
  float travelledPrev;
  float travelled;
};

// The births a trail of `rate` (above 0) per second of its parent's age owes along paths
// [0, count): owed[j] is the whole numbers rate * age passed from path j's agePrev to its age
// (their floors' difference). The widest kernel and the portable one give the same.
void OwedByAge(float rate, const PathPoint* paths, int count, int* owed,
               StepPath path = StepPath::kBest);

// Room for `n` in `v` in one allocation, at least doubling as push_back grows: a new emitter's
// lists reach their first frame's size at once instead of through every power of two.
template <class V>
void GrowTo(V& v, size_t n) {
  if (v.capacity() < n) v.reserve(std::max(n, 2 * v.capacity()));
}

// A whole burst size in [min, max], both rounded; never negative.
int DrawCount(const MinMax& range, Random& rng);

// Calls f(burst, time) for every cycle of every burst, in list order: the order their counts
// are drawn in.
template <class F>
void ForEachBurstTime(const std::vector<Burst>& bursts, F&& f) {
  for (const Burst& b : bursts) {
    for (int c = 0; c < std::max(b.cycles, 1); ++c)
      f(b, b.time + static_cast<float>(c) * b.interval);
  }
}

// Storage blocks given up by emitters (grown out of or gone), kept for the next ones: a show
// makes and drops effects by the hundred, the same shells over and over, and a fresh block
// costs a page fault per 4 KiB that births or a growth's copy first touch. Emitters ask for
// blocks of a few sizes only (see StorageClass), so a block given up by one kind of shell fits
// the next of many kinds. When full, the pool lets go of its oldest blocks first: the sizes in
// demand are those of the shells that burst last. Thread-safe.
class BlockPool {
 public:
  // What the shared pool keeps at most, against the budget: a full phone budget
  // (ParticleBudget::kDefaultLimit, 150,000 particles) is ~9 MB of streams. Measured on sixteen
  // of the biggest cakes under that budget, a pool of 8 MiB faults as little as one of 48 MiB;
  // without a budget (4x the particles) it takes 24 MiB, which a phone never runs.
  static constexpr size_t kMaxBytes = size_t{8} << 20;

  explicit BlockPool(size_t maxBytes) : maxBytes_(maxBytes) {}
  static BlockPool& Shared();

  // A block of exactly `floats` given back earlier (the most recent of that size), or null.
  std::unique_ptr<float[]> Take(size_t floats);
  // Keeps `block` of `floats` for a later Take, letting go of the oldest blocks to stay within
  // the cap; a block bigger than the cap is freed at once.
  void Give(std::unique_ptr<float[]> block, size_t floats);
  size_t heldBytes() const;

 private:
  struct Held {
    std::unique_ptr<float[]> block;
    uint64_t order;  // when it was given
  };
  struct Size {
    size_t floats;
    std::vector<Held> blocks;  // oldest first
  };
  mutable std::mutex mutex_;
  const size_t maxBytes_;
  std::vector<Size> sizes_;
  size_t heldFloats_ = 0;
  uint64_t given_ = 0;
};

// The particle capacity an emitter's block is made for when it needs room for `particles`: the
// smallest of 16, 24, 32, 48, 64, 96, ... (2^k and 1.5 * 2^k, from 16) that holds them, so blocks
// come in few sizes and at most a third of one is spare room. 0 for 0.
int StorageClass(int particles);
// Where things go in an emitter's block for `capacity` particles, in floats from its first
// 64-byte aligned one: the marks of the dead first, then kStreamCount streams `stride` apart,
// each on a cache line of its own and one line further along than a plain packing would put it,
// so that streams of the same length land in different cache sets. `floats` is the block's
// size, with room to align its start.
struct BlockLayout {
  size_t marks;  // floats taken by the marks, whole lines
  size_t stride;
  size_t floats;
};
BlockLayout LayoutFor(int capacity);
// LayoutFor(capacity).floats: the block sizes the pool holds.
size_t BlockFloats(int capacity);

}  // namespace fw::particles_detail

namespace fw {

struct alignas(64) ParticleEmitter::Impl {
  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl();  // hands the block back for the next emitters (see particle_emitter.cpp)

  // What every step reads and writes comes first and together: a frame steps hundreds of
  // emitters, each a few cache lines of its own that the last frame's particles pushed out, so
  // each line more is a wait per emitter. The step's set-up (BeginStep) reads the first line
  // alone (the struct is aligned to one); the step that line and the next (the hot streams);
  // the removal the third (the other streams, which of them move). The curves and the table,
  // which only readers use, come after.
  particles_detail::StepParams step;  // this Update's motion step
  float dampDrag = 0.0f;              // the drag step.damp was made for (at step.dt)
  int traced = 0;                     // see paths
  // The def's motion, as BeginStep needs it: fixed once the emitter is made.
  glm::vec3 pull{0.0f};  // gravity and force, world space
  float drag = 0.0f;     // never negative
  bool local = false;    // simulated in the emitter's space (never a sub-emitter)
  bool flutters = false;
  bool lands = false;
  float groundHeight = 0.0f;
  std::atomic<int> marked{0};  // how many of dead this Update's steps marked (on any threads)
  // The marks of the dead, MarkBytes(capacity), at the start of the block: next to the streams,
  // not a line of their own elsewhere.
  uint8_t* dead = nullptr;
  alignas(64) float* streams[particles_detail::kStreamCount] = {};
  // The streams a removal moves, bit k for stream k: every one but travelled, unless trails
  // read it.
  uint32_t moved = 0;
  // Bit k: stream k holds one value in every particle stored since the emitter was last empty
  // (start values drawn from a constant, the same one each time), so a removal need not move
  // it. Set by Births, which is the only writer of those streams.
  uint32_t uniform = 0;
  particles_detail::LandingStep landing;  // on only for emitters that land
  uint32_t constantStarts = 0;            // the streams the def's births all store one value in
  particles_detail::FlutterStep flutter;  // on only for emitters that set it
  std::unique_ptr<float[]> block;         // the marks and every stream, 64-byte aligned
  size_t blockFloats = 0;
  particles_detail::LifetimeCurves curves;
  OverLifetimeTable table;
  // This frame's planned births (see ParticleEmitter::Births): the Spawns in order, then the
  // points fed by parents with the births granted to each, from slot pointsFirst on. The
  // emitter's planned_ of the count are not made yet; `seed` seeds their random values.
  struct Run {
    glm::mat4 shapeToSim;
    ParticleEmitter::Path path;
    int first;
    int count;
  };
  std::vector<Run> runs;
  std::vector<ParticleEmitter::PointEmit> points;
  std::vector<ParticleEmitter::NewbornPoint> newborns;  // of the points
  std::vector<int> grants;
  int pointsFirst = 0;
  uint64_t seed = 0;
  // Paths of this Update's particles for the trails they feed; the first `traced` are done.
  std::vector<particles_detail::PathPoint> paths;
  bool reusable = true;  // see ParticleEmitter::reusable
};

}  // namespace fw
