#include "platform/desktop/gl_overlay_pass.h"

#include <glm/gtc/type_ptr.hpp>

#include "platform/desktop/gl_scene_pass.h"

namespace fw::gl {
namespace {

// Enough light to read the shape by night: a lamp at the eye, some ambient and a glow in the
// tint's own colour.
constexpr float kAmbient = 0.35f;
constexpr float kHeadLamp = 0.8f;
constexpr float kGlow = 0.45f;

void DrawOverlayMeshes(GlResources& res, const RenderFrame& frame) {
  const MeshUniforms& mu = res.mu;
  for (const OverlayDraw& d : frame.overlay) {
    const GpuMesh& g = res.MeshFor(d.mesh);
    if (!g.count) continue;
    const glm::mat3 linear(d.model);
    glFrontFace(glm::determinant(linear) < 0.0f ? GL_CCW : GL_CW);
    glUniform4f(mu.color, d.tint.r, d.tint.g, d.tint.b, d.tint.a);
    glBindVertexArray(g.vao);
    UseModelMatrix(d.model);
    glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
  }
}

}  // namespace

void DrawOverlay(GlResources& res, const RenderFrame& frame) {
  if (frame.overlay.empty()) return;
  const FrameView& v = frame.view;
  const MeshUniforms& mu = res.mu;
  glUseProgram(res.meshProgram);
  glUniformMatrix4fv(mu.viewProj, 1, GL_FALSE, glm::value_ptr(v.viewProj));
  glUniform3fv(mu.cameraPos, 1, glm::value_ptr(v.position));
  glUniform3f(mu.ambient, kAmbient, kAmbient, kAmbient);
  glUniform1i(mu.lightCount, 1);
  const Vec4 posType(v.position, 0.0f);  // directional, the way the camera looks
  const Vec4 dirRange(v.forward, 1.0f);
  glUniform4fv(mu.lightPosType, 1, glm::value_ptr(posType));
  glUniform4fv(mu.lightDirRange, 1, glm::value_ptr(dirRange));
  glUniform3f(mu.lightColor, kHeadLamp, kHeadLamp, kHeadLamp);
  glUniform2f(mu.lightCone, 0.0f, 1.0f);
  glUniform1i(mu.display, frame.display ? 1 : 0);
  glUniform4f(mu.uvTransform, 0.0f, 0.0f, 1.0f, 1.0f);
  glUniform1f(mu.emission, kGlow);
  glUniform1i(mu.kind, static_cast<int>(MaterialKind::Transparent));
  glUniform1i(mu.texture, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, res.TextureFor(nullptr));
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);

  // The scene's depth must not hide the ghost; its own depth keeps only its nearest surface,
  // so it shows once, evenly translucent, wherever it stands.
  glDepthMask(GL_TRUE);  // a clear writes only what the mask lets through
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glDisable(GL_BLEND);
  DrawOverlayMeshes(res, frame);

  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  DrawOverlayMeshes(res, frame);

  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glFrontFace(GL_CCW);
}

}  // namespace fw::gl
