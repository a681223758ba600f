/*
 * Draws the frame's particles as instanced quads, one draw call per group. Init builds the round
 * sprite, the table texture and the vertex layout; each Draw then has Upload refresh changed table
 * rows and pack all particles into one streamed buffer before the groups are drawn from
 * consecutive stretches of it. The group order in the frame therefore has to match between packing
 * and drawing. Draw switches to a colour-only target while the shader reads scene depth, and
 * returns to the HDR target afterwards.
 */
#include "platform/desktop/gl_particle_pass.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/type_ptr.hpp>

#include "platform/desktop/gl_scene_pass.h"

namespace fw::gl {
namespace {

constexpr int kSpriteSize = 64;
constexpr size_t kStride = kPackedParticleBytes;

// The round particle sprite: a hot core inside a soft halo that reaches zero at the rim.
std::vector<uint8_t> MakeSpritePixels() {
  std::vector<uint8_t> px(static_cast<size_t>(kSpriteSize) * kSpriteSize * 4);
  for (int y = 0; y < kSpriteSize; ++y) {
    for (int x = 0; x < kSpriteSize; ++x) {
      // Samples at pixel centres, so the sprite is symmetric: x = 0 gives -0.984 and x = 63 gives
      // +0.984.
      const float dx = (static_cast<float>(x) + 0.5f) / kSpriteSize * 2.0f - 1.0f;
      const float dy = (static_cast<float>(y) + 0.5f) / kSpriteSize * 2.0f - 1.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      // Halfway out, at r = 0.5, halo is 0.25 and core about 0.030, so a is about 0.085 and the
      // stored alpha is 22.
      const float halo = std::pow(Clamp01(1.0f - r), 2.0f);
      const float core = std::exp(-r * r * 14.0f);
      const float a = Clamp01(halo * 0.25f + core * 0.75f) * (r < 1.0f ? 1.0f : 0.0f);
      uint8_t* p = &px[(static_cast<size_t>(y) * kSpriteSize + x) * 4];
      p[0] = p[1] = p[2] = 255;
      p[3] = static_cast<uint8_t>(a * 255.0f + 0.5f);
    }
  }
  return px;
}

// The frame's lights for the lit (alpha-blended) groups, as the mesh shader takes them.
void SetLights(const ParticleUniforms& pu, const RenderFrame& frame) {
  const LightSet lights(frame);
  glUniform3fv(pu.ambient, 1, glm::value_ptr(lights.ambient));
  glUniform1i(pu.lightCount, lights.count);
  // The count is already set to zero here, so light values left from an earlier frame are not
  // counted.
  if (lights.count == 0) return;
  glUniform4fv(pu.lightPosType, lights.count, glm::value_ptr(lights.posType[0]));
  glUniform4fv(pu.lightDirRange, lights.count, glm::value_ptr(lights.dirRange[0]));
  glUniform3fv(pu.lightColor, lights.count, glm::value_ptr(lights.color[0]));
  glUniform2fv(pu.lightCone, lights.count, glm::value_ptr(lights.cone[0]));
}

// Points the packed-particle attribute at the group starting `first` particles in.
void PointAt(size_t first) {
  glVertexAttribIPointer(1, 4, GL_UNSIGNED_INT, static_cast<GLsizei>(kStride),
                         reinterpret_cast<void*>(static_cast<uintptr_t>(first * kStride)));
}

}  // namespace

void GlParticlePass::Init() {
  const std::vector<uint8_t> sprite = MakeSpritePixels();
  spriteTexture_ = MakeTexture(kSpriteSize, kSpriteSize, sprite.data(), true, GL_CLAMP_TO_EDGE);
  glGenTextures(1, &tableTexture_);
  glBindTexture(GL_TEXTURE_2D, tableTexture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, ParticleTableRows::kWidth, ParticleTableRows::kRows, 0,
               GL_RGBA, GL_FLOAT, rows_.row(0));
  SetTextureSampling(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
  // The upload above sent the whole table, so no row is left to send again.
  rows_.ClearDirty();
  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  // Corner order suits a four-vertex triangle strip: bottom left, bottom right, top left, top
  // right.
  const float corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  glGenBuffers(1, &cornerVbo_);
  glBindBuffer(GL_ARRAY_BUFFER, cornerVbo_);
  glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  glGenBuffers(1, &instanceVbo_);
  glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
  glEnableVertexAttribArray(1);
  // Advances once per instance, so all four corners of a quad read the same particle.
  glVertexAttribDivisor(1, 1);
  PointAt(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // The instance buffer has no storage yet; zero makes the first Upload choose a size.
  capacity_ = 0;
}

// Needs the GL context that owns the names. Zeroing them makes a second call harmless.
void GlParticlePass::Free() {
  for (GLuint* t : {&spriteTexture_, &tableTexture_})
    if (*t) glDeleteTextures(1, t);
  for (GLuint* b : {&cornerVbo_, &instanceVbo_})
    if (*b) glDeleteBuffers(1, b);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  vao_ = cornerVbo_ = instanceVbo_ = spriteTexture_ = tableTexture_ = 0;
  capacity_ = 0;
}

// The tables' new rows, then every particle into the orphaned buffer. False when the mapped
// memory was lost meanwhile (a mode switch): then this frame shows no particles.
bool GlParticlePass::Upload(GlResources& res, const RenderFrame& frame) {
  rows_.BeginFrame();
  // One flat list for all groups: batch k of a group sits at firstBatch + k, and the packing below
  // reads its table rows from here.
  batchRows_.resize(frame.groupBatches.size());
  for (const ParticleGroup& g : frame.particleGroups) {
    for (uint32_t k = 0; k < g.batchCount; ++k) {
      int row = rows_.RowFor(frame.groupBatch(g, k));
      if (row < 0) {
        res.Report("render: more than " + std::to_string(ParticleTableRows::kRows) +
                   " particle tables in view; the rest draw with the first one");
        row = 0;
      }
      batchRows_[g.firstBatch + k] = row;
    }
  }
  if (!rows_.dirty().empty()) {
    glBindTexture(GL_TEXTURE_2D, tableTexture_);
    for (int r : rows_.dirty()) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, r, ParticleTableRows::kWidth, 1, GL_RGBA, GL_FLOAT,
                      rows_.row(r));
    }
    res.stats.uploadedBytes += rows_.dirty().size() * ParticleTableRows::kRowBytes;
    rows_.ClearDirty();
  }

  const size_t total = frame.particleCount();
  glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
  // Grows by at least half to avoid frequent resizing and does not shrink: 5000 particles at
  // capacity 4096 give 6144, then 7000 give 9216.
  if (total > capacity_) capacity_ = std::max({total, capacity_ + capacity_ / 2, size_t{4096}});
  // Orphaning: the driver hands out fresh memory instead of waiting on last frame's draws.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity_ * kStride), nullptr,
               GL_STREAM_DRAW);
  // Must not be zero, since mapping an empty range is a GL error; Draw returns early when there
  // are no particles.
  const auto bytes = static_cast<GLsizeiptr>(total * kStride);
  void* mapped =
      glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  if (!mapped) {
    res.Check("particle upload");
    // Without a mapping the particles are packed in ordinary memory and copied into the buffer
    // afterwards.
    staging_.resize(total);
  }
  // The mapping is write-only, so the packing must not read back through this pointer.
  auto* out = mapped ? static_cast<PackedParticle*>(mapped) : staging_.data();
  PackParticleGroups(frame, batchRows_.data(), out, keys_);
  res.stats.uploadedBytes += static_cast<size_t>(bytes);
  if (!mapped) {
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, staging_.data());
    return true;
  }
  if (glUnmapBuffer(GL_ARRAY_BUFFER)) return true;
  res.Report("render: the particle buffer was lost while filling it; particles skipped");
  return false;
}

