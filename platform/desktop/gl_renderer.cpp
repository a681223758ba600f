#include "platform/desktop/gl_renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/gtc/type_ptr.hpp>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/desktop/gl_shaders.h"
#include "platform/particles/particle_system.h"
#include "platform/render/glyph_atlas.h"

namespace fw {
namespace {

constexpr int kMaxLights = 8;
constexpr int kMaxBloomLevels = 6;
constexpr int kSpriteSize = 64;
constexpr uint64_t kPruneEveryFrames = 240;

struct GpuMesh {
  Asset<Mesh> keep;  // holds the asset so its address is never reused while cached
  GLuint vao = 0;
  GLuint vbo = 0;
  GLuint ibo = 0;
  GLsizei count = 0;
};

struct GpuTexture {
  Asset<Texture> keep;
  GLuint id = 0;
};

struct RenderTarget {
  GLuint fbo = 0;
  GLuint color = 0;
  GLuint depth = 0;  // renderbuffer, when asked for
  int width = 0;
  int height = 0;
};

struct View {
  Mat4 view{1.0f};
  Mat4 proj{1.0f};
  Mat4 viewProj{1.0f};
  Vec3 position{0.0f};
  Vec3 forward{0.0f, 0.0f, 1.0f};
  Lens lens;
  float aspect = 1.0f;
};

struct LightSet {
  Vec3 ambient{0.1f};
  int count = 0;
  Vec4 posType[kMaxLights];
  Vec4 dirRange[kMaxLights];
  Vec3 color[kMaxLights];
  Vec2 cone[kMaxLights];

  void Add(LightKind kind, Vec3 position, Vec3 direction, Vec3 rgb, float range, float spotAngle) {
    if (count >= kMaxLights) return;
    posType[count] = Vec4(position, static_cast<float>(static_cast<int>(kind)));
    dirRange[count] = Vec4(SafeNormalize(direction), std::max(range, 1e-4f));
    color[count] = rgb;
    const float half = Clamp(spotAngle, 1.0f, 179.0f) * 0.5f * kDeg2Rad;
    // The inner quarter of the cone is fully lit; the rest fades out to the rim.
    cone[count] = Vec2(std::cos(half), std::cos(half * 0.75f));
    ++count;
  }
};

struct MeshDraw {
  const GpuMesh* mesh;
  const Material* material;
  Mat4 model;
  float depth;
};

bool Blended(MaterialKind k) {
  return k == MaterialKind::Additive || k == MaterialKind::Transparent;
}

RenderTarget MakeTarget(int width, int height, GLenum internalFormat, GLenum format, GLenum type,
                        bool withDepth) {
  RenderTarget t;
  t.width = width;
  t.height = height;
  glGenTextures(1, &t.color);
  glBindTexture(GL_TEXTURE_2D, t.color);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format, type,
               nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGenFramebuffers(1, &t.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
  if (withDepth) {
    glGenRenderbuffers(1, &t.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
  }
  return t;
}

void FreeTarget(RenderTarget& t) {
  if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
  if (t.color) glDeleteTextures(1, &t.color);
  if (t.depth) glDeleteRenderbuffers(1, &t.depth);
  t = RenderTarget{};
}

GLuint MakeTexture(int width, int height, const uint8_t* rgba, bool mipmaps, GLenum wrap) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap));
  if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
  return id;
}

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

struct MeshUniforms {
  GLint model, normalMatrix, viewProj, uvTransform, texture, color, emission, kind, display,
      ambient, cameraPos, lightCount, lightPosType, lightDirRange, lightColor, lightCone;
};
struct SkyUniforms {
  GLint invViewProj, zenith, horizon, stars, time, pixelAngle;
};
struct ParticleUniforms {
  GLint view, proj, stretched, speedScale, lengthScale, aspect, texture, additive, intensity;
};
struct BloomUniforms {
  GLint source, texel, prefilter, threshold;
};
struct CompositeUniforms {
  GLint scene, bloom, bloomStrength, exposure;
};
struct UiUniforms {
  GLint screen, texture, alphaOnly;
};

constexpr int kMaxFontSizes = 8;

// One rasterised size of the UI font and its pages on the GPU.
struct UiFont {
  std::unique_ptr<GlyphAtlas> atlas;
  std::vector<GLuint> pages;
};

}  // namespace

struct GlRenderer::Impl {
  GLuint meshProgram = 0, skyProgram = 0, particleProgram = 0, downProgram = 0, upProgram = 0,
         compositeProgram = 0, uiProgram = 0;
  MeshUniforms mu{};
  SkyUniforms su{};
  ParticleUniforms pu{};
  BloomUniforms du{}, uu{};
  CompositeUniforms cu{};
  UiUniforms ui{};
  GLuint uiVao = 0, uiVbo = 0;
  std::map<int, UiFont> fonts;
  bool fontFailed = false;
  std::vector<float> uiVertices;

  GLuint emptyVao = 0;
  GLuint particleVao = 0, cornerVbo = 0, instanceVbo = 0;
  GLuint whiteTexture = 0, spriteTexture = 0;
  GLenum hdrFormat = GL_RGBA16F;
  GLenum hdrType = GL_HALF_FLOAT;

  RenderTarget hdr, ldr, thumb;
  std::vector<RenderTarget> bloom;
  int lastWidth = 0, lastHeight = 0;  // of the last finished frame

