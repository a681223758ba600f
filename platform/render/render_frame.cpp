#include "platform/render/render_frame.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/core/world.h"
#include "platform/particles/particle_system.h"

namespace fw {
namespace {

const Material kDefaultMaterial{};

// The bits of a float as an unsigned number in the same order as the floats.
uint32_t OrderedBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return (u & 0x80000000u) ? ~u : u | 0x80000000u;
}

bool Blended(MaterialKind k) {
  return k == MaterialKind::Additive || k == MaterialKind::Transparent;
}

void FarToNear(std::vector<MeshDraw>& draws) {
  std::stable_sort(draws.begin(), draws.end(),
                   [](const MeshDraw& a, const MeshDraw& b) { return a.depth > b.depth; });
}

// One draw per material slot; a renderer without materials still draws once, in the default.
void Collect(const MeshRenderer& r, const Mat4& model, const FrameView& view, RenderFrame& frame) {
  if (!r.visible || !r.mesh || r.mesh->indices.empty()) return;
  const float depth = view.Depth(Vec3(model[3]));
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

void SetMatrices(FrameView& v) {
  v.position = v.pose.position;
  v.forward = v.pose.rotation * kForward;
  v.view = ViewMatrixGL(v.pose);
  v.proj = ProjectionMatrixGL(v.lens, v.aspect);
  v.viewProj = v.proj * v.view;
}

void AddLight(RenderFrame& frame, const FrameLight& light) {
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
  const float brightness = glm::dot(l.color, Vec3(0.2126f, 0.7152f, 0.0722f));
  if (l.kind == LightKind::Directional) return brightness;
  const Vec3 d = l.position - view.position;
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
    if (c > 0.0f) ranked.emplace_back(c, i);
  }
  if (ranked.size() > static_cast<size_t>(kMaxFrameLights)) {
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    frame.droppedLights += static_cast<int>(ranked.size()) - kMaxFrameLights;
    ranked.resize(kMaxFrameLights);
    std::sort(ranked.begin(), ranked.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
  }
  for (const auto& [c, i] : ranked) AddLight(frame, active[i]);
}

void CollectParticles(World& world, RenderFrame& frame) {
  const ParticleSystems* systems = world.GetSystem<ParticleSystems>();
  if (!systems) return;
  for (const ParticleSystem* ps : systems->systems()) {
    const ParticleEffect* fx = ps->effect();
    if (!fx) continue;
    const float depth = frame.view.Depth(ps->transform().position());
    for (int e = 0; e < fx->emitterCount(); ++e) {
      const ParticleEmitter& em = fx->emitter(e);
      if (em.particleCount() == 0) continue;
      ParticleBatch b;
      b.arrays = em.arrays();
      b.simulationToWorld = em.simulationToWorld();
      b.hints = &em.def().render;
      if (!b.hints->texture.empty()) b.texture = world.assets().Get<Texture>(b.hints->texture);
      b.depth = depth;
      (b.blend() == BlendMode::Alpha ? frame.alphaParticles : frame.additiveParticles)
          .push_back(std::move(b));
    }
  }
  std::stable_sort(
      frame.alphaParticles.begin(), frame.alphaParticles.end(),
      [](const ParticleBatch& a, const ParticleBatch& b) { return a.depth > b.depth; });
}

}  // namespace

void RenderFrame::Reset() {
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
  v.aspect = width > 0 && height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1;
  if (const Camera* camera = Camera::Main(world)) {
    v.pose = camera->pose();
    v.lens = camera->lens;
    v.clearColor = camera->clearColor;
  }
  SetMatrices(v);
  frame.time = world.time();

  thread_local std::vector<FrameLight> active;
  active.clear();
  world.VisitActive([&](GameObject& o) {
    for (const MeshRenderer* r : o.GetComponents<MeshRenderer>())
      Collect(*r, o.transform().localToWorldMatrix(), v, frame);
    for (const Light* l : o.GetComponents<Light>()) {
      const Transform& t = o.transform();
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

RenderFrame BuildThumbnailFrame(const GameObject& templateRoot) {
  RenderFrame frame;
  frame.display = true;
  frame.view.clearColor = Color{0.0f, 0.0f, 0.0f, 0.0f};
  // The template's meshes placed relative to its root, and their bounds.
  const Mat4 toRoot = glm::inverse(templateRoot.transform().localToWorldMatrix());
  Vec3 lo(1e30f), hi(-1e30f);
  std::function<void(const GameObject&)> visit = [&](const GameObject& o) {
    if (!o.activeSelf()) return;
    const Mat4 model = toRoot * o.transform().localToWorldMatrix();
    for (const MeshRenderer* r : o.GetComponents<MeshRenderer>()) {
      if (!r->visible || !r->mesh || r->mesh->indices.empty()) continue;
      Collect(*r, model, frame.view, frame);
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
  if (frame.empty()) return frame;

  FrameView& v = frame.view;
  const Vec3 center = (lo + hi) * 0.5f;
  const float radius = std::max(glm::length(hi - lo) * 0.5f, 1e-3f);
  v.lens.fieldOfView = 30.0f;
  const float distance = radius / std::sin(v.lens.fieldOfView * 0.5f * kDeg2Rad) * 1.02f;
  v.lens.nearClip = std::max(distance - radius * 1.5f, distance * 0.01f);
  v.lens.farClip = distance + radius * 1.5f;
  // Front right and from above: the side a player sees of an object on the ground.
  const Vec3 eye = center + SafeNormalize(Vec3(0.75f, 0.6f, -1.0f)) * distance;
  v.pose = Pose{eye, LookRotation(center - eye), Vec3(1.0f)};
  v.aspect = 1.0f;
  SetMatrices(v);
  for (auto* list : {&frame.opaque, &frame.blended})
    for (MeshDraw& d : *list) d.depth = v.Depth(Vec3(d.model[3]));
  FarToNear(frame.blended);

  frame.ambient = Vec3(0.3f, 0.32f, 0.38f);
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
  if (batch.blend() != BlendMode::Alpha || n < 2) return;
  // Depth is linear in the simulation-space position, so one dot product with the camera's
  // forward taken back into that space orders them; the constant part does not matter.
  const Vec3 axis = glm::transpose(glm::mat3(batch.simulationToWorld)) * view.forward;
  // One 64-bit key a particle, far first and ties in stored order: a plain sort of integers.
  thread_local std::vector<uint64_t> keys;
  keys.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const float depth = a.px[i] * axis.x + a.py[i] * axis.y + a.pz[i] * axis.z;
    keys[i] = static_cast<uint64_t>(~OrderedBits(depth)) << 32 | i;
  }
  std::sort(keys.begin(), keys.end());
  for (uint32_t k = 0; k < n; ++k) order[k] = static_cast<uint32_t>(keys[k]);
}

namespace {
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

}  // namespace fw
