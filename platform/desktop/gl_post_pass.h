#pragma once
// The post pass: bloom from the HDR buffer's bright parts down and back up a chain of half-size
// targets, then tone mapping (ACES, exposure) of scene plus glow into the display target.
#include "platform/desktop/gl_renderer.h"
#include "platform/desktop/gl_resources.h"

namespace fw::gl {

// Leaves the display target (res.ldr) bound for the UI.
void DrawPost(GlResources& res, const GlRenderSettings& settings);

}  // namespace fw::gl
