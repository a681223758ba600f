// The desktop renderer's public face: it builds the render frame from the world and runs the
// passes over it (gl_*_pass.cpp), which share gl_resources.
#include "platform/desktop/gl_renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include "platform/desktop/gl_overlay_pass.h"
#include "platform/desktop/gl_particle_pass.h"
#include "platform/desktop/gl_post_pass.h"
#include "platform/desktop/gl_resources.h"
#include "platform/desktop/gl_scene_pass.h"
#include "platform/desktop/gl_shaders.h"
#include "platform/desktop/gl_thumbnail_pass.h"
#include "platform/desktop/gl_ui_pass.h"

namespace fw {
namespace {
// Counted in calls to Draw, so the first prune comes with the 240th.
constexpr uint64_t kPruneEveryFrames = 240;
constexpr float kMinRenderScale = 0.25f;
}  // namespace

struct GlRenderer::Impl {
  gl::GlResources res;
  gl::GlParticlePass particles;
  gl::GlUiPass ui;
  gl::GlThumbnailPass thumbnails;
  RenderFrame frame;  // reused from frame to frame
  uint64_t frames = 0;

  // The passes go first and the resources they share last. The context must still be current.
  void Free() {
    thumbnails.Free();
    ui.Free();
    particles.Free();
    res.Free();
  }
};

GlRenderer::GlRenderer(std::string fontPath) : fontPath_(std::move(fontPath)) {}

// GL objects need the context; without Shutdown they are left to die with it.
GlRenderer::~GlRenderer() = default;

// A repeated call after success changes nothing. A failure past the version check goes through
// Shutdown, which frees what was already built and leaves the renderer ready for another try.
bool GlRenderer::Init(std::string& error) {
  if (ready_) return true;
  const GLubyte* version = glGetString(GL_VERSION);
  if (!version) {
    error = "render: no current OpenGL context";
    return false;
  }
  const bool desktop = epoxy_is_desktop_gl();
  const int glVersion = epoxy_gl_version();
  // epoxy packs the version as ten times the major plus the minor number, so 3.3 is 33 and 3.0 is
  // 30.
  if (glVersion < (desktop ? 33 : 30)) {
    error = std::string("render: needs OpenGL 3.3 core or OpenGL ES 3.0, the context is ") +
            reinterpret_cast<const char*>(version);
    return false;
  }
  const GLubyte* renderer = glGetString(GL_RENDERER);
  rendererName_ = renderer ? reinterpret_cast<const char*>(renderer) : "";
  TakeGlError();  // whatever an earlier user of the context left behind is not ours
  impl_ = std::make_unique<Impl>();
  Impl& m = *impl_;
  if (!m.res.Init(desktop, error)) {
    Shutdown();
    return false;
  }
  m.particles.Init();
  m.ui.Init(fontPath_);
  const std::string e = TakeGlError();
  if (!e.empty()) {
    error = "render: " + e + " while setting up";
    Shutdown();
    return false;
  }
  ready_ = true;
  return true;
}

void GlRenderer::Render(World& world, int width, int height) {
  if (!ready_ || width <= 0 || height <= 0) return;
  Impl& m = *impl_;
  BuildRenderFrame(world, width, height, m.frame);
  Draw(m.frame, width, height, &world.log());
  // The frame object itself stays, to be filled again by the next call.
  m.frame.Reset();  // holds on to no asset until the next frame
}

void GlRenderer::Draw(const RenderFrame& frame, int width, int height, const Log* log) {
  if (!ready_ || width <= 0 || height <= 0) return;
  Impl& m = *impl_;
  gl::GlResources& res = m.res;
  res.log = log;
  res.stats = GlFrameStats{};
  // Asked before EnsureTargets, which binds framebuffers of its own when it rebuilds; later the
  // caller's target could no longer be found out.
  GLint target = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  if (++m.frames % kPruneEveryFrames == 0) res.Prune();
  // A 1280x720 drawable at scale 0.5 gives a 640x360 scene. The floor of one pixel matters for
  // tiny windows: a width of 1 at 0.25 would round to 0.
  const float scale = std::clamp(settings_.renderScale, kMinRenderScale, 1.0f);
  const int sceneW = std::max(1, static_cast<int>(std::lround(static_cast<float>(width) * scale)));
  const int sceneH = std::max(1, static_cast<int>(std::lround(static_cast<float>(height) * scale)));
  // The level count comes from BloomFor, as in DrawPost, so 8-bit targets get no more levels than
  // their cheaper bloom uses. It does not depend on the bloom switch, so turning bloom on or off
  // rebuilds nothing.
  res.EnsureTargets(width, height, sceneW, sceneH, gl::BloomFor(res, settings_).levels);
  // With 8 lights kept and 3 dropped the line speaks of 11 active lights. Report writes the same
  // text only once, so a steady excess does not fill the log.
  if (frame.droppedLights > 0) {
    const size_t used = frame.lights.size();
    res.Report("render: " + std::to_string(used + static_cast<size_t>(frame.droppedLights)) +
               " active lights; only the first " + std::to_string(used) + " are used");
  }

  glBindFramebuffer(GL_FRAMEBUFFER, res.hdr.fbo);
  glViewport(0, 0, sceneW, sceneH);
  // glClear obeys the depth mask; with writes left off, the old depth would survive the clear.
  glDepthMask(GL_TRUE);
  const Color& clear = frame.view.clearColor;
  glClearColor(clear.r, clear.g, clear.b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl::DrawScene(res, frame, sceneH);
  m.particles.Draw(res, frame, settings_);
  res.Check("particle");
  gl::DrawOverlay(res, frame);
  res.Check("overlay");
  gl::DrawPost(res, settings_);
  m.ui.Draw(res, frame.ui, width, height);
  if (uiPass_) {
    glEnable(GL_BLEND);
    // Colour blends by the source alpha, while alpha itself adds up as coverage: half over half
    // gives 0.5 + 0.5 * 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    uiPass_(width, height);
    glDisable(GL_BLEND);
  }
  res.Check("ui");
  // The display target has the full drawable size whatever the render scale, so this is a
  // one-to-one copy and nearest filtering loses nothing.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, res.ldr.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(target));
  glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // The blit left reading and drawing on different framebuffers; this puts both on the caller's.
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(target));
  res.Check("present");
  // Set only once the frame is complete. ReadPixels compares against these, and EnsureTargets
  // zeroes them when it makes new targets.
  res.lastWidth = width;
  res.lastHeight = height;
  lastStats_ = res.stats;
  res.log = nullptr;  // the log's world may go before the next call that could report
}

bool GlRenderer::ReadPixels(int width, int height, std::vector<uint8_t>& rgbaTopFirst) {
  // The height needs no check of its own: a positive width can only match after a finished Draw,
  // whose height was positive too.
  if (!ready_ || width <= 0 || width != impl_->res.lastWidth || height != impl_->res.lastHeight)
    return false;
  gl::GlResources& res = impl_->res;
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  std::vector<uint8_t> bottomFirst(static_cast<size_t>(width) * height * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, res.ldr.fbo);
  // Rows must follow each other without padding. At a width of 3 a row is 12 bytes, which an
  // alignment of 8 would stretch to 16, past the end of the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomFirst.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  const std::string e = TakeGlError();
  if (!e.empty()) {
    res.Report("render: " + e + " reading the frame back");
    return false;
  }
  // GL hands over the bottom row first, so the rows are copied in reverse: of three, row 2 becomes
  // row 0 and row 1 stays.
  const size_t row = static_cast<size_t>(width) * 4;
  rgbaTopFirst.resize(bottomFirst.size());
  for (int y = 0; y < height; ++y)
    std::copy_n(&bottomFirst[static_cast<size_t>(height - 1 - y) * row], row,
                &rgbaTopFirst[static_cast<size_t>(y) * row]);
  return true;
}

std::shared_ptr<Texture> GlRenderer::RenderThumbnail(const GameObject& templateRoot, int size) {
  if (!ready_ || size < 1) return nullptr;
  Impl& m = *impl_;
  auto picture = std::make_shared<Texture>();
  picture->name = "thumbnail:" + templateRoot.name();
  picture->width = picture->height = size;
  // Starts out fully transparent, which is also the result for a template with nothing to draw.
  picture->pixels.assign(static_cast<size_t>(size) * size * 4, 0);
  const RenderFrame frame = BuildThumbnailFrame(templateRoot);
  if (frame.empty()) return picture;
  m.res.log = &templateRoot.world().log();
  m.thumbnails.Draw(m.res, frame, size, *picture);
  m.res.log = nullptr;
  return picture;
}

void GlRenderer::DrawUi(const std::vector<UiDrawItem>& items, int width, int height) {
  if (!ready_) return;
  impl_->ui.Draw(impl_->res, items, width, height);
}

// Takes effect at the next Draw, where a changed scale or level count makes EnsureTargets rebuild
// the targets. Other settings stay as they are.
void GlRenderer::ApplyQuality(const QualitySettings& quality) {
  settings_.bloomLevels = quality.bloomLevels;
  settings_.renderScale = quality.renderScale;
}

// Also false before Init and after Shutdown, when there is no Impl to ask.
bool GlRenderer::floatTargets() const { return impl_ && impl_->res.hdrType != GL_UNSIGNED_BYTE; }

// Can be called repeatedly, and Init calls it on a half-built renderer. With ready_ cleared,
// drawing calls return early until Init succeeds again.
void GlRenderer::Shutdown() {
  if (impl_) impl_->Free();
  impl_.reset();
  ready_ = false;
}

}  // namespace fw
