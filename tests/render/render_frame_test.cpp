// The render frame read from a world, headless: the view, the sky, the capped lights, the mesh
// draws and their order, particle batches as views of the emitters' arrays, the UI draw list,
// and thumbnail frames fitted to a template's own meshes.
#include "platform/render/render_frame.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/particles/particle_system.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

Asset<Mesh> BoxMesh(Vec3 size) { return std::make_shared<Mesh>(MakeBox(size)); }

class RenderFrameTest : public WorldTest {
 protected:
  static void SetUpTestSuite() {
    RegisterRenderComponents();
    RegisterParticleComponents();
    RegisterUiComponents();
  }
  RenderFrameTest() { world->SetScreenSize(540, 960); }

  Camera* AddCamera(Vec3 position = Vec3(0.0f), Vec3 euler = Vec3(0.0f)) {
    GameObject* o = world->CreateObject("Camera");
    o->transform().SetPosition(position);
    o->transform().SetEulerAngles(euler);
    return o->AddComponent<Camera>();
  }
  MeshRenderer* AddBox(const char* name, Vec3 position, MaterialKind kind = MaterialKind::Lit) {
    GameObject* o = world->CreateObject(name);
    o->transform().SetPosition(position);
    auto* r = o->AddComponent<MeshRenderer>();
    r->mesh = BoxMesh(Vec3(1.0f));
    r->material().kind = kind;
    return r;
  }
  Light* AddLight(const char* name, LightKind kind = LightKind::Point) {
    Light* l = world->CreateObject(name)->AddComponent<Light>();
    l->kind = kind;
    return l;
  }
  // A one-shot burst; `configure` adjusts the emitter before the system goes live.
  ParticleSystem* AddBurst(const char* name, Vec3 position, int count,
                           const std::function<void(EmitterDef&)>& configure = nullptr,
                           std::vector<EmitterDef> subEmitters = {}) {
    GameObject* o = world->CreateObject(name);
    o->transform().SetPosition(position);
    o->SetActive(false);
    auto* ps = o->AddComponent<ParticleSystem>();
    EmitterDef d;
    d.looping = false;
    d.rateOverTime = 0.0f;
    d.bursts.push_back({0.0f, {static_cast<float>(count), static_cast<float>(count)}});
    d.startSpeed = {3.0f, 3.0f};
    d.shape.type = ShapeType::Sphere;
    ps->emitters.push_back(d);
    if (configure) configure(ps->emitters.back());
    for (EmitterDef& sub : subEmitters) ps->emitters.push_back(std::move(sub));
    o->SetActive(true);
    return ps;
  }
  void AddLabel(const std::string& text) {
    GameObject* canvas = world->CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<RectTransform>();
    GameObject* label = world->CreateChild(canvas, "Label");
    label->AddComponent<RectTransform>();
    label->AddComponent<Image>()->color = Color{0, 0, 0, 0.5f};
    label->AddComponent<Text>()->text = text;
  }

  RenderFrame Build() { return BuildRenderFrame(*world, 540, 960); }
};