  std::unordered_map<const Mesh*, GpuMesh> meshes;
  std::unordered_map<const Texture*, GpuTexture> textures;
  std::set<std::string> reported;
  const Log* log = nullptr;
  uint64_t frames = 0;
  Material defaultMaterial;

  std::vector<MeshDraw> opaque, blended;
  std::vector<float> instances;
  std::vector<std::pair<float, Particle>> sorted;

  void Report(const std::string& line) {
    if (!reported.insert(line).second) return;
    if (log)
      log->Write(line);
    else
      std::fprintf(stderr, "%s\n", line.c_str());
  }
  void Check(const char* pass) {
    const std::string e = TakeGlError();
    if (!e.empty()) Report("render: " + e + " in the " + pass + " pass");
  }

  const GpuMesh* MeshFor(const Asset<Mesh>& mesh);
  GLuint TextureFor(const Asset<Texture>& texture);
  void Prune();
  void EnsureTargets(int width, int height);
  void FreeTargets();

  void CollectRenderer(const MeshRenderer& r, const Mat4& model, const View& v);
  void DrawMeshes(const std::vector<MeshDraw>& draws, const View& v, const LightSet& lights,
                  bool display);
  void DrawSky(const View& v, const Sky& sky, float time, int height);
  void DrawParticles(World& world, const View& v, const GlRenderSettings& s);
  void DrawBloom(const GlRenderSettings& s);
  void Composite(const GlRenderSettings& s);
  UiFont* FontFor(float pixelSize, const std::string& path, float& scale);
  void SyncPages(UiFont& font);
  void Free();
};

UiFont* GlRenderer::Impl::FontFor(float pixelSize, const std::string& path, float& scale) {
  if (fontFailed) return nullptr;
  if (path.empty()) {
    fontFailed = true;
    Report("render: no UI font was given; texts are not drawn");
    return nullptr;
  }
  int size = static_cast<int>(std::lround(Clamp(pixelSize, 4.0f, 256.0f)));
  if (!fonts.count(size) && static_cast<int>(fonts.size()) >= kMaxFontSizes) {
    // Enough sizes rasterised: scale the nearest one.
    int best = fonts.begin()->first;
    for (const auto& [s, f] : fonts)
      if (std::abs(s - size) < std::abs(best - size)) best = s;
    size = best;
  }
  auto it = fonts.find(size);
  if (it == fonts.end()) {
    UiFont font;
    font.atlas = std::make_unique<GlyphAtlas>(nullptr);
    if (!font.atlas->Load(path, size)) {
      fontFailed = true;
      Report("render: cannot load the UI font '" + path + "'; texts are not drawn");
      return nullptr;
    }
    it = fonts.emplace(size, std::move(font)).first;
  }
  scale = pixelSize / static_cast<float>(size);
  return &it->second;
}

// New pages go up whole, changed ones by their dirty rectangle.
void GlRenderer::Impl::SyncPages(UiFont& font) {
  if (!font.atlas->dirty()) return;
  const auto& pages = font.atlas->pages();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (size_t i = 0; i < pages.size(); ++i) {
    const AtlasPage& p = pages[i];
    if (i >= font.pages.size()) {
      GLuint id = 0;
      glGenTextures(1, &id);
      glBindTexture(GL_TEXTURE_2D, id);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, p.width, p.height, 0, GL_RED, GL_UNSIGNED_BYTE,
                   p.pixels.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      font.pages.push_back(id);
    } else if (p.dirty && p.dirtyX1 > p.dirtyX0 && p.dirtyY1 > p.dirtyY0) {
      glBindTexture(GL_TEXTURE_2D, font.pages[i]);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, p.width);
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, p.dirtyX0);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, p.dirtyY0);
      glTexSubImage2D(GL_TEXTURE_2D, 0, p.dirtyX0, p.dirtyY0, p.dirtyX1 - p.dirtyX0,
                      p.dirtyY1 - p.dirtyY0, GL_RED, GL_UNSIGNED_BYTE, p.pixels.data());
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    }
  }
  font.atlas->ClearDirty();
}

const GpuMesh* GlRenderer::Impl::MeshFor(const Asset<Mesh>& mesh) {
  auto it = meshes.find(mesh.get());
  if (it != meshes.end()) return &it->second;
  GpuMesh& g = meshes[mesh.get()];
  g.keep = mesh;
  const size_t n = mesh->positions.size();
  for (uint32_t i : mesh->indices) {
    if (i >= n) {
      Report("render: mesh '" + mesh->name + "' has an index past its " + std::to_string(n) +
             " vertices; not drawn");
      return &g;
    }
  }
  if (mesh->indices.empty()) return &g;
  std::vector<float> v(n * 8);
  for (size_t i = 0; i < n; ++i) {
    const Vec3 p = mesh->positions[i];
    const Vec3 nm = i < mesh->normals.size() ? mesh->normals[i] : kUp;
    const Vec2 uv = i < mesh->uvs.size() ? mesh->uvs[i] : Vec2(0.0f);
    float* o = &v[i * 8];
    o[0] = p.x, o[1] = p.y, o[2] = p.z, o[3] = nm.x, o[4] = nm.y, o[5] = nm.z, o[6] = uv.x,
    o[7] = uv.y;
  }
  glGenVertexArrays(1, &g.vao);
  glBindVertexArray(g.vao);
  glGenBuffers(1, &g.vbo);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(),
               GL_STATIC_DRAW);
  glGenBuffers(1, &g.ibo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER,
               static_cast<GLsizeiptr>(mesh->indices.size() * sizeof(uint32_t)),
               mesh->indices.data(), GL_STATIC_DRAW);
  const GLsizei stride = 8 * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(6 * sizeof(float)));
  glBindVertexArray(0);
  g.count = static_cast<GLsizei>(mesh->indices.size());
  return &g;
}

