#pragma once
// The desktop build: the game in an SDL2 window with OpenGL, OpenAL sound and the desktop
// stand-in for the phone's host activity; what `fireworks` runs without --headless.
//
// The frame time is the real time since the last frame (at most 0.1 s), or the fixed --dt when a
// --script plays, so a script replays as it does headless; while a script plays, the window's
// mouse and keys are not fed to the game. The run ends when the window closes, on Ctrl+Q, on the
// script's `quit`, after --seconds (game time) or --frames, or when the player agrees to leave
// after the back key (Esc) on the menu. Minimised, out of focus or during a host's video the game
// stands still (app/lifecycle.h). The log goes to stderr.
#include <memory>

#include "app/args.h"
#include "platform/host/host.h"

namespace fw {

// Returns the process exit code: 0; 1 when the scene does not load; 2 for a bad script; 3 when
// there is no display or no OpenGL 3.3 (one message on stderr).
int RunDesktop(const RunnerOptions& options);
// The same with the host made by the caller (the phone's, over JNI) instead of --host's.
int RunDesktop(const RunnerOptions& options, std::unique_ptr<HostBridge> host);

}  // namespace fw