// The night scene with a burst: what each part of the frame holds.
TEST_F(RenderFrameTest, NightSceneWithABurst) {
  Camera* camera = AddCamera(Vec3(0, 2, -14), Vec3(-10, 0, 0));
  camera->lens.fieldOfView = 50.0f;
  camera->clearColor = Color{0.1f, 0.0f, 0.0f, 1};
  Sky* sky = world->CreateObject("NightSky")->AddComponent<Sky>();
  sky->ambient = Color{0.2f, 0.3f, 0.4f, 1};
  AddLight("Moon", LightKind::Directional)->intensity = 0.5f;
  MeshRenderer* ground = AddBox("Ground", Vec3(0, -0.5f, 0));
  MeshRenderer* glow = AddBox("Glow", Vec3(0, 1, 0), MaterialKind::Additive);
  // Stars, and their crackle: a child emitter fed where the stars die.
  EmitterDef crackle;
  crackle.rateOverTime = 0.0f;
  crackle.startLifetime = {1.0f, 1.0f};
  ParticleSystem* burst = AddBurst("Burst", Vec3(0, 12, 4), 150,
                                   [](EmitterDef& d) {
                                     d.startLifetime = {0.1f, 0.6f};
                                     d.subEmitters.push_back({SubEmitterType::Death, 1, 4});
                                   },
                                   {crackle});
  ParticleSystem* smoke = AddBurst("Smoke", Vec3(0, 0.5f, 0), 30, [](EmitterDef& d) {
    d.render.blend = BlendMode::Alpha;
    d.startSpeed = {0.3f, 0.3f};
  });
  AddLabel("烟花");
  world->StartScene();
  Frames(20);

  const RenderFrame f = Build();
  EXPECT_EQ(f.view.pose.position, camera->pose().position);
  EXPECT_EQ(f.view.lens.fieldOfView, 50.0f);
  EXPECT_FLOAT_EQ(f.view.aspect, 540.0f / 960.0f);
  EXPECT_EQ(f.view.clearColor, camera->clearColor);
  EXPECT_EQ(f.view.viewProj,
            ProjectionMatrixGL(camera->lens, 540.0f / 960.0f) * ViewMatrixGL(camera->pose()));
  EXPECT_DOUBLE_EQ(f.time, world->time());

  ASSERT_TRUE(f.sky.has_value());
  EXPECT_EQ(f.sky->zenith, sky->zenith);
  EXPECT_TRUE(f.sky->stars);
  EXPECT_EQ(f.ambient, Vec3(0.2f, 0.3f, 0.4f));
  ASSERT_EQ(f.lights.size(), 1u);
  EXPECT_EQ(f.lights[0].kind, LightKind::Directional);
  EXPECT_EQ(f.lights[0].color, Vec3(0.5f));
  EXPECT_EQ(f.droppedLights, 0);

  ASSERT_EQ(f.opaque.size(), 1u);
  EXPECT_EQ(f.opaque[0].mesh, ground->mesh);
  EXPECT_EQ(f.opaque[0].material, ground->drawnMaterial());
  EXPECT_EQ(Vec3(f.opaque[0].model[3]), Vec3(0, -0.5f, 0));
  ASSERT_EQ(f.blended.size(), 1u);
  EXPECT_EQ(f.blended[0].material, glow->drawnMaterial());

  // Stars and crackle add, the smoke blends: each emitter with live particles is one batch.
  const ParticleEffect& fx = *burst->effect();
  ASSERT_GT(fx.emitter(1).particleCount(), 0) << "the crackle has begun";
  ASSERT_EQ(f.additiveParticles.size(), 2u);
  ASSERT_EQ(f.alphaParticles.size(), 1u);
  for (int e = 0; e < 2; ++e) {
    const ParticleBatch& b = f.additiveParticles[static_cast<size_t>(e)];
    const ParticleEmitter& em = fx.emitter(e);
    EXPECT_EQ(b.arrays.count, em.particleCount());
    EXPECT_EQ(b.arrays.px, em.arrays().px) << "a view of the emitter's own arrays";
    EXPECT_EQ(b.arrays.startA, em.arrays().startA);
    EXPECT_EQ(b.simulationToWorld, em.simulationToWorld());
    EXPECT_EQ(b.hints, &em.def().render);
    EXPECT_FLOAT_EQ(b.depth, f.view.Depth(Vec3(0, 12, 4)));
  }
  EXPECT_EQ(f.alphaParticles[0].arrays.px, smoke->effect()->root().arrays().px);
  EXPECT_EQ(f.particleCount(),
            static_cast<size_t>(burst->particleCount() + smoke->particleCount()));

  ASSERT_EQ(f.ui.size(), 2u);
  EXPECT_EQ(f.ui[0].kind, UiDrawItem::Kind::Image);
  EXPECT_EQ(f.ui[1].kind, UiDrawItem::Kind::Text);
  EXPECT_EQ(f.ui[1].text, "烟花");
  EXPECT_FALSE(f.display);
}

TEST_F(RenderFrameTest, WithoutCameraOrSkyTheOriginLooksAlongZUnderGreyAmbient) {
  AddBox("Box", Vec3(0, 0, 5));
  world->StartScene();
  const RenderFrame f = Build();
  EXPECT_EQ(f.view.position, Vec3(0.0f));
  EXPECT_EQ(f.view.forward, Vec3(0, 0, 1));
  EXPECT_EQ(f.view.clearColor, Camera().clearColor);
  EXPECT_FALSE(f.sky.has_value());
  EXPECT_EQ(f.ambient, Vec3(0.1f));
  ASSERT_EQ(f.opaque.size(), 1u);
  EXPECT_FLOAT_EQ(f.opaque[0].depth, 5.0f);
  EXPECT_TRUE(f.ui.empty());

  // A zero-sized drawable keeps a sane aspect rather than dividing by zero.
  EXPECT_FLOAT_EQ(BuildRenderFrame(*world, 0, 0).view.aspect, 1.0f);
}

