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
//   - particle groups: the batches that share a blend mode, a texture and a billboard kind,
//     each drawn at once (alpha-blended groups first, then the additive ones);
//   - the UI draw list (BuildUiDrawList), back to front.
//
// Pointers and array views in a frame stay valid until the world next steps or changes; build
// the frame, draw it, and build the next one fresh.
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/core/scene_view.h"
#include "platform/particles/particles.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace fw {

class World;
class ParticleWorkers;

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
  float depth = 0.0f;       // of the effect's object
  float colorScale = 1.0f;  // the brightest start colour channel the emitter can give, or 1
  BlendMode blend() const { return hints->blend; }
};

// The batches that draw in one call: one blend mode, one texture, one billboard kind.
struct ParticleGroup {
  BlendMode blend = BlendMode::Additive;
  BillboardMode billboard = BillboardMode::Billboard;
  Asset<Texture> texture;   // null: the round sprite (also when the named texture is missing)
  float minLight = 0.0f;    // RenderHints::minLight of every batch in it
  uint32_t firstBatch = 0;  // into RenderFrame::groupBatches
  uint32_t batchCount = 0;
  size_t particles = 0;
  // Alpha blending needs its particles far to near, across all the group's batches.
  bool sorted() const { return blend == BlendMode::Alpha; }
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
  std::vector<ParticleGroup> particleGroups;
  // The groups' batches in group order, as indices: below alphaParticles.size() into it, the
  // rest into additiveParticles after it (see batch()).
  std::vector<uint32_t> groupBatches;
  std::vector<UiDrawItem> ui;
  // The world's particle worker pool: PackParticleGroups packs big frames on it.
  ParticleWorkers* workers = nullptr;
  // Thumbnails: colours tone-mapped per mesh onto a transparent background, no post pass.
  bool display = false;

  bool empty() const { return opaque.empty() && blended.empty(); }
  size_t particleCount() const;
  const ParticleBatch& batch(uint32_t index) const {
    return index < alphaParticles.size() ? alphaParticles[index]
                                         : additiveParticles[index - alphaParticles.size()];
  }
  const ParticleBatch& groupBatch(const ParticleGroup& g, uint32_t k) const {
    return batch(groupBatches[g.firstBatch + k]);
  }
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

// ---- Packed particles: what the GPU gets ----------------------------------------------------
// Sixteen bytes a particle, written straight from the emitters' arrays into the upload buffer.
// The colour and size over lifetime are not in it: the shader takes them from the emitter's
// row of the table texture (ParticleTableRows) at the particle's age fraction.
//   w[0]  position x, y relative to the camera (half floats: finer near the eye, where it shows)
//   w[1]  position z (half float); billboards: rotation (16 bits of a turn); stretched: the
//         velocity's direction (octahedral, 8 + 8 bits)
//   w[2]  start colour r, g, b, a (8 bits each, over the row's colour scale)
//   w[3]  age / lifetime (8 bits), table row (8 bits), start size and speed (8 bits each, on
//         a log scale from 2^-8 to 2^8, 0 meaning 0)
struct PackedParticle {
  uint32_t w[4];
};
static_assert(sizeof(PackedParticle) == 16);
constexpr size_t kPackedParticleBytes = sizeof(PackedParticle);

// The over-lifetime tables of the emitters in view, one row each in a small texture that stays
// from frame to frame: only new tables are uploaded. Emitters with the same table and scales
// share a row. A row is kWidth RGBA floats: the colour multipliers at t = k / 63 in texels
// 0..63, the size multipliers in the red of texels 64..127, whose green, blue and alpha hold
// the colour scale, speed scale and length scale.
class ParticleTableRows {
 public:
  static constexpr int kRows = 256;
  static constexpr int kWidth = 128;
  static constexpr size_t kRowBytes = static_cast<size_t>(kWidth) * 4 * sizeof(float);

  ParticleTableRows();
  // Starts a frame: rows not used in it may be given to new tables.
  void BeginFrame();
  // The batch's row; a new table takes a free row and marks it for upload. -1 when every row
  // is in use this frame (the caller draws that batch with row 0's table and says so).
  int RowFor(const ParticleBatch& batch);
  const float* row(int r) const { return &data_[static_cast<size_t>(r) * kWidth * 4]; }
  // Rows changed since the last ClearDirty, each once.
  const std::vector<int>& dirty() const { return dirty_; }
  void ClearDirty() { dirty_.clear(); }

 private:
  void Fill(const ParticleBatch& batch, float* out) const;
  bool Holds(int row, const ParticleBatch& batch) const;
  std::vector<float> data_;
  std::vector<uint64_t> usedInFrame_;
  std::vector<uint64_t> hashOfRow_;
  std::vector<bool> taken_;
  std::unordered_map<const OverLifetimeTable*, int> byTable_;
  std::unordered_map<uint64_t, int> byHash_;
  std::vector<int> dirty_;
  std::vector<float> scratch_;
  uint64_t frame_ = 0;
  int next_ = 0;  // where the search for a free row starts
};

// Writes the group's particles into `out` (room for group.particles) in draw order — far to
// near over the whole group when it is sorted — with the table row of each of its batches in
// `rows` (rows[k] for its k-th batch). `keys` is scratch for the sort.
void PackParticleGroup(const RenderFrame& frame, const ParticleGroup& group, const int* rows,
                       PackedParticle* out, std::vector<uint64_t>& keys);
// Every group in order, as PackParticleGroup would one after the other (room for
// frame.particleCount(); rows[i] for groupBatches[i]). A frame of kPackOnWorkers particles or
// more is packed in pieces on frame.workers, the sorts staying on the caller; the bytes are
// the same.
constexpr size_t kPackOnWorkers = 32768;
void PackParticleGroups(const RenderFrame& frame, const int* rows, PackedParticle* out,
                        std::vector<uint64_t>& keys);

// What the shader reads back from a packed particle (for tests and tools); the colour and size
// before the over-lifetime multipliers and the colour scale.
struct UnpackedParticle {
  Vec3 position{0.0f};  // world
  float ageFraction = 0.0f;
  int row = 0;
  float startSize = 0.0f;
  glm::vec4 startColor{0.0f};
  float rotation = 0.0f;  // billboards, radians in [0, 2 pi)
  Vec3 velocity{0.0f};    // stretched
};
UnpackedParticle UnpackParticle(const PackedParticle& p, Vec3 camera, bool stretched);

}  // namespace fw
