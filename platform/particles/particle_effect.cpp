// ParticleEffect: the root emitter, its sub-emitters and the links that feed them.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/log.h"
#include "platform/particles/particle_avx2.h"
#include "platform/particles/particle_internal.h"

namespace fw {

using namespace particles_detail;

namespace {

// Whole particles owed between two points of a running total at `rate` (above 0) per unit.
int OwedAt(float rate, float before, float now) {
  const float a = rate * before, b = rate * now;
  // A float from +0 up to 2^24 (its bits below 2^24's: no sign, no NaN) converts to int as its
  // floor, and there the floors' difference is exact: the same number without two floors.
  constexpr uint32_t kExact = 0x4B800000u;  // 2^24
  if ((std::bit_cast<uint32_t>(a) | std::bit_cast<uint32_t>(b)) < kExact)
    return static_cast<int>(b) - static_cast<int>(a);
  return static_cast<int>(std::floor(b) - std::floor(a));
}

int Owed(float rate, float before, float now) {
  if (rate <= 0.0f) return 0;
  return OwedAt(rate, before, now);
}

void OwedByAgePortable(float rate, const PathPoint* paths, int first, int count, int* owed) {
  for (int j = first; j < count; ++j) owed[j] = OwedAt(rate, paths[j].agePrev, paths[j].age);
}

#if defined(__x86_64__)
// OwedByAge eight paths a round: the same products and the same conversions as OwedAt's for
// each path. A round with a product OwedAt would take the floors of (2^24 or more, negative,
// NaN) is left to OwedAt whole; the last 1 to 7 paths too.
__attribute__((target("avx2"))) void OwedByAgeAvx2(float rate, const PathPoint* paths, int count,
                                                   int* owed) {
  static_assert(sizeof(PathPoint) == 10 * sizeof(float) &&
                offsetof(PathPoint, age) == offsetof(PathPoint, agePrev) + 4);
  const __m256 r = _mm256_set1_ps(rate);
  const __m256i belowExact = _mm256_set1_epi32(0x4B7FFFFF);  // the bits below 2^24's
  int j = 0;
  for (; j + 8 <= count; j += 8) {
    // agePrev and age of paths k and k + 1.
    const auto two = [&](int k) {
      const auto at = [&](int i) { return reinterpret_cast<const __m64*>(&paths[j + i].agePrev); };
      return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(k)), at(k + 1));
    };
    const __m256 x = _mm256_insertf128_ps(_mm256_castps128_ps256(two(0)), two(4), 1);
    const __m256 y = _mm256_insertf128_ps(_mm256_castps128_ps256(two(2)), two(6), 1);
    const __m256 before = _mm256_mul_ps(r, _mm256_shuffle_ps(x, y, 0x88));
    const __m256 now = _mm256_mul_ps(r, _mm256_shuffle_ps(x, y, 0xDD));
    const __m256i bits = _mm256_or_si256(_mm256_castps_si256(before), _mm256_castps_si256(now));
    const __m256i exact = _mm256_cmpeq_epi32(_mm256_min_epu32(bits, belowExact), bits);
    if (_mm256_movemask_ps(_mm256_castsi256_ps(exact)) != 0xFF) {
      OwedByAgePortable(rate, paths, j, j + 8, owed);
      continue;
    }
    const __m256i n = _mm256_sub_epi32(_mm256_cvttps_epi32(now), _mm256_cvttps_epi32(before));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(owed + j), n);
  }
  OwedByAgePortable(rate, paths, j, count, owed);
}

const bool kOwedAvx2 = [] {
  __builtin_cpu_init();  // it runs before main, perhaps before the compiler's own set-up
  return __builtin_cpu_supports("avx2");
}();
#endif

// Effects given up, for the next effects of the same defs: see ParticleEffect::Make.
class SpareEffects {
 public:
  static SpareEffects& Get() {
    static SpareEffects* const spares = new SpareEffects;  // never destroyed: effects may
    return *spares;                                        // outlive statics
  }

