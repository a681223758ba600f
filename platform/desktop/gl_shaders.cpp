/*
 * Builds GL programs from source text, turns GL failures into single-line messages, and holds the
 * GLSL of the mesh, sky, particle, bloom, composite and UI passes. The sources carry no version
 * line: BuildProgram puts the text from ShaderPrefix before both stages, so one body serves
 * desktop GL and GLES. Compile and link logs go through OneLine into the caller's error string.
 * Attribute locations, uniform names and the meaning of the numeric kinds are a contract with the
 * C++ that fills them, so both sides must change together.
 */
#include "platform/desktop/gl_shaders.h"

#include <cstdio>
#include <vector>

namespace fw {
namespace {
// A newline becomes "; " unless the text so far is empty or ends in a space, so blank lines add no
// second separator, and trailing separators are stripped: "a\n\nb\n" gives "a; b".
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      if (!out.empty() && out.back() != ' ') out += "; ";
    } else if (c != '\r') {
      out += c;
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == ';')) out.pop_back();
  return out;
}

// Returns a shader the caller must delete, or 0 with a non-empty `log`; a failed shader is deleted
// here.
GLuint Compile(GLenum stage, const std::string& source, std::string& log) {
  GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // The reported length counts the terminator and is 0 when there is no log. Keeping at least one
  // zero byte makes buffer.data() a valid empty string in that case.
  std::vector<char> buffer(static_cast<size_t>(length > 1 ? length : 1), '\0');
  glGetShaderInfoLog(shader, static_cast<GLsizei>(buffer.size()), nullptr, buffer.data());
  log = OneLine(buffer.data());
  if (log.empty()) log = "compile failed with no log";
  glDeleteShader(shader);
  return 0;
}

const char* ErrorName(GLenum e) {
  switch (e) {
    case GL_INVALID_ENUM:
      return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    default:
      return "unknown";
  }
}
}  // namespace

// GLSL wants the version line before anything else, so this must come first in the source. ES also
// has no default float precision in fragment shaders, hence the precision lines.
std::string ShaderPrefix(bool desktopGl) {
  return desktopGl ? "#version 330 core\n"
                   : "#version 300 es\nprecision highp float;\nprecision highp int;\n";
}

