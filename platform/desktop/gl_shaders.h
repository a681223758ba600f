#pragma once
// GLSL sources of the desktop renderer, written once for both OpenGL 3.3 core and OpenGL ES 3.0:
// each source has no #version line; ShaderPrefix picks it at run time and BuildProgram glues
// the two together. Attribute locations are fixed in the sources (layout(location = N)).
#include <epoxy/gl.h>

#include <string>

namespace fw {

// "#version 330 core" on desktop GL, "#version 300 es" plus default precisions on GLES.
std::string ShaderPrefix(bool desktopGl);

// Compiles and links a program. On failure returns 0 and sets `error` to one line
// "render: shader '<name>' <stage>: <log>" (the log's line breaks folded into "; ").
GLuint BuildProgram(const char* name, const std::string& prefix, const char* vertexSource,
                    const char* fragmentSource, std::string& error);

// Drains glGetError; "" when there was none, else "GL error 0x0502 (GL_INVALID_OPERATION)".
std::string TakeGlError();

namespace shaders {
// Meshes: lit, unlit, additive and transparent materials (u_kind), HDR or display output.
extern const char* const kMeshVertex;
extern const char* const kMeshFragment;
// Full-screen triangle from gl_VertexID, shared by the sky and the post passes.
extern const char* const kFullscreenVertex;
extern const char* const kSkyFragment;
// Instanced particle quads: camera-facing or stretched along the screen-projected velocity.
extern const char* const kParticleVertex;
extern const char* const kParticleFragment;
// Bloom: bright-pass downsample, plain downsample, tent upsample; then tone mapping.
extern const char* const kBloomDownFragment;
extern const char* const kBloomUpFragment;
extern const char* const kCompositeFragment;
// Screen-space textured quads for the UI: colour times texture, or an alpha-only glyph atlas.
extern const char* const kUiVertex;
extern const char* const kUiFragment;
}  // namespace shaders

}  // namespace fw
