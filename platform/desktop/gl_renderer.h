#pragma once
// The desktop renderer: draws a render frame (platform/render/render_frame.h) with OpenGL 3.3
// core or ES 3.0 (through libepoxy) into an HDR buffer — sky and stars, meshes with their
// materials and lights, particles — then blooms the bright parts, tone-maps to the window and
// lets the UI draw on top. It never walks the world itself: Render builds the frame and draws
// it. One file per pass: gl_scene_pass (sky, meshes), gl_particle_pass, gl_post_pass (bloom,
// tone mapping), gl_ui_pass (UI, font pages), gl_thumbnail_pass; gl_resources holds what they
// share (programs, mesh and texture caches, targets).
//
//   fw::GlRenderer renderer;                 // needs a current GL 3.3 core context for Init
//   std::string error;
//   if (!renderer.Init(error)) log.Write(error);      // "render: ..."
//   each frame: renderer.Render(world, drawableWidth, drawableHeight); then swap buffers
//   or:         fw::BuildRenderFrame(world, w, h, frame); renderer.Draw(frame, w, h);
//   screenshot: renderer.ReadPixels(w, h, rgba) && fw::WritePng(path, w, h, rgba, &error);
//   before the context goes: renderer.Shutdown();
//
// The frame ends on whatever framebuffer was bound when Render was called (the window's).
// Meshes and textures are uploaded once per asset and kept while the asset lives. GL errors
// met during a frame go to the world's log as one "render: ..." line each, once.
//
// The UI (BuildUiDrawList) is drawn after tone mapping, its texts from a glyph atlas of the
// font given to the constructor, one atlas per font size in use. Scene colours are taken as
// display values, the way the art is authored: lighting adds in them and ACES maps the HDR
// result to the screen without a further gamma curve.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/world.h"
#include "platform/render/quality.h"
#include "platform/render/render.h"
#include "platform/render/render_frame.h"
#include "platform/ui/ui.h"

namespace fw {

struct GlRenderSettings {
  bool bloom = true;
  int bloomLevels = 6;          // half-size blur targets, at most 6; fewer is cheaper and tighter
  float renderScale = 1.0f;     // share of the drawable's width and height the scene is drawn at
                                // (0.25 to 1), scaled up by tone mapping; the UI stays sharp
  float bloomThreshold = 1.0f;  // HDR brightness where glow starts
  float bloomStrength = 0.8f;   // of each of the summed blur levels
  float exposure = 1.0f;
  float particleIntensity = 8.0f;  // additive particles are this much brighter than their colour
};

// What the last frame cost on the GPU side, counted by the passes.
struct GlFrameStats {
  int drawCalls = 0;
  int particleDraws = 0;
  int meshDraws = 0;
  size_t uploadedBytes = 0;  // buffer and texture data written in the frame
  size_t particles = 0;
};

class GlRenderer {
 public:
  // An extra pass after the world's UI, with the frame's 8-bit target bound and the viewport
  // covering it; pixels from the bottom-left, blending on.
  using UiPass = std::function<void(int width, int height)>;

  // `fontPath` is the UI font (assets/fonts/ui_font.*), used once the UI draws text.
  explicit GlRenderer(std::string fontPath = {});
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // Compiles the shaders and makes the fixed resources. False with one line in `error` when
  // there is no GL 3.3 / GLES 3.0 context or a shader fails.
  bool Init(std::string& error);
  bool ready() const { return ready_; }
  // Draws the world's main camera view (the drawable size in pixels). Without Init, nothing.
  void Render(World& world, int width, int height);
  // Draws a frame built for this size (BuildRenderFrame); "render: ..." lines go to `log`, or
  // to stderr without one.
  void Draw(const RenderFrame& frame, int width, int height, const Log* log = nullptr);
  // The last frame, rows from the top. False when no frame of that size was rendered.
  bool ReadPixels(int width, int height, std::vector<uint8_t>& rgbaTopFirst);
  // A three-quarter picture of a template's own meshes, fitted to their bounds, on a
  // transparent background; size x size pixels. Null without Init or for a size below 1.
  std::shared_ptr<Texture> RenderThumbnail(const GameObject& templateRoot, int size);
  // Frees every GL object; call while the context is still current.
  void Shutdown();

  // Draws UI items into the bound framebuffer (Render calls it with the world's draw list).
  void DrawUi(const std::vector<UiDrawItem>& items, int width, int height);
  void SetUiPass(UiPass pass) { uiPass_ = std::move(pass); }
  GlRenderSettings& settings() { return settings_; }
  // Of the last Draw (or Render).
  const GlFrameStats& lastStats() const { return lastStats_; }
  void SetBloom(bool on) { settings_.bloom = on; }
  // Bloom levels and render scale of a quality level (the particle limit is the world's).
  void ApplyQuality(const QualitySettings& quality);
  // The context's GL_RENDERER, as Init found it ("llvmpipe (LLVM 15.0.6, 256 bits)").
  const std::string& rendererName() const { return rendererName_; }
  // False when the scene draws into 8-bit targets: the context cannot render to half floats,
  // or FW_NO_FLOAT_TARGETS=1 asked for that path. Known after Init.
  bool floatTargets() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  GlRenderSettings settings_;
  GlFrameStats lastStats_;
  UiPass uiPass_;
  std::string fontPath_;
  std::string rendererName_;
  bool ready_ = false;
};

}  // namespace fw
