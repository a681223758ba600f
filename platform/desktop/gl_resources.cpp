/*
 * Owns the GL objects the passes share: programs with their uniform locations, render targets, and
 * caches of uploaded meshes and textures. Init picks the float or 8-bit format first, since later
 * targets are made from it. In a frame, EnsureTargets comes before drawing and rebuilds only when
 * a size or the bloom level count changes. MeshFor and TextureFor upload an asset at first use and
 * hold a reference to it, until Prune finds that the cache is its last holder or Free drops
 * everything. Problems go through Report, which writes each distinct line once.
 */
#include "platform/desktop/gl_resources.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/desktop/gl_shaders.h"

namespace fw::gl {
namespace {
constexpr int kMaxBloomLevels = 6;
}  // namespace

// Leaves the new framebuffer and colour texture bound, so callers that care about the binding must
// save it first.
RenderTarget MakeTarget(int width, int height, GLenum internalFormat, GLenum format, GLenum type,
                        bool withDepth) {
  RenderTarget t;
  t.width = width;
  t.height = height;
  glGenTextures(1, &t.color);
  glBindTexture(GL_TEXTURE_2D, t.color);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format, type,
               nullptr);
  // There is one mip level only, and GL's default minifying filter expects a full chain, without
  // which the texture would be incomplete. Clamping keeps samples at the border from wrapping to
  // the opposite edge.
  SetTextureSampling(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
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

// Depth as a texture the particle pass can read, and a colour-only framebuffer for it to draw
// into meanwhile (reading a texture attached to the framebuffer being drawn is undefined).
void AddDepthTexture(RenderTarget& t) {
  glGenTextures(1, &t.depthTexture);
  glBindTexture(GL_TEXTURE_2D, t.depthTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, t.width, t.height, 0, GL_DEPTH_COMPONENT,
               GL_UNSIGNED_INT, nullptr);
  // Nearest: ES 3.0 cannot filter depth, and the pass reads texels by pixel anyway.
  SetTextureSampling(GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
  glGenFramebuffers(1, &t.colorOnlyFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t.colorOnlyFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
  // Back to the main framebuffer, which gets the depth. It stays bound on return, and
  // EnsureTargets relies on that for its completeness check.
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t.depthTexture, 0);
}

// Resetting the struct zeroes the names, so freeing a target twice, or one never made, deletes
// nothing.
void FreeTarget(RenderTarget& t) {
  if (t.colorOnlyFbo) glDeleteFramebuffers(1, &t.colorOnlyFbo);
  if (t.depthTexture) glDeleteTextures(1, &t.depthTexture);
  if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
  if (t.color) glDeleteTextures(1, &t.color);
  if (t.depth) glDeleteRenderbuffers(1, &t.depth);
  t = RenderTarget{};
}

// Acts on whatever 2D texture is bound to the active unit, so bind the texture first.
void SetTextureSampling(GLenum minFilter, GLenum magFilter, GLenum wrap) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap));
}

GLuint MakeTexture(int width, int height, const uint8_t* rgba, bool mipmaps, GLenum wrap) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  // Pixel rows are tightly packed; alignment 1 states that whatever an earlier upload left set.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  SetTextureSampling(mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR, GL_LINEAR, wrap);
  if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
  return id;
}

