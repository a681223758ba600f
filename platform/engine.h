#pragma once
// The engine layer in one call each: every engine component class in the registry, and every
// service a world needs, in frame-loop order (input, UI events, physics, particles, sound).
//
//   fw::RegisterEngineComponents();                       // once per process
//   fw::InstallEngine(world, std::make_unique<fw::NullAudioDevice>());
#include <memory>

#include "platform/audio/audio.h"
#include "platform/core/world.h"

namespace fw {

void RegisterEngineComponents();
// Adds the systems and the scene file's asset kinds; a null device plays nothing.
void InstallEngine(World& world, std::unique_ptr<AudioDevice> audio);

}  // namespace fw
