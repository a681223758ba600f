/*
 * Renders a frame's opaque and then its blended meshes off screen, reads the pixels back to the
 * CPU and box-filters them into the caller's picture. The offscreen target lives on between calls
 * and is rebuilt when its side length changes. The readback is synchronous, so the picture is
 * filled once Draw returns.
 */
#include "platform/desktop/gl_thumbnail_pass.h"

#include <algorithm>
#include <vector>

#include "platform/desktop/gl_scene_pass.h"

namespace fw::gl {

void GlThumbnailPass::Free() { FreeTarget(target_); }

void GlThumbnailPass::Draw(GlResources& res, const RenderFrame& frame, int size, Texture& picture) {
  // Drawn at twice the size and averaged down, for smooth edges.
  const int scale = size <= 1024 ? 2 : 1;
  // A size of 1024 gives a side of 2048, and so does 2048 at scale 1, so those two reuse one
  // target.
  const int big = size * scale;
  GLint previousFbo = 0, viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (target_.width != big) {
    FreeTarget(target_);
    target_ = MakeTarget(big, big, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, target_.fbo);
  glViewport(0, 0, big, big);
  // glClear obeys the depth mask; were it still off from earlier drawing, old depth values would
  // survive.
  glDepthMask(GL_TRUE);
  const Color& clear = frame.view.clearColor;
  glClearColor(clear.r, clear.g, clear.b, clear.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  DrawMeshes(res, frame, frame.opaque);
  DrawMeshes(res, frame, frame.blended);
  std::vector<uint8_t> raw(static_cast<size_t>(big) * big * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, big, big, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFbo));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  res.Check("thumbnail");

  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Colour weighted by coverage, so edges do not darken against the empty background.
      float rgb[3] = {0, 0, 0}, alpha = 0;
      for (int sy = 0; sy < scale; ++sy) {
        for (int sx = 0; sx < scale; ++sx) {
          const uint8_t* s = &raw[(static_cast<size_t>(y * scale + sy) * big +
                                   static_cast<size_t>(x * scale + sx)) *
                                  4];
          const float a = s[3] / 255.0f;
          for (int c = 0; c < 3; ++c) rgb[c] += s[c] * a;
          alpha += a;
        }
      }
      // glReadPixels delivers the bottom row first, so y = 0 goes to the picture's last row. With
      // one opaque red sample among three empty ones, alpha sums to 1: red stays 255 and the
      // stored alpha becomes 64.
      uint8_t* d = &picture.pixels[(static_cast<size_t>(size - 1 - y) * size + x) * 4];
      for (int c = 0; c < 3; ++c)
        d[c] = alpha > 0 ? static_cast<uint8_t>(std::min(255.0f, rgb[c] / alpha + 0.5f)) : 0;
      d[3] = static_cast<uint8_t>(alpha / static_cast<float>(scale * scale) * 255.0f + 0.5f);
    }
  }
}

}  // namespace fw::gl