GLuint GlRenderer::Impl::TextureFor(const Asset<Texture>& texture) {
  if (!texture) return whiteTexture;
  auto it = textures.find(texture.get());
  if (it != textures.end()) return it->second.id ? it->second.id : whiteTexture;
  GpuTexture& g = textures[texture.get()];
  g.keep = texture;
  const Texture& t = *texture;
  const size_t need = static_cast<size_t>(std::max(t.width, 0)) * std::max(t.height, 0) * 4;
  if (t.width <= 0 || t.height <= 0 || t.pixels.size() < need) {
    Report("render: texture '" + t.name + "' has " + std::to_string(t.pixels.size()) +
           " bytes for " + std::to_string(t.width) + "x" + std::to_string(t.height) +
           "; drawn white");
    return whiteTexture;
  }
  g.id = MakeTexture(t.width, t.height, t.pixels.data(), true, GL_REPEAT);
  return g.id;
}

// Drops uploads whose asset nobody but this cache still holds.
void GlRenderer::Impl::Prune() {
  for (auto it = meshes.begin(); it != meshes.end();) {
    if (it->second.keep.use_count() > 1) {
      ++it;
      continue;
    }
    glDeleteVertexArrays(1, &it->second.vao);
    glDeleteBuffers(1, &it->second.vbo);
    glDeleteBuffers(1, &it->second.ibo);
    it = meshes.erase(it);
  }
  for (auto it = textures.begin(); it != textures.end();) {
    if (it->second.keep.use_count() > 1) {
      ++it;
      continue;
    }
    if (it->second.id) glDeleteTextures(1, &it->second.id);
    it = textures.erase(it);
  }
}

void GlRenderer::Impl::EnsureTargets(int width, int height) {
  if (hdr.fbo && hdr.width == width && hdr.height == height) return;
  FreeTargets();
  hdr = MakeTarget(width, height, hdrFormat, GL_RGBA, hdrType, true);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    Report("render: the HDR framebuffer is incomplete");
  ldr = MakeTarget(width, height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false);
  int w = width / 2, h = height / 2;
  while (static_cast<int>(bloom.size()) < kMaxBloomLevels && w >= 2 && h >= 2) {
    bloom.push_back(MakeTarget(w, h, hdrFormat, GL_RGBA, hdrType, false));
    w /= 2;
    h /= 2;
  }
  lastWidth = lastHeight = 0;
}

void GlRenderer::Impl::FreeTargets() {
  FreeTarget(hdr);
  FreeTarget(ldr);
  for (auto& t : bloom) FreeTarget(t);
  bloom.clear();
}

void GlRenderer::Impl::CollectRenderer(const MeshRenderer& r, const Mat4& model, const View& v) {
  if (!r.visible || !r.mesh) return;
  const GpuMesh* g = MeshFor(r.mesh);
  if (!g->count) return;
  const Vec3 at = Vec3(model[3]);
  const float depth = glm::dot(at - v.position, v.forward);
  const size_t slots = std::max<size_t>(1, r.materialCount());
  for (size_t i = 0; i < slots; ++i) {
    const Material* m = r.drawnMaterial(i);
    if (!m) m = &defaultMaterial;
    (Blended(m->kind) ? blended : opaque).push_back(MeshDraw{g, m, model, depth});
  }
}

void GlRenderer::Impl::DrawMeshes(const std::vector<MeshDraw>& draws, const View& v,
                                  const LightSet& lights, bool display) {
  if (draws.empty()) return;
  glUseProgram(meshProgram);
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
  glUniform1i(mu.display, display ? 1 : 0);
  glUniform1i(mu.texture, 0);
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  for (const MeshDraw& d : draws) {
    const Material& m = *d.material;
    switch (m.kind) {
      case MaterialKind::Additive:
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glDepthMask(GL_FALSE);
        break;
      case MaterialKind::Transparent:
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        break;
      default:
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        break;
    }
    const glm::mat3 linear(d.model);
    // Our meshes wind clockwise seen from outside; a mirroring transform turns that round.
    glFrontFace(glm::determinant(linear) < 0.0f ? GL_CCW : GL_CW);
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(linear));
    glUniformMatrix4fv(mu.model, 1, GL_FALSE, glm::value_ptr(d.model));
    glUniformMatrix3fv(mu.normalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix));
    glUniform4f(mu.uvTransform, m.textureOffset.x, m.textureOffset.y, m.textureScale.x,
                m.textureScale.y);
    glUniform4f(mu.color, m.color.r, m.color.g, m.color.b, m.color.a);
    glUniform1f(mu.emission, m.emission);
    glUniform1i(mu.kind, static_cast<int>(m.kind));
    glBindTexture(GL_TEXTURE_2D, TextureFor(m.mainTexture));
    glBindVertexArray(d.mesh->vao);
    glDrawElements(GL_TRIANGLES, d.mesh->count, GL_UNSIGNED_INT, nullptr);
  }
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glFrontFace(GL_CCW);
}

