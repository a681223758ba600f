/*
 * Turns the active objects of a world, or one template object, into a RenderFrame: flat lists of
 * mesh draws, lights, particle batches and UI that a back end can draw. The camera comes first,
 * since the depths used for sorting and the ranking of lights both read it; then the objects are
 * walked, the blended lists sorted far to near, and the particles grouped by shared drawing state.
 * The second half writes each group's particles as plain floats or as four packed words, on the
 * worker pool when there are many. Packed particles name a table row, which ParticleTableRows
 * hands out and reuses from frame to frame. Batches keep pointers into live emitters, so a frame
 * has to be used before those change.
 */
#include "platform/render/render_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/core/world.h"
#include "platform/particles/particle_system.h"

namespace fw {
namespace {

// At namespace scope because draws are given its address and a frame may outlive the call that
// built it.
const Material kDefaultMaterial{};

// The bits of a float as an unsigned number in the same order as the floats.
uint32_t OrderedBits(float f) {
  // Positive floats already sort by their bits, so setting the top bit lifts them above the
  // negatives; negatives sort backwards, so all their bits are flipped. 1.0 (0x3f800000) becomes
  // 0xbf800000 and -1.0 (0xbf800000) becomes 0x407fffff, which is smaller, as it should be.
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return (u & 0x80000000u) ? ~u : u | 0x80000000u;
}

bool Blended(MaterialKind k) {
  return k == MaterialKind::Additive || k == MaterialKind::Transparent;
}

void FarToNear(std::vector<MeshDraw>& draws) {
  // Stable, so draws at the same depth keep their scene order and do not swap from one frame to
  // the next.
  std::stable_sort(draws.begin(), draws.end(),
                   [](const MeshDraw& a, const MeshDraw& b) { return a.depth > b.depth; });
}

// One draw per material slot; a renderer without materials still draws once, in the default.
void Collect(const MeshRenderer& r, const Mat4& model, const FrameView& view, RenderFrame& frame) {
  if (!r.visible || !r.mesh || r.mesh->indices.empty()) return;
  // Depth is taken at the model's origin (the translation column), not at its bounds, so a mesh
  // modelled far from its origin sorts by that origin.
  const float depth = view.Depth(Vec3(model[3]));
  // An overlay is drawn once in its tint whatever its number of slots, and it never joins the
  // opaque or blended lists.
  if (r.overlay) {
    frame.overlay.push_back(OverlayDraw{r.mesh, model, r.overlayTint, depth});
    return;
  }
  const size_t slots = std::max<size_t>(1, r.materialCount());
  for (size_t i = 0; i < slots; ++i) {
    const Material* m = r.drawnMaterial(i);
    if (!m) m = &kDefaultMaterial;
    (Blended(m->kind) ? frame.blended : frame.opaque).push_back(MeshDraw{r.mesh, m, model, depth});
  }
}

// Needs pose, lens and aspect to be set already. Everything that calls view.Depth or reads
// view.position for a result that is kept must come after this.
void SetMatrices(FrameView& v) {
  v.position = v.pose.position;
  v.forward = v.pose.rotation * kForward;
  v.view = ViewMatrixGL(v.pose);
  v.proj = ProjectionMatrixGL(v.lens, v.aspect);
  v.viewProj = v.proj * v.view;
}

void AddLight(RenderFrame& frame, const FrameLight& light) {
  // Lights past the limit are counted, not stored, so the list never grows beyond kMaxFrameLights.
  if (static_cast<int>(frame.lights.size()) >= kMaxFrameLights) {
    ++frame.droppedLights;
    return;
  }
  frame.lights.push_back(light);
}

// How much a light adds to what the camera sees: its brightness, for a point or spot light
// falling off with its distance from the camera in units of its range (never to nothing, so a
// far bright burst still beats a near dim one only by how much brighter it is).
float Contribution(const FrameLight& l, const FrameView& view) {
  // The Rec. 709 luminance weights: green counts most and blue least, so a pure blue light ranks
  // far below a green one of the same intensity.
  const float brightness = glm::dot(l.color, Vec3(0.2126f, 0.7152f, 0.0722f));
  if (l.kind == LightKind::Directional) return brightness;
  const Vec3 d = l.position - view.position;
  // The floor keeps a light of zero range from dividing zero by zero. The falloff is 1 at the
  // camera, one half at a distance of one range and one tenth at three ranges.
  const float r2 = std::max(l.range * l.range, 1e-8f);
  return brightness * r2 / (r2 + glm::dot(d, d));
}

// Keeps the kMaxFrameLights that add the most (ties go to the earlier one), in scene order,
// and counts the rest as dropped. Lights that add nothing are left out and not counted.
void ChooseLights(RenderFrame& frame, std::vector<FrameLight>& active) {
  std::vector<std::pair<float, size_t>> ranked;
  ranked.reserve(active.size());
  for (size_t i = 0; i < active.size(); ++i) {
    const float c = Contribution(active[i], frame.view);
    // A negative or NaN contribution fails this test too, so such a light is neither ranked nor
    // counted.
    if (c > 0.0f) ranked.emplace_back(c, i);
  }
  if (ranked.size() > static_cast<size_t>(kMaxFrameLights)) {
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    frame.droppedLights += static_cast<int>(ranked.size()) - kMaxFrameLights;
    ranked.resize(kMaxFrameLights);
    // Back to scene order, so the order of the kept lights does not shift as the camera moves and
    // their ranking changes.
    std::sort(ranked.begin(), ranked.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
  }
  for (const auto& [c, i] : ranked) AddLight(frame, active[i]);
}

float ColorScale(const StartColor& c) {
  // The largest colour channel an emitter can start with, never below 1. Packing divides start
  // colours by it so that they fit in 0 to 1: with a brightest channel of 4, a red of 2 is stored
  // as 0.5. Alpha takes no part, and an infinite result falls back to 1.
  float m = 1.0f;
  auto take = [&](Vec3 rgb) { m = std::max({m, rgb.x, rgb.y, rgb.z}); };
  if (c.mode == StartColorMode::Gradient) {
    for (const Gradient::ColorKey& k : c.gradient.colorKeys) take(k.color);
  } else {
    take(Vec3(c.colorA));
    take(Vec3(c.colorB));
  }
  return std::isfinite(m) ? m : 1.0f;
}

bool SameGroup(const ParticleGroup& g, const ParticleBatch& b) {
  // The state one draw call has to share. Textures compare by pointer, so two equal textures
  // loaded separately make two groups.
  return g.blend == b.blend() && g.billboard == b.hints->billboard &&
         g.texture.get() == b.texture.get() && g.minLight == b.hints->minLight;
}

// Alpha groups in the order their farthest batch comes, then the additive ones; each group's
// batches keep the frame's order.
void GroupParticles(RenderFrame& frame) {
  // Works on indices that run over both particle lists. For batches with states A, B, A the groups
  // are A with batches 0 and 2, then B with batch 1, and groupBatches reads 0, 2, 1. The batches
  // must be in their final order by now, because only their indices are kept.
  const auto total =
      static_cast<uint32_t>(frame.alphaParticles.size() + frame.additiveParticles.size());
  for (uint32_t i = 0; i < total; ++i) {
    const ParticleBatch& b = frame.batch(i);
    bool found = false;
    // A batch whose state already has a group was gathered when that group was made, so it is
    // passed over here.
    for (const ParticleGroup& g : frame.particleGroups) found = found || SameGroup(g, b);
    if (found) continue;
    ParticleGroup g;
    g.blend = b.blend();
    g.billboard = b.hints->billboard;
    g.texture = b.texture;
    g.minLight = b.hints->minLight;
    // A group's batches lie next to each other in groupBatches, from firstBatch on. Arrays with
    // one entry per batch, such as the table rows used for packing, follow this same order.
    g.firstBatch = static_cast<uint32_t>(frame.groupBatches.size());
    for (uint32_t j = i; j < total; ++j) {
      const ParticleBatch& other = frame.batch(j);
      if (!SameGroup(g, other)) continue;
      frame.groupBatches.push_back(j);
      g.particles += static_cast<size_t>(other.arrays.count);
    }
    g.batchCount = static_cast<uint32_t>(frame.groupBatches.size()) - g.firstBatch;
    frame.particleGroups.push_back(std::move(g));
  }
}

void CollectParticles(World& world, RenderFrame& frame) {
  ParticleSystems* systems = world.GetSystem<ParticleSystems>();
  if (!systems) return;
  frame.workers = &systems->pool();
  for (const ParticleSystem* ps : systems->systems()) {
    const ParticleEffect* fx = ps->effect();
    // Most of a yard's effects are asleep (nothing to show): no depth, no emitter walk.
    if (!fx || fx->asleep()) continue;
    // The depth is worked out once, at the first emitter with particles, and shared by the whole
    // system. Its emitters then tie in the sort below and keep their own order.
    float depth = 0.0f;
    bool placed = false;
    for (int e = 0; e < fx->emitterCount(); ++e) {
      const ParticleEmitter& em = fx->emitter(e);
      if (em.particleCount() == 0) continue;
      if (!placed) depth = frame.view.Depth(ps->transform().position());
      placed = true;
      ParticleBatch b;
      b.arrays = em.arrays();
      b.simulationToWorld = em.simulationToWorld();
      // A pointer into the emitter's definition, not a copy, so the batch must not outlive the
      // emitter.
      b.hints = &em.def().render;
      if (!b.hints->texture.empty()) b.texture = world.assets().Get<Texture>(b.hints->texture);
      b.depth = depth;
      b.colorScale = ColorScale(em.def().startColor);
      (b.blend() == BlendMode::Alpha ? frame.alphaParticles : frame.additiveParticles)
          .push_back(std::move(b));
    }
  }
  // Has to come before GroupParticles, which stores positions in this list; sorting afterwards
  // would make them point at other batches.
  std::stable_sort(
      frame.alphaParticles.begin(), frame.alphaParticles.end(),
      [](const ParticleBatch& a, const ParticleBatch& b) { return a.depth > b.depth; });
  GroupParticles(frame);
}

}  // namespace

void RenderFrame::Reset() {
  // Clearing the lists keeps their memory, so a frame object reused every frame soon stops
  // allocating. The ambient value set here is what remains when the world has no active sky.
  view = FrameView{};
  sky.reset();
  time = 0.0;
  ambient = Vec3(0.1f);
  lights.clear();
  droppedLights = 0;
  opaque.clear();
  blended.clear();
  alphaParticles.clear();
  additiveParticles.clear();
  overlay.clear();
  particleGroups.clear();
  groupBatches.clear();
  workers = nullptr;
  ui.clear();
  display = false;
}

size_t RenderFrame::particleCount() const {
  size_t n = 0;
  for (const auto* list : {&alphaParticles, &additiveParticles})
    for (const ParticleBatch& b : *list) n += static_cast<size_t>(b.arrays.count);
  return n;
}

void BuildRenderFrame(World& world, int width, int height, RenderFrame& frame) {
  frame.Reset();
  FrameView& v = frame.view;
  // A window with no width or height, as when minimised, gets an aspect of 1 instead of a division
  // by zero.
  v.aspect = width > 0 && height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1;
  // Without a main camera the view keeps the defaults that Reset gave it, and the frame is still
  // built.
  if (const Camera* camera = Camera::Main(world)) {
    v.pose = camera->pose();
    v.lens = camera->lens;
    v.clearColor = camera->clearColor;
  }
  // Must come before the walk: Collect measures depths against this view and ChooseLights measures
  // distances from its position.
  SetMatrices(v);
  frame.time = world.time();

  // Kept per thread only to reuse its memory. It is cleared on each call, so no light carries over
  // from an earlier frame.
  thread_local std::vector<FrameLight> active;
  active.clear();
  world.VisitActive([&](GameObject& o) {
    for (const MeshRenderer* r : o.GetComponents<MeshRenderer>())
      Collect(*r, o.transform().localToWorldMatrix(), v, frame);
    for (const Light* l : o.GetComponents<Light>()) {
      const Transform& t = o.transform();
      // Intensity is multiplied into the colour here, so the ranking and the frame see a single
      // brightness. The colour's alpha is dropped.
      active.push_back(FrameLight{l->kind, t.position(), SafeNormalize(t.forward()),
                                  Vec3(l->color.r, l->color.g, l->color.b) * l->intensity, l->range,
                                  l->spotAngle});
    }
    return true;
  });
  ChooseLights(frame, active);
  FarToNear(frame.blended);
  std::stable_sort(frame.overlay.begin(), frame.overlay.end(),
                   [](const OverlayDraw& a, const OverlayDraw& b) { return a.depth > b.depth; });
  if (const Sky* sky = Sky::Current(world)) {
    frame.sky = FrameSky{sky->zenith, sky->horizon, sky->stars};
    frame.ambient = Vec3(sky->ambient.r, sky->ambient.g, sky->ambient.b);
  }
  CollectParticles(world, frame);
  frame.ui = BuildUiDrawList(world);
}

RenderFrame BuildRenderFrame(World& world, int width, int height) {
  RenderFrame frame;
  BuildRenderFrame(world, width, height, frame);
  return frame;
}

// Frames one object for a still picture: gathers its meshes relative to its root, fits a camera
// around their bounds, then adds two fixed lights. The background is fully transparent, and
// particles, sky and UI are not gathered.
RenderFrame BuildThumbnailFrame(const GameObject& templateRoot) {
  RenderFrame frame;
  frame.display = true;
  frame.view.clearColor = Color{0.0f, 0.0f, 0.0f, 0.0f};
  // The template's meshes placed relative to its root, and their bounds.
  const Mat4 toRoot = glm::inverse(templateRoot.transform().localToWorldMatrix());
  // Starts inside out, so the first corner sets both ends.
  Vec3 lo(1e30f), hi(-1e30f);
  std::function<void(const GameObject&)> visit = [&](const GameObject& o) {
    // An inactive object hides its whole subtree, since its children are not visited either.
    if (!o.activeSelf()) return;
    const Mat4 model = toRoot * o.transform().localToWorldMatrix();
    for (const MeshRenderer* r : o.GetComponents<MeshRenderer>()) {
      if (!r->visible || !r->mesh || r->mesh->indices.empty()) continue;
      // The depth stored here is measured against a view that has no camera yet; the mesh draws
      // get their real depth once the camera is placed.
      Collect(*r, model, frame.view, frame);
      const Vec3 a = r->mesh->boundsMin, b = r->mesh->boundsMax;
      for (int c = 0; c < 8; ++c) {
        // The three low bits of c choose the near or far end of each axis: c = 5 takes b.x, a.y
        // and b.z. All eight corners are transformed because a rotated box can reach its extremes
        // at any of them.
        const Vec3 corner((c & 1) ? b.x : a.x, (c & 2) ? b.y : a.y, (c & 4) ? b.z : a.z);
        const Vec3 p = Vec3(model * Vec4(corner, 1.0f));
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
      }
    }
    for (size_t i = 0; i < o.childCount(); ++i) visit(*o.GetChild(i));
  };
  visit(templateRoot);
  // With nothing collected the bounds are still inside out, so no camera can be fitted and the
  // frame goes back without one.
  if (frame.empty()) return frame;

  FrameView& v = frame.view;
  const Vec3 center = (lo + hi) * 0.5f;
  // Half the diagonal, the radius of a sphere around the box, so the fit holds from any viewing
  // direction. The floor keeps a mesh shrunk to a point from giving a zero distance and an empty
  // clip range.
  const float radius = std::max(glm::length(hi - lo) * 0.5f, 1e-3f);
  v.lens.fieldOfView = 30.0f;
  // The sine, not the tangent, because the edge of the view must touch the sphere's side rather
  // than cut its middle. For radius 1 and a half angle of 15 degrees that is 1 / 0.2588 = 3.86,
  // and 3.94 with the 2 percent margin; the clip planes then land near 2.44 and 5.44.
  const float distance = radius / std::sin(v.lens.fieldOfView * 0.5f * kDeg2Rad) * 1.02f;
  v.lens.nearClip = std::max(distance - radius * 1.5f, distance * 0.01f);
  v.lens.farClip = distance + radius * 1.5f;
  // Front right and from above: the side a player sees of an object on the ground.
  const Vec3 eye = center + SafeNormalize(Vec3(0.75f, 0.6f, -1.0f)) * distance;
  v.pose = Pose{eye, LookRotation(center - eye), Vec3(1.0f)};
  v.aspect = 1.0f;
  SetMatrices(v);
  // Measures the depths again now that the view is final; the sort of the blended draws relies on
  // them.
  for (auto* list : {&frame.opaque, &frame.blended})
    for (MeshDraw& d : *list) d.depth = v.Depth(Vec3(d.model[3]));
  FarToNear(frame.blended);

  frame.ambient = Vec3(0.3f, 0.32f, 0.38f);
  // A bright main light and a dimmer, bluish one from the other side. They are added directly,
  // without the ranking that a world's lights go through.
  AddLight(frame,
           FrameLight{LightKind::Directional, Vec3(0.0f), SafeNormalize(Vec3(0.45f, -0.75f, 0.5f)),
                      Vec3(1.1f, 1.05f, 1.0f), 1.0f, 45.0f});
  AddLight(frame,
           FrameLight{LightKind::Directional, Vec3(0.0f), SafeNormalize(Vec3(-0.8f, -0.2f, 0.4f)),
                      Vec3(0.3f, 0.32f, 0.4f), 1.0f, 45.0f});
  return frame;
}

void ParticleDrawOrder(const ParticleBatch& batch, const FrameView& view,
                       std::vector<uint32_t>& order) {
  const ParticleArrays& a = batch.arrays;
  const auto n = static_cast<uint32_t>(std::max(a.count, 0));
  order.resize(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  // Only alpha blending depends on the order; other batches keep the stored order filled in above.
  if (batch.blend() != BlendMode::Alpha || n < 2) return;
  // Depth is linear in the simulation-space position, so one dot product with the camera's
  // forward taken back into that space orders them; the constant part does not matter.
  const Vec3 axis = glm::transpose(glm::mat3(batch.simulationToWorld)) * view.forward;
  // One 64-bit key a particle, far first and ties in stored order: a plain sort of integers.
  thread_local std::vector<uint64_t> keys;
  keys.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const float depth = a.px[i] * axis.x + a.py[i] * axis.y + a.pz[i] * axis.z;
    // Flipping the depth's bits makes the farthest particle the smallest key. Depths 5 and 2 give
    // 0x3f5fffff and 0x3fffffff in the upper half, so an ascending sort puts 5 first. The index in
    // the lower half settles ties and is all that the loop below reads back.
    keys[i] = static_cast<uint64_t>(~OrderedBits(depth)) << 32 | i;
  }
  std::sort(keys.begin(), keys.end());
  for (uint32_t k = 0; k < n; ++k) order[k] = static_cast<uint32_t>(keys[k]);
}

namespace {
// Writes twelve floats: position, size, colour with alpha, velocity and rotation. Position and
// velocity stay in simulation space, so whoever draws them must still apply the batch's
// simulationToWorld.
void Put(float* o, const ParticleArrays& a, uint32_t i) {
  // The arrays hold start values; the over-lifetime table gives the multipliers now.
  glm::vec4 c(1.0f);
  float s = 1.0f;
  if (a.overLifetime) a.overLifetime->Sample(a.age[i] / a.lifetime[i], c, s);
  o[0] = a.px[i], o[1] = a.py[i], o[2] = a.pz[i], o[3] = a.startSize[i] * s;
  o[4] = a.startR[i] * c.x, o[5] = a.startG[i] * c.y, o[6] = a.startB[i] * c.z;
  o[7] = a.startA[i] * c.w;
  o[8] = a.vx[i], o[9] = a.vy[i], o[10] = a.vz[i], o[11] = a.rotation[i];
}
}  // namespace

// The output needs room for kParticleInstanceFloats per particle. Alpha batches are written far to
// near and leave their order in `order`; other batches are written as stored and do not touch it.
void WriteParticleInstances(const ParticleBatch& batch, const FrameView& view, float* out,
                            std::vector<uint32_t>& order) {
  const ParticleArrays& a = batch.arrays;
  if (batch.blend() == BlendMode::Alpha) {
    ParticleDrawOrder(batch, view, order);
    for (uint32_t i : order) {
      Put(out, a, i);
      out += kParticleInstanceFloats;
    }
    return;
  }
  const auto n = static_cast<uint32_t>(std::max(a.count, 0));
  for (uint32_t i = 0; i < n; ++i, out += kParticleInstanceFloats) Put(out, a, i);
}

// ---- Packed particles -----------------------------------------------------------------------

namespace {

constexpr float kTurn = 6.28318530717958647692f;

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Round to nearest; below 2^-14 is 0 and beyond 65504 (or NaN) is 65504, keeping the sign.
// Branch-free, so the packing loops run straight through.
inline uint32_t Half(float f) {
  const uint32_t b = Bits(f);
  const uint32_t sign = (b >> 16) & 0x8000u;
  const uint32_t mag = b & 0x7fffffffu;
  // Subtracting 0x38000000 moves the exponent from the float's bias of 127 to the half's 15, and
  // 0x1000 is half of the last bit kept, which rounds to nearest. 1.0 gives 0x07800000 and,
  // shifted, 0x3c00. The upper clamp stops at 0x7bff, so rounding can never carry into infinity.
  // For tiny values the subtraction wraps around, but the next line throws that result away.
  const uint32_t h = (std::min(mag, 0x477fdfffu) - 0x38000000u + 0x1000u) >> 13;
  return sign | (mag < 0x38800000u ? 0u : h);
}
float FromHalf(uint32_t h) {
  // Undoes only what Half can produce, so there is no case for subnormals, infinity or NaN. A
  // negative zero comes back as plain zero.
  const uint32_t mag = h & 0x7fffu;
  if (mag == 0) return 0.0f;
  return FromBits(((h & 0x8000u) << 16) | ((mag << 13) + 0x38000000u));
}

inline uint32_t Unorm8(float x) {
  return static_cast<uint32_t>(std::min(std::max(x, 0.0f), 1.0f) * 255.0f + 0.5f);
}

// 2^-8 .. 2^8 in 255 steps on the float's own piecewise-linear log2 (its bits), 0 for 0; the
// shader undoes the same curve, so only the step is lost.
inline uint32_t Log8(float x) {
  // Read as an integer and divided by 2^23, a float's bits are its exponent plus its mantissa
  // fraction: 3.0 gives 1.5 where the true logarithm is 1.585. That becomes code 151, which
  // FromLog8 turns into about 2.95.
  const float log2 =
      static_cast<float>(static_cast<int32_t>(Bits(x) & 0x7fffffffu)) * (1.0f / 8388608.0f) -
      127.0f;
  // Codes 1 to 255 cover the range; the lower clamp keeps 2^-8 itself from landing on 0, which is
  // reserved for anything smaller. Values above 2^8 stay at 255.
  const float q = std::min(std::max((log2 + 8.0f) * (255.0f / 16.0f) + 0.5f, 1.0f), 255.0f);
  return x >= 0.00390625f ? static_cast<uint32_t>(q) : 0u;
}
float FromLog8(uint32_t q) {
  if (q == 0) return 0.0f;
  const float log2 = static_cast<float>(q) * (16.0f / 255.0f) - 8.0f;
  const float e = std::floor(log2);
  return std::exp2(e) * (1.0f + (log2 - e));
}

// A unit vector on the octahedron, 8 bits an axis.
uint32_t Oct88(Vec3 n) {
  // The sum of absolute values is the divisor, so the vector must not be zero; PackOne passes a
  // fixed direction when the speed packs to 0.
  const float s = std::abs(n.x) + std::abs(n.y) + std::abs(n.z);
  float u = n.x / s, v = n.y / s;
  if (n.z < 0.0f) {
    // Folds the lower half of the octahedron outwards over the corners of the square. Both new
    // values need the old u and v, so they are computed before either is assigned. Zero counts as
    // positive: (0, 0, -1) lands on the corner (1, 1), which FromOct88 folds back to (0, 0, -1).
    const float fu = (1.0f - std::abs(v)) * (u >= 0.0f ? 1.0f : -1.0f);
    const float fv = (1.0f - std::abs(u)) * (v >= 0.0f ? 1.0f : -1.0f);
    u = fu, v = fv;
  }
  return Unorm8(u * 0.5f + 0.5f) | Unorm8(v * 0.5f + 0.5f) << 8;
}
Vec3 FromOct88(uint32_t bits) {
  const float u = static_cast<float>(bits & 0xffu) / 255.0f * 2.0f - 1.0f;
  const float v = static_cast<float>((bits >> 8) & 0xffu) / 255.0f * 2.0f - 1.0f;
  Vec3 n(u, v, 1.0f - std::abs(u) - std::abs(v));
  const float t = std::max(-n.z, 0.0f);
  n.x += n.x >= 0.0f ? -t : t;
  n.y += n.y >= 0.0f ? -t : t;
  return glm::normalize(n);
}

// One batch's constants for packing its particles.
struct BatchPacker {
  // Points at the batch's own arrays, so the batch must stay in place for as long as the packer is
  // used.
  const ParticleArrays* a = nullptr;
  Mat4 toWorld{1.0f};
  glm::mat3 linear{1.0f};
  bool identity = true;
  bool stretched = false;
  Vec3 camera{0.0f};
  float inverseColorScale = 1.0f;
  uint32_t rowBits = 0;