// Returns a program the caller owns, or 0 with `error` naming the shader and the stage that
// failed. On success `error` is left as it was. Each failure path deletes what was created before
// it.
GLuint BuildProgram(const char* name, const std::string& prefix, const char* vertexSource,
                    const char* fragmentSource, std::string& error) {
  std::string log;
  GLuint vs = Compile(GL_VERTEX_SHADER, prefix + vertexSource, log);
  if (!vs) {
    error = std::string("render: shader '") + name + "' vertex: " + log;
    return 0;
  }
  GLuint fs = Compile(GL_FRAGMENT_SHADER, prefix + fragmentSource, log);
  if (!fs) {
    glDeleteShader(vs);
    error = std::string("render: shader '") + name + "' fragment: " + log;
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // A shader deleted while attached is just marked, and goes away with the program, so this is
  // right whether or not the link succeeded.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok == GL_TRUE) return program;
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> buffer(static_cast<size_t>(length > 1 ? length : 1), '\0');
  glGetProgramInfoLog(program, static_cast<GLsizei>(buffer.size()), nullptr, buffer.data());
  log = OneLine(buffer.data());
  glDeleteProgram(program);
  error = std::string("render: shader '") + name + "' link: " + (log.empty() ? "failed" : log);
  return 0;
}

// Empties the GL error queue and describes the first error found, or returns an empty string. The
// later ones are dropped so that they are not blamed on the next pass that checks.
std::string TakeGlError() {
  GLenum first = GL_NO_ERROR;
  // Bounded: a lost context may report errors forever.
  for (int i = 0; i < 32; ++i) {
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    if (first == GL_NO_ERROR) first = e;
  }
  if (first == GL_NO_ERROR) return {};
  // The longest name, GL_INVALID_FRAMEBUFFER_OPERATION, makes a text of 50 characters, which fits.
  char text[64];
  std::snprintf(text, sizeof text, "GL error 0x%04X (%s)", first, ErrorName(first));
  return text;
}

namespace shaders {

// Normals go through the inverse transpose so they stay perpendicular to the surface under uneven
// scaling: with x scaled by 2, (1, 1, 0) becomes (0.5, 1, 0). They are not unit length here; the
// fragment stage normalises them. The uv is scaled, then offset, then flipped: v = 0.25 with scale
// 2 and offset 0.1 gives 0.6, sampled at 0.4.
const char* const kMeshVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 i_model0;  // the instance's model matrix, by columns
layout(location = 4) in vec4 i_model1;
layout(location = 5) in vec4 i_model2;
layout(location = 6) in vec4 i_model3;
uniform mat4 u_viewProj;
uniform vec4 u_uvTransform;  // offset xy, scale zw
out vec3 v_worldPos;
out vec3 v_normal;
out vec2 v_uv;
void main() {
  mat4 model = mat4(i_model0, i_model1, i_model2, i_model3);
  vec4 world = model * vec4(a_position, 1.0);
  v_worldPos = world.xyz;
  v_normal = transpose(inverse(mat3(model))) * a_normal;
  vec2 uv = a_uv * u_uvTransform.zw + u_uvTransform.xy;
  // Textures are stored rows from the top; uv v = 0 is the bottom of the picture.
  v_uv = vec2(uv.x, 1.0 - uv.y);
  gl_Position = u_viewProj * world;
}
)";

// Lit and transparent surfaces sum ambient, diffuse and a highlight that takes the light's colour,
// not the surface's. Spot and point lights fade with the square of the remaining range: a quarter
// of the light at half range, none at the full range. Light directions must be unit length, and
// u_lightCount must not pass the array size of 8. Emission is added for every kind, so an unlit
// surface with emission 1 comes out twice as bright. Additive colour is multiplied by its alpha
// here because it is blended one to one.
const char* const kMeshFragment = R"(
in vec3 v_worldPos;
in vec3 v_normal;
in vec2 v_uv;
uniform sampler2D u_texture;
uniform vec4 u_color;
uniform float u_emission;
uniform int u_kind;      // 0 lit, 1 unlit, 2 additive, 3 transparent
uniform int u_display;   // 1: tone-mapped display colours (thumbnails), 0: HDR
uniform vec3 u_ambient;
uniform vec3 u_cameraPos;
uniform int u_lightCount;
uniform vec4 u_lightPosType[8];   // position, kind (0 directional, 1 spot, 2 point)
uniform vec4 u_lightDirRange[8];  // the way the light shines, range
uniform vec3 u_lightColor[8];     // colour times intensity
uniform vec2 u_lightCone[8];      // cosines of the outer and inner half angles
out vec4 o_color;

vec3 Aces(vec3 x) {
  return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

void main() {
  vec4 base = u_color * texture(u_texture, v_uv);
  vec3 rgb = base.rgb;
  if (u_kind == 0 || u_kind == 3) {
    vec3 n = normalize(v_normal);
    if (!gl_FrontFacing) n = -n;
    vec3 toEye = normalize(u_cameraPos - v_worldPos);
    vec3 diffuse = u_ambient;
    vec3 specular = vec3(0.0);
    for (int i = 0; i < u_lightCount; ++i) {
      int kind = int(u_lightPosType[i].w + 0.5);
      vec3 l;
      float fade = 1.0;
      if (kind == 0) {
        l = -u_lightDirRange[i].xyz;
      } else {
        vec3 d = u_lightPosType[i].xyz - v_worldPos;
        float dist = length(d);
        l = d / max(dist, 1e-4);
        float f = clamp(1.0 - dist / max(u_lightDirRange[i].w, 1e-4), 0.0, 1.0);
        fade = f * f;
        if (kind == 1)
          fade *= smoothstep(u_lightCone[i].x, u_lightCone[i].y, dot(-l, u_lightDirRange[i].xyz));
      }
      float ndl = max(dot(n, l), 0.0);
      diffuse += u_lightColor[i] * ndl * fade;
      if (ndl > 0.0) {
        vec3 h = normalize(l + toEye);
        // A burst's glare is broad: a sharp highlight of it makes the grass look wet.
        float shine = kind == 2 ? 0.05 : 0.2;
        specular += u_lightColor[i] * pow(max(dot(n, h), 0.0), 32.0) * shine * fade;
      }
    }
    rgb = base.rgb * diffuse + specular;
  }
  rgb += base.rgb * u_emission;
  float alpha = base.a;
  if (u_kind == 2) {
    rgb *= base.a;
    alpha = 0.0;  // additive: leaves the coverage of what lies below
  } else if (u_kind != 3) {
    alpha = 1.0;
  }
  if (u_display == 1) rgb = Aces(rgb);
  o_color = vec4(rgb, alpha);
}
)";

// Vertex ids 0, 1 and 2 give p = (0,0), (2,0) and (0,2), a triangle from (-1,-1) out to 3 on each
// axis. Clipping leaves just the screen, where v_uv runs from 0 to 1. It needs no vertex buffer,
// and having no diagonal means no seam between two halves.
const char* const kFullscreenVertex = R"(
out vec2 v_uv;
out vec2 v_ndc;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  v_uv = p;
  v_ndc = p * 2.0 - 1.0;
  gl_Position = vec4(v_ndc, 0.0, 1.0);
}
)";