TEST_F(RenderFrameTest, LightsStopAtTheCapAndCountTheRestInSceneOrder) {
  AddCamera();
  for (int i = 0; i < kMaxFrameLights + 3; ++i)
    AddLight(("L" + std::to_string(i)).c_str())->range = static_cast<float>(i + 1);
  Light* off = AddLight("Off");
  off->gameObject()->SetActive(false);
  world->StartScene();
  RenderFrame f = Build();
  ASSERT_EQ(f.lights.size(), static_cast<size_t>(kMaxFrameLights));
  EXPECT_EQ(f.droppedLights, 3) << "the inactive light is not counted";
  for (int i = 0; i < kMaxFrameLights; ++i)
    EXPECT_EQ(f.lights[static_cast<size_t>(i)].range, static_cast<float>(i + 1));

  // A second build into the same frame starts over.
  world->Destroy(world->Find("L0"));
  Frames(1);
  BuildRenderFrame(*world, 540, 960, f);
  EXPECT_EQ(f.lights.size(), static_cast<size_t>(kMaxFrameLights));
  EXPECT_EQ(f.droppedLights, 2);
  EXPECT_EQ(f.lights[0].range, 2.0f);
}

// More lights than the cap: the ones that add most to the view win, however far down the
// scene they come, and the frame keeps them in scene order.
TEST_F(RenderFrameTest, LightsPastTheCapKeepTheBrightestAndNearest) {
  AddCamera();
  struct Case {
    const char* name;
    LightKind kind;
    float intensity;
    Vec3 position;
    bool kept;
  };
  const Case cases[] = {
      {"Dim0", LightKind::Point, 0.1f, Vec3(0, 0, 5), true},
      {"Dim1", LightKind::Point, 0.1f, Vec3(0, 0, 5), true},
      {"Dim2", LightKind::Point, 0.1f, Vec3(0, 0, 5), true},
      {"Dim3", LightKind::Point, 0.1f, Vec3(0, 0, 5), true},
      {"Dim4", LightKind::Point, 0.1f, Vec3(0, 0, 5), false},
      {"Dark", LightKind::Point, 0.0f, Vec3(0, 0, 1), false},
      {"Dim5", LightKind::Point, 0.1f, Vec3(0, 0, 5), false},
      // Ten times as bright as a dim one but four ranges away: still five times the light.
      {"FarBurst", LightKind::Point, 10.0f, Vec3(0, 0, 200), true},
      {"FarDim", LightKind::Point, 0.1f, Vec3(0, 0, 200), false},
      {"NearBurst", LightKind::Point, 1.0f, Vec3(0, 0, 2), true},
      {"Moon", LightKind::Directional, 0.25f, Vec3(0, 500, 0), true},
      {"Spot", LightKind::Spot, 2.0f, Vec3(0, 0, 10), true},
  };
  for (const Case& c : cases) {
    Light* l = AddLight(c.name, c.kind);
    l->intensity = c.intensity;
    l->range = 50.0f;
    l->gameObject()->transform().SetPosition(c.position);
  }
  world->StartScene();
  const RenderFrame f = Build();
  std::vector<Vec3> kept;
  for (const Case& c : cases)
    if (c.kept) kept.push_back(c.position);
  ASSERT_EQ(f.lights.size(), kept.size());
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(f.lights[i].position, kept[i]) << i;
  EXPECT_EQ(f.droppedLights, 3) << "two dim ones and the far dim one; the dark one is not counted";
}

