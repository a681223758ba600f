/*
 * Gathers the set-up calls of the engine's subsystems into two functions: one fills the component
 * registry for the process, the other equips a single World.
 */
#include "platform/engine.h"

#include "platform/audio/audio_source.h"
#include "platform/input/input.h"
#include "platform/particles/particle_system.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace fw {

void RegisterEngineComponents() {
  static bool done = false;
  if (done) return;
  // Set before the registrations run, so a later call returns at once and none of them is
  // repeated.
  done = true;
  RegisterRenderComponents();
  RegisterParticleComponents();
  RegisterAudioComponents();
  RegisterPhysicsComponents();
  RegisterUiComponents();
}

void InstallEngine(World& world, std::unique_ptr<AudioDevice> audio) {
  // Systems run in the order they were added within each phase.
  Input::Of(world);
  InstallUi(world);
  PhysicsSystem::Of(world);
  ParticleSystems::Of(world);
  InstallAudio(world, audio ? std::move(audio) : std::make_unique<NullAudioDevice>());
  RegisterRenderAssets(world.assets());
  RegisterAudioAssets(world.assets());
}

}  // namespace fw
