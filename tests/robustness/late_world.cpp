// A world that is still alive when static destruction begins: its objects unsubscribe from the
// class-wide event lists and clear the class-wide instance refs after those statics were
// destroyed. Run under the sanitizers, any touch of freed memory there is a report.
//
//   fw_late_world SCENE DATA_DIR     exit 0 and silence from the sanitizers: safe
#include <cstdio>
#include <memory>
#include <string>

#include "app/session.h"
#include "platform/audio/audio_source.h"

namespace {
// Constant-initialised in the first unit linked, so its destructor is registered before any of
// the game's statics and runs after all of theirs.
std::unique_ptr<fw::World> gLateWorld;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SCENE DATA_DIR\n", argv[0]);
    return 2;
  }
  fw::RunnerOptions options;
  options.scene = argv[1];
  options.dataDir = argv[2];
  gLateWorld = std::make_unique<fw::World>();
  std::string error;
  if (!fw::SetUpWorld(*gLateWorld, options, std::make_unique<fw::NullAudioDevice>(), nullptr,
                      error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  gLateWorld->StartScene();
  for (int i = 0; i < 30; ++i) gLateWorld->Step(1.0f / 60.0f);
  return 0;  // gLateWorld goes with the statics
}
