/*
 * Turns timed script commands into input and world calls, one frame at a time. BeforeFrame applies
 * the commands that fall due; most act at once, while clicks, drags and pinches become strokes
 * that FeedStrokes then feeds as touches over several frames. It must run before the world steps,
 * because what it queues is meant for that coming frame. Screenshot requests and quality key
 * presses only pile up here until the caller takes them.
 */
#include "app/script_player.h"

#include <cmath>
#include <utility>

#include "platform/headless/dump.h"
#include "platform/input/input.h"
#include "platform/input/mouse_fingers.h"
#include "platform/ui/ui.h"

namespace fw {
namespace {
// The finger ids the script's own strokes use: clicks and one-finger drags take the finger
// they name (clicks: 0); a pinch takes two fingers of its own so it can overlap a drag.
constexpr int32_t kPinchFingerA = 8;
constexpr int32_t kPinchFingerB = 9;
}  // namespace

// A drag, a pinch or a tap: a touch record for every frame until it ends.
struct ScriptPlayer::Stroke {
  enum Kind { Tap, Drag, Pinch } kind;
  int32_t finger = 0;
  double start = 0, duration = 0;
  Vec2 a{0.0f}, b{0.0f};  // drag: from, to; pinch: centre in a
  float d0 = 0, d1 = 0;   // pinch separations
  int frames = 0;         // frames fed so far
  bool done = false;
};

ScriptPlayer::ScriptPlayer(std::vector<ScriptCommand> commands, std::string scriptName,
                           bool mouseAsFinger)
    : commands_(std::move(commands)), scriptName_(std::move(scriptName)) {
  if (mouseAsFinger) mouse_ = std::make_unique<MouseFingers>();
}

// Defined here, where Stroke and MouseFingers are complete types; the unique_ptr members could not
// delete them from the header.
ScriptPlayer::~ScriptPlayer() = default;
ScriptPlayer::ScriptPlayer(ScriptPlayer&&) noexcept = default;
ScriptPlayer& ScriptPlayer::operator=(ScriptPlayer&&) noexcept = default;

// Looks at the whole script, including commands already applied, so the answer does not change
// during a run.
bool ScriptPlayer::hasQuit() const {
  for (const auto& c : commands_)
    if (c.op == ScriptOp::Quit) return true;
  return false;
}

std::vector<std::string> ScriptPlayer::TakeScreenshots() {
  std::vector<std::string> out;
  out.swap(screenshots_);
  return out;
}

int ScriptPlayer::TakeQualityKeys() { return std::exchange(qualityKeys_, 0); }

// The time used is that of the frame's end: at time 0.75 with dt 0.25, a command at 1.0 is applied
// now. The 1e-9 absorbs rounding in the summed time. Commands run in list order and the loop stops
// at the first one not yet due, so the list must be sorted by time.
void ScriptPlayer::BeforeFrame(World& world, double dt) {
  if (!running_) return;
  // Commands due by the time of the coming frame are applied before it samples its input.
  const double upcoming = world.time() + dt;
  while (running_ && next_ < commands_.size() && commands_[next_].at <= upcoming + 1e-9)
    Apply(world, commands_[next_++]);
  // A quit among the commands just applied leaves open strokes unfed, with no Ended touch.
  if (!running_) return;
  FeedStrokes(world, upcoming);
  if (mouse_) {
    mouse_->SetViewport(world.screenWidth(), world.screenHeight());
    mouse_->BeforeFrame(Input::Of(world));
  }
}

// Runs after the due commands, so a new stroke sends its Began in the same frame. Every stroke
// lasts at least two frames, one for Began and one for Ended, however short its duration.
void ScriptPlayer::FeedStrokes(World& world, double time) {
  Input& in = Input::Of(world);
  for (auto& s : strokes_) {
    const bool first = s->frames++ == 0;
    switch (s->kind) {
      case Stroke::Tap:
        // Press and release use the same stored point, even if the object moves in between.
        in.QueueTouch(s->finger, first ? TouchPhase::Began : TouchPhase::Ended, s->a);
        s->done = !first;
        break;
      case Stroke::Drag:
      case Stroke::Pinch: {
        // Progress follows game time, not the frame count. A drag at 1.0 lasting 0.5 with dt 0.25
        // gives t = 0 (Began), 0.5 (Moved, halfway) and 1 (Ended). A zero duration avoids the
        // division and jumps from start to end over two frames.
        const double t = s->duration > 0 ? std::clamp((time - s->start) / s->duration, 0.0, 1.0)
                                         : (first ? 0.0 : 1.0);
        const bool last = !first && t >= 1.0;
        const TouchPhase phase = first  ? TouchPhase::Began
                                 : last ? TouchPhase::Ended
                                        : TouchPhase::Moved;
        if (s->kind == Stroke::Drag) {
          in.QueueTouch(s->finger, phase, s->a + (s->b - s->a) * static_cast<float>(t));
        } else {
          // Separations 100 to 300 at t = 0.5 give 200, so half is 100 and the fingers sit 100
          // either side of the centre.
          const float half = (s->d0 + (s->d1 - s->d0) * static_cast<float>(t)) * 0.5f;
          in.QueueTouch(kPinchFingerA, phase, s->a - Vec2(half, 0.0f));
          in.QueueTouch(kPinchFingerB, phase, s->a + Vec2(half, 0.0f));
        }
        s->done = last;
        break;
      }
    }
  }
  // Removed after the loop, since erasing inside it would invalidate the iteration.
  std::erase_if(strokes_, [](const auto& s) { return s->done; });
}

void ScriptPlayer::Apply(World& world, const ScriptCommand& c) {
  Input& in = Input::Of(world);
  const std::string where = scriptName_ + ":" + std::to_string(c.line) + ": ";
  // Resolves the path when the command is applied, so it finds the object where it is now. On
  // failure it logs the script name and line, and the caller drops the command while the run goes
  // on.
  auto pointOf = [&](std::optional<Vec2>& p) {
    GameObject* o = FindScriptPath(world, c.path);
    if (!o) {
      world.log().Write(where + "no object " + c.path);
      return false;
    }
    p = EventSystem::ScreenPointOf(*o);
    if (!p) world.log().Write(where + c.path + " is not on screen");
    return p.has_value();
  };
  switch (c.op) {
    case ScriptOp::Quit:
      // Ends the loop in BeforeFrame too, so later commands due at the same time are not applied.
      running_ = false;
      return;
    case ScriptOp::Host:
      world.PostHostMessage({c.path, c.method, c.value});
      return;
    case ScriptOp::Dump: {
      GameObject* o = FindScriptPath(world, c.path);
      world.log().Write(o ? "DUMP " + DumpObject(*o).dump()
                          : "DUMP " + c.path + ": no such object");
      return;
    }
    case ScriptOp::Screenshot:
      screenshots_.push_back(c.path);
      return;
    case ScriptOp::Click: {
      std::optional<Vec2> p;
      if (!pointOf(p)) return;
      auto s = std::make_unique<Stroke>();
      s->kind = Stroke::Tap;
      s->a = *p;
      strokes_.push_back(std::move(s));
      return;
    }
    case ScriptOp::Down:
    case ScriptOp::Up: {
      std::optional<Vec2> p;
      if (!pointOf(p)) return;
      // Finger 0 stays down until an `up`, which looks up its own path and may therefore release
      // at another point.
      in.QueueTouch(0, c.op == ScriptOp::Down ? TouchPhase::Began : TouchPhase::Ended, *p);
      return;
    }
    case ScriptOp::Touch:
      in.QueueTouch(c.finger, static_cast<TouchPhase>(c.phase),
                    Vec2(static_cast<float>(c.x), static_cast<float>(c.y)));
      return;
    case ScriptOp::Drag: {
      auto s = std::make_unique<Stroke>();
      s->kind = Stroke::Drag;
      s->finger = c.finger;
      // The command's own time, not the frame's. A drag due between two frames is thus already
      // partway along at its Began.
      s->start = c.at;
      s->duration = c.duration;
      s->a = Vec2(static_cast<float>(c.x), static_cast<float>(c.y));
      s->b = Vec2(static_cast<float>(c.x1), static_cast<float>(c.y1));
      strokes_.push_back(std::move(s));
      return;
    }
    case ScriptOp::Pinch: {
      auto s = std::make_unique<Stroke>();
      s->kind = Stroke::Pinch;
      s->start = c.at;
      s->duration = c.duration;
      s->a = Vec2(static_cast<float>(c.x), static_cast<float>(c.y));
      s->d0 = static_cast<float>(c.d0);
      s->d1 = static_cast<float>(c.d1);
      strokes_.push_back(std::move(s));
      return;
    }
    case ScriptOp::Mouse: {
      const Vec2 at(static_cast<float>(c.x), static_cast<float>(c.y));
      if (mouse_) {
        // Commands are applied before BeforeFrame sets the viewport, so it is set here as well, or
        // this move could use an old size.
        mouse_->SetViewport(world.screenWidth(), world.screenHeight());
        mouse_->Move(at, in);
        if (c.button != ScriptButton::None) mouse_->Button(c.button == ScriptButton::Down, at, in);
        return;
      }
      in.QueueMouseMove(at);
      if (c.button != ScriptButton::None) in.QueueMouseButton(0, c.button == ScriptButton::Down);
      return;
    }
    case ScriptOp::Scroll:
      if (mouse_) {
        mouse_->SetViewport(world.screenWidth(), world.screenHeight());
        mouse_->Wheel(Vec2(0.0f, static_cast<float>(c.scroll)), in);
        return;
      }
      in.QueueScroll(Vec2(0.0f, static_cast<float>(c.scroll)));
      return;
    case ScriptOp::Key:
      if (c.key == ScriptKey::LeftShift)
        in.QueueKey(Key::LeftShift, c.button == ScriptButton::Down);
      // Ctrl only turns a mouse drag into a pinch, as in the window.
      if (c.key == ScriptKey::LeftCtrl && mouse_) mouse_->SetCtrl(c.button == ScriptButton::Down);
      // Only presses count; the total waits for TakeQualityKeys, which resets it.
      if (c.key == ScriptKey::F4 && c.button == ScriptButton::Down) ++qualityKeys_;
      return;
  }
}

}  // namespace fw