  BatchPacker(const ParticleBatch& b, const FrameView& view, int row, bool stretchedKind)
      : a(&b.arrays),
        toWorld(b.simulationToWorld),
        linear(b.simulationToWorld),
        identity(b.simulationToWorld == Mat4(1.0f)),
        stretched(stretchedKind),
        camera(view.position),
        inverseColorScale(1.0f / std::max(b.colorScale, 1e-6f)),
        rowBits(static_cast<uint32_t>(std::clamp(row, 0, ParticleTableRows::kRows - 1)) << 8) {}

  // The two flags are compile-time choices so that a loop over one batch carries no test for them.
  // The words hold: x and y; z and then direction or rotation; colour; age, table row, size and
  // speed.
  template <bool kStretched, bool kIdentity>
  inline void PackOne(uint32_t i, PackedParticle& out) const {
    const ParticleArrays& s = *a;
    Vec3 p(s.px[i], s.py[i], s.pz[i]);
    if constexpr (!kIdentity) p = Vec3(toWorld * Vec4(p, 1.0f));
    // Half floats are fine near zero and coarse far out: around 1000 their step is 0.5, around 5
    // it is 1/256. Storing the offset from the camera puts the precision where it is seen, and
    // UnpackParticle must be given the same camera.
    p -= camera;
    uint32_t extra = 0, speed = 0;
    if constexpr (kStretched) {
      Vec3 v(s.vx[i], s.vy[i], s.vz[i]);
      if constexpr (!kIdentity) v = linear * v;
      const float len = glm::length(v);
      speed = Log8(len);
      // A speed below 2^-8 packs to 0, and then the length is not divided by; the direction
      // written instead is multiplied by zero when unpacked.
      extra = speed ? Oct88(v / len) : Oct88(Vec3(0.0f, 1.0f, 0.0f));
    } else {
      // Whole turns drop out of the low 16 bits, negative angles included.
      extra =
          static_cast<uint32_t>(static_cast<int64_t>(s.rotation[i] * (65536.0f / kTurn))) & 0xffffu;
    }
    const float life = s.lifetime[i];
    // A particle without a lifetime counts as being at its end instead of dividing by zero.
    const float t = life > 0.0f ? s.age[i] / life : 1.0f;
    const float k = inverseColorScale;
    out.w[0] = Half(p.x) | Half(p.y) << 16;
    out.w[1] = Half(p.z) | extra << 16;
    out.w[2] = Unorm8(s.startR[i] * k) | Unorm8(s.startG[i] * k) << 8 |
               Unorm8(s.startB[i] * k) << 16 | Unorm8(s.startA[i] * k) << 24;
    out.w[3] = Unorm8(t) | rowBits | Log8(s.startSize[i]) << 16 | speed << 24;
  }