void GlRenderer::Impl::DrawSky(const View& v, const Sky& sky, float time, int height) {
  glUseProgram(skyProgram);
  const Mat4 inv = glm::inverse(v.viewProj);
  glUniformMatrix4fv(su.invViewProj, 1, GL_FALSE, glm::value_ptr(inv));
  glUniform3f(su.zenith, sky.zenith.r, sky.zenith.g, sky.zenith.b);
  glUniform3f(su.horizon, sky.horizon.r, sky.horizon.g, sky.horizon.b);
  glUniform1i(su.stars, sky.stars ? 1 : 0);
  glUniform1f(su.time, time);
  const float fov = Clamp(v.lens.fieldOfView, 0.01f, 179.0f) * kDeg2Rad;
  glUniform1f(su.pixelAngle, 2.0f * std::tan(fov * 0.5f) / static_cast<float>(std::max(height, 1)));
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glBindVertexArray(emptyVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
}

void GlRenderer::Impl::DrawParticles(World& world, const View& v, const GlRenderSettings& s) {
  struct Batch {
    const ParticleEmitter* emitter;
    float depth;
  };
  const ParticleSystems* systems = world.GetSystem<ParticleSystems>();
  if (!systems) return;
  std::vector<Batch> alpha, additive;
  for (ParticleSystem* ps : systems->systems()) {
    const ParticleEffect* fx = ps->effect();
    if (!fx) continue;
    const float depth = glm::dot(ps->transform().position() - v.position, v.forward);
    for (int e = 0; e < fx->emitterCount(); ++e) {
      const ParticleEmitter& em = fx->emitter(e);
      if (em.particleCount() == 0) continue;
      (em.def().render.blend == BlendMode::Alpha ? alpha : additive).push_back({&em, depth});
    }
  }
  if (alpha.empty() && additive.empty()) return;
  std::stable_sort(alpha.begin(), alpha.end(),
                   [](const Batch& a, const Batch& b) { return a.depth > b.depth; });

  glUseProgram(particleProgram);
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
  glBindVertexArray(particleVao);
  glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);

  auto draw = [&](const Batch& b, bool isAdditive) {
    const RenderHints& hints = b.emitter->def().render;
    GLuint tex = spriteTexture;
    if (!hints.texture.empty()) {
      if (auto t = world.assets().Get<Texture>(hints.texture))
        tex = TextureFor(t);
      else
        Report("render: particle texture '" + hints.texture +
               "' not found; using the round sprite");
    }
    sorted.clear();
    b.emitter->ForEachParticle([&](const Particle& p) {
      sorted.emplace_back(isAdditive ? 0.0f : glm::dot(p.position - v.position, v.forward), p);
    });
    // Smoke reads right only back to front; additive light does not care.
    if (!isAdditive)
      std::sort(sorted.begin(), sorted.end(),
                [](const auto& a, const auto& c) { return a.first > c.first; });
    instances.resize(sorted.size() * 12);
    float* o = instances.data();
    for (const auto& [depth, p] : sorted) {
      o[0] = p.position.x, o[1] = p.position.y, o[2] = p.position.z, o[3] = p.size;
      o[4] = p.color.x, o[5] = p.color.y, o[6] = p.color.z, o[7] = p.color.w;
      o[8] = p.velocity.x, o[9] = p.velocity.y, o[10] = p.velocity.z, o[11] = p.rotation;
      o += 12;
    }
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances.size() * sizeof(float)),
                 instances.data(), GL_STREAM_DRAW);
    if (isAdditive)
      glBlendFunc(GL_ONE, GL_ONE);
    else
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUniform1i(pu.additive, isAdditive ? 1 : 0);
    glUniform1i(pu.stretched, hints.billboard == BillboardMode::Stretched ? 1 : 0);
    glUniform1f(pu.speedScale, hints.speedScale);
    glUniform1f(pu.lengthScale, hints.lengthScale);
    glBindTexture(GL_TEXTURE_2D, tex);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(sorted.size()));
  };
  for (const Batch& b : alpha) draw(b, false);
  for (const Batch& b : additive) draw(b, true);
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

