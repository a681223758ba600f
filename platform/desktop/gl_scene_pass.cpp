/*
 * Draws one frame's sky and meshes into whichever framebuffer is bound. DrawScene paints the sky
 * first, then passes the opaque and the blended list to DrawMeshes, which streams a list's model
 * matrices into one buffer and issues an instanced call per run of matching draws. LightSet turns
 * the frame's lights into the arrays the shaders read. GL state carries over between the steps:
 * DrawSky leaves the depth test off, and DrawMeshes turns it on again once it has something to
 * draw.
 */
#include "platform/desktop/gl_scene_pass.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/type_ptr.hpp>

namespace fw::gl {

LightSet::LightSet(const RenderFrame& frame) : ambient(frame.ambient) {
  for (const FrameLight& l : frame.lights) {
    // The arrays have a fixed size, so lights beyond the limit are dropped in list order.
    if (count >= kMaxFrameLights) break;
    posType[count] = Vec4(l.position, static_cast<float>(static_cast<int>(l.kind)));
    dirRange[count] = Vec4(l.direction, std::max(l.range, 1e-4f));
    color[count] = l.color;
    // spotAngle is the full angle in degrees. A 60 degree spot gives cosines of 30 and 22.5
    // degrees, 0.866 and 0.924; the lower clamp keeps the two apart, as the shader's smoothstep
    // needs.
    const float half = Clamp(l.spotAngle, 1.0f, 179.0f) * 0.5f * kDeg2Rad;
    // The inner quarter of the cone is fully lit; the rest fades out to the rim.
    cone[count] = Vec2(std::cos(half), std::cos(half * 0.75f));
    ++count;
  }
}

namespace {

void DrawSky(GlResources& res, const FrameView& v, const FrameSky& sky, float time, int height) {
  const SkyUniforms& su = res.su;
  glUseProgram(res.skyProgram);
  const Mat4 inv = glm::inverse(v.viewProj);
  glUniformMatrix4fv(su.invViewProj, 1, GL_FALSE, glm::value_ptr(inv));
  glUniform3f(su.zenith, sky.zenith.r, sky.zenith.g, sky.zenith.b);
  glUniform3f(su.horizon, sky.horizon.r, sky.horizon.g, sky.horizon.b);
  glUniform1i(su.stars, sky.stars ? 1 : 0);
  glUniform1f(su.time, time);
  const float fov = Clamp(v.lens.fieldOfView, 0.01f, 179.0f) * kDeg2Rad;
  // The angle one pixel covers at the middle of the picture: 60 degrees over 1080 rows gives 2 *
  // 0.577 / 1080, about 0.00107 radians.
  glUniform1f(su.pixelAngle, 2.0f * std::tan(fov * 0.5f) / static_cast<float>(std::max(height, 1)));
  // The sky leaves the depth buffer untouched, so everything drawn later lands in front of it.
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glBindVertexArray(res.emptyVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++res.stats.drawCalls;
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
}

}  // namespace

namespace {

// A negative determinant means the transform flips handedness: scale (-1, 1, 1) does, while (-1,
// -1, 1) is just a half turn.
bool Mirrored(const MeshDraw& d) { return glm::determinant(glm::mat3(d.model)) < 0.0f; }

// Draws that can share one instanced call: the same mesh in the same material, turned the
// same way round.
bool SameRun(const MeshDraw& a, const MeshDraw& b) {
  return a.mesh == b.mesh && a.material == b.material && Mirrored(a) == Mirrored(b);
}

// Points the instance attributes (3..6, a matrix a column each) at `first` matrices in.
void PointInstancesAt(size_t first) {
  for (GLuint c = 0; c < 4; ++c) {
    const GLuint a = 3 + c;
    glEnableVertexAttribArray(a);
    glVertexAttribDivisor(a, 1);
    glVertexAttribPointer(
        a, 4, GL_FLOAT, GL_FALSE, sizeof(Mat4),
        reinterpret_cast<void*>(static_cast<uintptr_t>(first * sizeof(Mat4) + c * sizeof(Vec4))));
  }
}

}  // namespace

// With the arrays off, the shader reads the constant attribute values instead. The array switches
// belong to the bound VAO, the constants to the context.
void UseModelMatrix(const Mat4& model) {
  for (GLuint c = 0; c < 4; ++c) {
    glDisableVertexAttribArray(3 + c);
    glVertexAttrib4fv(3 + c, glm::value_ptr(model[static_cast<int>(c)]));
  }
}

// Opaque draws are grouped by material and mesh (their order does not show under the depth
// test); blended ones keep their far-to-near order and only neighbours that match share a call.
void DrawMeshes(GlResources& res, const RenderFrame& frame, const std::vector<MeshDraw>& draws) {
  if (draws.empty()) return;
  // The list is recognised by its address, so a copy of frame.blended would be sorted as opaque
  // and lose its depth order.
  const bool opaque = &draws != &frame.blended;
  std::vector<uint32_t>& order = res.meshOrder;
  order.resize(draws.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  if (opaque) {
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
      const MeshDraw& a = draws[x];
      const MeshDraw& b = draws[y];
      if (a.material != b.material) return std::less<>()(a.material, b.material);
      if (a.mesh.get() != b.mesh.get()) return std::less<>()(a.mesh.get(), b.mesh.get());
      return Mirrored(a) < Mirrored(b);
    });
  }
  std::vector<Mat4>& instances = res.meshInstances;
  instances.resize(draws.size());
  // Matrices are stored in sorted order, so a run of draws k to end is also one contiguous stretch
  // of the buffer.
  for (size_t k = 0; k < order.size(); ++k) instances[k] = draws[order[k]].model;
  glBindBuffer(GL_ARRAY_BUFFER, res.meshInstanceVbo);
  if (instances.size() > res.meshInstanceCapacity)
    res.meshInstanceCapacity = std::max(instances.size(), res.meshInstanceCapacity * 2);
  const auto bytes = static_cast<GLsizeiptr>(instances.size() * sizeof(Mat4));
  // Orphaned, then filled: the driver need not wait for the last frame's draws.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(res.meshInstanceCapacity * sizeof(Mat4)),
               nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, instances.data());
  res.stats.uploadedBytes += static_cast<size_t>(bytes);

