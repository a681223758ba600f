#pragma once
// Plays a parsed script into a world frame by frame: input, host messages, dumps and
// screenshots at their game times. The session (app/session.h) drives it for both front ends;
// tests may drive it directly.
//
//   fw::ScriptPlayer player(script.commands, options.script);
//   while (player.running()) {
//     player.BeforeFrame(world, dt);      // queues this frame's input, host messages, dumps
//     if (!player.running()) break;       // `quit`
//     world.Step(dt);
//   }
#include <memory>
#include <string>
#include <vector>

#include "platform/core/world.h"
#include "platform/headless/script.h"

namespace fw {

class MouseFingers;

class ScriptPlayer {
 public:
  // With `mouseAsFinger`, `mouse` and `scroll` go through the window's mouse translation
  // (platform/input/mouse_fingers.h): the left button holds finger 0, the wheel pinches, and
  // `key LeftCtrl` makes a drag pinch, so a scripted drag orbits the camera as a mouse does.
  // Without it they reach the mouse state only, as they always have.
  ScriptPlayer(std::vector<ScriptCommand> commands, std::string scriptName,
               bool mouseAsFinger = false);
  ~ScriptPlayer();
  ScriptPlayer(ScriptPlayer&&) noexcept;
  ScriptPlayer& operator=(ScriptPlayer&&) noexcept;

  // Applies what is due before the coming frame of length dt. After `quit`, running() is false.
  void BeforeFrame(World& world, double dt);
  bool running() const { return running_; }
  bool hasQuit() const;  // the script holds a quit command
  // Screenshot files requested by commands applied since the last call.
  std::vector<std::string> TakeScreenshots();
  // Presses of `key F4 down` applied since the last call (the window's quality key).
  int TakeQualityKeys();

 private:
  struct Stroke;  // a drag or pinch in progress
  void Apply(World& world, const ScriptCommand& c);
  void FeedStrokes(World& world, double time);

  std::vector<ScriptCommand> commands_;
  std::string scriptName_;
  size_t next_ = 0;
  bool running_ = true;
  std::vector<std::string> screenshots_;
  int qualityKeys_ = 0;
  std::vector<std::unique_ptr<Stroke>> strokes_;
  std::unique_ptr<MouseFingers> mouse_;  // null without mouseAsFinger
};

}  // namespace fw