// The view ray comes from unprojecting the pixel at the near and far planes, with each point
// divided by its own w before subtracting. For the stars, the direction is scaled by 140 and cut
// into unit cells, and a cell whose hash passes 0.95 holds one. Each pixel looks up its own cell
// alone, so the centre stays a quarter cell from the sides to keep the disc from being cut at a
// border. The radius runs from about 0.57 to 1.23 pixels, which is why u_pixelAngle must match the
// target's height.
const char* const kSkyFragment = R"(
in vec2 v_uv;
in vec2 v_ndc;
uniform mat4 u_invViewProj;
uniform vec3 u_zenith;
uniform vec3 u_horizon;
uniform int u_stars;
uniform float u_time;
uniform float u_pixelAngle;  // radians per pixel, vertically
out vec4 o_color;

float Hash(vec3 p) {
  p = fract(p * vec3(0.1031, 0.1030, 0.0973));
  p += dot(p, p.yxz + 33.33);
  return fract((p.x + p.y) * p.z);
}

void main() {
  vec4 nearPoint = u_invViewProj * vec4(v_ndc, -1.0, 1.0);
  vec4 farPoint = u_invViewProj * vec4(v_ndc, 1.0, 1.0);
  vec3 dir = normalize(farPoint.xyz / farPoint.w - nearPoint.xyz / nearPoint.w);
  float up = dir.y;
  vec3 color = mix(u_horizon, u_zenith, sqrt(clamp(up, 0.0, 1.0)));
  // A faint glow where the sky meets the ground, darker below it.
  color += u_horizon * 0.25 * exp(-abs(up) * 12.0);
  if (up < 0.0) color = mix(color, u_horizon * 0.5, clamp(-up * 3.0, 0.0, 1.0));
  if (u_stars == 1 && up > 0.0) {
    const float cells = 140.0;
    vec3 p = dir * cells;
    vec3 cell = floor(p);
    float h = Hash(cell);
    if (h > 0.95) {
      vec3 center = cell + 0.25 + 0.5 * vec3(Hash(cell + 7.1), Hash(cell + 13.7), Hash(cell + 21.3));
      float dist = length(p - center);
      float pixel = u_pixelAngle * cells;
      // About a pixel across whatever the resolution, a little larger for the bright few.
      float bright = pow(fract(h * 17.0), 4.0) * 1.1 + 0.12;
      float radius = pixel * (0.5 + 0.6 * bright);
      float shape = clamp(1.0 - dist / radius, 0.0, 1.0);
      float twinkle = 0.7 + 0.3 * sin(u_time * (1.3 + 3.0 * fract(h * 31.0)) + h * 60.0);
      float fadeLow = smoothstep(0.03, 0.3, up);
      color += vec3(0.85, 0.9, 1.0) * shape * shape * bright * twinkle * fadeLow;
    }
  }
  o_color = vec4(color, 1.0);
}
)";