TEST_F(RenderFrameTest, MeshDrawsPerMaterialSlotWithBlendedOnesFarToNear) {
  AddCamera();
  AddBox("Near", Vec3(0, 0, 3), MaterialKind::Transparent);
  AddBox("Far", Vec3(0, 0, 9), MaterialKind::Additive);
  AddBox("Middle", Vec3(0, 0, 6), MaterialKind::Transparent);
  MeshRenderer* twoSlots = AddBox("TwoSlots", Vec3(1, 0, 4));
  twoSlots->material(1).kind = MaterialKind::Additive;
  MeshRenderer* bare = world->CreateObject("Bare")->AddComponent<MeshRenderer>();
  bare->mesh = BoxMesh(Vec3(1.0f));
  AddBox("Hidden", Vec3(0, 0, 2))->visible = false;
  AddBox("NoMesh", Vec3(0, 0, 2))->mesh = nullptr;
  AddBox("Empty", Vec3(0, 0, 2))->mesh = std::make_shared<Mesh>();
  AddBox("Off", Vec3(0, 0, 2))->gameObject()->SetActive(false);
  world->StartScene();

  const RenderFrame f = Build();
  ASSERT_EQ(f.opaque.size(), 2u);
  EXPECT_EQ(f.opaque[0].material, twoSlots->drawnMaterial(0));
  EXPECT_EQ(f.opaque[1].material->kind, MaterialKind::Lit) << "an empty slot draws the default";
  EXPECT_EQ(f.opaque[1].mesh, bare->mesh);
  std::vector<float> depths;
  for (const MeshDraw& d : f.blended) depths.push_back(d.depth);
  EXPECT_EQ(depths, (std::vector<float>{9, 6, 4, 3}));
  EXPECT_EQ(f.blended[2].material, twoSlots->drawnMaterial(1));
}

// An overlay renderer leaves the scene's lists for the overlay, whatever its materials, in its
// tint, far to near; switched off it draws in the scene again.
TEST_F(RenderFrameTest, OverlayRenderersDrawOnlyOverTheSceneInTheirTint) {
  AddCamera();
  AddBox("Ground", Vec3(0, 0, 5));
  MeshRenderer* nearGhost = AddBox("NearGhost", Vec3(0, 0, 4));
  nearGhost->material(1).kind = MaterialKind::Additive;
  nearGhost->overlay = true;
  nearGhost->overlayTint = Color{1, 0, 0, 0.45f};
  MeshRenderer* farGhost = AddBox("FarGhost", Vec3(0, 0, 8), MaterialKind::Transparent);
  farGhost->overlay = true;
  farGhost->overlayTint = Color{0, 1, 0, 0.45f};
  MeshRenderer* hidden = AddBox("HiddenGhost", Vec3(0, 0, 2));
  hidden->overlay = true;
  hidden->visible = false;
  world->StartScene();

  RenderFrame f = Build();
  ASSERT_EQ(f.opaque.size(), 1u);
  EXPECT_EQ(f.opaque[0].depth, 5.0f) << "only the ground is in the scene";
  EXPECT_TRUE(f.blended.empty());
  ASSERT_EQ(f.overlay.size(), 2u) << "one draw a renderer, not one a material slot";
  EXPECT_EQ(f.overlay[0].mesh, farGhost->mesh);
  EXPECT_EQ(f.overlay[0].tint, (Color{0, 1, 0, 0.45f}));
  EXPECT_EQ(f.overlay[1].mesh, nearGhost->mesh);
  EXPECT_EQ(f.overlay[1].tint, (Color{1, 0, 0, 0.45f}));
  EXPECT_EQ(Vec3(f.overlay[1].model[3]), Vec3(0, 0, 4));

  nearGhost->overlay = false;
  farGhost->overlay = false;
  BuildRenderFrame(*world, 540, 960, f);
  EXPECT_TRUE(f.overlay.empty()) << "a rebuilt frame keeps no overlay of the last";
  EXPECT_EQ(f.opaque.size(), 2u);
  EXPECT_EQ(f.blended.size(), 2u);
}

