/*
 * Turns the HDR scene into the display image in two stages. Bloom shrinks the scene through a
 * chain of ever smaller targets, then adds each level onto the next larger one, so the first
 * target ends up holding the summed glow. The composite step mixes that target with the scene into
 * the display target and leaves it bound. Both stages draw one triangle per step without vertex
 * buffers and set the depth, cull and blend state they need themselves.
 */
#include "platform/desktop/gl_post_pass.h"

#include <algorithm>

namespace fw::gl {
namespace {

// Fitted by screenshot to the float path's night burst (tests/desktop/quality_test.sh).
constexpr int kCheapBloomLevels = 3;
constexpr float kCheapBloomThreshold = 0.7f;
constexpr float kCheapBloomStrength = 1.8f;

void DrawBloom(GlResources& res, const BloomParams& s) {
  const std::vector<RenderTarget>& bloom = res.bloom;
  const BloomUniforms& du = res.du;
  const BloomUniforms& uu = res.uu;
  if (bloom.empty()) return;
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glBindVertexArray(res.emptyVao);
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(res.downProgram);
  glUniform1i(du.source, 0);
  // The second value is 30% of the threshold, 0.3 at a threshold of 1, and stays above zero when
  // the threshold is zero.
  glUniform2f(du.threshold, s.threshold, std::max(s.threshold * 0.3f, 1e-3f));
  const RenderTarget* source = &res.hdr;
  for (size_t i = 0; i < bloom.size(); ++i) {
    glBindFramebuffer(GL_FRAMEBUFFER, bloom[i].fbo);
    glViewport(0, 0, bloom[i].width, bloom[i].height);
    glUniform2f(du.texel, 1.0f / static_cast<float>(source->width),
                1.0f / static_cast<float>(source->height));
    // Only the first step reads the scene itself and asks for the prefilter; later ones read
    // levels that have already been through it.
    glUniform1i(du.prefilter, i == 0 ? 1 : 0);
    glBindTexture(GL_TEXTURE_2D, source->color);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++res.stats.drawCalls;
    source = &bloom[i];
  }
  // Back up the chain, each level adding its blur onto the next larger one.
  glUseProgram(res.upProgram);
  glUniform1i(uu.source, 0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  // With levels 0, 1 and 2 this draws 2 onto 1, then 1 onto 0; a single level needs no step up.
  for (size_t i = bloom.size() - 1; i > 0; --i) {
    const RenderTarget& dst = bloom[i - 1];
    glBindFramebuffer(GL_FRAMEBUFFER, dst.fbo);
    glViewport(0, 0, dst.width, dst.height);
    glUniform2f(uu.texel, 1.0f / static_cast<float>(bloom[i].width),
                1.0f / static_cast<float>(bloom[i].height));
    glBindTexture(GL_TEXTURE_2D, bloom[i].color);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++res.stats.drawCalls;
  }
  glDisable(GL_BLEND);
  glBindVertexArray(0);
}

void Composite(GlResources& res, const GlRenderSettings& s, const BloomParams& b) {
  const RenderTarget& ldr = res.ldr;
  const RenderTarget& hdr = res.hdr;
  const CompositeUniforms& cu = res.cu;
  glBindFramebuffer(GL_FRAMEBUFFER, ldr.fbo);
  glViewport(0, 0, ldr.width, ldr.height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glUseProgram(res.compositeProgram);
  glUniform1i(cu.scene, 0);
  glUniform1i(cu.bloom, 1);
  const bool withBloom = s.bloom && !res.bloom.empty();
  glUniform1f(cu.bloomStrength, withBloom ? b.strength : 0.0f);
  glUniform1f(cu.exposure, s.exposure);
  glActiveTexture(GL_TEXTURE1);
  // Without glow the scene texture fills the second unit, at strength zero, so the sampler has a
  // texture even when no bloom target exists.
  glBindTexture(GL_TEXTURE_2D, withBloom ? res.bloom[0].color : hdr.color);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, hdr.color);
  glBindVertexArray(res.emptyVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++res.stats.drawCalls;
  glBindVertexArray(0);
}

}  // namespace

BloomParams BloomFor(const GlResources& res, const GlRenderSettings& s) {
  BloomParams b{s.bloomLevels, s.bloomThreshold, s.bloomStrength};
  if (res.hdrType != GL_UNSIGNED_BYTE) return b;
  // A lower setting still counts: 6 levels become 3, but 2 stay 2. Threshold and strength are
  // replaced outright.
  b.levels = std::min(b.levels, kCheapBloomLevels);
  b.threshold = kCheapBloomThreshold;
  b.strength = kCheapBloomStrength;
  return b;
}

void DrawPost(GlResources& res, const GlRenderSettings& settings) {
  const BloomParams bloom = BloomFor(res, settings);
  if (settings.bloom) DrawBloom(res, bloom);
  res.Check("bloom");
  Composite(res, settings, bloom);
  res.Check("tone mapping");
}

}  // namespace fw::gl
