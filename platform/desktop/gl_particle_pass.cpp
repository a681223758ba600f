#include "platform/desktop/gl_particle_pass.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/type_ptr.hpp>

namespace fw::gl {
namespace {

constexpr int kSpriteSize = 64;
constexpr size_t kFloatsPerParticle = kParticleInstanceFloats;
constexpr size_t kStride = kFloatsPerParticle * sizeof(float);

// The round particle sprite: a hot core inside a soft halo that reaches zero at the rim.
std::vector<uint8_t> MakeSpritePixels() {
  std::vector<uint8_t> px(static_cast<size_t>(kSpriteSize) * kSpriteSize * 4);
  for (int y = 0; y < kSpriteSize; ++y) {
    for (int x = 0; x < kSpriteSize; ++x) {
      const float dx = (static_cast<float>(x) + 0.5f) / kSpriteSize * 2.0f - 1.0f;
      const float dy = (static_cast<float>(y) + 0.5f) / kSpriteSize * 2.0f - 1.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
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

// Points the instance attributes at the batch starting `first` particles into the buffer.
void PointAt(size_t first) {
  for (GLuint a = 1; a <= 3; ++a) {
    glVertexAttribPointer(a, 4, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(kStride),
                          reinterpret_cast<void*>(static_cast<uintptr_t>(
                              first * kStride + static_cast<size_t>(a - 1) * 4 * sizeof(float))));
  }
}

}  // namespace

void GlParticlePass::Init() {
  const std::vector<uint8_t> sprite = MakeSpritePixels();
  spriteTexture_ = MakeTexture(kSpriteSize, kSpriteSize, sprite.data(), true, GL_CLAMP_TO_EDGE);
  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  const float corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  glGenBuffers(1, &cornerVbo_);
  glBindBuffer(GL_ARRAY_BUFFER, cornerVbo_);
  glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  glGenBuffers(1, &instanceVbo_);
  glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
  for (GLuint a = 1; a <= 3; ++a) {
    glEnableVertexAttribArray(a);
    glVertexAttribDivisor(a, 1);
  }
  PointAt(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  capacity_ = 0;
}

void GlParticlePass::Free() {
  if (spriteTexture_) glDeleteTextures(1, &spriteTexture_);
  for (GLuint* b : {&cornerVbo_, &instanceVbo_})
    if (*b) glDeleteBuffers(1, b);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  vao_ = cornerVbo_ = instanceVbo_ = spriteTexture_ = 0;
  capacity_ = 0;
}

void GlParticlePass::Draw(GlResources& res, const RenderFrame& frame, const GlRenderSettings& s) {
  const size_t total = frame.particleCount();
  if (total == 0) return;
  const FrameView& v = frame.view;
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
  if (total > capacity_) {
    capacity_ = std::max({total, capacity_ + capacity_ / 2, size_t{1024}});
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity_ * kStride), nullptr,
                 GL_STREAM_DRAW);
  }
  const auto bytes = static_cast<GLsizeiptr>(total * kStride);
  // Invalidating lets the driver hand out fresh memory instead of waiting on last frame's draw.
  void* mapped =
      glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  if (!mapped) {
    res.Check("particle upload");
    staging_.resize(total * kFloatsPerParticle);
  }
  float* out = mapped ? static_cast<float*>(mapped) : staging_.data();
  size_t filled = 0;
  for (const auto* list : {&frame.alphaParticles, &frame.additiveParticles}) {
    for (const ParticleBatch& b : *list) {
      WriteParticleInstances(b, v, out + filled * kFloatsPerParticle, order_);
      filled += static_cast<size_t>(b.arrays.count);
    }
  }
  if (mapped) {
    // False when the memory was lost meanwhile (a mode switch): this frame shows no particles.
    if (!glUnmapBuffer(GL_ARRAY_BUFFER)) {
      res.Report("render: the particle buffer was lost while filling it; particles skipped");
      glBindVertexArray(0);
      return;
    }
  } else {
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, staging_.data());
  }

  glUseProgram(res.particleProgram);
  const ParticleUniforms& pu = res.pu;
  glUniformMatrix4fv(pu.view, 1, GL_FALSE, glm::value_ptr(v.view));
  glUniformMatrix4fv(pu.proj, 1, GL_FALSE, glm::value_ptr(v.proj));
  glUniform1f(pu.aspect, v.aspect);
  glUniform1f(pu.intensity, s.particleIntensity);
  glUniform1i(pu.texture, 0);
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);

  size_t first = 0;
  for (const auto* list : {&frame.alphaParticles, &frame.additiveParticles}) {
    for (const ParticleBatch& b : *list) {
      const RenderHints& hints = *b.hints;
      const bool additive = b.blend() != BlendMode::Alpha;
      GLuint tex = spriteTexture_;
      if (!hints.texture.empty()) {
        if (b.texture)
          tex = res.TextureFor(b.texture);
        else
          res.Report("render: particle texture '" + hints.texture +
                     "' not found; using the round sprite");
      }
      if (additive)
        glBlendFunc(GL_ONE, GL_ONE);
      else
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      glUniformMatrix4fv(pu.simToWorld, 1, GL_FALSE, glm::value_ptr(b.simulationToWorld));
      glUniform1i(pu.additive, additive ? 1 : 0);
      glUniform1i(pu.stretched, hints.billboard == BillboardMode::Stretched ? 1 : 0);
      glUniform1f(pu.speedScale, hints.speedScale);
      glUniform1f(pu.lengthScale, hints.lengthScale);
      glBindTexture(GL_TEXTURE_2D, tex);
      PointAt(first);
      glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(b.arrays.count));
      first += static_cast<size_t>(b.arrays.count);
    }
  }
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

}  // namespace fw::gl
