// ParticleEmitter: playback, the emission schedule, spawning, killing and the readers. The
// per-particle motion itself is in particle_step.cpp.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "platform/core/log.h"
#include "platform/particles/particle_avx2.h"
#include "platform/particles/particle_birth_batch.h"
#include "platform/particles/particle_births.h"
#include "platform/particles/particle_internal.h"

namespace fw {

using namespace particles_detail;

namespace {

constexpr float kGravity = -9.81f;
constexpr int kFirstCapacity = 256;
constexpr int kFloatsPerLine = 16;  // 64-byte cache line

void Warn(const Log* log, const std::string& line) {
  if (log) log->Write("particles: " + line);
}

// The streams in which every birth of `def` stores the same value: start values drawn from a
// constant (equal ends, equal colours, a gradient of at most one key per part). Only these can
// be uniform (see Impl::uniform). Kept in Impl::constantStarts while the def stays.
uint32_t ConstantStarts(const EmitterDef& def) {
  uint32_t bits = 0;
  const auto set = [&](int stream, bool constant) {
    if (constant) bits |= 1u << stream;
  };
  set(kLifetime, StartDraw(def.startLifetime).constant);
  set(kSize, StartDraw(def.startSize).constant);
  set(kRotation, StartDraw(def.startRotation).constant);
  // a + (b - a) * u is a + 0 for every u when b - a is 0; one key is read flat everywhere.
  const StartColorDraw color(def.startColor);
  for (int c = 0; c < 4; ++c) {
    const size_t keys = c < 3 ? color.colorCount : color.alphaCount;
    set(kR + c, color.twoColors ? color.ab[c] == 0.0f : keys <= 1);
  }
  return bits;
}

}  // namespace

namespace particles_detail {

BlockPool& BlockPool::Shared() {
  static BlockPool* const pool = new BlockPool(kMaxBytes);  // never destroyed: emitters may
  return *pool;                                             // outlive statics
}

std::unique_ptr<float[]> BlockPool::Take(size_t floats) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Size& size : sizes_) {
    if (size.floats != floats || size.blocks.empty()) continue;
    std::unique_ptr<float[]> block = std::move(size.blocks.back().block);
    size.blocks.pop_back();
    heldFloats_ -= floats;
    return block;
  }
  return nullptr;
}

void BlockPool::Give(std::unique_ptr<float[]> block, size_t floats) {
  if (!block || floats * sizeof(float) > maxBytes_) return;  // freed here
  std::lock_guard<std::mutex> lock(mutex_);
  while ((heldFloats_ + floats) * sizeof(float) > maxBytes_) {
    Size* from = nullptr;
    for (Size& size : sizes_) {
      if (!size.blocks.empty() && (!from || size.blocks.front().order < from->blocks.front().order))
        from = &size;
    }
    from->blocks.erase(from->blocks.begin());
    heldFloats_ -= from->floats;
  }
  auto size =
      std::find_if(sizes_.begin(), sizes_.end(), [&](const Size& s) { return s.floats == floats; });
  if (size == sizes_.end()) size = sizes_.insert(sizes_.end(), Size{floats, {}});
  size->blocks.push_back({std::move(block), given_++});
  heldFloats_ += floats;
}

size_t BlockPool::heldBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return heldFloats_ * sizeof(float);
}

int StorageClass(int particles) {
  if (particles <= 0) return 0;
  int c = 16;
  while (c < particles) {
    const int between = c + c / 2;  // 1.5 * 2^k
    if (between >= particles) return between;
    c *= 2;
  }
  return c;
}

BlockLayout LayoutFor(int capacity) {
  const auto lines = [](size_t floats) {
    return (floats + kFloatsPerLine - 1) / kFloatsPerLine * kFloatsPerLine;
  };
  const size_t marks = lines((MarkBytes(capacity) + sizeof(float) - 1) / sizeof(float));
  const size_t stride = lines(static_cast<size_t>(capacity)) + kFloatsPerLine;
  return {marks, stride, marks + stride * kStreamCount + kFloatsPerLine};
}

size_t BlockFloats(int capacity) { return LayoutFor(capacity).floats; }

}  // namespace particles_detail

ParticleEmitter::Impl::~Impl() { BlockPool::Shared().Give(std::move(block), blockFloats); }

ParticleEmitter::ParticleEmitter(const EmitterDef& def, const Log* log)
    : impl_(std::make_unique<Impl>()), def_(def) {
  // A corrected def logs on construction, so such an emitter is not reused without its line.
  const auto correct = [&](const std::string& line) {
    Warn(log, line);
    impl_->reusable = false;
  };
  if (def_.maxParticles < 0) {
    correct("maxParticles " + std::to_string(def_.maxParticles) + " is negative; using 0");
    def_.maxParticles = 0;
  }
  if (!(def_.duration > 0.0f)) {
    correct("duration is not positive; using 5");
    def_.duration = 5.0f;
  }
  if (const std::string error = FlutterError(def_.flutter); !error.empty()) {
    correct("flutter " + error + "; no flutter");
    def_.flutter = Flutter{};
  }
  BakeMotion();
  def_.startColor.gradient.SortKeys();
  def_.colorOverLifetime.SortKeys();
  def_.sizeOverLifetime.SortKeys();
  BakeOverLifetime(def_.colorOverLifetime, def_.sizeOverLifetime, impl_->curves, impl_->table);
  impl_->moved = (1u << kTravelled) - 1;
  impl_->constantStarts = ConstantStarts(def_);
  // No block until the first births (see Reserve): many of a yard's emitters never emit.
  if (def_.playOnAwake) Play();
}

