#pragma once
// The particle pass: every particle batch of the frame as instanced camera-facing or stretched
// quads, alpha-blended batches first (far to near, and their particles far to near), then the
// additive ones, over the scene's depth without writing it.
//
// The instances go to the GPU straight from the emitters' arrays: one buffer for the frame,
// mapped and filled in draw order by WriteParticleInstances (render_frame.h), in the emitter's
// simulation space; the vertex shader takes them to the world with the batch's
// simulationToWorld.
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
  GLuint vao_ = 0, cornerVbo_ = 0, instanceVbo_ = 0, spriteTexture_ = 0;
  size_t capacity_ = 0;  // instances the buffer holds
  std::vector<uint32_t> order_;
  std::vector<float> staging_;  // only where the buffer cannot be mapped
};

}  // namespace fw::gl