  template <class Match>
  std::unique_ptr<ParticleEffect> Take(Match&& match) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = spares_.size(); i-- > 0;) {  // the most recent first: its pages are warmest
      if (!match(*spares_[i].effect)) continue;
      std::unique_ptr<ParticleEffect> effect = std::move(spares_[i].effect);
      bytes_ -= spares_[i].bytes;
      spares_.erase(spares_.begin() + static_cast<std::ptrdiff_t>(i));
      return effect;
    }
    return nullptr;
  }

  void Give(std::unique_ptr<ParticleEffect> effect, size_t bytes) {
    std::vector<std::unique_ptr<ParticleEffect>> gone;  // freed outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    while (!spares_.empty() && bytes_ + bytes > ParticleEffect::kSpareBytes) {
      gone.push_back(std::move(spares_.front().effect));
      bytes_ -= spares_.front().bytes;
      spares_.erase(spares_.begin());
    }
    spares_.push_back({std::move(effect), bytes});
    bytes_ += bytes;
  }

 private:
  struct Spare {
    std::unique_ptr<ParticleEffect> effect;
    size_t bytes;
  };
  std::mutex mutex_;
  std::vector<Spare> spares_;  // oldest first
  size_t bytes_ = 0;
};

// The effects' asleep flags, in slabs: effects made together (a cake's shells) get flags side
// by side. Slabs are never freed; a flag given back goes to the next effect.
class Flags {
 public:
  static Flags& Get() {
    static Flags* const flags = new Flags;  // never destroyed: effects may outlive statics
    return *flags;
  }

  bool* Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    bool* flag = nullptr;
    if (!free_.empty()) {
      flag = free_.back();
      free_.pop_back();
    } else {
      if (slabs_.empty() || used_ == kSlab) {
        slabs_.push_back(std::make_unique<bool[]>(kSlab));
        used_ = 0;
      }
      flag = &slabs_.back()[used_++];
    }
    *flag = false;
    return flag;
  }

  void Give(bool* flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(flag);
  }

 private:
  static constexpr size_t kSlab = 4096;
  std::mutex mutex_;
  std::vector<std::unique_ptr<bool[]>> slabs_;
  size_t used_ = 0;
  std::vector<bool*> free_;
};

}  // namespace

namespace particles_detail {

void OwedByAge(float rate, const PathPoint* paths, int count, int* owed, StepPath path) {
#if defined(__x86_64__)
  if (path == StepPath::kBest && kOwedAvx2) {
    OwedByAgeAvx2(rate, paths, count, owed);
    return;
  }
#endif
  (void)path;
  OwedByAgePortable(rate, paths, 0, count, owed);
}

}  // namespace particles_detail

ParticleEffect::Flag::Flag() : flag_(Flags::Get().Take()) {}

ParticleEffect::Flag::~Flag() {
  if (flag_) Flags::Get().Give(flag_);
}

ParticleEffect::Flag& ParticleEffect::Flag::operator=(Flag&& other) noexcept {
  if (this != &other) {
    if (flag_) Flags::Get().Give(flag_);
    flag_ = std::exchange(other.flag_, nullptr);
  }
  return *this;
}

std::unique_ptr<ParticleEffect> ParticleEffect::Make(const std::vector<EmitterDef>& defs,
                                                     const Log* log) {
  std::unique_ptr<ParticleEffect> effect =
      SpareEffects::Get().Take([&](ParticleEffect& e) { return e.Matches(defs); });
  if (!effect) return std::make_unique<ParticleEffect>(defs, log);
  effect->Renew();
  return effect;
}

void ParticleEffect::Recycle(std::unique_ptr<ParticleEffect> effect) {
  if (!effect || !effect->reusable_) return;
  for (const ParticleEmitter& e : effect->emitters_)
    if (!e.reusable()) return;
  const size_t bytes = effect->StorageBytes();
  if (bytes > kSpareBytes) return;
  SpareEffects::Get().Give(std::move(effect), bytes);
}

void ParticleEffect::Renew() {
  budget_ = nullptr;
  for (ParticleEmitter& e : emitters_) e.Renew();
  for (std::vector<ParticleEmitter::PointEmit>& c : counted_) c.clear();
  trailsCounted_ = false;
  fedAhead_ = false;
  *asleep_ = false;
}