ParticleEmitter::~ParticleEmitter() = default;
ParticleEmitter::ParticleEmitter(ParticleEmitter&&) noexcept = default;
ParticleEmitter& ParticleEmitter::operator=(ParticleEmitter&&) noexcept = default;

void ParticleEmitter::MakeSubEmitter() {
  subEmitter_ = true;
  playing_ = emitting_ = false;
  def_.simulationSpace = SimulationSpace::World;
  simToWorld_ = glm::mat4(1.0f);
  BakeMotion();
}

void ParticleEmitter::BakeMotion() {
  Impl& m = *impl_;
  m.pull = glm::vec3(0.0f, kGravity * def_.gravityModifier, 0.0f) + def_.force;
  m.drag = std::max(def_.drag, 0.0f);
  m.local = def_.simulationSpace == SimulationSpace::Local && !subEmitter_;
  m.flutters = def_.flutter.on();
  m.lands = def_.lands;
  m.groundHeight = def_.groundHeight;
}

void ParticleEmitter::Renew() {
  Impl& m = *impl_;
  m.step = StepParams{};
  m.dampDrag = 0.0f;
  m.flutter = FlutterStep{};
  m.landing = LandingStep{};
  m.runs.clear();
  m.points.clear();
  m.newborns.clear();
  m.grants.clear();
  m.pointsFirst = 0;
  planned_ = 0;
  m.seed = 0;
  m.traced = 0;
  budget_ = nullptr;
  count_ = 0;
  playing_ = emitting_ = hasLastOrigin_ = false;
  time_ = delayLeft_ = rateAccum_ = distanceAccum_ = 0.0f;
  queued_ = 0;
  lastOrigin_ = glm::vec3(0.0f);
  pointEmits_.clear();
  newbornPoints_.clear();
  deaths_.clear();
  simToWorld_ = glm::mat4(1.0f);
  stepReset_ = false;
  if (def_.playOnAwake) {
    // As the constructor's Play, which MakeSubEmitter then stops for a sub-emitter.
    delayLeft_ = std::max(def_.startDelay, 0.0f);
    playing_ = emitting_ = !subEmitter_;
  }
}

bool ParticleEmitter::reusable() const { return impl_->reusable; }

size_t ParticleEmitter::StorageBytes() const {
  const Impl& m = *impl_;
  const auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
  return sizeof(*this) + sizeof(m) + m.blockFloats * sizeof(float) + bytes(m.runs) +
         bytes(m.points) + bytes(m.newborns) + bytes(m.grants) + bytes(m.paths) +
         bytes(pointEmits_) + bytes(newbornPoints_) + bytes(deaths_);
}

void ParticleEmitter::SetTrailsReadTravelled() { impl_->moved |= 1u << kTravelled; }

int ParticleEmitter::ScaledBurst(int count) const {
  return budget_ ? budget_->ScaleBurst(count) : count;
}

float ParticleEmitter::RateScale() const { return budget_ ? budget_->scale() : 1.0f; }

void ParticleEmitter::Reserve(int capacity) {
  if (capacity <= capacity_) return;
  // The first block has room for a burst's worth, so that a trail's births, a few a frame, do
  // not regrow it frame after frame.
  if (capacity_ == 0) capacity = std::max(capacity, std::min(def_.maxParticles, kFirstCapacity));
  // The block is made for the size class, and all of it below the cap is used, so that an
  // emitter grows less often and its old block fits the next emitters of that class.
  const int room = StorageClass(capacity);
  const BlockLayout layout = LayoutFor(room);
  const size_t floats = layout.floats;
  // Left uninitialised: only the live particles are ever read, so the pages of the room above
  // them are touched only when births reach them (zeroing a doubled block cost a growing
  // emitter's frame a page fault per 4 KiB).
  std::unique_ptr<float[]> block = BlockPool::Shared().Take(floats);
  if (!block) block = std::make_unique_for_overwrite<float[]>(floats);
  const auto address = reinterpret_cast<uintptr_t>(block.get());
  const size_t misalign = (address / sizeof(float)) % kFloatsPerLine;
  float* base = block.get() + (misalign ? kFloatsPerLine - misalign : 0);
  // The marks are written by each step before the removal reads them: none to keep.
  impl_->dead = reinterpret_cast<uint8_t*>(base);
  base += layout.marks;
  // The slots of births planned but not made yet hold nothing to keep.
  const int made = count_ - planned_;
  for (int s = 0; s < kStreamCount; ++s) {
    float* stream = base + layout.stride * static_cast<size_t>(s);
    if (made > 0) std::copy_n(impl_->streams[s], made, stream);
    impl_->streams[s] = stream;
  }
  BlockPool::Shared().Give(std::move(impl_->block), impl_->blockFloats);
  impl_->block = std::move(block);
  impl_->blockFloats = floats;
  capacity_ = std::max(std::min(room, def_.maxParticles), capacity);
}

