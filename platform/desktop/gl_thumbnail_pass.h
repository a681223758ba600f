#pragma once
// The thumbnail pass: a thumbnail frame (BuildThumbnailFrame) drawn at twice the size into its
// own target and averaged down, colour weighted by coverage, into a picture with rows from the
// top. The bound framebuffer and viewport are kept.
#include <memory>
#include <string>

#include "platform/desktop/gl_resources.h"
#include "platform/render/render_frame.h"

namespace fw::gl {

class GlThumbnailPass {
 public:
  void Free();
  // Fills `picture` (size x size, already sized and transparent) from the frame.
  void Draw(GlResources& res, const RenderFrame& frame, int size, Texture& picture);

 private:
  RenderTarget target_;
};

}  // namespace fw::gl
