/*
 * Keeps a text label over burning fireworks and works out its number afresh every frame, so a
 * change of speed or Wait shows at once. Update first drops labels whose firework or text is gone,
 * then walks the yard's entries, asks SecondsToGoOff for the time left and takes the label from
 * LabelFor, which clones one on first need. What carries over between frames is labels_.
 */
#include "game/fuse_countdown.h"

#include <algorithm>
#include <cstdio>

#include "effects/effect_support.h"
#include "game/yard.h"
#include "platform/core/world.h"
#include "platform/render/render.h"

namespace game {

// Folds the creep directions into one sum: coordinate is signed so that it shrinks as the fuse
// creeps, and rate is how fast. With pipka 0, local.y 3, fitil_depth 1, velocity.y -0.5 and Wait
// 2, creep is (3 - 1) / 0.5 = 4 and the result 6.
std::optional<float> SecondsToGoOff(const fitil& fuse) {
  const fw::Transform& t = fuse.transform();
  const fw::Vec3 local = t.localPosition();
  // Translate along the fuse's own axes, seen in its parent's space, per second.
  fw::Vec3 velocity = fuse.fit_speed;
  // The position is in the parent's space, so the speed must be too; under a parent of scale 2, a
  // world speed of 1 becomes 0.5.
  if (const fw::GameObject* parent = fuse.gameObject()->parent())
    velocity = parent->transform().InverseTransformDirection(t.rotation() * fuse.fit_speed) /
               parent->transform().lossyScale();
  float coordinate = 0.0f;
  float rate = 0.0f;
  bool creeps = false;
  switch (fuse.pipka) {
    case 0:
      coordinate = local.y, rate = -velocity.y, creeps = local.y > fuse.fitil_depth;
      break;
    case 1:
      coordinate = -local.y, rate = velocity.y, creeps = local.y < fuse.fitil_depth;
      break;
    case 2:
      coordinate = local.x, rate = -velocity.x, creeps = local.x > fuse.fitil_depth;
      break;
    default:
      return std::nullopt;
  }
  float creep = 0.0f;
  if (creeps) {
    if (rate <= 0.0f) return std::nullopt;
    // Case 1 negates the coordinate, so the depth is negated with it: creeping from -3 to -1 gives
    // 3 - 1.
    const float depth = fuse.pipka == 1 ? -fuse.fitil_depth : fuse.fitil_depth;
    creep = (coordinate - depth) / rate;
  }
  return creep + std::max(fuse.Wait, 0.0f);
}

std::string CountdownText(float seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(std::max(seconds, 0.0f)));
  return buf;
}

void FuseCountdown::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("labelTemplate", labelTemplate);
  f.Add("heightAbove", heightAbove);
}

// Reuses the firework's label while its text lives. Returns null without a template, and the
// caller then skips that firework.
fw::Text* FuseCountdown::LabelFor(Pyrotechnics& firework) {
  for (const Label& l : labels_)
    if (l.firework.get() == &firework && l.text) return l.text.get();
  if (!labelTemplate) return nullptr;
  fw::GameObject* clone = world().Instantiate(*labelTemplate->gameObject(), gameObject(), false);
  clone->SetActive(true);
  auto* text = clone->GetComponent<fw::Text>();
  labels_.push_back({&firework, text});
  return text;
}

void FuseCountdown::Update() {
  // Labels of fireworks that are gone, and of fuses that have burnt down, go.
  std::erase_if(labels_, [this](const Label& l) {
    const bool keep = l.firework && l.text;
    if (!keep && l.text) world().Destroy(l.text->gameObject());
    return !keep;
  });
  Yard* yard = Yard::Instance.get();
  if (!yard) return;
  const fw::Camera* camera = fw::Camera::Main(world());
  const fw::Canvas* canvas = nullptr;
  for (const fw::GameObject* o = gameObject(); o && !canvas; o = o->parent())
    canvas = o->GetComponent<fw::Canvas>();
  const float scale = canvas ? canvas->scaleFactor() : 1.0f;

  int index = 0;
  for (const YardEntry& entry : yard->entries()) {
    Pyrotechnics* firework = entry.firework.get();
    // The index advances for unlit fireworks too, so with entries 0 and 2 burning the labels are
    // Countdown0 and Countdown2.
    const std::string name = "Countdown" + std::to_string(index++);
    fw::GameObject* fuseObject = firework->gameObject()->FindChild(kFuseName);
    const fitil* fuse = fuseObject ? fuseObject->GetComponent<fitil>() : nullptr;
    const bool burning = fuse && firework->activ && fuse->fit && !fuse->fit_stop;
    const std::optional<float> left = burning ? SecondsToGoOff(*fuse) : std::nullopt;
    if (!left) {
      for (Label& l : labels_)
        if (l.firework.get() == firework && l.text) {
          world().Destroy(l.text->gameObject());
          // With text cleared, LabelFor passes over this record and makes a new label if the fuse
          // is lit again; the next Update erases the record.
          l.text = nullptr;
        }
      continue;
    }
    fw::Text* text = LabelFor(*firework);
    if (!text) continue;
    text->gameObject()->SetName(name);
    text->text = CountdownText(*left);
    auto* rect = text->gameObject()->GetComponent<fw::RectTransform>();
    if (!camera || !rect) continue;
    const fw::Vec3 s =
        camera->WorldToScreenPoint(firework->transform().position() + fw::Vec3{0, heightAbove, 0});
    // Behind the camera there is nothing to point at.
    text->gameObject()->SetActive(s.z > 0.0f);
    // Anchored at the parent's corner, the label takes the screen point as its offset, divided by
    // the canvas scale: pixel 600 at scale 2 is 300 units.
    rect->anchorMin = rect->anchorMax = fw::Vec2{0.0f, 0.0f};
    rect->anchoredPosition = fw::Vec2{s.x, s.y} / scale;
  }
}

}  // namespace game