void ParticleEmitter::ReleaseStorage() {
  assert(count_ == 0 && "storage released under live particles");
  BlockPool::Shared().Give(std::move(impl_->block), impl_->blockFloats);
  impl_->blockFloats = 0;
  for (float*& stream : impl_->streams) stream = nullptr;
  impl_->dead = nullptr;
  capacity_ = 0;
  // The list that grows with the particles goes too; the small per-frame ones stay.
  std::vector<PathPoint>().swap(impl_->paths);
}

void ParticleEmitter::Play() {
  if (subEmitter_ || emitting_) return;
  if (asleep_) *asleep_ = false;
  playing_ = emitting_ = true;
  time_ = 0.0f;
  delayLeft_ = std::max(def_.startDelay, 0.0f);
  rateAccum_ = 0.0f;
  distanceAccum_ = 0.0f;
  hasLastOrigin_ = false;
}

void ParticleEmitter::Stop(StopBehavior behavior) {
  emitting_ = false;
  if (behavior == StopBehavior::StopEmittingAndClear) Clear();
  playing_ = count_ > 0;
}

void ParticleEmitter::Clear() {
  count_ = 0;
  queued_ = 0;
  pointEmits_.clear();
  newbornPoints_.clear();
  impl_->runs.clear();
  impl_->points.clear();
  impl_->newborns.clear();
  planned_ = 0;
}

void ParticleEmitter::Emit(int count) {
  assert(count >= 0 && "Emit needs a count of zero or more");
  queued_ += std::max(count, 0);
  if (asleep_) *asleep_ = false;
}

void ParticleEmitter::SetStartRotation(MinMax degrees) {
  def_.startRotation = degrees;
  impl_->reusable = false;
  impl_->constantStarts = ConstantStarts(def_);
}

void ParticleEmitter::SetStartColor(const Gradient& gradient) {
  impl_->reusable = false;
  def_.startColor.mode = StartColorMode::Gradient;
  def_.startColor.gradient = gradient;
  def_.startColor.gradient.SortKeys();
  impl_->constantStarts = ConstantStarts(def_);
}

void ParticleEmitter::SetStartColor(const StartColor& color) {
  impl_->reusable = false;
  def_.startColor = color;
  def_.startColor.gradient.SortKeys();
  impl_->constantStarts = ConstantStarts(def_);
}

void ParticleEmitter::Update(float dt, const glm::mat4& emitterToWorld, Random& rng) {
  Simulate(dt, emitterToWorld);
  Emission(dt, emitterToWorld, rng);
  Births();
}

void ParticleEmitter::Simulate(float dt, const glm::mat4& emitterToWorld) {
  const int n = BeginStep(dt, emitterToWorld);
  if (n == 0) return;
  StepParticles(0, n);
  EndStep();
}

int ParticleEmitter::BeginStep(float dt, const glm::mat4& emitterToWorld) {
  assert(dt >= 0.0f && "particle Update needs a frame time of zero or more");
  // Only what changes is written: a world-space emitter's matrix stays the identity, and one
  // that records no deaths has none to clear.
  Impl& m = *impl_;
  if (recordDeaths_) deaths_.clear();
  m.traced = 0;
  if (m.local) simToWorld_ = emitterToWorld;
  stepReset_ = count_ == 0 && !m.local;
  if (count_ == 0) return 0;

  glm::vec3 gravity = m.pull;
  // Gravity and force pull in world space; local particles need them in the emitter's frame.
  if (m.local && gravity != glm::vec3(0.0f)) {
    const glm::mat3 linear(simToWorld_);
    if (glm::determinant(linear) != 0.0f) gravity = glm::inverse(linear) * gravity;
  }
  StepParams& p = m.step;
  // The frame time and drag rarely change: the factor is kept until they do.
  if (dt != p.dt || m.drag != m.dampDrag) {
    p.damp = std::exp(-m.drag * dt);
    m.dampDrag = m.drag;
  }
  p.dt = dt;
  p.gravity[0] = gravity.x;
  p.gravity[1] = gravity.y;
  p.gravity[2] = gravity.z;
  if (m.flutters) {
    m.flutter = PrepareFlutter(def_.flutter, dt, simToWorld_);
    m.flutter.landed = m.lands;
  }
  // A landing emitter's step is made anew each time; the others' stays the default.
  if (m.lands) m.landing = PrepareLanding(m.groundHeight, simToWorld_);
  return count_;
}

namespace {
void PrefetchLine(const void* at) { __builtin_prefetch(at, 1, 3); }
}  // namespace