TEST_F(RenderFrameTest, ParticleBatchesKeepLocalSpaceAndTheirTextureAndSortByEffectDepth) {
  AddCamera();
  world->assets().Add<Texture>("square", std::make_shared<Texture>());
  auto localSmoke = [](EmitterDef& d) {
    d.render.blend = BlendMode::Alpha;
    d.simulationSpace = SimulationSpace::Local;
    d.render.texture = "square";
  };
  ParticleSystem* near = AddBurst("Near", Vec3(0, 0, 4), 20, localSmoke);
  ParticleSystem* far = AddBurst("Far", Vec3(0, 0, 12), 20, localSmoke);
  ParticleSystem* lost =
      AddBurst("Lost", Vec3(2, 0, 8), 5, [](EmitterDef& d) { d.render.texture = "missing"; });
  // A turned, moved parent: the batch carries the emitter's pose, not world positions.
  near->transform().SetEulerAngles(Vec3(0, 40, 0));
  world->StartScene();
  Frames(10);

  const RenderFrame f = Build();
  ASSERT_EQ(f.alphaParticles.size(), 2u);
  EXPECT_EQ(f.alphaParticles[0].arrays.px, far->effect()->root().arrays().px) << "far first";
  const ParticleBatch& b = f.alphaParticles[1];
  const ParticleEmitter& em = near->effect()->root();
  EXPECT_EQ(b.simulationToWorld, em.simulationToWorld());
  EXPECT_NE(b.simulationToWorld, Mat4(1.0f));
  for (int i = 0; i < b.arrays.count; ++i) {
    const Vec3 world =
        Vec3(b.simulationToWorld * Vec4(b.arrays.px[i], b.arrays.py[i], b.arrays.pz[i], 1.0f));
    EXPECT_LT(glm::distance(world, em.GetParticle(i).position), 1e-4f);
  }
  EXPECT_NE(b.texture, nullptr);
  ASSERT_EQ(f.additiveParticles.size(), 1u);
  EXPECT_EQ(f.additiveParticles[0].texture, nullptr);
  EXPECT_EQ(f.additiveParticles[0].hints->texture, "missing");
  EXPECT_EQ(f.additiveParticles[0].arrays.px, lost->effect()->root().arrays().px);
}

