/*
 * Opens an SDL window with a current OpenGL context, wraps its events, sizes and swap, and paces
 * frames. Open goes from SDL_Init through the driver check, GL attributes, window and context to
 * the version check and vsync. Once the SdlWindow object exists, its destructor undoes whatever
 * was reached, so later failures just return null. IsQuitRequest and IsBackKey classify events
 * without touching the window, and FramePacer works on times alone.
 */
#include "platform/desktop/sdl_window.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace fw {
namespace {
constexpr int kGlMajor = 3;
constexpr int kGlMinor = 3;
constexpr int kEsMajor = 3;
constexpr int kEsMinor = 0;

std::string GlFailure(bool gles, const std::string& why) {
  return std::string("fireworks: ") + (gles ? "OpenGL ES 3.0" : "OpenGL 3.3") +
         " is not available: " + why;
}

std::string GlString(GLenum name) {
  // glGetString can return null, for instance without a current context, and std::string cannot be
  // built from that.
  const auto* s = reinterpret_cast<const char*>(glGetString(name));
  return s ? s : "?";
}
}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::Open(const SdlWindowOptions& options, std::string& error) {
  // The game reads touches and the mouse separately; SDL must not fake one from the other.
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("fireworks: no display: ") + SDL_GetError() + "; run with --headless";
    // No SdlWindow exists yet whose destructor would call SDL_Quit, so the two early failures call
    // it themselves.
    SDL_Quit();
    return nullptr;
  }
  // Without a display SDL falls back to drawing off screen, which shows the player nothing;
  // only someone who asked for such a driver by name gets it.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
  // The variable must equal the driver's whole name, ignoring case, for an off-screen driver to be
  // accepted.
  if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
      !(wanted && SDL_strcasecmp(wanted, driver) == 0)) {
    error = std::string("fireworks: no display: SDL found only its '") + driver +
            "' video driver; run with --headless";
    SDL_Quit();
    return nullptr;
  }
  std::unique_ptr<SdlWindow> w(new SdlWindow());
  w->title_ = options.title;

  const bool gles = options.gles;
  const int major = gles ? kEsMajor : kGlMajor;
  const int minor = gles ? kEsMinor : kGlMinor;
  // SDL uses these attributes when it creates the window and context, so they must be set before
  // both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                      gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  w->window_ =
      SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       std::max(1, options.width), std::max(1, options.height), flags);
  if (!w->window_) {
    // With a display present, a window fails here when no visual suits an OpenGL context.
    error = GlFailure(gles, SDL_GetError());
    return nullptr;
  }
  w->context_ = SDL_GL_CreateContext(w->window_);
  if (!w->context_) {
    error = GlFailure(gles, SDL_GetError());
    return nullptr;
  }
  if (SDL_GL_MakeCurrent(w->window_, w->context_) != 0) {
    error = GlFailure(gles, SDL_GetError());
    return nullptr;
  }
  const int version = epoxy_gl_version();
  // epoxy gives the version as ten times major plus minor: 3.3 is 33, so 4.5 (45) passes and 3.2
  // (32) fails. The second test rejects the wrong kind of OpenGL, since a desktop context must
  // come exactly when gles is false.
  if (version < major * 10 + minor || epoxy_is_desktop_gl() == gles) {
    error = GlFailure(gles, "the driver offers " + std::to_string(version / 10) + "." +
                                std::to_string(version % 10) + " (" + GlString(GL_RENDERER) + ")");
    return nullptr;
  }
  w->glDescription_ = GlString(GL_VERSION) + " / " + GlString(GL_RENDERER);

  w->vsync_ = SDL_GL_SetSwapInterval(1) == 0;
  if (!w->vsync_) SDL_GL_SetSwapInterval(0);
  return w;
}

SdlWindow::~SdlWindow() {
  // The context goes before its window and SDL_Quit comes last; either pointer may be null when
  // Open failed part way.
  if (context_) SDL_GL_DeleteContext(context_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

bool SdlWindow::Poll(SDL_Event& event) { return SDL_PollEvent(&event) != 0; }

void SdlWindow::WindowSize(int& w, int& h) const { SDL_GetWindowSize(window_, &w, &h); }

void SdlWindow::DrawableSize(int& w, int& h) const { SDL_GL_GetDrawableSize(window_, &w, &h); }

void SdlWindow::SetTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  SDL_SetWindowTitle(window_, title.c_str());
}

void SdlWindow::Swap() { SDL_GL_SwapWindow(window_); }

bool IsQuitRequest(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      return true;
    case SDL_WINDOWEVENT:
      return event.window.event == SDL_WINDOWEVENT_CLOSE;
    case SDL_KEYDOWN:
      // Escape is the phone's back key (IsBackKey); Ctrl+Q leaves at once.
      return event.key.keysym.sym == SDLK_q && (event.key.keysym.mod & KMOD_CTRL) != 0;
    default:
      return false;
  }
}

bool IsBackKey(const SDL_Event& event) {
  return event.type == SDL_KEYDOWN && event.key.repeat == 0 &&
         (event.key.keysym.sym == SDLK_AC_BACK || event.key.keysym.sym == SDLK_ESCAPE);
}

double FramePacer::SleepFor(double now) {
  // next_ is negative until the first call, so times must not be negative. At 10 fps, a frame
  // ending at 0 sets next_ to 0.1 and sleeps 0.1; one ending at 0.15 sets 0.2 and sleeps 0.05; one
  // ending at 0.45 finds 0.3 already past, so next_ becomes 0.45 and there is no sleep.
  if (next_ < 0.0) next_ = now;
  next_ += period_;
  if (now >= next_) {
    next_ = now;
    return 0.0;
  }
  return next_ - now;
}

}  // namespace fw