  // Picks the variant for each particle, for sorted groups where neighbours can come from
  // different batches. PackRange picks it once for a whole run.
  void Pack(uint32_t i, PackedParticle& out) const {
    if (stretched)
      identity ? PackOne<true, true>(i, out) : PackOne<true, false>(i, out);
    else
      identity ? PackOne<false, true>(i, out) : PackOne<false, false>(i, out);
  }

  template <bool kStretched, bool kIdentity>
  void PackRange(uint32_t first, uint32_t n, PackedParticle* out) const {
    for (uint32_t i = 0; i < n; ++i) PackOne<kStretched, kIdentity>(first + i, out[i]);
  }
  // Particles [first, first + n) into out[0, n).
  void PackRange(uint32_t first, uint32_t n, PackedParticle* out) const {
    if (stretched)
      identity ? PackRange<true, true>(first, n, out) : PackRange<true, false>(first, n, out);
    else
      identity ? PackRange<false, true>(first, n, out) : PackRange<false, false>(first, n, out);
  }
  void PackAll(PackedParticle* out) const {
    PackRange(0, static_cast<uint32_t>(std::max(a->count, 0)), out);
  }
};

// Mixes eight bytes at a time and leaves out a tail shorter than that. Different data can share a
// hash, so RowFor compares the contents before it trusts a match.
uint64_t HashWords(const void* data, size_t bytes, uint64_t h) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i + 8 <= bytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  return h;
}

}  // namespace

// The inverse of PackOne, up to rounding. The camera and the stretched flag must be those used for
// packing, since the same 16 bits hold a direction in one case and a rotation in the other.
// Colours come back still divided by the batch's colour scale.
UnpackedParticle UnpackParticle(const PackedParticle& p, Vec3 camera, bool stretched) {
  UnpackedParticle u;
  u.position =
      camera + Vec3(FromHalf(p.w[0] & 0xffffu), FromHalf(p.w[0] >> 16), FromHalf(p.w[1] & 0xffffu));
  const uint32_t extra = p.w[1] >> 16;
  const float speed = FromLog8(p.w[3] >> 24);
  if (stretched)
    u.velocity = FromOct88(extra) * speed;
  else
    u.rotation = static_cast<float>(extra) / 65536.0f * kTurn;
  for (int c = 0; c < 4; ++c)
    u.startColor[c] = static_cast<float>((p.w[2] >> (8 * c)) & 0xffu) / 255.0f;
  u.ageFraction = static_cast<float>(p.w[3] & 0xffu) / 255.0f;
  u.row = static_cast<int>((p.w[3] >> 8) & 0xffu);
  u.startSize = FromLog8((p.w[3] >> 16) & 0xffu);
  return u;
}

namespace {

// Far to near over the whole group: one key a particle, its depth's bits above its place in
// the group; `starts` gets each batch's first place.
void SortGroup(const RenderFrame& frame, const ParticleGroup& group, std::vector<uint64_t>& keys,
               std::vector<uint32_t>& starts) {
  starts.clear();
  keys.clear();
  const Vec3 forward = frame.view.forward;
  for (uint32_t k = 0; k < group.batchCount; ++k) {
    const ParticleBatch& b = frame.groupBatch(group, k);
    const ParticleArrays& a = b.arrays;
    const auto first = static_cast<uint32_t>(keys.size());
    starts.push_back(first);
    const Vec3 axis = glm::transpose(glm::mat3(b.simulationToWorld)) * forward;
    // Unlike ParticleDrawOrder, this compares particles of batches with different matrices, so
    // each batch's translation has to be part of the depth.
    const float offset = glm::dot(Vec3(b.simulationToWorld[3]), forward);
    for (int i = 0; i < a.count; ++i) {
      const float depth = a.px[i] * axis.x + a.py[i] * axis.y + a.pz[i] * axis.z + offset;
      keys.push_back(static_cast<uint64_t>(~OrderedBits(depth)) << 32 |
                     (first + static_cast<uint32_t>(i)));
    }
  }
  std::sort(keys.begin(), keys.end());
}

// Writes the sorted keys [begin, end) from the batch each one's place falls in.
void PackSorted(const std::vector<uint64_t>& keys, size_t begin, size_t end,
                const std::vector<uint32_t>& starts, const std::vector<BatchPacker>& packers,
                PackedParticle* out) {
  for (size_t i = begin; i < end; ++i) {
    const auto place = static_cast<uint32_t>(keys[i]);
    // Finds the last batch that starts at or before the place. With counts 3, 0 and 2 the starts
    // are 0, 3, 3: place 2 falls in batch 0, and place 3 in batch 2, skipping the empty one.
    const auto k = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), place) -
                                       starts.begin() - 1);
    packers[k].Pack(place - starts[k], *out++);
  }
}

