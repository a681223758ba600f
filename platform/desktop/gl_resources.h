#pragma once
// What the GL passes share: the shader programs and their uniforms, the caches of uploaded
// meshes and textures, the frame's render targets, and the one-line error reporting. Inside
// the desktop renderer only (gl_renderer.h is the public face).
//
// Meshes and textures are uploaded on first use, keyed by their asset, and kept while the
// asset lives (Prune drops the rest). Report writes a "render: ..." line once per text, to the
// log of the world being drawn, else to stderr.
#include <epoxy/gl.h>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/log.h"
#include "platform/desktop/gl_renderer.h"
#include "platform/render/render.h"

namespace fw::gl {

struct GpuMesh {
  Asset<Mesh> keep;  // holds the asset so its address is never reused while cached
  GLuint vao = 0;
  GLuint vbo = 0;
  GLuint ibo = 0;
  GLsizei count = 0;  // 0: nothing to draw (no indices, or a bad one)
};

struct GpuTexture {
  Asset<Texture> keep;
  GLuint id = 0;
};

struct RenderTarget {
  GLuint fbo = 0;
  GLuint color = 0;
  GLuint depth = 0;  // renderbuffer, when asked for
  // The scene target's depth as a texture instead, and a framebuffer of its colour alone that
  // the particles draw into while they read the depth.
  GLuint depthTexture = 0;
  GLuint colorOnlyFbo = 0;
  int width = 0;
  int height = 0;
};

// Leaves the new target's framebuffer bound.
RenderTarget MakeTarget(int width, int height, GLenum internalFormat, GLenum format, GLenum type,
                        bool withDepth);
void FreeTarget(RenderTarget& t);
GLuint MakeTexture(int width, int height, const uint8_t* rgba, bool mipmaps, GLenum wrap);
// Filtering and wrapping (both axes) of the bound 2D texture.
void SetTextureSampling(GLenum minFilter, GLenum magFilter, GLenum wrap);

struct MeshUniforms {
  GLint viewProj, uvTransform, texture, color, emission, kind, display, ambient, cameraPos,
      lightCount, lightPosType, lightDirRange, lightColor, lightCone;
};
struct SkyUniforms {
  GLint invViewProj, zenith, horizon, stars, time, pixelAngle;
};
struct ParticleUniforms {
  GLint view, proj, camera, stretched, aspect, texture, tables, additive, intensity, depth, clip,
      lit, minLight, ambient, lightCount, lightPosType, lightDirRange, lightColor, lightCone;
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

struct GlResources {
  GLuint meshProgram = 0, skyProgram = 0, particleProgram = 0, downProgram = 0, upProgram = 0,
         compositeProgram = 0, uiProgram = 0;
  MeshUniforms mu{};
  SkyUniforms su{};
  ParticleUniforms pu{};
  BloomUniforms du{}, uu{};
  CompositeUniforms cu{};
  UiUniforms ui{};

  GLuint emptyVao = 0;  // for full-screen triangles made from gl_VertexID
  GLuint whiteTexture = 0;
  GLenum hdrFormat = GL_RGBA16F;
  GLenum hdrType = GL_HALF_FLOAT;

  RenderTarget hdr, ldr;  // the scene in HDR, and the tone-mapped frame the UI draws on
  std::vector<RenderTarget> bloom;
  int bloomLevelsAsked = -1;          // of the targets made last
  int lastWidth = 0, lastHeight = 0;  // of the last finished frame in `ldr`

  const Log* log = nullptr;
  GlFrameStats stats;  // of the frame being drawn

  // Mesh instances: the model matrices of a pass's draws, streamed once per pass, and the
  // scratch the pass orders its draws in (kept from frame to frame).
  GLuint meshInstanceVbo = 0;
  size_t meshInstanceCapacity = 0;  // matrices
  std::vector<Mat4> meshInstances;
  std::vector<uint32_t> meshOrder;

  // Compiles every program and makes the fixed objects; false with one line in `error`.
  bool Init(bool desktopGl, std::string& error);
  void Free();

  void Report(const std::string& line);
  // Reports a pending GL error as met in `pass`.
  void Check(const char* pass);

  const GpuMesh& MeshFor(const Asset<Mesh>& mesh);
  // The white texel for no texture or a broken one.
  GLuint TextureFor(const Asset<Texture>& texture);
  void Prune();
  // Makes the display target for a drawable of that size, the HDR target at the scene's size
  // (smaller at a reduced render scale) and up to `bloomLevels` half-size bloom targets below
  // it; kept while all three stay.
  void EnsureTargets(int width, int height, int sceneWidth, int sceneHeight, int bloomLevels);

 private:
  void FreeTargets();
  std::unordered_map<const Mesh*, GpuMesh> meshes_;
  std::unordered_map<const Texture*, GpuTexture> textures_;
  std::set<std::string> reported_;
};

}  // namespace fw::gl