// Unpacks one particle per instance: half-float position, then `extra`, colour bytes, and age,
// table row, size and speed bytes. `extra` is a rotation, 16384 being a quarter turn, or the
// velocity direction when stretched. Each table row holds two 64-texel halves; age 0 to 1 maps to
// texel centres 0.5 to 63.5, so filtering never mixes them. Log8 turns 255 into 256 and keeps 0 as
// 0. A stretched sprite of size 1, length scale 2, speed scale 0.1 and speed 10 is 3 long, from
// 2.5 behind the particle to 0.5 ahead.
const char* const kParticleVertex = R"(
layout(location = 0) in vec2 a_corner;   // -1..1
layout(location = 1) in uvec4 i_packed;  // PackedParticle (render_frame.h)
uniform mat4 u_view;
uniform mat4 u_proj;
uniform vec3 u_camera;                   // positions are stored relative to it
uniform sampler2D u_tables;              // ParticleTableRows
uniform int u_stretched;
uniform float u_aspect;
// Alpha-blended particles (smoke) are lit by the scene's ambient and lights; additive ones glow.
uniform int u_lit;
uniform float u_minLight;  // the least light a lit group is shaded with
uniform vec3 u_ambient;
uniform int u_lightCount;
uniform vec4 u_lightPosType[8];   // as the mesh shader takes them
uniform vec4 u_lightDirRange[8];
uniform vec3 u_lightColor[8];
uniform vec2 u_lightCone[8];
out vec2 v_uv;
out vec4 v_color;
out float v_viewDepth;  // in front of the eye
out float v_softness;   // the depth over which it fades into what lies behind

// A puff has no one normal: a far light (the moon) it takes as a sphere does on average, about
// half; a near one (a burst's flash) lights the cloud around it from inside, all of it.
vec3 Lighting(vec3 p) {
  vec3 sum = u_ambient;
  for (int i = 0; i < u_lightCount; ++i) {
    int kind = int(u_lightPosType[i].w + 0.5);
    float fade = 0.5;
    if (kind != 0) {
      vec3 d = u_lightPosType[i].xyz - p;
      float dist = length(d);
      float f = clamp(1.0 - dist / max(u_lightDirRange[i].w, 1e-4), 0.0, 1.0);
      fade = f * f;
      if (kind == 1)
        fade *= smoothstep(u_lightCone[i].x, u_lightCone[i].y,
                           dot(-d / max(dist, 1e-4), u_lightDirRange[i].xyz));
    }
    sum += u_lightColor[i] * fade;
  }
  return sum;
}

float Half(uint h) {
  uint mag = h & 0x7fffu;
  return mag == 0u ? 0.0 : uintBitsToFloat(((h & 0x8000u) << 16) | ((mag << 13) + 0x38000000u));
}
// The inverse of the packer's log scale: the float's bits taken as a piecewise-linear log2.
float Log8(uint q) {
  if (q == 0u) return 0.0;
  float l = float(q) * (16.0 / 255.0) - 8.0;
  float e = floor(l);
  return exp2(e) * (1.0 + (l - e));
}
vec3 Octahedral(uint bits) {
  vec2 e = vec2(float(bits & 255u), float((bits >> 8) & 255u)) / 255.0 * 2.0 - 1.0;
  vec3 n = vec3(e, 1.0 - abs(e.x) - abs(e.y));
  float t = max(-n.z, 0.0);
  n.x += n.x >= 0.0 ? -t : t;
  n.y += n.y >= 0.0 ? -t : t;
  return normalize(n);
}