size_t ParticleEffect::StorageBytes() const {
  size_t bytes = sizeof(*this);
  for (const ParticleEmitter& e : emitters_) bytes += e.StorageBytes();
  for (const std::vector<ParticleEmitter::PointEmit>& c : counted_)
    bytes += c.capacity() * sizeof(ParticleEmitter::PointEmit);
  return bytes;
}

bool ParticleEffect::Matches(const std::vector<EmitterDef>& defs) {
  // Keys out of order, or a NaN, never compare equal to an emitter's sorted ones: those defs
  // make a new effect.
  if (defs.size() != emitters_.size() || defs.size() > 64) return false;
  for (size_t i = 0; i < defs.size(); ++i) {
    EmitterDef& own = emitters_[i].def_;
    if (i == 0) {
      if (!(own == defs[0])) return false;
      continue;
    }
    const bool local = (localSubs_ >> i & 1u) != 0;
    if ((defs[i].simulationSpace == SimulationSpace::Local) != local) return false;
    // Compared in the authored space, put back after: a spare is the pool's alone meanwhile.
    own.simulationSpace = defs[i].simulationSpace;
    const bool same = own == defs[i];
    own.simulationSpace = SimulationSpace::World;
    if (!same) return false;
  }
  return true;
}

ParticleEffect::ParticleEffect(const std::vector<EmitterDef>& defs, const Log* log) {
  if (defs.empty()) {
    if (log) log->Write("particles: effect has no emitters");
    reusable_ = false;
  }
  emitters_.reserve(defs.size());
  size_t subs = 0;
  for (const EmitterDef& def : defs) subs += def.subEmitters.size();
  links_.reserve(subs);
  for (const EmitterDef& def : defs) emitters_.emplace_back(def, log);
  const int n = emitterCount();
  for (int i = 1; i < n; ++i) {
    if (i < 64 && defs[i].simulationSpace == SimulationSpace::Local) localSubs_ |= uint64_t{1} << i;
    emitters_[i].MakeSubEmitter();
  }
  for (ParticleEmitter& e : emitters_) e.asleep_ = asleep_.get();
  for (int i = 0; i < n; ++i) {
    for (SubEmitter sub : defs[i].subEmitters) {
      if (sub.emitter <= i || sub.emitter >= n) {
        reusable_ = false;
        if (log) {
          log->Write("particles: emitter " + std::to_string(i) + " names sub-emitter " +
                     std::to_string(sub.emitter) + ", which is not a later emitter; ignored");
        }
        continue;
      }
      if (sub.count < 0) {
        reusable_ = false;
        if (log) {
          log->Write("particles: emitter " + std::to_string(i) +
                     " has a negative death count; "
                     "using 0");
        }
        sub.count = 0;
      }
      if (sub.type == SubEmitterType::Death) emitters_[i].recordDeaths_ = true;
      if (sub.type == SubEmitterType::Birth) emitters_[i].feedsTrails_ = true;
      if (sub.type == SubEmitterType::Birth && defs[sub.emitter].rateOverDistance > 0.0f)
        emitters_[i].SetTrailsReadTravelled();
      const bool counted =
          sub.type == SubEmitterType::Birth && emitters_[sub.emitter].def().bursts.empty();
      if (sub.type == SubEmitterType::Birth && !counted) feedsAhead_ = false;
      links_.push_back({i, sub, counted});
    }
  }
  counted_.resize(links_.size());
}

void ParticleEffect::Play() {
  if (!emitters_.empty()) emitters_[0].Play();
}

void ParticleEffect::Stop(StopBehavior behavior) {
  if (emitters_.empty()) return;
  emitters_[0].Stop(behavior);
  if (behavior == StopBehavior::StopEmittingAndClear) Clear();
}

void ParticleEffect::Clear() {
  for (ParticleEmitter& e : emitters_) e.Clear();
  if (!emitters_.empty()) emitters_[0].playing_ = emitters_[0].emitting_;
}

bool ParticleEffect::isPlaying() const {
  if (emitters_.empty()) return false;
  if (emitters_[0].isPlaying()) return true;
  return std::any_of(emitters_.begin(), emitters_.end(),
                     [](const ParticleEmitter& e) { return e.particleCount() > 0; });
}