void ParticleEmitter::PrefetchSetUp(const ParticleEmitter* emitter, const Impl* impl,
                                    EndLines end) {
  // Places, not contents: nothing here is read.
  PrefetchLine(emitter);
  // The Impl's lines up to the last the removal reads (see Impl).
  const auto* last = reinterpret_cast<const char*>(&impl->uniform);
  for (const auto* at = reinterpret_cast<const char*>(impl); at <= last; at += 64) PrefetchLine(at);
  if (end == kNoEndLines) return;
  if (end & kDeathLines) PrefetchLine(&emitter->deaths_);
  if (end & kTrailLines) PrefetchLine(&impl->paths);
  const auto* pose = reinterpret_cast<const char*>(&emitter->simToWorld_);
  PrefetchLine(pose);
  PrefetchLine(pose + sizeof(emitter->simToWorld_) - 1);
}

void ParticleEmitter::PrefetchStreams(int first) const {
  if (first >= count_) return;
  const Impl& m = *impl_;
  PrefetchLine(m.dead + first / kMarkBits);
  // Two lines of each stream the kernel walks: by then the hardware's prefetcher has seen it.
  const bool second = count_ - first > kFloatsPerLine;
  for (int s = 0; s < kHotStreams; ++s) {
    PrefetchLine(m.streams[s] + first);
    if (second) PrefetchLine(m.streams[s] + first + kFloatsPerLine);
  }
}

int ParticleEmitter::StepParticles(int first, int count) {
  assert(first >= 0 && count >= 0 && first + count <= count_ && "step range out of bounds");
  assert(first % kStepGrain == 0 && "a step range starts on a whole byte of marks");
  if (impl_->flutters) ApplyFlutter(impl_->flutter, first, count, impl_->streams);
  const int dead = kBestStep(first, count, impl_->step, impl_->streams, impl_->dead);
  // Other ranges of the emitter may be stepped at the same time, unless this is all of them:
  // then a plain store does, which holds back no later load as a locked add does.
  if (dead > 0) {
    if (first == 0 && count == count_)
      impl_->marked.store(impl_->marked.load(std::memory_order_relaxed) + dead,
                          std::memory_order_relaxed);
    else
      impl_->marked.fetch_add(dead, std::memory_order_relaxed);
  }
  // lands first: it is on the step's own line, landing is read only by emitters that land.
  if (impl_->lands && impl_->landing.on) ApplyLanding(impl_->landing, first, count, impl_->streams);
  return dead;
}

namespace {

// EndStep's removal, out of line: most emitters' steps find no dead.
// `movedBits`: the streams to move (Impl::moved less Impl::uniform).
__attribute__((noinline)) int RemoveMarked(float* const* streams, const uint8_t* marks,
                                           uint32_t movedBits, int count, int marked,
                                           const glm::mat4* simToWorld,
                                           std::vector<glm::vec3>& deathsWorld) {
  // The removing thread's scratch: an emitter's own lists would grow from empty for each new
  // shell.
  thread_local std::vector<glm::vec3> deathsSim;
  thread_local std::vector<SlotMove> moves;
  std::vector<glm::vec3>* deaths = simToWorld ? &deathsSim : nullptr;
  if (deaths) deaths->clear();
  // The list of streams of the last removal on this thread: emitters of one kind, which move
  // the same streams, tend to come in turn.
  thread_local uint32_t listed = 0;
  thread_local int moved[kStreamCount];
  thread_local int movedCount = 0;
  if (movedBits != listed) {
    movedCount = 0;
    for (uint32_t bits = movedBits; bits != 0; bits &= bits - 1)
      moved[movedCount++] = std::countr_zero(bits);
    listed = movedBits;
  }
  count = RemoveDead(count, marked, streams, marks, moved, movedCount, deaths, moves);
  if (deaths) {
    GrowTo(deathsWorld, deathsWorld.size() + deaths->size());
    for (const glm::vec3& d : *deaths)
      deathsWorld.push_back(glm::vec3(*simToWorld * glm::vec4(d, 1)));
  }
  return count;
}

}  // namespace

void ParticleEmitter::EndStep() {
  // The steps that marked the dead have all returned (on this thread or before the hand-over),
  // so nothing writes the count now: it is read, and cleared only when some died. A locked
  // exchange would hold back the loads of the emitters after this one until it is done.
  if (const int marked = impl_->marked.load(std::memory_order_relaxed); marked > 0) {
    impl_->marked.store(0, std::memory_order_relaxed);
    count_ = RemoveMarked(impl_->streams, impl_->dead, impl_->moved & ~impl_->uniform, count_,
                          marked, recordDeaths_ ? &simToWorld_ : nullptr, deaths_);
  }
  if (feedsTrails_) TracePaths(0, impl_->step.dt);
}