void MakePackers(const RenderFrame& frame, const ParticleGroup& group, const int* rows,
                 std::vector<BatchPacker>& packers) {
  packers.clear();
  // `rows` counts from the group's own first batch here, so callers with rows for the whole frame
  // must add firstBatch.
  const bool stretched = group.billboard == BillboardMode::Stretched;
  for (uint32_t k = 0; k < group.batchCount; ++k)
    packers.emplace_back(frame.groupBatch(group, k), frame.view, rows[k], stretched);
}

constexpr uint32_t kPackPiece = 8192;  // the most particles one packing job writes

// One group's packing when the frame is packed in pieces.
struct GroupPlan {
  PackedParticle* out = nullptr;
  bool sorted = false;
  std::vector<BatchPacker> packers;
  std::vector<uint32_t> starts;  // sorted: each batch's first place
  std::vector<uint64_t> keys;    // sorted: the draw order
};

// Particles [first, first + count) of a batch, or sorted keys [first, first + count).
struct PackPiece {
  uint32_t plan;
  // Stays 0 for a sorted group, whose keys already lead to the right batch.
  uint32_t batch;
  uint32_t first;
  uint32_t count;
  PackedParticle* out;
};

}  // namespace

void PackParticleGroup(const RenderFrame& frame, const ParticleGroup& group, const int* rows,
                       PackedParticle* out, std::vector<uint64_t>& keys) {
  const bool stretched = group.billboard == BillboardMode::Stretched;
  // An unsorted group is written batch after batch in stored order, and `keys` is left alone. A
  // sorted one uses `keys` as working space, mixing the particles of all its batches.
  if (!group.sorted()) {
    for (uint32_t k = 0; k < group.batchCount; ++k) {
      const ParticleBatch& b = frame.groupBatch(group, k);
      BatchPacker(b, frame.view, rows[k], stretched).PackAll(out);
      out += std::max(b.arrays.count, 0);
    }
    return;
  }
  thread_local std::vector<uint32_t> starts;
  thread_local std::vector<BatchPacker> packers;
  SortGroup(frame, group, keys, starts);
  MakePackers(frame, group, rows, packers);
  PackSorted(keys, 0, keys.size(), starts, packers, out);
}

