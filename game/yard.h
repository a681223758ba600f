#pragma once
// Yard: every firework the player has on the ground, in the order placed — spawned from the
// grid or placed from a layout with 放置 — and what lights them together.
//
//   Yard::Instance->LightAll();          // every unlit one, in order, Stagger() seconds apart
//   Yard::Instance->NextStagger();       // 0 → 0.5 → 1 → 2 → 0 s
//   Yard::Instance->SetRemoveMode(true); // the next tap on a firework asks to remove it
//
// A firework of the yard held still under a finger for kLongPressSeconds asks to be removed
// too; letting go of it then does not light it.
//
// A layout that Install() turns into a firework (OnPyroInstalled) becomes an ordinary one here:
// Installed (white), solid collider, lit by a tap, named "<template>_<n>" (n counts the
// installs of the session from 1). Each lighting, by tap or by LightAll, is
// remembered with its game time: that is the sequence a saved show replays. The short fuse
// (stored setting "short_fuse", off by default) scales a fuse's creep and wait to a quarter
// when its firework is lit.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/pyrotechnics.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/input/pointer.h"
#include "platform/ui/ui.h"

namespace game {

// One firework of the yard and where it was put.
struct YardEntry {
  fw::Ref<Pyrotechnics> firework;
  int32_t id = 0;                 // catalogue id
  fw::Vec3 position{0.0f};        // where it was placed
  fw::Quat rotation{1, 0, 0, 0};  // its orientation when placed, before its own tilt
  bool lit = false;               // activ seen true
  double litAt = 0.0;             // game time of the lighting
  double wentOffAt = -1.0;        // game time its fuse was first seen burnt down, or -1
  void DeclareFields(fw::FieldList& f);
};

class Yard : public fw::Behaviour {
 public:
  static constexpr int32_t kMaxFireworks = 16;
  static constexpr std::array<float, 4> kStaggers = {0.0f, 0.5f, 1.0f, 2.0f};
  static constexpr const char* kShortFuseKey = "short_fuse";
  // A short fuse creeps this much faster and waits this fraction of its time.
  static constexpr float kShortFuseScale = 0.25f;
  static constexpr const char* kFullMessage = "场地最多放16个烟花，请先删除一个。";
  static constexpr const char* kRemoveQuestion = "删除这个烟花？";
  static constexpr const char* kRemoveAgree = "删除";
  static constexpr const char* kOk = "确定";
  // A press held this long on a firework, within kLongPressSlop pixels, asks to remove it.
  static constexpr float kLongPressSeconds = 0.6f;
  static constexpr float kLongPressSlop = 10.0f;

  static inline fw::Ref<Yard> Instance;

  fw::Ref<fw::Text> staggerLabel;    // shows the stagger, "间隔 0.5秒"
  fw::Ref<fw::Text> shortFuseLabel;  // "短引线：开" / "短引线：关"
  fw::Ref<fw::Text> removeLabel;     // "删除" / "点选烟花"

  // Live entries in the order placed (destroyed fireworks are dropped first).
  const std::vector<YardEntry>& entries();
  int32_t Count();
  bool Full() { return Count() >= kMaxFireworks; }
  bool Contains(const Pyrotechnics* item) const;
  float Stagger() const { return kStaggers[static_cast<size_t>(staggerIndex_)]; }
  bool ShortFuse() const { return shortFuse_; }
  bool RemoveMode() const { return removeMode_; }

  void LightAll();
  // Lights the fireworks at the given delays (seconds from now), as LightAll and shows do.
  void LightAt(const std::vector<std::pair<fw::Ref<Pyrotechnics>, float>>& plan);
  void NextStagger();
  void ToggleShortFuse();
  void SetRemoveMode(bool on);
  void ToggleRemoveMode() { SetRemoveMode(!removeMode_); }
  // Asks the message box, then destroys the firework (and, as every item does, the "Exp"s).
  void AskRemove(Pyrotechnics& item);
  // Destroys every firework of the yard and the active layout; true when anything went.
  bool Clear();
  // A layout of `pref` at `position`, turned by `rotation` instead of the template's own, and
  // installed through Install(); null when the layout could not be made or installed.
  Pyrotechnics* PlaceInstalled(const Pyrotechnics& pref, fw::Vec3 position, fw::Quat rotation);

  // A tap on a firework, before it lights it: true when the yard took it (remove mode, or the
  // end of a drag of the layout).
  bool TakeTap(Pyrotechnics& item, const fw::PointerEventData& e);
  // A finger down on a firework, and up again: the long press's start and end.
  void PressStarted(Pyrotechnics& item, const fw::PointerEventData& e);
  void PressEnded(Pyrotechnics& item);

  void DeclareFields(fw::FieldList& f) override;
  void DeclareMethods(fw::MethodList& m) override;
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void OnInstalled(Pyrotechnics* item);
  void OnSpawned(Pyrotechnics* item);
  void Add(Pyrotechnics& item, fw::Quat placedRotation);
  void Light(Pyrotechnics& item);
  void Notice(YardEntry& entry);
  void Shorten(Pyrotechnics& item);
  void Prune();
  void ShowLabels();
  void WatchPress();

  std::vector<YardEntry> entries_;
  int32_t staggerIndex_ = 0;
  bool shortFuse_ = false;
  bool removeMode_ = false;
  int32_t placed_ = 0;  // fireworks installed so far; the n of each one's name
  // The press that may become a long one, and the firework a long press has asked about
  // (until its release, which is then no tap).
  fw::Ref<Pyrotechnics> pressed_;
  int32_t pressFinger_ = 0;
  fw::Vec2 pressedAt_{0.0f};
  double pressedSince_ = 0.0;
  fw::Ref<Pyrotechnics> longPressed_;
};

}  // namespace game