namespace {

// TracePaths for one kind of parent, so that the loop holds no test of the kind: world space
// (no transform) or not, keeping travelled or not.
template <bool kInWorld, bool kKeepTravelled>
void TraceRange(int first, int count, float dt, const glm::mat4& simToWorld, float* const* s,
                PathPoint* paths) {
  const glm::mat3 linear(simToWorld);
  const float* px = s[kPx];
  const float* py = s[kPy];
  const float* pz = s[kPz];
  const float* vx = s[kVx];
  const float* vy = s[kVy];
  const float* vz = s[kVz];
  const float* age = s[kAge];
  float* travelled = s[kTravelled];
  for (int j = first; j < count; ++j) {
    PathPoint& pt = paths[j];
    glm::vec3 to(px[j], py[j], pz[j]);
    glm::vec3 v(vx[j], vy[j], vz[j]);
    if constexpr (!kInWorld) {
      to = glm::vec3(simToWorld * glm::vec4(to, 1.0f));
      v = linear * v;
    }
    const float a = age[j];
    // Semi-implicit steps move a particle by exactly v dt, so its last position is recoverable.
    const glm::vec3 step = v * dt;
    pt.from = to - step;
    pt.to = to;
    pt.agePrev = a - dt;
    pt.age = a;
    if constexpr (kKeepTravelled) {
      const float before = travelled[j];
      const float after = before + glm::length(step);
      travelled[j] = after;
      pt.travelledPrev = before;
      pt.travelled = after;
    } else {
      pt.travelledPrev = 0.0f;
      pt.travelled = 0.0f;
    }
  }
}

#if defined(__SSE2__)
// The common kind, world space without travelled, four particles a round: the fields of four
// paths are made in lanes, the same operations as TraceRange's per particle, and turned into
// the paths' layout by two 4x4 transposes.
void TraceWorld(int first, int count, float dt, float* const* s, PathPoint* paths) {
  static_assert(sizeof(PathPoint) == 10 * sizeof(float) && offsetof(PathPoint, to) == 12 &&
                offsetof(PathPoint, agePrev) == 24 && offsetof(PathPoint, age) == 28 &&
                offsetof(PathPoint, travelledPrev) == 32 && offsetof(PathPoint, travelled) == 36);
  const __m128 dt4 = _mm_set1_ps(dt);
  const __m128 zero = _mm_setzero_ps();
  int j = first;
  for (; j + 4 <= count; j += 4) {
    const __m128 tx = _mm_loadu_ps(s[kPx] + j);
    const __m128 ty = _mm_loadu_ps(s[kPy] + j);
    const __m128 tz = _mm_loadu_ps(s[kPz] + j);
    const __m128 age = _mm_loadu_ps(s[kAge] + j);
    const auto from = [&](__m128 to, const float* v) {
      return _mm_sub_ps(to, _mm_mul_ps(_mm_loadu_ps(v + j), dt4));
    };
    __m128 a = from(tx, s[kVx]);
    __m128 b = from(ty, s[kVy]);
    __m128 c = from(tz, s[kVz]);
    __m128 d = tx;
    _MM_TRANSPOSE4_PS(a, b, c, d);  // each a particle's from and to.x
    __m128 e = ty;
    __m128 f = tz;
    __m128 g = _mm_sub_ps(age, dt4);
    __m128 h = age;
    _MM_TRANSPOSE4_PS(e, f, g, h);  // each a particle's to.y, to.z, agePrev and age
    float* out = reinterpret_cast<float*>(paths + j);
    const __m128 rows[4][2] = {{a, e}, {b, f}, {c, g}, {d, h}};
    for (const auto& row : rows) {
      _mm_storeu_ps(out, row[0]);
      _mm_storeu_ps(out + 4, row[1]);
      _mm_storel_pi(reinterpret_cast<__m64*>(out + 8), zero);  // travelledPrev, travelled
      out += 10;
    }
  }
  TraceRange<true, false>(j, count, dt, glm::mat4(1.0f), s, paths);
}
#endif

#if defined(__x86_64__)
// TraceWorld eight a round where the CPU has AVX2: one 8x8 transpose turns the eight fields'
// lanes into eight paths. Paths [j, j + lanes), lanes at most 8; below 8 the loads are masked
// (reading 0 past them) and only their paths stored.
template <bool kMasked>
__attribute__((target("avx2"), always_inline)) inline void TraceEight(int j, int lanes, __m256 dt8,
                                                                      float* const* s,
                                                                      PathPoint* paths) {
  const __m256i on = LanesBelow(lanes);
  const __m256 tx = Load<kMasked>(s[kPx] + j, on);
  const __m256 ty = Load<kMasked>(s[kPy] + j, on);
  const __m256 tz = Load<kMasked>(s[kPz] + j, on);
  const __m256 age = Load<kMasked>(s[kAge] + j, on);
  // Row k: field k of the eight paths (from, to, agePrev, age).
  const __m256 r[8] = {_mm256_sub_ps(tx, _mm256_mul_ps(Load<kMasked>(s[kVx] + j, on), dt8)),
                       _mm256_sub_ps(ty, _mm256_mul_ps(Load<kMasked>(s[kVy] + j, on), dt8)),
                       _mm256_sub_ps(tz, _mm256_mul_ps(Load<kMasked>(s[kVz] + j, on), dt8)),
                       tx,
                       ty,
                       tz,
                       _mm256_sub_ps(age, dt8),
                       age};
  __m256 u[8];
  for (int h = 0; h < 8; h += 4) {
    const __m256 lo01 = _mm256_unpacklo_ps(r[h], r[h + 1]);
    const __m256 hi01 = _mm256_unpackhi_ps(r[h], r[h + 1]);
    const __m256 lo23 = _mm256_unpacklo_ps(r[h + 2], r[h + 3]);
    const __m256 hi23 = _mm256_unpackhi_ps(r[h + 2], r[h + 3]);
    // Fields h..h+3 of paths 0 and 4, 1 and 5, 2 and 6, 3 and 7.
    u[h] = _mm256_shuffle_ps(lo01, lo23, 0x44);
    u[h + 1] = _mm256_shuffle_ps(lo01, lo23, 0xee);
    u[h + 2] = _mm256_shuffle_ps(hi01, hi23, 0x44);
    u[h + 3] = _mm256_shuffle_ps(hi01, hi23, 0xee);
  }
  __m256 path[8];
  for (int k = 0; k < 4; ++k) {
    path[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
    path[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
  }
  const __m128 zero = _mm_setzero_ps();
  for (int k = 0; k < (kMasked ? lanes : 8); ++k) {
    auto* out = reinterpret_cast<float*>(paths + j + k);
    _mm256_storeu_ps(out, path[k]);
    _mm_storel_pi(reinterpret_cast<__m64*>(out + 8), zero);  // travelledPrev, travelled
  }
}

__attribute__((target("avx2"))) void TraceWorldAvx2(int first, int count, float dt, float* const* s,
                                                    PathPoint* paths) {
  const __m256 dt8 = _mm256_set1_ps(dt);
  int j = first;
  for (; j + 8 <= count; j += 8) TraceEight<false>(j, 8, dt8, s, paths);
  if (j < count) TraceEight<true>(j, count - j, dt8, s, paths);
}

const bool kTraceAvx2 = [] {
  __builtin_cpu_init();  // it runs before main, perhaps before the compiler's own set-up
  return __builtin_cpu_supports("avx2");
}();
#endif

}  // namespace

void ParticleEmitter::TracePaths(int first, float dt) {
  float* const* s = impl_->streams;
  const bool travelled = impl_->moved >> kTravelled & 1u;
  // World-space parents (every sub-emitter, most roots) need no transform per particle; their
  // matrix is the identity, so only a local one's is compared.
  const bool world = !impl_->local || simToWorld_ == glm::mat4(1.0f);
  std::vector<PathPoint>& paths = impl_->paths;
  paths.resize(static_cast<size_t>(count_));
#if defined(__SSE2__)
  if (world && !travelled) {
#if defined(__x86_64__)
    if (kTraceAvx2)
      TraceWorldAvx2(first, count_, dt, s, paths.data());
    else
#endif
      TraceWorld(first, count_, dt, s, paths.data());
    impl_->traced = std::max(impl_->traced, count_);
    return;
  }
#endif
  const auto trace = world ? (travelled ? &TraceRange<true, true> : &TraceRange<true, false>)
                           : (travelled ? &TraceRange<false, true> : &TraceRange<false, false>);
  trace(first, count_, dt, simToWorld_, s, paths.data());
  impl_->traced = std::max(impl_->traced, count_);
}

void ParticleEmitter::Emission(float dt, const glm::mat4& emitterToWorld, Random& rng) {
  if (!HasEmission()) {
    IdleEmission(emitterToWorld);
    return;
  }
  static const glm::mat4 kIdentity(1.0f);
  const glm::mat4& pose = subEmitter_ ? kIdentity : emitterToWorld;
  const bool local = def_.simulationSpace == SimulationSpace::Local;
  const glm::vec3 origin(pose[3]);

  // Local particles are born at the emitter itself; world ones along its path this frame.
  const glm::mat4& shapeToSim = local ? kIdentity : pose;
  const glm::vec3 pathEnd = local ? glm::vec3(0.0f) : origin;
  const glm::vec3 pathStart = local || !hasLastOrigin_ ? pathEnd : lastOrigin_;
  if (emitting_ && !subEmitter_) {
    const float rateScale = RateScale();
    const float rateBefore = rateAccum_;
    Schedule schedule{delayLeft_, time_, rateAccum_, emitting_};
    int bursts = 0;
    Walk(dt, rateScale, schedule,
         [&](const Burst& b) { bursts += ScaledBurst(DrawCount(b.count, rng)); });
    delayLeft_ = schedule.delayLeft;
    time_ = schedule.time;
    rateAccum_ = schedule.rateAccum;
    emitting_ = schedule.emitting;
    // A Spawn of none takes nothing (most frames have no burst, many no rate particle).
    if (bursts > 0) Spawn(bursts, shapeToSim, {pathEnd, pathEnd, 1.0f, 0.0f});
    // Each rate particle goes where its running total crossed a whole number on the path.
    const int fromRate = static_cast<int>(rateAccum_);
    if (fromRate > 0)
      Spawn(fromRate, shapeToSim, Spacing(pathStart, pathEnd, rateBefore, rateAccum_), false);
    rateAccum_ -= static_cast<float>(fromRate);
    if (def_.rateOverDistance > 0.0f && hasLastOrigin_) {
      const float before = distanceAccum_;
      distanceAccum_ += def_.rateOverDistance * rateScale * glm::length(origin - lastOrigin_);
      const int fromDistance = static_cast<int>(distanceAccum_);
      if (fromDistance > 0)
        Spawn(fromDistance, shapeToSim, Spacing(pathStart, pathEnd, before, distanceAccum_), false);
      distanceAccum_ -= static_cast<float>(fromDistance);
    }
  }
  if (queued_ > 0) {
    Spawn(ScaledBurst(queued_), shapeToSim, {pathEnd, pathEnd, 1.0f, 0.0f});
    queued_ = 0;
  }
  if (!pointEmits_.empty()) {
    SpawnAtPoints();
    pointEmits_.clear();
    newbornPoints_.clear();
  }
  if (planned_ > 0) {
    const uint64_t high = rng.NextU32();
    impl_->seed = high << 32 | rng.NextU32();
  }

  lastOrigin_ = origin;
  hasLastOrigin_ = true;
  playing_ = emitting_ || count_ > 0;
}

template <class Due>
void ParticleEmitter::Walk(float dt, float rateScale, Schedule& s, Due&& due) const {
  float remaining = dt;
  if (s.delayLeft > 0.0f) {
    const float wait = std::min(s.delayLeft, remaining);
    s.delayLeft -= wait;
    remaining -= wait;
    if (s.delayLeft > 0.0f) return;
  }
  // Walk the cycle in pieces that end at the cycle's end, so a long frame wraps a looping
  // emitter as often as it should and ends a one-shot one on time.
  for (int guard = 0; remaining > 0.0f && s.emitting && guard < 10000; ++guard) {
    const float end = std::min(s.time + remaining, def_.duration);
    if (!(end > s.time) && s.time < def_.duration) break;
    ForEachBurstTime(def_.bursts, [&](const Burst& b, float at) {
      if (at >= s.time && at < end) due(b);
    });
    s.rateAccum += std::max(def_.rateOverTime, 0.0f) * rateScale * (end - s.time);
    remaining -= end - s.time;
    s.time = end;
    if (s.time >= def_.duration) {
      if (def_.looping)
        s.time = 0.0f;
      else
        s.emitting = false;
    }
  }
}

bool ParticleEmitter::EmitQuietly(float dt, const glm::mat4& emitterToWorld) {
  assert(emitting_ && !subEmitter_ && queued_ == 0 && pointEmits_.empty());
  // Emission's own steps on copies, kept only when none of them spawns or draws.
  const float rateScale = RateScale();
  Schedule schedule{delayLeft_, time_, rateAccum_, emitting_};
  bool due = false;
  Walk(dt, rateScale, schedule, [&](const Burst&) { due = true; });
  const int fromRate = static_cast<int>(schedule.rateAccum);
  if (due || fromRate > 0) return false;
  schedule.rateAccum -= static_cast<float>(fromRate);
  const glm::vec3 origin(emitterToWorld[3]);
  float distance = distanceAccum_;
  if (def_.rateOverDistance > 0.0f && hasLastOrigin_) {
    distance += def_.rateOverDistance * rateScale * glm::length(origin - lastOrigin_);
    const int fromDistance = static_cast<int>(distance);
    if (fromDistance > 0) return false;
    distance -= static_cast<float>(fromDistance);
  }
  delayLeft_ = schedule.delayLeft;
  time_ = schedule.time;
  rateAccum_ = schedule.rateAccum;
  emitting_ = schedule.emitting;
  distanceAccum_ = distance;
  lastOrigin_ = origin;
  hasLastOrigin_ = true;
  playing_ = emitting_ || count_ > 0;
  return true;
}

ParticleEmitter::Path ParticleEmitter::Spacing(const glm::vec3& from, const glm::vec3& to,
                                               float before, float after) {
  const float added = after - before;
  if (!(added > 0.0f)) return {to, to, 1.0f, 0.0f};
  return {from, to, (std::floor(before) + 1.0f - before) / added, 1.0f / added};
}

int ParticleEmitter::Spawn(int count, const glm::mat4& shapeToSim, const Path& path, bool burst) {
  count = std::min(count, def_.maxParticles - count_);
  if (count <= 0) return 0;
  if (budget_) count = budget_->Take(count, burst);
  if (count <= 0) return 0;
  if (count_ + count > capacity_) {
    Reserve(std::min(def_.maxParticles, std::max(count_ + count, capacity_ * 2)));
  }
  impl_->runs.push_back({shapeToSim, path, count_, count});
  count_ += count;
  planned_ += count;
  return count;
}

void ParticleEmitter::SpawnAtPoints() {
  // Trails feed about one particle per parent per frame, so what one Spawn per point paid
  // besides its births (the room check, a matrix, the call) was a good part of each birth.
  // The grants are taken point by point, in order, exactly as those Spawns took them, on one
  // ledger of the budget.
  std::vector<int>& grants = impl_->grants;
  const size_t points = pointEmits_.size();
  grants.resize(points);
  const int cap = def_.maxParticles;
  int live = count_;
  // Mostly there is room for every point: then each is granted its count, as its Take would,
  // and the grants written while summing stand.
  int64_t total = 0, steady = 0;
  for (size_t j = 0; j < points; ++j) {
    const PointEmit& p = pointEmits_[j];
    const int count = std::max(p.count, 0);
    grants[j] = count;
    total += count;
    steady += p.burst ? 0 : count;
  }
  const bool fits = total <= cap - live;
  std::optional<ParticleBudget::Ledger> ledger;
  if (budget_) ledger = budget_->Open();
  if (fits && (!ledger || ledger->TakeAll(total, steady))) {
    live += static_cast<int>(total);
  } else {
    for (size_t j = 0; j < points; ++j) {
      const PointEmit& p = pointEmits_[j];
      const int wanted = std::min(p.count, cap - live);
      const int n = ledger ? ledger->Take(wanted, p.burst) : std::max(wanted, 0);
      grants[j] = n;
      live += n;
    }
  }
  if (ledger) budget_->Close(*ledger);
  if (live == count_) return;
  if (live > capacity_) Reserve(std::min(def_.maxParticles, std::max(live, capacity_ * 2)));
  // The points go with the plan; pointEmits_ takes the emptied list back for the next frame.
  impl_->points.swap(pointEmits_);
  impl_->newborns.swap(newbornPoints_);
  impl_->pointsFirst = count_;
  planned_ += live - count_;
  count_ = live;
}

template <class Shape>
void ParticleEmitter::MakeBirths(const Shape& shape) {
  const Impl& m = *impl_;
  Random rng(m.seed);
  const BirthStarts starts(def_);
  for (const Impl::Run& run : m.runs) {
    const Placement at{run.shapeToSim, glm::mat3(run.shapeToSim), run.path.to - run.path.from,
                       run.path.first, run.path.step};
    RunBirths(shape, starts, at, run.first, run.count, m.streams, rng, PickBirthKernel(run.count));
  }
  if (!m.points.empty())
    PointBirths(shape, starts, m.points.data(), m.grants.data(), m.points.size(), m.pointsFirst,
                m.streams, rng, PickBirthKernel(count_ - m.pointsFirst));
}

void ParticleEmitter::Births() {
  if (planned_ == 0) return;
  WithShapeSampler(def_.shape, [&](const auto& shape) { MakeBirths(shape); });
  Impl& m = *impl_;
  // The newborn are slots [made, count_); a stream stays uniform while they store what the
  // particles before them hold (slot 0 holds it for all of those).
  const int made = count_ - planned_;
  uint32_t uniform = m.constantStarts;
  if (made > 0) {
    uniform &= m.uniform;
    for (uint32_t bits = uniform; bits != 0; bits &= bits - 1) {
      const float* stream = m.streams[std::countr_zero(bits)];
      if (std::bit_cast<uint32_t>(stream[0]) != std::bit_cast<uint32_t>(stream[made]))
        uniform &= ~(bits & -bits);
    }
  }
  m.uniform = uniform;
  m.runs.clear();
  m.points.clear();
  m.newborns.clear();
  planned_ = 0;
}

glm::vec3 ParticleEmitter::TrailPosition(int i) const {
  float* const* s = impl_->streams;
  return simToWorld_ == glm::mat4(1.0f) ? glm::vec3(s[kPx][i], s[kPy][i], s[kPz][i])
                                        : WorldPosition(i);
}

glm::vec3 ParticleEmitter::WorldPosition(int i) const {
  float* const* s = impl_->streams;
  return glm::vec3(simToWorld_ * glm::vec4(s[kPx][i], s[kPy][i], s[kPz][i], 1.0f));
}

glm::vec3 ParticleEmitter::WorldVelocity(int i) const {
  float* const* s = impl_->streams;
  return glm::mat3(simToWorld_) * glm::vec3(s[kVx][i], s[kVy][i], s[kVz][i]);
}

Particle ParticleEmitter::GetParticle(int index) const {
  assert(index >= 0 && index < count_ && "particle index out of range");
  float* const* s = impl_->streams;
  Particle p;
  p.position = WorldPosition(index);
  p.velocity = WorldVelocity(index);
  p.age = s[kAge][index];
  p.lifetime = s[kLifetime][index];
  float over[kChannels];
  impl_->curves.Evaluate(p.age / p.lifetime, over);
  p.size = s[kSize][index] * over[4];
  p.rotation = s[kRotation][index];
  p.color = {s[kR][index] * over[0], s[kG][index] * over[1], s[kB][index] * over[2],
             s[kA][index] * over[3]};
  return p;
}

glm::vec4 ParticleEmitter::OverLifetimeColor(float t) const {
  float over[kChannels];
  impl_->curves.Evaluate(t, over);
  return {over[0], over[1], over[2], over[3]};
}

float ParticleEmitter::OverLifetimeSize(float t) const {
  float over[kChannels];
  impl_->curves.Evaluate(t, over);
  return over[4];
}

ParticleArrays ParticleEmitter::arrays() const {
  float* const* s = impl_->streams;
  ParticleArrays a;
  a.count = count_;
  a.px = s[kPx];
  a.py = s[kPy];
  a.pz = s[kPz];
  a.vx = s[kVx];
  a.vy = s[kVy];
  a.vz = s[kVz];
  a.age = s[kAge];
  a.lifetime = s[kLifetime];
  a.startSize = s[kSize];
  a.rotation = s[kRotation];
  a.startR = s[kR];
  a.startG = s[kG];
  a.startB = s[kB];
  a.startA = s[kA];
  a.overLifetime = &impl_->table;
  return a;
}

}  // namespace fw