void PackParticleGroups(const RenderFrame& frame, const int* rows, PackedParticle* out,
                        std::vector<uint64_t>& keys) {
  ParticleWorkers* pool = frame.workers;
  // Packs on the calling thread when there is no pool, no worker thread or too few particles. Both
  // ways put the groups one after another in `out`, each starting g.particles after the one
  // before.
  if (!pool || pool->threads() == 0 || frame.particleCount() < kPackOnWorkers) {
    for (const ParticleGroup& g : frame.particleGroups) {
      PackParticleGroup(frame, g, rows + g.firstBatch, out, keys);
      out += g.particles;
    }
    return;
  }
  // The sorts stay here, one per sorted group; then every group's writing in pieces, handed
  // out at once. Each piece writes its own part of `out`, so the bytes are the same.
  thread_local std::vector<GroupPlan> plans;
  thread_local std::vector<PackPiece> pieces;
  // Plans left from an earlier call keep their memory; the loop sets each one again, and keys left
  // in an unsorted plan are not read. Sized before the loop because the loop holds references into
  // it.
  plans.resize(frame.particleGroups.size());
  pieces.clear();
  for (size_t p = 0; p < frame.particleGroups.size(); ++p) {
    const ParticleGroup& g = frame.particleGroups[p];
    GroupPlan& plan = plans[p];
    plan.out = out;
    plan.sorted = g.sorted();
    MakePackers(frame, g, rows + g.firstBatch, plan.packers);
    const auto at = static_cast<uint32_t>(p);
    if (plan.sorted) {
      SortGroup(frame, g, plan.keys, plan.starts);
      const auto n = static_cast<uint32_t>(plan.keys.size());
      // 20000 keys make pieces of 8192, 8192 and 3616. A key's position is also its place in the
      // output, so every piece knows where to write without waiting for another.
      for (uint32_t first = 0; first < n; first += kPackPiece)
        pieces.push_back({at, 0, first, std::min(kPackPiece, n - first), out + first});
    } else {
      PackedParticle* o = out;
      for (uint32_t k = 0; k < g.batchCount; ++k) {
        const auto n = static_cast<uint32_t>(std::max(frame.groupBatch(g, k).arrays.count, 0));
        for (uint32_t first = 0; first < n; first += kPackPiece)
          pieces.push_back({at, k, first, std::min(kPackPiece, n - first), o + first});
        o += n;
      }
    }
    out += g.particles;
  }
  // The workers see this thread's plans through references, not their own thread_locals.
  const std::vector<GroupPlan>& planned = plans;
  const std::vector<PackPiece>& cut = pieces;
  // The jobs only read the plans and write to separate parts of the output, so they need no lock
  // and can finish in any order.
  pool->Run(static_cast<int>(cut.size()), [&planned, &cut](int j) {
    const PackPiece& piece = cut[static_cast<size_t>(j)];
    const GroupPlan& plan = planned[piece.plan];
    if (plan.sorted)
      PackSorted(plan.keys, piece.first, piece.first + piece.count, plan.starts, plan.packers,
                 piece.out);
    else
      plan.packers[piece.batch].PackRange(piece.first, piece.count, piece.out);
  });
}