bool GlResources::Init(bool desktopGl, std::string& error) {
  // FW_NO_FLOAT_TARGETS=1 takes the 8-bit path on any context, so it is seen and tested where
  // every driver renders to floats.
  const char* noFloat = std::getenv("FW_NO_FLOAT_TARGETS");
  // Only the exact text "1" counts; an unset variable or any other value leaves the choice to the
  // context.
  const bool forced8 = noFloat && std::string_view(noFloat) == "1";
  // Desktop GL 3.3 can render to half floats by itself, while ES 3.0 needs the extension for it.
  if (forced8 || (!desktopGl && !epoxy_has_gl_extension("GL_EXT_color_buffer_float"))) {
    // No float targets to draw into: the scene still draws, clipped at white, with less glow.
    hdrFormat = GL_RGBA8;
    // This type is also the mark of the 8-bit path: BloomFor and floatTargets compare against it.
    hdrType = GL_UNSIGNED_BYTE;
  }
  const std::string prefix = ShaderPrefix(desktopGl);
  struct Source {
    const char* name;
    const char* vs;
    const char* fs;
    GLuint* program;
  };
  const Source sources[] = {
      {"mesh", shaders::kMeshVertex, shaders::kMeshFragment, &meshProgram},
      {"sky", shaders::kFullscreenVertex, shaders::kSkyFragment, &skyProgram},
      {"particle", shaders::kParticleVertex, shaders::kParticleFragment, &particleProgram},
      {"bloom down", shaders::kFullscreenVertex, shaders::kBloomDownFragment, &downProgram},
      {"bloom up", shaders::kFullscreenVertex, shaders::kBloomUpFragment, &upProgram},
      {"composite", shaders::kFullscreenVertex, shaders::kCompositeFragment, &compositeProgram},
      {"ui", shaders::kUiVertex, shaders::kUiFragment, &uiProgram},
  };
  for (const Source& s : sources) {
    *s.program = BuildProgram(s.name, prefix, s.vs, s.fs, error);
    // Programs built so far keep their names in the members, so Free can still delete them after a
    // failure.
    if (!*s.program) return false;
  }
  // A name the linked program does not use gives -1, and glUniform calls ignore that location.
  auto u = [](GLuint p, const char* name) { return glGetUniformLocation(p, name); };
  GLuint p = meshProgram;
  // These lists fill the structs by position, so their order must match the order of the fields; a
  // swap would compile and set the wrong uniform.
  mu = MeshUniforms{u(p, "u_viewProj"),   u(p, "u_uvTransform"),  u(p, "u_texture"),
                    u(p, "u_color"),      u(p, "u_emission"),     u(p, "u_kind"),
                    u(p, "u_display"),    u(p, "u_ambient"),      u(p, "u_cameraPos"),
                    u(p, "u_lightCount"), u(p, "u_lightPosType"), u(p, "u_lightDirRange"),
                    u(p, "u_lightColor"), u(p, "u_lightCone")};
  p = skyProgram;
  su = SkyUniforms{u(p, "u_invViewProj"), u(p, "u_zenith"), u(p, "u_horizon"),
                   u(p, "u_stars"),       u(p, "u_time"),   u(p, "u_pixelAngle")};
  p = particleProgram;
  pu = ParticleUniforms{
      u(p, "u_view"),          u(p, "u_proj"),       u(p, "u_camera"),     u(p, "u_stretched"),
      u(p, "u_aspect"),        u(p, "u_texture"),    u(p, "u_tables"),     u(p, "u_additive"),
      u(p, "u_intensity"),     u(p, "u_depth"),      u(p, "u_clip"),       u(p, "u_lit"),
      u(p, "u_minLight"),      u(p, "u_ambient"),    u(p, "u_lightCount"), u(p, "u_lightPosType"),
      u(p, "u_lightDirRange"), u(p, "u_lightColor"), u(p, "u_lightCone")};
  p = downProgram;
  du = BloomUniforms{u(p, "u_source"), u(p, "u_texel"), u(p, "u_prefilter"), u(p, "u_threshold")};
  p = upProgram;
  // The way up sets neither prefilter nor threshold, so those two get the ignored location -1.
  uu = BloomUniforms{u(p, "u_source"), u(p, "u_texel"), -1, -1};
  p = compositeProgram;
  cu = CompositeUniforms{u(p, "u_scene"), u(p, "u_bloom"), u(p, "u_bloomStrength"),
                         u(p, "u_exposure")};
  p = uiProgram;
  ui = UiUniforms{u(p, "u_screen"), u(p, "u_texture"), u(p, "u_alphaOnly")};

  // A core profile refuses to draw without a vertex array bound, even when the vertex shader reads
  // no attributes, as with the fullscreen triangles.
  glGenVertexArrays(1, &emptyVao);
  glGenBuffers(1, &meshInstanceVbo);
  const uint8_t white[4] = {255, 255, 255, 255};
  // What TextureFor hands out for a missing or unusable texture, so a caller always has something
  // to bind.
  whiteTexture = MakeTexture(1, 1, white, false, GL_REPEAT);
  return true;
}

// Names are zeroed and the maps emptied along the way, so a second call finds nothing to delete.
void GlResources::Free() {
  for (auto& [key, g] : meshes_) {
    glDeleteVertexArrays(1, &g.vao);
    glDeleteBuffers(1, &g.vbo);
    glDeleteBuffers(1, &g.ibo);
  }
  meshes_.clear();
  for (auto& [key, g] : textures_)
    if (g.id) glDeleteTextures(1, &g.id);
  textures_.clear();
  FreeTargets();
  for (GLuint* p : {&meshProgram, &skyProgram, &particleProgram, &downProgram, &upProgram,
                    &compositeProgram, &uiProgram}) {
    if (*p) glDeleteProgram(*p);
    *p = 0;
  }
  if (whiteTexture) glDeleteTextures(1, &whiteTexture);
  whiteTexture = 0;
  if (emptyVao) glDeleteVertexArrays(1, &emptyVao);
  emptyVao = 0;
  if (meshInstanceVbo) glDeleteBuffers(1, &meshInstanceVbo);
  meshInstanceVbo = 0;
  // The capacity described the deleted buffer; left as it was, it would promise room that a new
  // buffer does not have.
  meshInstanceCapacity = 0;
}

