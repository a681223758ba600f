#pragma once
// The overlay pass: renderers marked `overlay` (a placement ghost), drawn after the scene and
// its particles so that nothing hides them, before the post pass.
#include "platform/desktop/gl_resources.h"
#include "platform/render/render_frame.h"

namespace fw::gl {

// Into the bound HDR target; its depth is spent (the post pass does not read it).
void DrawOverlay(GlResources& res, const RenderFrame& frame);

}  // namespace fw::gl