// ---- Table rows -----------------------------------------------------------------------------

ParticleTableRows::ParticleTableRows()
    : data_(static_cast<size_t>(kRows) * kWidth * 4, 0.0f),
      usedInFrame_(kRows, 0),
      hashOfRow_(kRows, 0),
      taken_(kRows, false),
      scratch_(static_cast<size_t>(kWidth) * 4) {}

void ParticleTableRows::BeginFrame() {
  // Moving the frame number on makes every row used before open to reuse, yet the rows keep their
  // contents, so an unchanged table finds its old row without being written again. Clearing
  // byTable_ loses only a shortcut: the next lookup goes through the hash.
  ++frame_;
  if (byTable_.size() > 4096) byTable_.clear();  // tables of emitters long gone
}

namespace {
// A batch with no table, or with one marked constant, gets a shared table of ones, which leaves
// start colour and size as they are. Such batches can therefore share a row if their scales match
// too.
const OverLifetimeTable& TableOf(const ParticleBatch& b) {
  static const OverLifetimeTable kConstant = [] {
    OverLifetimeTable t;
    for (int k = 0; k < OverLifetimeTable::kSamples; ++k)
      t.color[k] = glm::vec4(1.0f), t.size[k] = 1;
    return t;
  }();
  const OverLifetimeTable* t = b.arrays.overLifetime;
  return t && !t->constant ? *t : kConstant;
}
}  // namespace

