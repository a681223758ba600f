#include "platform/particles/particle_system.h"

#include <algorithm>
#include <chrono>

#include "platform/core/registry.h"
#include "platform/particles/particle_flutter.h"

namespace fw {

bool FieldTraits<MinMax>::FromJson(MinMax& d, const Json& v, FieldReader&, std::string& e) {
  float a = 0, b = 0;
  if (v.is_number()) {
    if (!detail::ReadFloat(v, a, e)) return false;
    d = MinMax{a, a};
    return true;
  }
  if (v.is_array() && v.size() == 2) {
    if (!detail::ReadFloat(v[0], a, e) || !detail::ReadFloat(v[1], b, e)) return false;
  } else if (v.is_object() && v.size() == 2 && v.contains("min") && v.contains("max")) {
    if (!detail::ReadFloat(v["min"], a, e) || !detail::ReadFloat(v["max"], b, e)) return false;
  } else {
    e = "expected a number, [min, max] or {\"min\": a, \"max\": b}";
    return false;
  }
  d = MinMax{a, b};
  return true;
}

void DeclareFieldsOf(Gradient::ColorKey& k, FieldList& f) {
  f.Add("time", k.time);
  f.Add("color", k.color);
}
void DeclareFieldsOf(Gradient::AlphaKey& k, FieldList& f) {
  f.Add("time", k.time);
  f.Add("alpha", k.alpha);
}
void DeclareFieldsOf(Gradient& g, FieldList& f) {
  f.Add("colorKeys", g.colorKeys);
  f.Add("alphaKeys", g.alphaKeys);
}
void DeclareFieldsOf(Curve::Key& k, FieldList& f) {
  f.Add("time", k.time);
  f.Add("value", k.value);
}
void DeclareFieldsOf(Curve& c, FieldList& f) { f.Add("keys", c.keys); }
void DeclareFieldsOf(StartColor& c, FieldList& f) {
  f.Add("mode", c.mode);
  f.Add("gradient", c.gradient);
  f.Add("colorA", c.colorA);
  f.Add("colorB", c.colorB);
}
void DeclareFieldsOf(EmitterShape& s, FieldList& f) {
  f.Add("type", s.type);
  f.Add("radius", s.radius);
  f.Add("angle", s.angle);
  f.Add("arc", s.arc);
  f.Add("boxSize", s.boxSize);
  f.Add("emitFromVolume", s.emitFromVolume);
}
void DeclareFieldsOf(Burst& b, FieldList& f) {
  f.Add("time", b.time);
  f.Add("count", b.count);
  f.Add("cycles", b.cycles);
  f.Add("interval", b.interval);
}
void DeclareFieldsOf(SubEmitter& s, FieldList& f) {
  f.Add("type", s.type);
  f.Add("emitter", s.emitter);
  f.Add("count", s.count);
}
void DeclareFieldsOf(RenderHints& r, FieldList& f) {
  f.Add("blend", r.blend);
  f.Add("billboard", r.billboard);
  f.Add("speedScale", r.speedScale);
  f.Add("lengthScale", r.lengthScale);
  f.Add("texture", r.texture);
  f.Add("minLight", r.minLight);
}
void DeclareFieldsOf(Flutter& fl, FieldList& f) {
  f.Add("amplitude", fl.amplitude);
  f.Add("frequency", fl.frequency);
}
void DeclareFieldsOf(EmitterDef& d, FieldList& f) {
  f.Add("duration", d.duration);
  f.Add("looping", d.looping);
  f.Add("startDelay", d.startDelay);
  f.Add("playOnAwake", d.playOnAwake);
  f.Add("startLifetime", d.startLifetime);
  f.Add("startSpeed", d.startSpeed);
  f.Add("startSize", d.startSize);
  f.Add("startRotation", d.startRotation);
  f.Add("startColor", d.startColor);
  f.Add("gravityModifier", d.gravityModifier);
  f.Add("drag", d.drag);
  f.Add("force", d.force);
  f.Add("flutter", d.flutter);
  f.Add("lands", d.lands);
  f.Add("groundHeight", d.groundHeight);
  f.Add("colorOverLifetime", d.colorOverLifetime);
  f.Add("sizeOverLifetime", d.sizeOverLifetime);
  f.Add("simulationSpace", d.simulationSpace);
  f.Add("maxParticles", d.maxParticles);
  f.Add("rateOverTime", d.rateOverTime);
  f.Add("rateOverDistance", d.rateOverDistance);
  f.Add("bursts", d.bursts);
  f.Add("shape", d.shape);
  f.Add("subEmitters", d.subEmitters);
  f.Add("render", d.render);
}

// ---- ParticleSystem -------------------------------------------------------------------------

void ParticleSystem::DeclareFields(FieldList& f) {
  Component::DeclareFields(f);
  f.Add("emitters", emitters);
}

std::string ParticleSystem::Validate() const {
  if (emitters.empty()) return "field 'emitters': a particle system needs at least one emitter";
  for (size_t i = 0; i < emitters.size(); ++i) {
    if (const std::string error = particles_detail::FlutterError(emitters[i].flutter);
        !error.empty())
      return "field 'emitters': item " + std::to_string(i) + ": field 'flutter': " + error;
    const float minLight = emitters[i].render.minLight;
    if (!(minLight >= 0.0f && minLight <= 1.0f))
      return "field 'emitters': item " + std::to_string(i) +
             ": field 'render': field 'minLight': must be from 0 to 1";
    for (const auto& sub : emitters[i].subEmitters) {
      if (sub.emitter <= static_cast<int>(i) || sub.emitter >= static_cast<int>(emitters.size()))
        return "field 'emitters': item " + std::to_string(i) + ": sub-emitter " +
               std::to_string(sub.emitter) + " must name a later emitter of this system";
    }
  }
  return {};
}

ParticleSystem::~ParticleSystem() { ParticleEffect::Recycle(std::move(effect_)); }

void ParticleSystem::EnsureEffect() {
  // A show's shells are clones of a few templates: most find an effect of theirs to reuse.
  if (!effect_) effect_ = ParticleEffect::Make(emitters, &world().log());
}

void ParticleSystem::OnActivate() {
  EnsureEffect();
  if (!registered_) {
    ParticleSystems::Of(world()).Add(this);
    registered_ = true;
  }
  if (!emitters.empty() && emitters[0].playOnAwake) effect_->Play();
}

void ParticleSystem::OnDeactivate() {
  // A hidden effect leaves nothing behind to show again later.
  if (effect_) effect_->Stop(StopBehavior::StopEmittingAndClear);
  if (registered_) {
    ParticleSystems::Of(world()).Remove(this);
    registered_ = false;
  }
}

void ParticleSystem::OnDetach() {
  if (registered_) {
    ParticleSystems::Of(world()).Remove(this);
    registered_ = false;
  }
}

void ParticleSystem::Play() {
  EnsureEffect();
  effect_->Play();
}
void ParticleSystem::Stop(StopBehavior behavior) {
  if (effect_) effect_->Stop(behavior);
}
void ParticleSystem::Clear() {
  if (effect_) effect_->Clear();
}
void ParticleSystem::Emit(int count) {
  EnsureEffect();
  effect_->root().Emit(count);
}
bool ParticleSystem::isPlaying() const { return effect_ && effect_->isPlaying(); }
bool ParticleSystem::isEmitting() const { return effect_ && effect_->root().isEmitting(); }
int ParticleSystem::particleCount() const { return effect_ ? effect_->particleCount() : 0; }

void ParticleSystem::SetStartRotation(float degrees) { SetStartRotation(MinMax{degrees, degrees}); }
void ParticleSystem::SetStartRotation(MinMax degrees) {
  EnsureEffect();
  effect_->root().SetStartRotation(degrees);
}
void ParticleSystem::SetStartColor(const Gradient& gradient) {
  EnsureEffect();
  effect_->root().SetStartColor(gradient);
}
void ParticleSystem::SetStartColor(const StartColor& color) {
  EnsureEffect();
  effect_->root().SetStartColor(color);
}

// ---- ParticleSystems ------------------------------------------------------------------------

ParticleSystems& ParticleSystems::Of(World& world) {
  if (auto* s = world.GetSystem<ParticleSystems>()) return *s;
  return *world.AddSystem<ParticleSystems>(world.random().seed() ^ 0x9A27C1E5ull);
}

void ParticleSystems::Add(ParticleSystem* s) {
  systems_.push_back(s);
  asleep_.push_back(s->effect_ ? &s->effect_->asleep_flag() : nullptr);
  // Once here rather than every frame: an effect is added again whenever it is shown again.
  if (s->effect_) s->effect_->SetBudget(&budget_);
  s->poseWatched_ = s->transform().WatchMatrix(&s->poseStale_);
}

void ParticleSystems::Remove(ParticleSystem* s) {
  s->transform().UnwatchMatrix(&s->poseStale_);
  s->poseWatched_ = false;
  s->poseStale_ = true;
  for (size_t i = 0; i < systems_.size();) {
    if (systems_[i] != s) {
      ++i;
      continue;
    }
    systems_.erase(systems_.begin() + static_cast<std::ptrdiff_t>(i));
    asleep_.erase(asleep_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void ParticleSystems::LateFrame(World& world) {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  const Clock::time_point t0 = Clock::now();
  const float dt = world.deltaTime();
  awake_.clear();
  pieces_.clear();
  jobStarts_.clear();
  int stepped = 0;
  int splits = 0;
  int jobParticles = 0;
  const auto add = [&](const Piece& piece) {
    const int pieces = static_cast<int>(pieces_.size());
    if (jobStarts_.empty() || pieces - jobStarts_.back() == kJobPieces ||
        jobParticles + piece.count > kJobParticles) {
      jobStarts_.push_back(pieces);
      jobParticles = 0;
    }
    pieces_.push_back(piece);
    jobParticles += piece.count;
  };
  for (size_t i = 0; i < systems_.size(); ++i) {
    ParticleSystem* s = systems_[i];
    // Most of a yard's effects wait for their firework: an asleep one is not even placed. Its
    // flag is read straight, not through the system and its effect.
    if (asleep_[i] ? *asleep_[i] : !s->effect_ || s->effect_->asleep()) continue;
    awake_.push_back(s);
  }
  // The lines read here of each awake system are asked for ahead, as in the step below: the
  // system's, a few systems on; its effect's (the list of emitters), closer; its emitters'
  // first lines (their counts), closer still.
  const size_t awake = awake_.size();
  for (size_t k = 0; k < awake; ++k) {
    if (k + 8 < awake) __builtin_prefetch(&awake_[k + 8]->poseStale_, 1);
    if (k + 4 < awake) __builtin_prefetch(awake_[k + 4]->effect_.get());
    if (k + 2 < awake) {
      const ParticleEffect& fx = *awake_[k + 2]->effect_;
      for (int e = 0; e < fx.emitterCount(); ++e) __builtin_prefetch(&fx.emitter(e), 1);
    }
    ParticleSystem* s = awake_[k];
    // Moving shells restale their matrix every frame; the many still effects keep theirs
    // without their transform being touched.
    if (s->poseStale_) {
      s->pose_ = s->transform().localToWorldMatrix();
      s->poseStale_ = !s->poseWatched_;
    }
    ParticleEffect& fx = *s->effect_;
    for (int e = 0; e < fx.emitterCount(); ++e) {
      ParticleEmitter& em = fx.emitter(e);
      const int n = em.particleCount();
      if (n == 0) {
        // An empty emitter's step only resets its frame state: not worth a piece, and mostly
        // done already.
        if (!em.stepReset_) em.BeginStep(dt, s->pose_);
        continue;
      }
      if (n <= kChunkParticles) {
        // One piece: its step's set-up is made where it is stepped, with the emitter's lines
        // at hand there rather than read here and again there.
        add({&em, em.impl_.get(), &s->pose_, 0, n, -1, 0, em.endLines()});
        stepped += n;
        continue;
      }
      // A big emitter is stepped in several pieces, so that one huge trail does not keep a
      // single thread busy while the others wait.
      em.BeginStep(dt, s->pose_);
      const int split = splits++;
      int pieces = 0;
      for (int at = 0; at < n; at += kChunkParticles, ++pieces)
        add({&em, em.impl_.get(), nullptr, at, std::min(kChunkParticles, n - at), split, 0,
             em.endLines()});
      if (piecesCapacity_ <= static_cast<size_t>(split)) {
        const size_t capacity = std::max<size_t>(16, 2 * piecesCapacity_);
        auto grown = std::make_unique<std::atomic<int>[]>(capacity);
        for (size_t k = 0; k < piecesCapacity_; ++k) grown[k].store(piecesLeft_[k].load());
        piecesLeft_ = std::move(grown);
        piecesCapacity_ = capacity;
      }
      // The thread that steps an emitter's last piece removes its dead: one hand-out a frame.
      piecesLeft_[static_cast<size_t>(split)].store(pieces, std::memory_order_relaxed);
      stepped += n;
    }
  }
  const int jobs = static_cast<int>(jobStarts_.size());
  jobStarts_.push_back(static_cast<int>(pieces_.size()));
  const auto stepPiece = [&](Piece& piece) {
    ParticleEmitter& em = *piece.emitter;
    if (piece.pose) em.BeginStep(dt, *piece.pose);
    em.StepParticles(piece.first, piece.count);
    if (piece.split >= 0 &&
        piecesLeft_[static_cast<size_t>(piece.split)].fetch_sub(1, std::memory_order_acq_rel) != 1)
      return;
    em.EndStep();
    // The count is read while the emitter is at hand: after the pass it is out of the cache.
    piece.live = em.count_;
  };
  // Each emitter's lines are asked for a few pieces ahead, in two stages: its first line and
  // set-up lines four pieces ahead, the lines of its streams that those name two ahead. Most
  // are small, and each would wait on its first lines otherwise. Within a job the pieces ahead
  // are its own; a job's first pieces were asked for with the jobs before it on the same thread
  // (`ahead`).
  const auto setUp = [&](int p) {
    const Piece& piece = pieces_[static_cast<size_t>(p)];
    ParticleEmitter::PrefetchSetUp(piece.emitter, piece.impl, piece.end);
  };
  const auto streams = [&](int p) {
    const Piece& piece = pieces_[static_cast<size_t>(p)];
    piece.emitter->PrefetchStreams(piece.first);
  };
  const auto job = [&](int j) {
    const int begin = jobStarts_[static_cast<size_t>(j)];
    const int end = jobStarts_[static_cast<size_t>(j) + 1];
    for (int p = begin; p < std::min(begin + 2, end); ++p) streams(p);
    for (int p = begin; p < end; ++p) {
      if (p + 4 < end) setUp(p + 4);
      if (p + 2 < end) streams(p + 2);
      stepPiece(pieces_[static_cast<size_t>(p)]);
    }
  };
  const auto ahead = [&](const int* next, int) {
    // The next job's first four pieces: the ones it does not ask for itself.
    const int begin = jobStarts_[static_cast<size_t>(next[0])];
    const int end = std::min(begin + 4, jobStarts_[static_cast<size_t>(next[0]) + 1]);
    for (int p = begin; p < end; ++p) setUp(p);
  };
  if (stepped > kThreadedParticles && workers_.threads() > 0) {
    workers_.Run(jobs, job, ParticleWorkers::Ahead(ahead));
  } else {
    ParticleWorkers::RunHere(jobs, job, ahead);
  }

  const Clock::time_point t1 = Clock::now();
  live_ = 0;
  for (const Piece& piece : pieces_) live_ += piece.live;
  budget_.BeginFrame(live_);
  trailParents_ = 0;
  finishedAhead_ = 0;
  births_.clear();
  int planned = 0;
  // With workers and enough awake effects, what each effect's plan draws no random numbers
  // for and grants nothing in (its feeds: the deaths, the trails without bursts) is made ahead
  // on the workers, and an effect left with nothing to emit is done there. The plan below,
  // which must stay in order for the grants and the draws, then visits only the others.
  const bool planAhead = workers_.threads() > 0 && awake >= static_cast<size_t>(kThreadedPlan);
  if (planAhead) {
    done_.assign(awake, 0);
    aheadWork_.assign((awake + kPlanBatch - 1) / kPlanBatch, 0);
    workers_.Run(static_cast<int>(aheadWork_.size()), [&](int b) {
      const size_t end = std::min(awake, static_cast<size_t>(b + 1) * kPlanBatch);
      int work = 0;
      for (size_t k = static_cast<size_t>(b) * kPlanBatch; k < end; ++k) {
        ParticleSystem* s = awake_[k];
        work += s->effect_->TrailWork();
        done_[k] = s->effect_->PlanAhead(dt, s->pose_) ? 1 : 0;
      }
      aheadWork_[static_cast<size_t>(b)] = work;
    });
    for (const int work : aheadWork_) trailParents_ += work;
  }
  // Nothing since the step has woken or put to sleep an effect: the same ones plan, in order.
  // Each effect's lines and its emitters' first lines are asked for a few effects ahead: the
  // step since this loop's last visit has pushed them out of the cache.
  const auto plansAt = [&](size_t k) { return k < awake && !(planAhead && done_[k] != 0); };
  for (size_t k = 0; k < awake; ++k) {
    if (plansAt(k + 4)) {
      const auto* fx = reinterpret_cast<const char*>(awake_[k + 4]->effect_.get());
      __builtin_prefetch(fx);
      __builtin_prefetch(fx + sizeof(ParticleEffect) - 1);
    }
    if (plansAt(k + 2)) {
      ParticleEffect& fx = *awake_[k + 2]->effect_;
      for (int e = 0; e < fx.emitterCount(); ++e) __builtin_prefetch(&fx.emitter(e), 1);
    }
    if (planAhead && done_[k] != 0) {
      ++finishedAhead_;
      continue;
    }
    ParticleSystem* s = awake_[k];
    ParticleEffect* fx = s->effect_.get();
    const int n = fx->PlanBirths(dt, s->pose_, rng_);
    if (n > 0) {
      births_.push_back(fx);
      planned += n;
    }
  }
  // The plan removes nothing, and every planned birth is made below.
  live_ += planned;
  birthsMade_ = planned;
  const Clock::time_point t2 = Clock::now();
  const auto births = [&](int j) { births_[static_cast<size_t>(j)]->Births(); };
  if (planned >= kThreadedBirths) {
    workers_.Run(static_cast<int>(births_.size()), births);
  } else {
    for (size_t j = 0; j < births_.size(); ++j) births(static_cast<int>(j));
  }
  phases_ = {ms(t0, t1), ms(t1, t2), ms(t2, Clock::now())};
}

void RegisterParticleComponents() {
  ComponentRegistry::Global().Add<ParticleSystem>("ParticleSystem");
}

}  // namespace fw
