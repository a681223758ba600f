#pragma once
// Input state for one frame: touch records, mouse button 0, mouse position, scroll, left Shift
// and the screen size. Back ends (SDL on the desktop, the runner's script in headless runs)
// queue raw events at any time; BeginFrame turns them into this frame's state, so every
// behaviour in a frame sees the same input.
//
//   const fw::Input& in = fw::Input::Of(world());
//   for (int i = 0; i < in.touchCount(); ++i) { const fw::Touch& t = in.GetTouch(i); ... }
//
// Touch records: a finger that has begun stays down, stationary when it did not move, until it
// ends or is cancelled; the ended record is seen for one frame, then the finger is gone.
// With simulateMouseWithTouches the first finger also drives mouse button 0 and the mouse
// position (as on a phone, where game code may read either).
#include <cstdint>
#include <vector>

#include "platform/core/world.h"

namespace fw {

enum class TouchPhase : int32_t { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct Touch {
  int32_t fingerId = 0;
  Vec2 position{0.0f};       // pixels, origin at the lower-left corner
  Vec2 deltaPosition{0.0f};  // since the previous frame
  TouchPhase phase = TouchPhase::Began;
};

enum class Key : int32_t { LeftShift = 0, Count };

class Input final : public WorldSystem {
 public:
  // The world's input system, added on first use.
  static Input& Of(World& world);

  // ---- reading (game code) -------------------------------------------------------------
  int touchCount() const { return static_cast<int>(touches_.size()); }
  const Touch& GetTouch(int index) const { return touches_.at(static_cast<size_t>(index)); }
  const std::vector<Touch>& touches() const { return touches_; }
  bool GetMouseButtonDown(int button) const { return button == 0 && pressed_; }
  bool GetMouseButton(int button) const { return button == 0 && held_; }
  bool GetMouseButtonUp(int button) const { return button == 0 && released_; }
  Vec2 mousePosition() const { return mouse_; }
  Vec2 mouseScrollDelta() const { return scroll_; }
  bool GetKey(Key key) const { return keys_[static_cast<size_t>(key)]; }
  bool simulateMouseWithTouches = true;

  // ---- feeding (back ends) -------------------------------------------------------------
  void QueueTouch(int32_t fingerId, TouchPhase phase, Vec2 position);
  void QueueMouseMove(Vec2 position);
  void QueueMouseButton(int button, bool down);
  void QueueScroll(Vec2 delta);
  void QueueKey(Key key, bool down);

  void BeginFrame(World& world) override;

 private:
  struct Event {
    enum Kind { TouchEvent, MouseMove, MouseButton, Scroll, KeyEvent } kind;
    int32_t finger = 0;
    TouchPhase phase = TouchPhase::Began;
    Vec2 position{0.0f};
    bool down = false;
    Key key = Key::LeftShift;
  };
  std::vector<Event> queue_;
  std::vector<Touch> touches_;
  bool held_ = false, pressed_ = false, released_ = false;
  bool mouseHeldRaw_ = false;  // the real mouse button, apart from simulated touches
  Vec2 mouse_{0.0f};
  Vec2 scroll_{0.0f};
  bool keys_[static_cast<size_t>(Key::Count)] = {};
};

}  // namespace fw