void GlRenderer::Impl::DrawBloom(const GlRenderSettings& s) {
  if (bloom.empty()) return;
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glBindVertexArray(emptyVao);
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(downProgram);
  glUniform1i(du.source, 0);
  glUniform2f(du.threshold, s.bloomThreshold, std::max(s.bloomThreshold * 0.3f, 1e-3f));
  const RenderTarget* source = &hdr;
  for (size_t i = 0; i < bloom.size(); ++i) {
    glBindFramebuffer(GL_FRAMEBUFFER, bloom[i].fbo);
    glViewport(0, 0, bloom[i].width, bloom[i].height);
    glUniform2f(du.texel, 1.0f / static_cast<float>(source->width),
                1.0f / static_cast<float>(source->height));
    glUniform1i(du.prefilter, i == 0 ? 1 : 0);
    glBindTexture(GL_TEXTURE_2D, source->color);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    source = &bloom[i];
  }
  // Back up the chain, each level adding its blur onto the next larger one.
  glUseProgram(upProgram);
  glUniform1i(uu.source, 0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  for (size_t i = bloom.size() - 1; i > 0; --i) {
    const RenderTarget& dst = bloom[i - 1];
    glBindFramebuffer(GL_FRAMEBUFFER, dst.fbo);
    glViewport(0, 0, dst.width, dst.height);
    glUniform2f(uu.texel, 1.0f / static_cast<float>(bloom[i].width),
                1.0f / static_cast<float>(bloom[i].height));
    glBindTexture(GL_TEXTURE_2D, bloom[i].color);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  glDisable(GL_BLEND);
  glBindVertexArray(0);
}

void GlRenderer::Impl::Composite(const GlRenderSettings& s) {
  glBindFramebuffer(GL_FRAMEBUFFER, ldr.fbo);
  glViewport(0, 0, ldr.width, ldr.height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glUseProgram(compositeProgram);
  glUniform1i(cu.scene, 0);
  glUniform1i(cu.bloom, 1);
  const bool withBloom = s.bloom && !bloom.empty();
  glUniform1f(cu.bloomStrength, withBloom ? s.bloomStrength : 0.0f);
  glUniform1f(cu.exposure, s.exposure);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, withBloom ? bloom[0].color : hdr.color);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, hdr.color);
  glBindVertexArray(emptyVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
}

void GlRenderer::Impl::Free() {
  for (auto& [key, g] : meshes) {
    glDeleteVertexArrays(1, &g.vao);
    glDeleteBuffers(1, &g.vbo);
    glDeleteBuffers(1, &g.ibo);
  }
  meshes.clear();
  for (auto& [key, g] : textures)
    if (g.id) glDeleteTextures(1, &g.id);
  textures.clear();
  FreeTargets();
  FreeTarget(thumb);
  for (auto& [size, font] : fonts)
    for (GLuint id : font.pages) glDeleteTextures(1, &id);
  fonts.clear();
  for (GLuint* p : {&meshProgram, &skyProgram, &particleProgram, &downProgram, &upProgram,
                    &compositeProgram, &uiProgram}) {
    if (*p) glDeleteProgram(*p);
    *p = 0;
  }
  for (GLuint* t : {&whiteTexture, &spriteTexture}) {
    if (*t) glDeleteTextures(1, t);
    *t = 0;
  }
  for (GLuint* b : {&cornerVbo, &instanceVbo, &uiVbo}) {
    if (*b) glDeleteBuffers(1, b);
    *b = 0;
  }
  for (GLuint* a : {&emptyVao, &particleVao, &uiVao}) {
    if (*a) glDeleteVertexArrays(1, a);
    *a = 0;
  }
}

// ---- GlRenderer -----------------------------------------------------------------------------

GlRenderer::GlRenderer(std::string fontPath) : fontPath_(std::move(fontPath)) {}

// GL objects need the context; without Shutdown they are left to die with it.
GlRenderer::~GlRenderer() = default;

bool GlRenderer::Init(std::string& error) {
  if (ready_) return true;
  const GLubyte* version = glGetString(GL_VERSION);
  if (!version) {
    error = "render: no current OpenGL context";
    return false;
  }
  const bool desktop = epoxy_is_desktop_gl();
  const int glVersion = epoxy_gl_version();
  if (glVersion < (desktop ? 33 : 30)) {
    error = std::string("render: needs OpenGL 3.3 core or OpenGL ES 3.0, the context is ") +
            reinterpret_cast<const char*>(version);
    return false;
  }
  TakeGlError();  // whatever an earlier user of the context left behind is not ours
  impl_ = std::make_unique<Impl>();
  Impl& m = *impl_;
  if (!desktop && !epoxy_has_gl_extension("GL_EXT_color_buffer_float")) {
    // No float targets to draw into: the scene still draws, clipped at white, with less glow.
    m.hdrFormat = GL_RGBA8;
    m.hdrType = GL_UNSIGNED_BYTE;
  }
  const std::string prefix = ShaderPrefix(desktop);
  struct Source {
    const char* name;
    const char* vs;
    const char* fs;
    GLuint* program;
  };
  const Source sources[] = {
      {"mesh", shaders::kMeshVertex, shaders::kMeshFragment, &m.meshProgram},
      {"sky", shaders::kFullscreenVertex, shaders::kSkyFragment, &m.skyProgram},
      {"particle", shaders::kParticleVertex, shaders::kParticleFragment, &m.particleProgram},
      {"bloom down", shaders::kFullscreenVertex, shaders::kBloomDownFragment, &m.downProgram},
      {"bloom up", shaders::kFullscreenVertex, shaders::kBloomUpFragment, &m.upProgram},
      {"composite", shaders::kFullscreenVertex, shaders::kCompositeFragment, &m.compositeProgram},
      {"ui", shaders::kUiVertex, shaders::kUiFragment, &m.uiProgram},
  };
  for (const Source& s : sources) {
    *s.program = BuildProgram(s.name, prefix, s.vs, s.fs, error);
    if (!*s.program) {
      Shutdown();
      return false;
    }
  }
  auto u = [](GLuint p, const char* name) { return glGetUniformLocation(p, name); };
  GLuint p = m.meshProgram;
  m.mu = MeshUniforms{
      u(p, "u_model"),        u(p, "u_normalMatrix"),  u(p, "u_viewProj"),   u(p, "u_uvTransform"),
      u(p, "u_texture"),      u(p, "u_color"),         u(p, "u_emission"),   u(p, "u_kind"),
      u(p, "u_display"),      u(p, "u_ambient"),       u(p, "u_cameraPos"),  u(p, "u_lightCount"),
      u(p, "u_lightPosType"), u(p, "u_lightDirRange"), u(p, "u_lightColor"), u(p, "u_lightCone")};
  p = m.skyProgram;
  m.su = SkyUniforms{u(p, "u_invViewProj"), u(p, "u_zenith"), u(p, "u_horizon"),
                     u(p, "u_stars"),       u(p, "u_time"),   u(p, "u_pixelAngle")};
  p = m.particleProgram;
  m.pu = ParticleUniforms{u(p, "u_view"),       u(p, "u_proj"),        u(p, "u_stretched"),
                          u(p, "u_speedScale"), u(p, "u_lengthScale"), u(p, "u_aspect"),
                          u(p, "u_texture"),    u(p, "u_additive"),    u(p, "u_intensity")};
  p = m.downProgram;
  m.du = BloomUniforms{u(p, "u_source"), u(p, "u_texel"), u(p, "u_prefilter"), u(p, "u_threshold")};
  p = m.upProgram;
  m.uu = BloomUniforms{u(p, "u_source"), u(p, "u_texel"), -1, -1};
  p = m.compositeProgram;
  m.cu = CompositeUniforms{u(p, "u_scene"), u(p, "u_bloom"), u(p, "u_bloomStrength"),
                           u(p, "u_exposure")};
  p = m.uiProgram;
  m.ui = UiUniforms{u(p, "u_screen"), u(p, "u_texture"), u(p, "u_alphaOnly")};

  glGenVertexArrays(1, &m.emptyVao);
  const uint8_t white[4] = {255, 255, 255, 255};
  m.whiteTexture = MakeTexture(1, 1, white, false, GL_REPEAT);
  const std::vector<uint8_t> sprite = MakeSpritePixels();
  m.spriteTexture = MakeTexture(kSpriteSize, kSpriteSize, sprite.data(), true, GL_CLAMP_TO_EDGE);

  glGenVertexArrays(1, &m.particleVao);
  glBindVertexArray(m.particleVao);
  const float corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  glGenBuffers(1, &m.cornerVbo);
  glBindBuffer(GL_ARRAY_BUFFER, m.cornerVbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  glGenBuffers(1, &m.instanceVbo);
  glBindBuffer(GL_ARRAY_BUFFER, m.instanceVbo);
  const GLsizei stride = 12 * sizeof(float);
  for (GLuint a = 1; a <= 3; ++a) {
    glEnableVertexAttribArray(a);
    glVertexAttribPointer(
        a, 4, GL_FLOAT, GL_FALSE, stride,
        reinterpret_cast<void*>(static_cast<uintptr_t>(a - 1) * 4 * sizeof(float)));
    glVertexAttribDivisor(a, 1);
  }
  glGenVertexArrays(1, &m.uiVao);
  glBindVertexArray(m.uiVao);
  glGenBuffers(1, &m.uiVbo);
  glBindBuffer(GL_ARRAY_BUFFER, m.uiVbo);
  const GLsizei uiStride = 8 * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, uiStride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, uiStride,
                        reinterpret_cast<void*>(2 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, uiStride,
                        reinterpret_cast<void*>(4 * sizeof(float)));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  const std::string e = TakeGlError();
  if (!e.empty()) {
    error = "render: " + e + " while setting up";
    Shutdown();
    return false;
  }
  ready_ = true;
  return true;
}

void GlRenderer::Render(World& world, int width, int height) {
  if (!ready_ || width <= 0 || height <= 0) return;
  Impl& m = *impl_;
  m.log = &world.log();
  GLint target = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  if (++m.frames % kPruneEveryFrames == 0) m.Prune();
  m.EnsureTargets(width, height);

  View v;
  v.aspect = static_cast<float>(width) / static_cast<float>(height);
  const Camera* camera = Camera::Main(world);
  Color clear = Camera().clearColor;
  if (camera) {
    const Pose pose = camera->pose();
    v.lens = camera->lens;
    v.position = pose.position;
    v.forward = pose.rotation * kForward;
    v.view = ViewMatrixGL(pose);
    clear = camera->clearColor;
  } else {
    v.view = ViewMatrixGL(Pose{});
  }
  v.proj = ProjectionMatrixGL(v.lens, v.aspect);
  v.viewProj = v.proj * v.view;

  LightSet lights;
  m.opaque.clear();
  m.blended.clear();
  int lightCount = 0;
  world.VisitActive([&](GameObject& o) {
    for (const MeshRenderer* r : o.GetComponents<MeshRenderer>())
      m.CollectRenderer(*r, o.transform().localToWorldMatrix(), v);
    for (const Light* l : o.GetComponents<Light>()) {
      ++lightCount;
      const Transform& t = o.transform();
      lights.Add(l->kind, t.position(), t.forward(),
                 Vec3(l->color.r, l->color.g, l->color.b) * l->intensity, l->range, l->spotAngle);
    }
    return true;
  });
  if (lightCount > kMaxLights)
    m.Report("render: " + std::to_string(lightCount) + " active lights; only the first " +
             std::to_string(kMaxLights) + " are used");
  const Sky* sky = Sky::Current(world);
  lights.ambient = sky ? Vec3(sky->ambient.r, sky->ambient.g, sky->ambient.b) : Vec3(0.1f);
  std::stable_sort(m.blended.begin(), m.blended.end(),
                   [](const MeshDraw& a, const MeshDraw& b) { return a.depth > b.depth; });

  glBindFramebuffer(GL_FRAMEBUFFER, m.hdr.fbo);
  glViewport(0, 0, width, height);
  glDepthMask(GL_TRUE);
  glClearColor(clear.r, clear.g, clear.b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (sky) m.DrawSky(v, *sky, static_cast<float>(world.time()), height);
  m.Check("sky");
  m.DrawMeshes(m.opaque, v, lights, false);
  m.DrawMeshes(m.blended, v, lights, false);
  m.Check("mesh");
  m.DrawParticles(world, v, settings_);
  m.Check("particle");
  if (settings_.bloom) m.DrawBloom(settings_);
  m.Check("bloom");
  m.Composite(settings_);
  m.Check("tone mapping");
  DrawUi(BuildUiDrawList(world), width, height);
  if (uiPass_) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    uiPass_(width, height);
    glDisable(GL_BLEND);
  }
  m.Check("ui");
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m.ldr.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(target));
  glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(target));
  m.Check("present");
  m.lastWidth = width;
  m.lastHeight = height;
  m.log = nullptr;  // the world may go before the next call that could report
}

bool GlRenderer::ReadPixels(int width, int height, std::vector<uint8_t>& rgbaTopFirst) {
  if (!ready_ || width <= 0 || width != impl_->lastWidth || height != impl_->lastHeight)
    return false;
  Impl& m = *impl_;
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  std::vector<uint8_t> bottomFirst(static_cast<size_t>(width) * height * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m.ldr.fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomFirst.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  const std::string e = TakeGlError();
  if (!e.empty()) {
    m.Report("render: " + e + " reading the frame back");
    return false;
  }
  const size_t row = static_cast<size_t>(width) * 4;
  rgbaTopFirst.resize(bottomFirst.size());
  for (int y = 0; y < height; ++y)
    std::copy_n(&bottomFirst[static_cast<size_t>(height - 1 - y) * row], row,
                &rgbaTopFirst[static_cast<size_t>(y) * row]);
  return true;
}

std::shared_ptr<Texture> GlRenderer::RenderThumbnail(const GameObject& templateRoot, int size) {
  if (!ready_ || size < 1) return nullptr;
  Impl& m = *impl_;
  m.log = &templateRoot.world().log();
  auto picture = std::make_shared<Texture>();
  picture->name = "thumbnail:" + templateRoot.name();
  picture->width = picture->height = size;
  picture->pixels.assign(static_cast<size_t>(size) * size * 4, 0);

  // The template's meshes placed relative to its root, and their bounds.
  m.opaque.clear();
  m.blended.clear();
  const Mat4 toRoot = glm::inverse(templateRoot.transform().localToWorldMatrix());
  Vec3 lo(1e30f), hi(-1e30f);
  View v;
  std::function<void(const GameObject&)> visit = [&](const GameObject& o) {
    if (!o.activeSelf()) return;
    const Mat4 model = toRoot * o.transform().localToWorldMatrix();
    for (const MeshRenderer* r : o.GetComponents<MeshRenderer>()) {
      if (!r->visible || !r->mesh) continue;
      m.CollectRenderer(*r, model, v);
      const Vec3 a = r->mesh->boundsMin, b = r->mesh->boundsMax;
      for (int c = 0; c < 8; ++c) {
        const Vec3 corner((c & 1) ? b.x : a.x, (c & 2) ? b.y : a.y, (c & 4) ? b.z : a.z);
        const Vec3 p = Vec3(model * Vec4(corner, 1.0f));
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
      }
    }
    for (size_t i = 0; i < o.childCount(); ++i) visit(*o.GetChild(i));
  };
  visit(templateRoot);
  if (m.opaque.empty() && m.blended.empty()) {
    m.log = nullptr;
    return picture;
  }

  const Vec3 center = (lo + hi) * 0.5f;
  const float radius = std::max(glm::length(hi - lo) * 0.5f, 1e-3f);
  v.lens.fieldOfView = 30.0f;
  const float distance = radius / std::sin(v.lens.fieldOfView * 0.5f * kDeg2Rad) * 1.02f;
  v.lens.nearClip = std::max(distance - radius * 1.5f, distance * 0.01f);
  v.lens.farClip = distance + radius * 1.5f;
  // Front right and from above: the side a player sees of an object on the ground.
  const Vec3 eye = center + SafeNormalize(Vec3(0.75f, 0.6f, -1.0f)) * distance;
  const Pose pose{eye, LookRotation(center - eye), Vec3(1.0f)};
  v.position = eye;
  v.forward = pose.rotation * kForward;
  v.view = ViewMatrixGL(pose);
  v.proj = ProjectionMatrixGL(v.lens, 1.0f);
  v.viewProj = v.proj * v.view;
  for (auto& d : m.blended) d.depth = glm::dot(Vec3(d.model[3]) - eye, v.forward);
  std::stable_sort(m.blended.begin(), m.blended.end(),
                   [](const MeshDraw& a, const MeshDraw& b) { return a.depth > b.depth; });

  LightSet lights;
  lights.ambient = Vec3(0.3f, 0.32f, 0.38f);
  lights.Add(LightKind::Directional, Vec3(0.0f), Vec3(0.45f, -0.75f, 0.5f), Vec3(1.1f, 1.05f, 1.0f),
             1.0f, 45.0f);
  lights.Add(LightKind::Directional, Vec3(0.0f), Vec3(-0.8f, -0.2f, 0.4f), Vec3(0.3f, 0.32f, 0.4f),
             1.0f, 45.0f);

  // Drawn at twice the size and averaged down, for smooth edges.
  const int scale = size <= 1024 ? 2 : 1;
  const int big = size * scale;
  GLint previousFbo = 0, viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (m.thumb.width != big) {
    FreeTarget(m.thumb);
    m.thumb = MakeTarget(big, big, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, m.thumb.fbo);
  glViewport(0, 0, big, big);
  glDepthMask(GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  m.DrawMeshes(m.opaque, v, lights, true);
  m.DrawMeshes(m.blended, v, lights, true);
  std::vector<uint8_t> raw(static_cast<size_t>(big) * big * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, big, big, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFbo));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  m.Check("thumbnail");
  m.log = nullptr;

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
      uint8_t* d = &picture->pixels[(static_cast<size_t>(size - 1 - y) * size + x) * 4];
      for (int c = 0; c < 3; ++c)
        d[c] = alpha > 0 ? static_cast<uint8_t>(std::min(255.0f, rgb[c] / alpha + 0.5f)) : 0;
      d[3] = static_cast<uint8_t>(alpha / static_cast<float>(scale * scale) * 255.0f + 0.5f);
    }
  }
  return picture;
}

void GlRenderer::DrawUi(const std::vector<UiDrawItem>& items, int width, int height) {
  if (!ready_ || items.empty() || width <= 0 || height <= 0) return;
  Impl& m = *impl_;
  glUseProgram(m.uiProgram);
  glUniform2f(m.ui.screen, static_cast<float>(width), static_cast<float>(height));
  glUniform1i(m.ui.texture, 0);
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glBindVertexArray(m.uiVao);
  glBindBuffer(GL_ARRAY_BUFFER, m.uiVbo);

  // Quads gather while texture, kind and clip stay the same, and go out in one draw.
  GLuint batchTexture = 0;
  bool batchAlphaOnly = false;
  const UiDrawItem* batchClip = nullptr;
  auto flush = [&] {
    if (m.uiVertices.empty()) return;
    if (batchClip) {
      const Rect& c = batchClip->clip;
      glEnable(GL_SCISSOR_TEST);
      glScissor(static_cast<GLint>(std::floor(c.x)), static_cast<GLint>(std::floor(c.y)),
                static_cast<GLsizei>(std::max(0.0f, std::ceil(c.xMax()) - std::floor(c.x))),
                static_cast<GLsizei>(std::max(0.0f, std::ceil(c.yMax()) - std::floor(c.y))));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    glBindTexture(GL_TEXTURE_2D, batchTexture);
    glUniform1i(m.ui.alphaOnly, batchAlphaOnly ? 1 : 0);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.uiVertices.size() * sizeof(float)),
                 m.uiVertices.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(m.uiVertices.size() / 8));
    m.uiVertices.clear();
  };
  auto use = [&](const UiDrawItem& item, GLuint texture, bool alphaOnly) {
    const bool sameClip =
        (batchClip == nullptr) == !item.clipped && (!item.clipped || batchClip->clip == item.clip);
    if (texture != batchTexture || alphaOnly != batchAlphaOnly || !sameClip) flush();
    batchTexture = texture;
    batchAlphaOnly = alphaOnly;
    batchClip = item.clipped ? &item : nullptr;
  };
  // (x0, y0) is the top-left corner in screen pixels (y up), where (u0, v0) samples.
  auto quad = [&](float x0, float y0, float x1, float y1, UvRect uv, const Color& c) {
    const float v[6][4] = {{x0, y0, uv.u0, uv.v0}, {x0, y1, uv.u0, uv.v1}, {x1, y1, uv.u1, uv.v1},
                           {x0, y0, uv.u0, uv.v0}, {x1, y1, uv.u1, uv.v1}, {x1, y0, uv.u1, uv.v0}};
    for (const auto& p : v)
      m.uiVertices.insert(m.uiVertices.end(), {p[0], p[1], p[2], p[3], c.r, c.g, c.b, c.a});
  };

  for (const UiDrawItem& item : items) {
    const Rect& r = item.screenRect;
    if (item.clipped && (item.clip.width <= 0 || item.clip.height <= 0)) continue;
    if (item.kind == UiDrawItem::Kind::Image) {
      use(item, m.TextureFor(item.texture), false);
      quad(r.x, r.yMax(), r.xMax(), r.y, UvRect{0, 0, 1, 1}, item.color);
      continue;
    }
    if (item.text.empty() || item.fontSize <= 0) continue;
    float scale = 1.0f;
    UiFont* font = m.FontFor(item.fontSize, fontPath_, scale);
    if (!font) continue;
    const int anchor = static_cast<int>(item.alignment);
    const TextAlign align = anchor % 3 == 0   ? TextAlign::Left
                            : anchor % 3 == 1 ? TextAlign::Center
                                              : TextAlign::Right;
    const TextLayout layout = font->atlas->LayoutText(item.text, r.width / scale, align);
    m.SyncPages(*font);
    const float height = layout.height * scale;
    const float top = anchor / 3 == 0   ? r.yMax()
                      : anchor / 3 == 1 ? r.center().y + height * 0.5f
                                        : r.y + height;
    for (const GlyphQuad& g : layout.quads) {
      if (g.page < 0 || g.page >= static_cast<int>(font->pages.size())) continue;
      use(item, font->pages[static_cast<size_t>(g.page)], true);
      quad(r.x + g.x0 * scale, top - g.y0 * scale, r.x + g.x1 * scale, top - g.y1 * scale, g.uv,
           item.color);
    }
  }
  flush();
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glBindVertexArray(0);
}

void GlRenderer::Shutdown() {
  if (impl_) impl_->Free();
  impl_.reset();
  ready_ = false;
}

}  // namespace fw