void main() {
  uvec4 p = i_packed;
  vec3 world = u_camera + vec3(Half(p.x & 0xffffu), Half(p.x >> 16), Half(p.y & 0xffffu));
  uint extra = p.y >> 16;
  float age = float(p.w & 255u) / 255.0;
  float row = (float((p.w >> 8) & 255u) + 0.5) / 256.0;
  vec4 overLifetime = textureLod(u_tables, vec2((age * 63.0 + 0.5) / 128.0, row), 0.0);
  // Size multiplier, then the colour scale, speed scale and length scale.
  vec4 sizeScales = textureLod(u_tables, vec2((64.0 + age * 63.0 + 0.5) / 128.0, row), 0.0);
  float size = Log8((p.w >> 16) & 255u) * sizeScales.x;
  vec4 color = vec4(float(p.z & 255u), float((p.z >> 8) & 255u), float((p.z >> 16) & 255u),
                    float(p.z >> 24)) / 255.0;
  color.rgb *= sizeScales.y;

  vec4 center = u_view * vec4(world, 1.0);
  vec2 offset;
  if (u_stretched == 1) {
    vec3 worldVelocity = Octahedral(extra) * Log8(p.w >> 24);
    // The screen direction of the velocity, taken at the particle's own depth.
    vec3 velocity = mat3(u_view) * worldVelocity;
    vec4 c0 = u_proj * center;
    vec4 c1 = u_proj * vec4(center.xyz + velocity * 0.01, 1.0);
    vec2 d = c1.xy / max(c1.w, 1e-5) - c0.xy / max(c0.w, 1e-5);
    d.x *= u_aspect;
    float d2 = dot(d, d);
    vec2 axis = d2 > 1e-14 ? d * inversesqrt(d2) : vec2(0.0, 1.0);
    vec2 side = vec2(-axis.y, axis.x);
    float len = max(size * sizeScales.w + length(worldVelocity) * sizeScales.z, size * 0.5);
    // Head at the particle, tail trailing behind it.
    float along = mix(size * 0.5 - len, size * 0.5, a_corner.y * 0.5 + 0.5);
    offset = side * (a_corner.x * size * 0.5) + axis * along;
  } else {
    float turn = float(extra) * (6.28318530718 / 65536.0);
    float c = cos(turn);
    float s = sin(turn);
    offset = vec2(a_corner.x * c - a_corner.y * s, a_corner.x * s + a_corner.y * c) * size * 0.5;
  }
  v_uv = a_corner * 0.5 + 0.5;
  v_color = color * overLifetime;
  if (u_lit == 1) v_color.rgb *= max(Lighting(world), vec3(u_minLight));
  v_viewDepth = -center.z;
  v_softness = max(size * 0.5, 0.02);
  gl_Position = u_proj * vec4(center.xyz + vec3(offset, 0.0), 1.0);
}
)";

// Turns the stored depth back into distance before the eye with u_clip.y / (d + u_clip.x), which
// holds for a perspective projection with depth from -1 to 1. With near 1 and far 3 the terms are
// -2 and -3, so d = -1 gives 1 and d = 1 gives 3. A sprite 0.2 in front of the ground with
// softness 0.5 keeps 0.4 of its alpha. texelFetch uses the pixel's own coordinates, so the depth
// texture must match the target's size. Additive output is already multiplied by alpha; the other
// kind is not, so the two need different blend functions.
const char* const kParticleFragment = R"(
in vec2 v_uv;
in vec4 v_color;
in float v_viewDepth;
in float v_softness;
uniform sampler2D u_texture;
uniform sampler2D u_depth;  // the scene's depth buffer
uniform vec2 u_clip;        // the projection's [2][2] and [3][2]
uniform int u_additive;
uniform float u_intensity;
out vec4 o_color;
void main() {
  // The depth test done here, soft: a sprite fades out as it nears what lies behind it
  // instead of being cut along the line where it enters the ground or the pad.
  float d = texelFetch(u_depth, ivec2(gl_FragCoord.xy), 0).r * 2.0 - 1.0;
  float scene = u_clip.y / (d + u_clip.x);
  float fade = clamp((scene - v_viewDepth) / v_softness, 0.0, 1.0);
  if (fade <= 0.0) discard;
  vec4 c = v_color * texture(u_texture, v_uv);
  c.a *= fade;
  if (u_additive == 1)
    o_color = vec4(c.rgb * c.a * u_intensity, 0.0);
  else
    o_color = c;
}
)";

// Thirteen taps whose weights add up to 1 (0.125 + 0.125 + 0.25 + 0.5), so an even area keeps its
// brightness. With u_prefilter at 1 each tap is capped at 64 and thresholded with a soft knee. For
// threshold 1 and knee 0.5, brightness up to 0.5 gives nothing, 1 keeps 0.125 and 2 keeps 1.
// Scaling the whole colour by one factor preserves its hue.
const char* const kBloomDownFragment = R"(
in vec2 v_uv;
uniform sampler2D u_source;
uniform vec2 u_texel;      // of the source
uniform int u_prefilter;
uniform vec2 u_threshold;  // threshold, soft knee
out vec4 o_color;
// The bright part of one tap, before averaging: a spark of a few pixels would otherwise be
// averaged below the threshold and never glow.
vec3 Bright(vec3 c) {
  c = min(c, vec3(64.0));
  float bright = max(c.r, max(c.g, c.b));
  float knee = u_threshold.y;
  float soft = clamp(bright - u_threshold.x + knee, 0.0, 2.0 * knee);
  soft = soft * soft / (4.0 * knee + 1e-5);
  return c * (max(soft, bright - u_threshold.x) / max(bright, 1e-5));
}
vec3 Tap(vec2 o) {
  vec3 c = texture(u_source, v_uv + o * u_texel).rgb;
  return u_prefilter == 1 ? Bright(c) : c;
}
void main() {
  vec3 color = Tap(vec2(0.0)) * 0.125;
  color += (Tap(vec2(-2.0, 2.0)) + Tap(vec2(2.0, 2.0)) + Tap(vec2(-2.0, -2.0)) + Tap(vec2(2.0, -2.0))) * 0.03125;
  color += (Tap(vec2(0.0, 2.0)) + Tap(vec2(-2.0, 0.0)) + Tap(vec2(2.0, 0.0)) + Tap(vec2(0.0, -2.0))) * 0.0625;
  color += (Tap(vec2(-1.0, 1.0)) + Tap(vec2(1.0, 1.0)) + Tap(vec2(-1.0, -1.0)) + Tap(vec2(1.0, -1.0))) * 0.125;
  o_color = vec4(color, 1.0);
}
)";

