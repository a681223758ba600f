#pragma once
// The desktop window: SDL2 with an OpenGL 3.3 core context (double buffered, 24-bit depth),
// resizable and high-DPI aware, vsync on where the driver allows it. With `gles` the context is
// OpenGL ES 3.0 as on the phone (Mesa offers it under a virtual display too).
//
//   std::string error;
//   auto window = fw::SdlWindow::Open({.width = 540, .height = 960}, error);
//   if (!window) { std::fprintf(stderr, "%s\n", error.c_str()); return 3; }
//   fw::FramePacer pacer(60.0);
//   while (running) {
//     SDL_Event e;
//     while (window->Poll(e)) { if (fw::IsQuitRequest(e)) running = false; ... }
//     ... draw into window->DrawableSize() pixels ...
//     window->Swap();
//     SDL_Delay(ms of pacer.SleepFor(now));
//   }
//
// The drawable size (pixels) is the game's screen size; the window size (SDL's coordinates,
// which mouse events use) differs from it on high-DPI screens.
#include <SDL.h>

#include <memory>
#include <string>

namespace fw {

struct SdlWindowOptions {
  int width = 540;  // window coordinates; portrait like the phone
  int height = 960;
  bool fullscreen = false;  // desktop fullscreen, at the desktop's resolution
  bool gles = false;        // an OpenGL ES 3.0 context instead of OpenGL 3.3 core
  std::string title = "烟花沙盒 Fireworks Sandbox";
};

class SdlWindow {
 public:
  // Null on failure, with `error` set to the whole line for stderr: "fireworks: no display: ..."
  // or "fireworks: OpenGL 3.3 is not available: ..." ("OpenGL ES 3.0" with `gles`).
  static std::unique_ptr<SdlWindow> Open(const SdlWindowOptions& options, std::string& error);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // The next pending event; false when there is none left.
  bool Poll(SDL_Event& event);
  void WindowSize(int& w, int& h) const;
  void DrawableSize(int& w, int& h) const;
  void SetTitle(const std::string& title);
  void Swap();

  bool vsync() const { return vsync_; }
  // "4.5 (Core Profile) Mesa 22.3.6 / llvmpipe", for the start-up log line.
  const std::string& glDescription() const { return glDescription_; }

 private:
  SdlWindow() = default;

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  bool vsync_ = false;
  std::string title_;
  std::string glDescription_;
};

// Closing the window, Ctrl+Q, or SIGINT (which SDL turns into a quit event).
bool IsQuitRequest(const SDL_Event& event);
// The phone's back key, or Escape on the desktop.
bool IsBackKey(const SDL_Event& event);

// Holds frames to at most `fps` a second, whether or not vsync already slows the swap. Times
// are seconds on any steady clock, so it is checked with made-up times.
class FramePacer {
 public:
  explicit FramePacer(double fps) : period_(1.0 / fps) {}
  // Seconds to sleep after a frame that ended at `now`. A frame that ran late resets the beat
  // instead of letting the following frames race to catch up.
  double SleepFor(double now);

 private:
  double period_;
  double next_ = -1.0;
};

}  // namespace fw