void GlParticlePass::Draw(GlResources& res, const RenderFrame& frame, const GlRenderSettings& s) {
  const size_t total = frame.particleCount();
  if (total == 0) return;
  res.stats.particles += total;
  for (const auto* list : {&frame.alphaParticles, &frame.additiveParticles}) {
    for (const ParticleBatch& b : *list) {
      if (!b.hints->texture.empty() && !b.texture)
        res.Report("render: particle texture '" + b.hints->texture +
                   "' not found; using the round sprite");
    }
  }
  const FrameView& v = frame.view;
  // Upload leaves instanceVbo_ bound, which PointAt relies on in the group loop.
  glBindVertexArray(vao_);
  if (!Upload(res, frame)) {
    glBindVertexArray(0);
    return;
  }

  glUseProgram(res.particleProgram);
  const ParticleUniforms& pu = res.pu;
  glUniformMatrix4fv(pu.view, 1, GL_FALSE, glm::value_ptr(v.view));
  glUniformMatrix4fv(pu.proj, 1, GL_FALSE, glm::value_ptr(v.proj));
  glUniform3fv(pu.camera, 1, glm::value_ptr(v.position));
  glUniform1f(pu.aspect, v.aspect);
  glUniform1f(pu.intensity, s.particleIntensity);
  glUniform1i(pu.texture, 0);
  glUniform1i(pu.tables, 1);
  glUniform1i(pu.depth, 2);
  // Depth in front of the eye from the depth buffer's value, by the projection's own terms.
  glUniform2f(pu.clip, v.proj[2][2], v.proj[3][2]);
  SetLights(pu, frame);
  // The units match the sampler numbers set above. Unit 0 is made active last because the loop
  // binds each group's own texture there.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, tableTexture_);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, res.hdr.depthTexture);
  glActiveTexture(GL_TEXTURE0);
  // The shader tests depth against the scene's, softly; the depth is only read meanwhile.
  glBindFramebuffer(GL_FRAMEBUFFER, res.hdr.colorOnlyFbo);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);

  size_t first = 0;
  for (const ParticleGroup& g : frame.particleGroups) {
    // Every mode other than Alpha counts as additive: it is drawn unlit, and its sum does not
    // depend on draw order apart from clamping or rounding.
    const bool additive = g.blend != BlendMode::Alpha;
    if (additive)
      glBlendFunc(GL_ONE, GL_ONE);
    else
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUniform1i(pu.additive, additive ? 1 : 0);
    glUniform1i(pu.lit, additive ? 0 : 1);
    glUniform1f(pu.minLight, g.minLight);
    glUniform1i(pu.stretched, g.billboard == BillboardMode::Stretched ? 1 : 0);
    glBindTexture(GL_TEXTURE_2D, g.texture ? res.TextureFor(g.texture) : spriteTexture_);
    // GL 3.3 has no base instance for draws, so the attribute pointer is moved instead: after a
    // group of 100 particles the next one starts at byte 100 * kStride.
    PointAt(first);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(g.particles));
    ++res.stats.drawCalls;
    ++res.stats.particleDraws;
    first += g.particles;
  }
  glBindVertexArray(0);
  // Releases the depth texture before the HDR target is bound again, so that it is not left both
  // readable by a shader and attached for drawing.
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindFramebuffer(GL_FRAMEBUFFER, res.hdr.fbo);
  // Depth testing, depth writes and blending go back to the scene's way. Culling stays off, so a
  // later pass that needs it must enable it, as the overlay pass does.
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

}  // namespace fw::gl