void GlResources::Report(const std::string& line) {
  // The whole text is the key: the same problem with another number in it counts as a new line.
  if (!reported_.insert(line).second) return;
  if (log)
    log->Write(line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Asking for errors waits for the GPU, so release builds do not ask every frame.
void GlResources::Check(const char* pass) {
#ifndef NDEBUG
  const std::string e = TakeGlError();
  if (!e.empty()) Report("render: " + e + " in the " + pass + " pass");
#else
  (void)pass;
#endif
}

// The cache is keyed by the asset's address. The reference kept in the entry stops that address
// from being reused by another mesh while the entry lives. Later changes to the mesh's data are
// not picked up, because a hit returns the first upload.
const GpuMesh& GlResources::MeshFor(const Asset<Mesh>& mesh) {
  auto it = meshes_.find(mesh.get());
  if (it != meshes_.end()) return it->second;
  // The entry is made before the checks, so a mesh that fails them is remembered without buffers
  // and not checked again at each draw.
  GpuMesh& g = meshes_[mesh.get()];
  g.keep = mesh;
  const size_t n = mesh->positions.size();
  for (uint32_t i : mesh->indices) {
    // With 4 vertices the highest valid index is 3. The check runs before any GL object is made,
    // so nothing needs undoing.
    if (i >= n) {
      Report("render: mesh '" + mesh->name + "' has an index past its " + std::to_string(n) +
             " vertices; not drawn");
      return g;
    }
  }
  if (mesh->indices.empty()) return g;
  // Eight floats a vertex: position, normal, texture coordinates. Vertex 2 starts at float 16,
  // with its normal at 19 and its coordinates at 22. Short normal or coordinate arrays are filled
  // up with kUp and zero.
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
  // Bound before the index buffer, because the vertex array records the index buffer binding;
  // drawing then needs only the vertex array.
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
  // 32 bytes a vertex, with the normal 12 bytes in and the texture coordinates 24. The attribute
  // numbers 0 to 2 must agree with the mesh vertex shader.
  const GLsizei stride = 8 * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(6 * sizeof(float)));
  // Unbound so that a later index buffer binding cannot replace the one recorded for this mesh.
  glBindVertexArray(0);
  g.count = static_cast<GLsizei>(mesh->indices.size());
  return g;
}

GLuint GlResources::TextureFor(const Asset<Texture>& texture) {
  if (!texture) return whiteTexture;
  auto it = textures_.find(texture.get());
  // An entry without a texture is one rejected earlier; it gives white again without repeating the
  // check.
  if (it != textures_.end()) return it->second.id ? it->second.id : whiteTexture;
  GpuTexture& g = textures_[texture.get()];
  g.keep = texture;
  const Texture& t = *texture;
  // Negative sides count as 0 here, since converted to size_t they would become huge. A 2x3
  // texture needs 24 bytes.
  const size_t need = static_cast<size_t>(std::max(t.width, 0)) * std::max(t.height, 0) * 4;
  // Too few bytes would make the upload read past the end of the pixel array; extra bytes are
  // simply not used.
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
void GlResources::Prune() {
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    // A count of 1 is the cache's own reference. Nobody else can be drawing with the asset then,
    // and a later use would upload it afresh.
    if (it->second.keep.use_count() > 1) {
      ++it;
      continue;
    }
    // Entries that failed the checks in MeshFor have no buffers; GL ignores the name 0 when
    // deleting.
    glDeleteVertexArrays(1, &it->second.vao);
    glDeleteBuffers(1, &it->second.vbo);
    glDeleteBuffers(1, &it->second.ibo);
    // erase returns the entry after the removed one, so the loop must not advance by itself here.
    it = meshes_.erase(it);
  }
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (it->second.keep.use_count() > 1) {
      ++it;
      continue;
    }
    if (it->second.id) glDeleteTextures(1, &it->second.id);
    it = textures_.erase(it);
  }
}

void GlResources::EnsureTargets(int width, int height, int sceneWidth, int sceneHeight,
                                int bloomLevels) {
  bloomLevels = std::clamp(bloomLevels, 0, kMaxBloomLevels);
  // Compares the level count asked for, not the number of targets made: a small scene ends up with
  // fewer, and comparing those would rebuild the targets each frame.
  if (hdr.fbo && ldr.width == width && ldr.height == height && hdr.width == sceneWidth &&
      hdr.height == sceneHeight && bloomLevelsAsked == bloomLevels)
    return;
  FreeTargets();
  bloomLevelsAsked = bloomLevels;
  // No depth renderbuffer here, because AddDepthTexture attaches a depth texture instead.
  hdr = MakeTarget(sceneWidth, sceneHeight, hdrFormat, GL_RGBA, hdrType, false);
  AddDepthTexture(hdr);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    Report("render: the HDR framebuffer is incomplete");
  ldr = MakeTarget(width, height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false);
  // A 1280x720 scene with six levels gets 640x360, 320x180, 160x90, 80x45, 40x22 and 20x11. A 16x8
  // scene stops after 8x4 and 4x2, as the next level would be only one pixel high.
  int w = sceneWidth / 2, h = sceneHeight / 2;
  while (static_cast<int>(bloom.size()) < bloomLevels && w >= 2 && h >= 2) {
    bloom.push_back(MakeTarget(w, h, hdrFormat, GL_RGBA, hdrType, false));
    w /= 2;
    h /= 2;
  }
  // The new display target holds no frame yet, so ReadPixels must refuse until a Draw completes.
  lastWidth = lastHeight = 0;
}

void GlResources::FreeTargets() {
  // No clamped level count equals -1, so the next EnsureTargets is sure to rebuild.
  bloomLevelsAsked = -1;
  FreeTarget(hdr);
  FreeTarget(ldr);
  for (auto& t : bloom) FreeTarget(t);
  bloom.clear();
}

}  // namespace fw::gl