TEST_F(RenderFrameTest, AlphaParticlesDrawFarToNearAndAdditiveOnesAsStored) {
  Camera* camera = AddCamera(Vec3(3, 1, -6), Vec3(5, -20, 0));
  ParticleSystem* smoke = AddBurst("Smoke", Vec3(0, 0, 4), 200, [](EmitterDef& d) {
    d.render.blend = BlendMode::Alpha;
    d.simulationSpace = SimulationSpace::Local;
    d.startSpeed = {1.0f, 6.0f};
  });
  smoke->transform().SetEulerAngles(Vec3(30, 70, 0));
  smoke->transform().SetLocalScale(Vec3(2.0f, 0.5f, 1.0f));
  AddBurst("Sparks", Vec3(0, 0, 4), 50);
  world->StartScene();
  Frames(10);
  const RenderFrame f = Build();
  ASSERT_EQ(f.alphaParticles.size(), 1u);
  ASSERT_EQ(f.additiveParticles.size(), 1u);

  std::vector<uint32_t> order;
  ParticleDrawOrder(f.alphaParticles[0], f.view, order);
  const ParticleEmitter& em = smoke->effect()->root();
  ASSERT_EQ(order.size(), static_cast<size_t>(em.particleCount()));
  std::vector<bool> seen(order.size(), false);
  float last = 1e30f;
  for (uint32_t i : order) {
    ASSERT_LT(i, order.size());
    EXPECT_FALSE(seen[i]);
    seen[i] = true;
    const float depth = glm::dot(
        em.GetParticle(static_cast<int>(i)).position - camera->pose().position, f.view.forward);
    EXPECT_LE(depth, last + 1e-3f);
    last = depth;
  }

  ParticleDrawOrder(f.additiveParticles[0], f.view, order);
  ASSERT_EQ(order.size(), 50u);
  for (uint32_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
}

TEST_F(RenderFrameTest, InstancesComeStraightFromTheArraysInDrawOrder) {
  AddCamera();
  AddBurst("Smoke", Vec3(0, 0, 6), 40, [](EmitterDef& d) {
    d.render.blend = BlendMode::Alpha;
    d.startRotation = {0.0f, 90.0f};
    d.startColor.mode = StartColorMode::TwoColors;
    d.startColor.colorA = glm::vec4(1, 0, 0, 0.2f);
    d.startColor.colorB = glm::vec4(0, 1, 1, 0.9f);
  });
  AddBurst("Sparks", Vec3(0, 0, 6), 30);
  world->StartScene();
  Frames(5);
  const RenderFrame f = Build();
  std::vector<uint32_t> order;
  for (const ParticleBatch* b : {&f.alphaParticles.at(0), &f.additiveParticles.at(0)}) {
    const ParticleArrays& a = b->arrays;
    std::vector<float> out(static_cast<size_t>(a.count) * kParticleInstanceFloats, -1.0f);
    WriteParticleInstances(*b, f.view, out.data(), order);
    std::vector<uint32_t> want;
    ParticleDrawOrder(*b, f.view, want);
    for (size_t k = 0; k < want.size(); ++k) {
      const uint32_t i = want[k];
      const float* o = &out[k * kParticleInstanceFloats];
      // The arrays hold start values; size and colour now are those times the table's.
      glm::vec4 m(1.0f);
      float ms = 1.0f;
      a.overLifetime->Sample(a.age[i] / a.lifetime[i], m, ms);
      const float expected[kParticleInstanceFloats] = {
          a.px[i],           a.py[i],           a.pz[i],           a.startSize[i] * ms,
          a.startR[i] * m.x, a.startG[i] * m.y, a.startB[i] * m.z, a.startA[i] * m.w,
          a.vx[i],           a.vy[i],           a.vz[i],           a.rotation[i]};
      for (size_t c = 0; c < kParticleInstanceFloats; ++c)
        ASSERT_EQ(o[c], expected[c]) << "particle " << k << " float " << c;
    }
  }
  EXPECT_NE(order.size(), 0u);
}

TEST_F(RenderFrameTest, ThumbnailFitsTheTemplatesOwnActiveMeshes) {
  GameObject* crate = world->CreateTemplate("Crate");
  crate->transform().SetPosition(Vec3(100, 20, -50));
  crate->transform().SetEulerAngles(Vec3(0, 30, 0));
  GameObject* body = world->CreateChild(crate, "Body");
  body->transform().SetLocalPosition(Vec3(0, 0.5f, 0));
  body->AddComponent<MeshRenderer>()->mesh = BoxMesh(Vec3(1.0f));
  GameObject* lid = world->CreateChild(crate, "Lid");
  lid->transform().SetLocalPosition(Vec3(0, 1.2f, 0));
  auto* glass = lid->AddComponent<MeshRenderer>();
  glass->mesh = BoxMesh(Vec3(1.0f, 0.2f, 1.0f));
  glass->material().kind = MaterialKind::Transparent;
  GameObject* off = world->CreateChild(crate, "Off");
  off->transform().SetLocalPosition(Vec3(40, 0, 0));
  off->AddComponent<MeshRenderer>()->mesh = BoxMesh(Vec3(1.0f));
  off->SetActive(false);

  const RenderFrame f = BuildThumbnailFrame(*crate);
  EXPECT_TRUE(f.display);
  EXPECT_EQ(f.view.clearColor.a, 0.0f);
  EXPECT_FALSE(f.sky.has_value());
  EXPECT_EQ(f.lights.size(), 2u);
  ASSERT_EQ(f.opaque.size(), 1u);
  ASSERT_EQ(f.blended.size(), 1u);
  EXPECT_EQ(Vec3(f.opaque[0].model[3]), Vec3(0, 0.5f, 0)) << "placed relative to the root";
  // Every corner of both meshes lands on the picture, and the pair fills most of it.
  float extent = 0.0f;
  for (const MeshDraw* d : {&f.opaque[0], &f.blended[0]}) {
    for (int c = 0; c < 8; ++c) {
      const Vec3 a = d->mesh->boundsMin, b = d->mesh->boundsMax;
      const Vec3 corner((c & 1) ? b.x : a.x, (c & 2) ? b.y : a.y, (c & 4) ? b.z : a.z);
      const Vec4 clip = f.view.viewProj * d->model * Vec4(corner, 1.0f);
      ASSERT_GT(clip.w, 0.0f);
      const Vec3 ndc = Vec3(clip) / clip.w;
      EXPECT_LE(std::abs(ndc.x), 1.0f);
      EXPECT_LE(std::abs(ndc.y), 1.0f);
      EXPECT_GT(ndc.z, -1.0f);
      EXPECT_LT(ndc.z, 1.0f);
      extent = std::max({extent, std::abs(ndc.x), std::abs(ndc.y)});
    }
  }
  EXPECT_GT(extent, 0.5f);

  body->SetActive(false);
  lid->SetActive(false);
  EXPECT_TRUE(BuildThumbnailFrame(*crate).empty());
}

}  // namespace
}  // namespace fw::test
