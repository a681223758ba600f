#pragma once
// What the headless runner and the desktop build share: setting up a world from the command
// line (engine services, host, data directory, seed, scene) and playing a script into it
// frame by frame.
//
//   fw::World world;
//   std::string error;
//   if (!fw::SetUpWorld(world, options, std::move(audioDevice), std::move(host), error)) ...
//   fw::ScriptPlayer player(script.commands, options.script);
//   while (player.running()) {
//     player.BeforeFrame(world, dt);      // queues this frame's input, host messages, dumps
//     world.Step(dt);
//     for (const auto& file : player.TakeScreenshots()) ...   // desktop: read pixels, save
//   }
#include <memory>
#include <string>
#include <vector>

#include "app/args.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/headless/script.h"
#include "platform/host/host.h"

namespace fw {

// Registers every component class (engine and game) once; safe to call again.
void RegisterAllComponents();

// Installs the engine services with the given sound device (null: no sound), applies seed,
// screen size and data directory, sets the host (null: none) and loads the scene. On failure
// returns false with one message (the scene file's error as it stands).
bool SetUpWorld(World& world, const RunnerOptions& options, std::unique_ptr<AudioDevice> audio,
                std::unique_ptr<HostBridge> host, std::string& error);

// Plays a parsed script into a world. Commands are applied before the frame whose game time
// reaches their time; drags and pinches feed a touch record every frame until they end.
class ScriptPlayer {
 public:
  ScriptPlayer(std::vector<ScriptCommand> commands, std::string scriptName);
  ~ScriptPlayer();
  ScriptPlayer(ScriptPlayer&&) noexcept;
  ScriptPlayer& operator=(ScriptPlayer&&) noexcept;

  // Applies what is due before the coming frame of length dt. After `quit`, running() is false.
  void BeforeFrame(World& world, double dt);
  bool running() const { return running_; }
  bool hasQuit() const;  // the script holds a quit command
  // Screenshot files requested by commands applied since the last call.
  std::vector<std::string> TakeScreenshots();

 private:
  struct Stroke;  // a drag or pinch in progress
  void Apply(World& world, const ScriptCommand& c);
  void FeedStrokes(World& world, double time);

  std::vector<ScriptCommand> commands_;
  std::string scriptName_;
  size_t next_ = 0;
  bool running_ = true;
  std::vector<std::string> screenshots_;
  std::vector<std::unique_ptr<Stroke>> strokes_;
};

}  // namespace fw