int ParticleEffect::particleCount() const {
  int total = 0;
  for (const ParticleEmitter& e : emitters_) total += e.particleCount();
  return total;
}

void ParticleEffect::Update(float dt, const glm::mat4& emitterToWorld, Random& rng) {
  for (int i = 0; i < emitterCount(); ++i) SimulateEmitter(i, dt, emitterToWorld);
  EmitAll(dt, emitterToWorld, rng);
}

void ParticleEffect::SimulateEmitter(int index, float dt, const glm::mat4& emitterToWorld) {
  emitter(index).Simulate(dt, emitterToWorld);
}

int ParticleEffect::BeginSimulate(int index, float dt, const glm::mat4& emitterToWorld) {
  return emitter(index).BeginStep(dt, emitterToWorld);
}

int ParticleEffect::StepEmitter(int index, int first, int count) {
  return emitter(index).StepParticles(first, count);
}

void ParticleEffect::EndSimulate(int index) { emitter(index).EndStep(); }

void ParticleEffect::SetBudget(ParticleBudget* budget) {
  if (budget_ == budget) return;
  budget_ = budget;
  for (ParticleEmitter& e : emitters_) e.budget_ = budget;
}

void ParticleEffect::EmitAll(float dt, const glm::mat4& emitterToWorld, Random& rng) {
  PlanBirths(dt, emitterToWorld, rng);
  Births();
}

int ParticleEffect::PlanBirths(float dt, const glm::mat4& emitterToWorld, Random& rng) {
  // Children come after their parents, so one front-to-back pass feeds each child in the
  // same frame as the births and deaths that feed it. A child's motion step never reads what
  // it is fed, which is why every emitter may be stepped before any emits. Nothing after an
  // emitter's own turn changes it, so whether it is asleep is read there too.
  const size_t links = links_.size();
  size_t link = 0;
  bool asleep = true;
  int planned = 0;
  for (int i = 0; i < emitterCount(); ++i) {
    ParticleEmitter& e = emitters_[static_cast<size_t>(i)];
    // Most emitters have nothing to emit most frames: that part inline, without the call.
    if (e.HasEmission())
      e.Emission(dt, emitterToWorld, rng);
    else
      e.IdleEmission(emitterToWorld);
    const size_t first = link;
    bool births = false, deaths = false;
    for (; link < links && links_[link].parent == i; ++link) {
      births = births || links_[link].sub.type == SubEmitterType::Birth;
      deaths = deaths || links_[link].sub.type == SubEmitterType::Death;
    }
    // A parent's own emission changes nothing it feeds by deaths or counted trails: those
    // may have been fed ahead (PlanAhead). Only a parent with a death link has its deaths'
    // line read.
    if (!fedAhead_) {
      if (deaths) FeedDeaths(i, first, link);
      if (births) FeedBirths(i, first, link, rng);
    }
    asleep = asleep && e.count_ == 0 && !e.playing_ && !e.emitting_ && e.queued_ == 0 &&
             e.pointEmits_.empty();
    planned += e.planned_;
  }
  // Shells that are done stay in the world for a while, asleep: their blocks serve the next.
  if (asleep && !*asleep_) {
    for (ParticleEmitter& e : emitters_) e.ReleaseStorage();
  }
  *asleep_ = asleep;
  trailsCounted_ = false;
  fedAhead_ = false;
  return planned;
}

void ParticleEffect::FeedDeaths(int parent, size_t firstLink, size_t endLink) {
  const ParticleEmitter& p = emitters_[static_cast<size_t>(parent)];
  if (p.deaths_.empty()) return;
  for (size_t l = firstLink; l < endLink; ++l) {
    const SubEmitter& sub = links_[l].sub;
    if (sub.type != SubEmitterType::Death) continue;
    ParticleEmitter& child = emitters_[static_cast<size_t>(sub.emitter)];
    const int count = child.ScaledBurst(sub.count);
    GrowTo(child.pointEmits_, child.pointEmits_.size() + p.deaths_.size());
    for (const glm::vec3& d : p.deaths_) child.pointEmits_.push_back({d, d, count, true});
  }
}

