/*
 * Collects raw input events in a queue and turns them into one frame's state. The Queue methods
 * only append; BeginFrame ages the touches left from the last frame, replays the queue in order,
 * and then derives the button's held, pressed and released flags. An event that must wait stays in
 * the queue for the next frame, ahead of newer ones.
 */
#include "platform/input/input.h"

#include <algorithm>

namespace fw {

Input& Input::Of(World& world) {
  if (auto* in = world.GetSystem<Input>()) return *in;
  return *world.AddSystem<Input>();
}

void Input::QueueTouch(int32_t fingerId, TouchPhase phase, Vec2 position) {
  Event e{Event::TouchEvent};
  e.finger = fingerId;
  e.phase = phase;
  e.position = position;
  queue_.push_back(e);
}

void Input::QueueMouseMove(Vec2 position) {
  Event e{Event::MouseMove};
  e.position = position;
  queue_.push_back(e);
}

void Input::QueueMouseButton(int button, bool down) {
  if (button != 0) return;
  Event e{Event::MouseButton};
  e.down = down;
  queue_.push_back(e);
}

void Input::QueueScroll(Vec2 delta) {
  Event e{Event::Scroll};
  e.position = delta;
  queue_.push_back(e);
}

void Input::QueueKey(Key key, bool down) {
  Event e{Event::KeyEvent};
  e.key = key;
  e.down = down;
  queue_.push_back(e);
}

void Input::BeginFrame(World&) {
  // Fingers that ended last frame are gone; the rest are stationary unless an event says more.
  std::erase_if(touches_, [](const Touch& t) {
    return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
  });
  // previous and began run parallel to touches_. Touches are only appended during the replay, so
  // one index fits all three.
  std::vector<Vec2> previous;
  for (auto& t : touches_) {
    previous.push_back(t.position);
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = Vec2(0.0f);
  }
  std::vector<bool> began(touches_.size(), false);
  // Last frame's state, kept because the pressed and released edges are found by comparing with
  // it.
  const bool wasHeld = held_;
  scroll_ = Vec2(0.0f);
  std::vector<Event> deferred;

  for (const Event& e : queue_) {
    switch (e.kind) {
      case Event::TouchEvent: {
        auto it = std::find_if(touches_.begin(), touches_.end(),
                               [&](const Touch& t) { return t.fingerId == e.finger; });
        if (it == touches_.end()) {
          // An end for an unknown finger is dropped, or it would create a touch that never began.
          if (e.phase == TouchPhase::Ended || e.phase == TouchPhase::Canceled) break;
          touches_.push_back(Touch{e.finger, e.position, Vec2(0.0f), TouchPhase::Began});
          previous.push_back(e.position);
          began.push_back(true);
          break;
        }
        const size_t i = static_cast<size_t>(it - touches_.begin());
        // A tap that begins and ends within one frame still shows its Began; the end comes
        // next frame.
        if (began[i] && (e.phase == TouchPhase::Ended || e.phase == TouchPhase::Canceled)) {
          deferred.push_back(e);
          break;
        }
        // Measured from the frame's start, not from the last event: from x 100, moves to 104 and
        // 110 give a delta of 10.
        it->deltaPosition = e.position - previous[i];
        it->position = e.position;
        // A finger that began this frame reports Began even if it also moved.
        if (began[i] && e.phase == TouchPhase::Moved) break;
        if (e.phase == TouchPhase::Began) {
          it->phase = TouchPhase::Began;
          began[i] = true;
        } else if (e.phase == TouchPhase::Stationary) {
          // A finger reported stationary at a new place counts as Moved, and one that already
          // moved this frame stays Moved.
          if (!began[i])
            it->phase =
                glm::length(it->deltaPosition) > 0 ? TouchPhase::Moved : TouchPhase::Stationary;
        } else {
          it->phase = e.phase;
        }
        break;
      }
      case Event::MouseMove:
        mouse_ = e.position;
        break;
      case Event::MouseButton:
        mouseHeldRaw_ = e.down;
        break;
      case Event::Scroll:
        // Adds up, so several wheel events in one frame all count.
        scroll_ += e.position;
        break;
      case Event::KeyEvent:
        keys_[static_cast<size_t>(e.key)] = e.down;
        break;
    }
  }
  queue_ = std::move(deferred);

  bool down = mouseHeldRaw_;
  // While a touch is present it overrides the real button and position. An ended touch is still
  // listed for this frame, which gives the release its edge.
  if (simulateMouseWithTouches && !touches_.empty()) {
    const Touch& first = touches_.front();
    mouse_ = first.position;
    down = first.phase != TouchPhase::Ended && first.phase != TouchPhase::Canceled;
  }
  held_ = down;
  pressed_ = down && !wasHeld;
  released_ = !down && wasHeld;
}

}  // namespace fw