  const FrameView& v = frame.view;
  const LightSet lights(frame);
  const MeshUniforms& mu = res.mu;
  glUseProgram(res.meshProgram);
  glUniformMatrix4fv(mu.viewProj, 1, GL_FALSE, glm::value_ptr(v.viewProj));
  glUniform3fv(mu.cameraPos, 1, glm::value_ptr(v.position));
  glUniform3fv(mu.ambient, 1, glm::value_ptr(lights.ambient));
  glUniform1i(mu.lightCount, lights.count);
  if (lights.count > 0) {
    glUniform4fv(mu.lightPosType, lights.count, glm::value_ptr(lights.posType[0]));
    glUniform4fv(mu.lightDirRange, lights.count, glm::value_ptr(lights.dirRange[0]));
    glUniform3fv(mu.lightColor, lights.count, glm::value_ptr(lights.color[0]));
    glUniform2fv(mu.lightCone, lights.count, glm::value_ptr(lights.cone[0]));
  }
  glUniform1i(mu.display, frame.display ? 1 : 0);
  glUniform1i(mu.texture, 0);
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  for (size_t k = 0; k < order.size();) {
    const MeshDraw& d = draws[order[k]];
    size_t end = k + 1;
    while (end < order.size() && SameRun(d, draws[order[end]])) ++end;
    const size_t first = k;
    k = end;
    const GpuMesh& g = res.MeshFor(d.mesh);
    // k has already moved past the run, so skipping an undrawable mesh cannot stall the loop.
    if (!g.count) continue;
    const Material& m = *d.material;
    switch (m.kind) {
      case MaterialKind::Additive:
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glDepthMask(GL_FALSE);
        break;
      case MaterialKind::Transparent:
        glEnable(GL_BLEND);
        // Alpha gets its own factors so that coverage accumulates: 0.5 drawn over 0.5 gives 0.5 +
        // 0.5 * 0.5 = 0.75.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        break;
      default:
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        break;
    }
    // Our meshes wind clockwise seen from outside; a mirroring transform turns that round.
    glFrontFace(Mirrored(d) ? GL_CCW : GL_CW);
    glUniform4f(mu.uvTransform, m.textureOffset.x, m.textureOffset.y, m.textureScale.x,
                m.textureScale.y);
    glUniform4f(mu.color, m.color.r, m.color.g, m.color.b, m.color.a);
    glUniform1f(mu.emission, m.emission);
    glUniform1i(mu.kind, static_cast<int>(m.kind));
    glBindTexture(GL_TEXTURE_2D, res.TextureFor(m.mainTexture));
    glBindVertexArray(g.vao);
    // glVertexAttribPointer records the buffer bound at that moment, and binding a VAO does not
    // set it, so the instance buffer is bound again for each run.
    glBindBuffer(GL_ARRAY_BUFFER, res.meshInstanceVbo);
    PointInstancesAt(first);
    glDrawElementsInstanced(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(end - first));
    ++res.stats.drawCalls;
    ++res.stats.meshDraws;
  }
  glBindVertexArray(0);
  // A depth mask left off by a blended material would also make a later depth clear do nothing.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  // Culling stays enabled here, and the full-screen triangle winds counter-clockwise, so it would
  // vanish if GL_CW were kept.
  glFrontFace(GL_CCW);
}

void DrawScene(GlResources& res, const RenderFrame& frame, int height) {
  if (frame.sky) DrawSky(res, frame.view, *frame.sky, static_cast<float>(frame.time), height);
  // Checking between the steps keeps a sky error from being reported as a mesh one.
  res.Check("sky");
  DrawMeshes(res, frame, frame.opaque);
  DrawMeshes(res, frame, frame.blended);
  res.Check("mesh");
}

}  // namespace fw::gl