bool ParticleEffect::PlanAhead(float dt, const glm::mat4& emitterToWorld) {
  if (!feedsAhead_) {
    CountTrails();
    return false;
  }
  const size_t links = links_.size();
  size_t link = 0;
  bool emits = false, live = false;
  // Only the root plays by itself (sub-emitters are only fed).
  bool rootEmits = false;
  for (int i = 0; i < emitterCount(); ++i) {
    const ParticleEmitter& e = emitters_[static_cast<size_t>(i)];
    // Every feed of e comes from an earlier emitter: what e has to emit is known by now.
    rootEmits = rootEmits || e.emitting_;
    emits = emits || e.queued_ > 0 || !e.pointEmits_.empty();
    live = live || e.count_ > 0;
    const size_t first = link;
    bool deaths = false;
    for (; link < links && links_[link].parent == i; ++link)
      deaths = deaths || links_[link].sub.type == SubEmitterType::Death;
    if (deaths) FeedDeaths(i, first, link);
    for (size_t l = first; l < link; ++l) {
      const Link& birth = links_[l];
      if (birth.sub.type == SubEmitterType::Birth)
        CountTrail(birth, emitters_[static_cast<size_t>(birth.sub.emitter)].pointEmits_);
    }
  }
  fedAhead_ = true;
  // An effect going to sleep gives its storage back, in order: left to PlanBirths.
  if (emits || !live) return false;
  // A playing root that spawns nothing this frame (between its bursts, below a whole rate
  // particle) walks its cycle here; one that spawns is left to PlanBirths, untouched.
  ParticleEmitter& root = emitters_[0];
  if (rootEmits && !root.EmitQuietly(dt, emitterToWorld)) return false;
  // PlanBirths with nothing to emit: no births, no grants, no draws, and it stays awake.
  for (size_t k = rootEmits ? 1 : 0; k < emitters_.size(); ++k)
    emitters_[k].IdleEmission(emitterToWorld);
  fedAhead_ = false;
  trailsCounted_ = false;
  return true;
}

void ParticleEffect::Births() {
  // In emitter order: a child fed at a parent born this frame needs that parent's place.
  for (ParticleEmitter& e : emitters_) {
    if (e.planned_ == 0) continue;
    for (const ParticleEmitter::NewbornPoint& n : e.impl_->newborns) {
      ParticleEmitter::PointEmit& p = e.impl_->points[static_cast<size_t>(n.point)];
      p.from = p.to = emitters_[static_cast<size_t>(n.parent)].TrailPosition(n.slot);
    }
    e.Births();
  }
}

int ParticleEffect::TrailWork() const {
  int work = 0;
  for (const Link& link : links_) {
    if (link.counted) work += emitters_[static_cast<size_t>(link.parent)].impl_->traced;
  }
  return work;
}

void ParticleEffect::CountTrails() {
  for (size_t l = 0; l < links_.size(); ++l) {
    if (!links_[l].counted) continue;
    counted_[l].clear();
    CountTrail(links_[l], counted_[l]);
  }
  trailsCounted_ = true;
}

void ParticleEffect::CountTrail(const Link& link,
                                std::vector<ParticleEmitter::PointEmit>& out) const {
  const ParticleEmitter& p = emitters_[static_cast<size_t>(link.parent)];
  const ParticleEmitter& child = emitters_[static_cast<size_t>(link.sub.emitter)];
  // Under the budget a trail thins out; it never stops while its parent flies.
  const float scale = child.RateScale();
  const float rate = child.def().rateOverTime * scale;
  const float perMetre = child.def().rateOverDistance * scale;
  const PathPoint* paths = p.impl_->paths.data();
  const int traced = p.impl_->traced;
  const bool byTime = !(rate <= 0.0f), byDistance = !(perMetre <= 0.0f);
  if (byTime || byDistance) GrowTo(out, out.size() + static_cast<size_t>(traced));  // at most
  if (byTime && !byDistance) {
    // Most trails: counted eight paths a round, then the points of the paths owed any.
    thread_local std::vector<int> owed;  // the counting thread's scratch
    if (owed.size() < static_cast<size_t>(traced)) owed.resize(static_cast<size_t>(traced));
    OwedByAge(rate, paths, traced, owed.data());
    for (int j = 0; j < traced; ++j) {
      if (const int n = owed[static_cast<size_t>(j)]; n > 0)
        out.push_back({paths[j].from, paths[j].to, n, false});
    }
    return;
  }
  // Owed's test of the rate, once for the loop.
  const auto count = [&](auto withTime, auto withDistance) {
    for (int j = 0; j < traced; ++j) {
      const PathPoint& pt = paths[j];
      int n = 0;
      if constexpr (withTime) n += OwedAt(rate, pt.agePrev, pt.age);
      if constexpr (withDistance) n += OwedAt(perMetre, pt.travelledPrev, pt.travelled);
      if (n > 0) out.push_back({pt.from, pt.to, n, false});
    }
  };
  if (byTime && byDistance)
    count(std::true_type{}, std::true_type{});
  else if (byDistance)
    count(std::false_type{}, std::true_type{});
}

