// ParticleBudget: the overall cap on live particles and the one emission factor that keeps a
// scene under it.
#include <algorithm>
#include <cmath>

#include "platform/particles/particles.h"

namespace fw {

namespace {
// Share of the room left that one frame's births may take, so that a sudden burst still finds
// some room the frame after a busy one.
constexpr float kShare = 0.5f;
// The factor never goes below this: a scene that wants far more than the room still shows
// every emitter, just thinly, and the room check does the rest.
constexpr float kMinScale = 1.0f / 64.0f;
// How fast the remembered peak of demand fades per frame: a wave of bursts every half second
// is still remembered when the next one comes.
constexpr double kDemandFade = 0.97;
}  // namespace

ParticleBudget::ParticleBudget(int limit) : limit_(std::max(limit, 0)) {
  level_ = room_ = limit_;
  levelF_ = static_cast<float>(limit_);
}

void ParticleBudget::SetLimit(int limit) {
  limit_ = std::max(limit, 0);
  level_ = limit_;
  levelF_ = static_cast<float>(limit_);
}

void ParticleBudget::FrameTime(float seconds, float target) {
  if (!(seconds > 0.0f) || !(target > 0.0f)) return;
  const float lowest = kMinLevel * static_cast<float>(limit_);
  if (seconds > target)
    levelF_ = std::max(levelF_ * 0.9f, lowest);
  else if (seconds < 0.8f * target)
    levelF_ = std::min(levelF_ + 0.02f * static_cast<float>(limit_), static_cast<float>(limit_));
  level_ = static_cast<int>(levelF_);
}

void ParticleBudget::BeginFrame(int live) {
  room_ = std::max(level_ - live, 0);
  demand_ = std::max(static_cast<double>(requested_) / scale_, demand_ * kDemandFade);
  steadyDemand_ =
      std::max(static_cast<double>(requestedSteady_) / scale_, steadyDemand_ * kDemandFade);
  requested_ = requestedSteady_ = 0;
  double target = 1.0;
  if (demand_ > 0.5) target = std::min(target, kShare * room_ / demand_);
  // Continuous emission gets only the room above the bursts' reserve. Aiming at the whole room
  // kept the factor at 1 in a scene held at the reserve's edge while most trail births were
  // refused, the later effects' whole trails first.
  if (steadyDemand_ > 0.5)
    target = std::min(target, kShare * std::max(room_ - Reserve(), 0) / steadyDemand_);
  scale_ = std::clamp(std::min(static_cast<float>(target), scale_ + kRise), kMinScale, 1.0f);
}

int ParticleBudget::ScaleBurst(int count) const {
  if (count <= 0) return 0;
  if (scale_ >= 1.0f) return count;
  return std::max(1, static_cast<int>(std::lround(static_cast<float>(count) * scale_)));
}

int ParticleBudget::Take(int wanted, bool burst) {
  Ledger ledger = Open();
  const int granted = ledger.Take(wanted, burst);
  Close(ledger);
  return granted;
}

void ParticleBudget::Close(const Ledger& ledger) {
  room_ = ledger.room_;
  requested_ = ledger.requested_;
  requestedSteady_ = ledger.requestedSteady_;
}

}  // namespace fw
