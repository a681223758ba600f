#pragma once
// The desktop back ends, the only code that sees SDL2, OpenGL and OpenAL: a window with its
// input, the renderer, positional sound and the stand-in for the phone's host activity. The
// device interfaces they implement live in the service folders (platform/audio, platform/input,
// platform/host); the game never includes anything from here.
namespace fw {
// "SDL2 + OpenGL 3.3 + OpenAL Soft", for logs and --help.
const char* DesktopBackendName();
}  // namespace fw