// A row is kSamples colour entries followed by kSamples size entries, four floats each. The
// batch's three scales are repeated beside every size, so they read the same at any sample.
void ParticleTableRows::Fill(const ParticleBatch& b, float* out) const {
  const OverLifetimeTable& t = TableOf(b);
  constexpr int n = OverLifetimeTable::kSamples;
  for (int k = 0; k < n; ++k) {
    float* c = out + static_cast<size_t>(k) * 4;
    c[0] = t.color[k].x, c[1] = t.color[k].y, c[2] = t.color[k].z, c[3] = t.color[k].w;
    float* s = out + static_cast<size_t>(n + k) * 4;
    s[0] = t.size[k];
    s[1] = b.colorScale;
    s[2] = b.hints->speedScale;
    s[3] = b.hints->lengthScale;
  }
}

bool ParticleTableRows::Holds(int r, const ParticleBatch& b) const {
  const OverLifetimeTable& t = TableOf(b);
  const float* d = row(r);
  constexpr int n = OverLifetimeTable::kSamples;
  const float* s = d + static_cast<size_t>(n) * 4;
  // Checking the scales at the first size entry is enough, because Fill writes the same three
  // values into all of them.
  if (s[1] != b.colorScale || s[2] != b.hints->speedScale || s[3] != b.hints->lengthScale)
    return false;
  for (int k = 0; k < n; ++k) {
    const float* c = d + static_cast<size_t>(k) * 4;
    if (c[0] != t.color[k].x || c[1] != t.color[k].y || c[2] != t.color[k].z ||
        c[3] != t.color[k].w || s[static_cast<size_t>(k) * 4] != t.size[k])
      return false;
  }
  return true;
}

