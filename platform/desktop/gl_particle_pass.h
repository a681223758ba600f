#pragma once
// The particle pass: the frame's particle groups (render_frame.h), one instanced draw of
// camera-facing or stretched quads each, the alpha-blended groups first (their particles far
// to near), then the additive ones, over the scene's depth without writing it.
//
// Every particle goes to the GPU once a frame in sixteen bytes (PackedParticle), packed
// straight from the emitters' arrays into one streaming buffer that is orphaned and mapped
// each frame. Colour and size over lifetime are looked up by the vertex shader in the table
// texture, a row per distinct over-lifetime table (ParticleTableRows), uploaded only when a
// new table comes into view.
#include <vector>

#include "platform/desktop/gl_renderer.h"
#include "platform/desktop/gl_resources.h"
#include "platform/render/render_frame.h"

namespace fw::gl {

class GlParticlePass {
 public:
  void Init();
  void Free();
  void Draw(GlResources& res, const RenderFrame& frame, const GlRenderSettings& settings);

 private:
  bool Upload(GlResources& res, const RenderFrame& frame);
  GLuint vao_ = 0, cornerVbo_ = 0, instanceVbo_ = 0, spriteTexture_ = 0, tableTexture_ = 0;
  size_t capacity_ = 0;  // particles the buffer holds
  ParticleTableRows rows_;
  std::vector<int> batchRows_;  // per entry of the frame's groupBatches
  std::vector<uint64_t> keys_;
  std::vector<PackedParticle> staging_;  // only where the buffer cannot be mapped
};

}  // namespace fw::gl
