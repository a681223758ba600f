#pragma once
// The render frame: what one frame draws, read from the world and handed to a back end that
// only uploads and draws it. It knows no graphics API; tests read it headless.
//
//   fw::RenderFrame frame;
//   fw::BuildRenderFrame(world, width, height, frame);   // each frame, after the world stepped
//   renderer.Draw(frame, width, height);                  // platform/desktop/gl_renderer.h
//
// What is in it:
//   - the view: the main camera's pose, lens and clear colour, the drawable's aspect, and the
//     GL matrices (scene_view.h); without a camera, the origin looking along +z;
//   - the sky (the last active Sky) or none, and the ambient light (the sky's, else 0.1 grey);
//   - the active lights that add light, in scene order: the kMaxFrameLights that add the most
//     to the view when there are more (brightness, falling off with distance over range for
//     point and spot lights), and how many were left out;
//   - mesh draws, one per material slot of every visible renderer with a mesh: opaque ones in
//     scene order, blended ones (additive, transparent) from far to near;
//   - particle batches, one per emitter with live particles: views of its arrays (no copy),
//     alpha-blended ones from far to near by their effect, then the additive ones;
//   - overlay draws, one per visible renderer with `overlay` set, instead of its mesh draws:
//     drawn last over the scene, in the renderer's tint, far to near;
//   - the UI draw list (BuildUiDrawList), back to front.
//
// Pointers and array views in a frame stay valid until the world next steps or changes; build
// the frame, draw it, and build the next one fresh.
#include <optional>
#include <vector>

#include "platform/core/scene_view.h"
#include "platform/particles/particles.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace fw {

class World;

constexpr int kMaxFrameLights = 8;

struct FrameView {
  Pose pose;
  Lens lens;
  float aspect = 1.0f;  // width / height
  Color clearColor{0.02f, 0.03f, 0.08f, 1.0f};
  Vec3 position{0.0f};
  Vec3 forward{0.0f, 0.0f, 1.0f};
  Mat4 view{1.0f};  // ViewMatrixGL
  Mat4 proj{1.0f};  // ProjectionMatrixGL
  Mat4 viewProj{1.0f};

  // Distance in front of the camera, along its forward.
  float Depth(Vec3 world) const { return glm::dot(world - position, forward); }
};

struct FrameSky {
  Color zenith;
  Color horizon;
  bool stars = true;
};

struct FrameLight {
  LightKind kind = LightKind::Spot;
  Vec3 position{0.0f};
  Vec3 direction{0.0f, 0.0f, 1.0f};  // the way it shines: its object's forward
  Vec3 color{1.0f};                  // colour times intensity
  float range = 50.0f;
  float spotAngle = 45.0f;  // full cone, degrees
};

struct MeshDraw {
  Asset<Mesh> mesh;
  const Material* material = nullptr;  // never null: a default material fills an empty slot
  Mat4 model{1.0f};
  float depth = 0.0f;  // of the model's origin
};

// A renderer drawn over everything else (MeshRenderer::overlay): only the nearest of its own
// surfaces shows, translucent in `tint`, through the scene in front of it.
struct OverlayDraw {
  Asset<Mesh> mesh;
  Mat4 model{1.0f};
  Color tint;
  float depth = 0.0f;  // of the model's origin
};

// One emitter's live particles, as it holds them.
struct ParticleBatch {
  ParticleArrays arrays;         // simulation space
  Mat4 simulationToWorld{1.0f};  // identity for world-space emitters
  const RenderHints* hints = nullptr;
  // The hints' texture from the assets; null for the round sprite or when it is missing
  // (then hints->texture names what was not found).
  Asset<Texture> texture;
  float depth = 0.0f;  // of the effect's object
  BlendMode blend() const { return hints->blend; }
};

struct RenderFrame {
  FrameView view;
  std::optional<FrameSky> sky;
  double time = 0.0;  // game seconds; the stars twinkle by it
  Vec3 ambient{0.1f};
  std::vector<FrameLight> lights;
  int droppedLights = 0;  // active lights that add light, past the kMaxFrameLights kept
  std::vector<MeshDraw> opaque;
  std::vector<MeshDraw> blended;
  std::vector<ParticleBatch> alphaParticles;
  std::vector<ParticleBatch> additiveParticles;
  std::vector<OverlayDraw> overlay;
  std::vector<UiDrawItem> ui;
  // Thumbnails: colours tone-mapped per mesh onto a transparent background, no post pass.
  bool display = false;

  bool empty() const { return opaque.empty() && blended.empty(); }
  size_t particleCount() const;
  // Back to an empty frame; the vectors keep their capacity and let go of what they held.
  void Reset();
};

// Fills `frame` (its vectors keep their capacity) for a drawable of width x height pixels.
void BuildRenderFrame(World& world, int width, int height, RenderFrame& frame);
RenderFrame BuildRenderFrame(World& world, int width, int height);

// A three-quarter view of a template's own active meshes, placed relative to its root and
// fitted to their bounds, under two fixed lights; square. Empty when it has no mesh to draw.
RenderFrame BuildThumbnailFrame(const GameObject& templateRoot);

// The order to draw a batch's particles in: far to near for alpha blending (smoke reads
// right only that way), as stored for additive light. Indices into the batch's arrays.
void ParticleDrawOrder(const ParticleBatch& batch, const FrameView& view,
                       std::vector<uint32_t>& order);

// The instances a back end uploads: kParticleInstanceFloats a particle — position and size,
// colour (r, g, b, a), velocity and rotation — in simulation space, in draw order, read
// straight from the batch's arrays into `out` (room for arrays.count particles). `order` is
// scratch for the sort.
constexpr size_t kParticleInstanceFloats = 12;
void WriteParticleInstances(const ParticleBatch& batch, const FrameView& view, float* out,
                            std::vector<uint32_t>& order);

}  // namespace fw