void ParticleEffect::FeedBirths(int parent, size_t firstLink, size_t endLink, Random& rng) {
  ParticleEmitter& p = emitters_[static_cast<size_t>(parent)];
  // EndStep traced the particles stepped this frame. Those born since have not moved and their
  // places are not made yet: they are fed by slot, and only the bursts due at age 0 count.
  const std::vector<PathPoint>& paths = p.impl_->paths;
  const int traced = p.impl_->traced;
  const int born = p.count_;
  for (size_t l = firstLink; l < endLink; ++l) {
    const Link& link = links_[l];
    if (link.sub.type != SubEmitterType::Birth) continue;
    ParticleEmitter& child = emitters_[static_cast<size_t>(link.sub.emitter)];
    if (link.counted) {
      if (!trailsCounted_) {
        CountTrail(link, child.pointEmits_);
        continue;
      }
      // Counted ahead: most children have no other points this frame and take the list whole.
      std::vector<ParticleEmitter::PointEmit>& counted = counted_[l];
      if (child.pointEmits_.empty())
        child.pointEmits_.swap(counted);
      else
        child.pointEmits_.insert(child.pointEmits_.end(), counted.begin(), counted.end());
      counted.clear();
      continue;
    }
    const EmitterDef& def = child.def();
    // Under the budget a trail thins out; it never stops while its parent flies.
    const float scale = child.RateScale();
    const float rate = def.rateOverTime * scale;
    const float perMetre = def.rateOverDistance * scale;
    // At most a point of rates and one of bursts per path.
    GrowTo(child.pointEmits_,
           child.pointEmits_.size() + static_cast<size_t>(traced) * (def.bursts.empty() ? 1 : 2));
    for (int j = 0; j < traced; ++j) {
      const PathPoint& pt = paths[static_cast<size_t>(j)];
      // Bursts due at age 0 were fed by slot in the frame the parent was born (below).
      int fromBursts = 0;
      const int n = Owed(rate, pt.agePrev, pt.age) + Owed(perMetre, pt.travelledPrev, pt.travelled);
      ForEachBurstTime(def.bursts, [&](const Burst& b, float at) {
        if (at > pt.agePrev && at <= pt.age)
          fromBursts += child.ScaledBurst(DrawCount(b.count, rng));
      });
      if (n > 0) child.pointEmits_.push_back({pt.from, pt.to, n, false});
      if (fromBursts > 0) child.pointEmits_.push_back({pt.from, pt.to, fromBursts, true});
    }
    bool anyDue = false;
    ForEachBurstTime(def.bursts, [&](const Burst&, float at) { anyDue = anyDue || at <= 0.0f; });
    if (!anyDue) continue;
    for (int j = traced; j < born; ++j) {
      int fromBursts = 0;
      ForEachBurstTime(def.bursts, [&](const Burst& b, float at) {
        if (at <= 0.0f) fromBursts += child.ScaledBurst(DrawCount(b.count, rng));
      });
      if (fromBursts <= 0) continue;
      const glm::vec3 unknown(0.0f);
      child.newbornPoints_.push_back({static_cast<int>(child.pointEmits_.size()), parent, j});
      child.pointEmits_.push_back({unknown, unknown, fromBursts, true});
    }
  }
}

}  // namespace fw