int ParticleTableRows::RowFor(const ParticleBatch& b) {
  // Fast path: the row this emitter's table went to last time, if it still holds it.
  const OverLifetimeTable* table = b.arrays.overLifetime;
  // The table's address is only a hint: its contents may have changed, its row may have been given
  // away, and all batches without a table share the null key. Holds decides whether the row still
  // fits.
  if (auto known = byTable_.find(table); known != byTable_.end()) {
    const int r = known->second;
    if (taken_[r] && Holds(r, b)) {
      usedInFrame_[r] = frame_;
      return r;
    }
  }
  Fill(b, scratch_.data());
  const uint64_t hash = HashWords(scratch_.data(), kRowBytes, 0x51ED270B27A1F5C3ull);
  int found = -1;
  if (auto same = byHash_.find(hash); same != byHash_.end() && Holds(same->second, b))
    found = same->second;
  if (found < 0) {
    for (int i = 0; i < kRows && found < 0; ++i) {
      // Searches in a circle from just past the last row given out, so rows are replaced in turn.
      // A row already used this frame is skipped, because particles of this frame refer to it by
      // number; if all are in use the answer is -1.
      const int r = (next_ + i) % kRows;
      if (!taken_[r] || usedInFrame_[r] != frame_) found = r;
    }
    if (found < 0) return -1;
    next_ = (found + 1) % kRows;
    // The evicted contents must no longer be found by their hash, since this row is about to hold
    // something else.
    if (taken_[found]) byHash_.erase(hashOfRow_[found]);
    taken_[found] = true;
    hashOfRow_[found] = hash;
    byHash_[hash] = found;
    std::memcpy(&data_[static_cast<size_t>(found) * kWidth * 4], scratch_.data(), kRowBytes);
    // Only a row whose contents were rewritten is listed; a batch that finds a matching row adds
    // nothing.
    dirty_.push_back(found);
  }
  // Marks the row for this frame on reuse as well, which protects it from being replaced by a
  // later batch of the same frame.
  usedInFrame_[found] = frame_;
  byTable_[table] = found;
  return found;
}

}  // namespace fw
