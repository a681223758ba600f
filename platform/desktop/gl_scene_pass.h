#pragma once
// The scene pass: the sky, then the opaque meshes, then the blended ones, into the bound
// target (the HDR buffer, or a thumbnail's picture when the frame is a display frame).
#include "platform/desktop/gl_resources.h"
#include "platform/render/render_frame.h"

namespace fw::gl {

// The frame's lights as the mesh shader takes them (the particle pass's lit groups too).
struct LightSet {
  Vec3 ambient{0.1f};
  int count = 0;
  Vec4 posType[kMaxFrameLights];
  Vec4 dirRange[kMaxFrameLights];
  Vec3 color[kMaxFrameLights];
  Vec2 cone[kMaxFrameLights];

  explicit LightSet(const RenderFrame& frame);
};

// `height` is the target's, in pixels: stars stay about a pixel across at any size.
void DrawScene(GlResources& res, const RenderFrame& frame, int height);
void DrawMeshes(GlResources& res, const RenderFrame& frame, const std::vector<MeshDraw>& draws);
// The mesh program takes its model matrix per instance; for one plain draw of the bound mesh
// VAO, this gives it `model` instead.
void UseModelMatrix(const Mat4& model);

}  // namespace fw::gl