// A 3 by 3 tent filter: the centre counts 4, the sides 2 and the corners 1, which makes the 16 it
// divides by. Offsets are in source texels, so u_texel must be that of the smaller texture being
// read.
const char* const kBloomUpFragment = R"(
in vec2 v_uv;
uniform sampler2D u_source;
uniform vec2 u_texel;  // of the source
out vec4 o_color;
vec3 Tap(vec2 o) { return texture(u_source, v_uv + o * u_texel).rgb; }
void main() {
  vec3 c = Tap(vec2(0.0)) * 4.0;
  c += (Tap(vec2(0.0, 1.0)) + Tap(vec2(-1.0, 0.0)) + Tap(vec2(1.0, 0.0)) + Tap(vec2(0.0, -1.0))) * 2.0;
  c += Tap(vec2(-1.0, 1.0)) + Tap(vec2(1.0, 1.0)) + Tap(vec2(-1.0, -1.0)) + Tap(vec2(1.0, -1.0));
  o_color = vec4(c / 16.0, 1.0);
}
)";

// Bloom is added while the colour is still HDR, so exposure and the tone curve act on both
// together. Negative values are cut first, since the curve is meant for light from zero up. The
// noise moves a colour by at most half an 8-bit step and depends on the pixel's position alone, so
// it does not flicker. Aces repeats the mesh shader's curve; change both, or thumbnails will
// differ from the game view.
const char* const kCompositeFragment = R"(
in vec2 v_uv;
uniform sampler2D u_scene;
uniform sampler2D u_bloom;
uniform float u_bloomStrength;
uniform float u_exposure;
out vec4 o_color;
vec3 Aces(vec3 x) {
  return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
void main() {
  vec3 hdr = texture(u_scene, v_uv).rgb;
  if (u_bloomStrength > 0.0) hdr += texture(u_bloom, v_uv).rgb * u_bloomStrength;
  vec3 color = Aces(max(hdr, vec3(0.0)) * u_exposure);
  // A little noise keeps the dark sky gradient from banding in 8 bits.
  float n = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
  color += (n - 0.5) / 255.0;
  o_color = vec4(color, 1.0);
}
)";

// Maps pixels to clip space: on an 800 pixel wide screen x = 200 becomes 0.25 * 2 - 1 = -0.5. Both
// spaces have their origin at the bottom, so y is not flipped. u_screen must be in the same pixels
// as the positions, and not zero.
const char* const kUiVertex = R"(
layout(location = 0) in vec2 a_position;  // pixels, origin bottom-left
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform vec2 u_screen;
out vec2 v_uv;
out vec4 v_color;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  gl_Position = vec4(a_position / u_screen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// For glyphs the texel becomes white with the coverage as its alpha, so the vertex colour sets the
// hue and coverage thins only the alpha: 0.5 under a colour alpha of 0.8 gives 0.4. The colour is
// not multiplied by alpha here, so the blend function has to do it.
const char* const kUiFragment = R"(
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_texture;
uniform int u_alphaOnly;  // glyph atlas: coverage in the red channel
out vec4 o_color;
void main() {
  vec4 t = texture(u_texture, v_uv);
  if (u_alphaOnly == 1) t = vec4(1.0, 1.0, 1.0, t.r);
  o_color = v_color * t;
}
)";

}  // namespace shaders
}  // namespace fw
