#pragma once
// The post pass: bloom from the HDR buffer's bright parts down and back up a chain of half-size
// targets, then tone mapping (ACES, exposure) of scene plus glow into the display target.
#include "platform/desktop/gl_renderer.h"
#include "platform/desktop/gl_resources.h"

namespace fw::gl {

struct BloomParams {
  int levels = 0;
  float threshold = 1.0f;
  float strength = 0.0f;
};

// The settings' bloom on float targets. On 8-bit ones the scene is clipped at 1, so nothing
// would pass the usual threshold: a cheaper bloom there, fewer levels from everything above a
// lower threshold and a little stronger, so the clipped sparks still glow.
BloomParams BloomFor(const GlResources& res, const GlRenderSettings& settings);

// Leaves the display target (res.ldr) bound for the UI.
void DrawPost(GlResources& res, const GlRenderSettings& settings);

}  // namespace fw::gl
