// The render frame read from a world, headless: the view, the sky, the capped lights, the mesh
// draws and their order, particle batches as views of the emitters' arrays, the UI draw list,
// and thumbnail frames fitted to a template's own meshes.
#include "platform/render/render_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include "platform/particles/particle_system.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

// Each call makes a new mesh, so comparing mesh pointers in a test tells which renderer a draw
// came from, even when two boxes have the same size.
Asset<Mesh> BoxMesh(Vec3 size) { return std::make_shared<Mesh>(MakeBox(size)); }

// Fixture that fills a world with cameras, boxes, lights, bursts and labels. A test adds its
// objects, calls StartScene, steps some frames where particles are needed, and then reads the
// result through Build.
class RenderFrameTest : public WorldTest {
 protected:
  // GoogleTest runs this once before the first test of the suite, so the component types are
  // registered before a test adds them to an object.
  static void SetUpTestSuite() {
    RegisterRenderComponents();
    RegisterParticleComponents();
    RegisterUiComponents();
  }
  // The same size that Build passes on, so the UI layout and the view's aspect refer to one
  // screen.
  RenderFrameTest() { world->SetScreenSize(540, 960); }

  // With the default arguments the camera sits at the origin and looks along +Z, so an object's z
  // is its depth. Many expectations below rely on that.
  Camera* AddCamera(Vec3 position = Vec3(0.0f), Vec3 euler = Vec3(0.0f)) {
    GameObject* o = world->CreateObject("Camera");
    o->transform().SetPosition(position);
    o->transform().SetEulerAngles(euler);
    return o->AddComponent<Camera>();
  }
  // The kind is set on the renderer's first material slot. Tests that need a second slot add it
  // afterwards through material(1).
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
    // The object stays off while the emitter list is filled, so the system first becomes active
    // with its full set of definitions.
    o->SetActive(false);
    auto* ps = o->AddComponent<ParticleSystem>();
    EmitterDef d;
    d.looping = false;
    d.rateOverTime = 0.0f;
    // Both ends of the range are the same number, so the burst at time zero emits exactly count
    // particles. With looping off and no steady rate nothing is added later, which lets tests
    // compare exact counts.
    d.bursts.push_back({0.0f, {static_cast<float>(count), static_cast<float>(count)}});
    d.startSpeed = {3.0f, 3.0f};
    d.shape.type = ShapeType::Sphere;
    ps->emitters.push_back(d);
    // The reference handed to configure points into the vector, so the sub-emitters are appended
    // after the call. That also fixes the indices: the burst is emitter 0 and its sub-emitters
    // start at 1.
    if (configure) configure(ps->emitters.back());
    for (EmitterDef& sub : subEmitters) ps->emitters.push_back(std::move(sub));
    o->SetActive(true);
    return ps;
  }
  // The label carries an Image and a Text on one object, so a single call gives two UI draw items:
  // the half-transparent black image first, then the text over it.
  void AddLabel(const std::string& text) {
    GameObject* canvas = world->CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<RectTransform>();
    GameObject* label = world->CreateChild(canvas, "Label");
    label->AddComponent<RectTransform>();
    label->AddComponent<Image>()->color = Color{0, 0, 0, 0.5f};
    label->AddComponent<Text>()->text = text;
  }

  // Reads the world as it stands and does not step it, so a test can change a component and build
  // again to see the effect at once.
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
  // With a rate of zero and no bursts of its own, the crackle has no particles until stars die and
  // feed it.
  crackle.rateOverTime = 0.0f;
  crackle.startLifetime = {1.0f, 1.0f};
  ParticleSystem* burst = AddBurst("Burst", Vec3(0, 12, 4), 150,
                                   [](EmitterDef& d) {
                                     // The shortest-lived stars die after a tenth of a second and
                                     // the longest live for 0.6, so after the frames stepped below
                                     // both the stars and their crackle have live particles.
                                     d.startLifetime = {0.1f, 0.6f};
                                     // The 1 matches the crackle's place in the system's emitter
                                     // list, right after the burst itself at 0.
                                     d.subEmitters.push_back({SubEmitterType::Death, 1, 4});
                                   },
                                   {crackle});
  // The third emitter differs in its blend mode, so it must land in the other particle list.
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
  // With a sky in the scene the ambient light comes from it. The test without a sky shows the grey
  // used instead.
  EXPECT_EQ(f.ambient, Vec3(0.2f, 0.3f, 0.4f));
  ASSERT_EQ(f.lights.size(), 1u);
  EXPECT_EQ(f.lights[0].kind, LightKind::Directional);
  // A frame light's colour already has the intensity multiplied in: a white moon at 0.5 arrives as
  // 0.5 in each channel.
  EXPECT_EQ(f.lights[0].color, Vec3(0.5f));
  EXPECT_EQ(f.droppedLights, 0);

  ASSERT_EQ(f.opaque.size(), 1u);
  EXPECT_EQ(f.opaque[0].mesh, ground->mesh);
  EXPECT_EQ(f.opaque[0].material, ground->drawnMaterial());
  // The fourth column of the model matrix is its translation, which here is the ground's position.
  EXPECT_EQ(Vec3(f.opaque[0].model[3]), Vec3(0, -0.5f, 0));
  ASSERT_EQ(f.blended.size(), 1u);
  EXPECT_EQ(f.blended[0].material, glow->drawnMaterial());

  // Stars and crackle add, the smoke blends: each emitter with live particles is one batch.
  const ParticleEffect& fx = *burst->effect();
  ASSERT_GT(fx.emitter(1).particleCount(), 0) << "the crackle has begun";
  ASSERT_EQ(f.additiveParticles.size(), 2u);
  ASSERT_EQ(f.alphaParticles.size(), 1u);
  // Emitters of one effect follow each other in list order, because their batches share the same
  // depth.
  for (int e = 0; e < 2; ++e) {
    const ParticleBatch& b = f.additiveParticles[static_cast<size_t>(e)];
    const ParticleEmitter& em = fx.emitter(e);
    EXPECT_EQ(b.arrays.count, em.particleCount());
    // Comparing pointers shows that the arrays are borrowed, not copied. The frame therefore must
    // not be used once the emitter is gone.
    EXPECT_EQ(b.arrays.px, em.arrays().px) << "a view of the emitter's own arrays";
    EXPECT_EQ(b.arrays.startA, em.arrays().startA);
    EXPECT_EQ(b.simulationToWorld, em.simulationToWorld());
    EXPECT_EQ(b.hints, &em.def().render);
    // The depth is that of the effect's own position, not of its particles, so it does not change
    // as the burst spreads.
    EXPECT_FLOAT_EQ(b.depth, f.view.Depth(Vec3(0, 12, 4)));
  }
  EXPECT_EQ(f.alphaParticles[0].arrays.px, smoke->effect()->root().arrays().px);
  EXPECT_EQ(f.particleCount(),
            static_cast<size_t>(burst->particleCount() + smoke->particleCount()));

  ASSERT_EQ(f.ui.size(), 2u);
  EXPECT_EQ(f.ui[0].kind, UiDrawItem::Kind::Image);
  EXPECT_EQ(f.ui[1].kind, UiDrawItem::Kind::Text);
  EXPECT_EQ(f.ui[1].text, "烟花");
  // Frames built from a world leave this flag off; thumbnail frames turn it on.
  EXPECT_FALSE(f.display);
}

TEST_F(RenderFrameTest, WithoutCameraOrSkyTheOriginLooksAlongZUnderGreyAmbient) {
  AddBox("Box", Vec3(0, 0, 5));
  world->StartScene();
  const RenderFrame f = Build();
  EXPECT_EQ(f.view.position, Vec3(0.0f));
  EXPECT_EQ(f.view.forward, Vec3(0, 0, 1));
  // A default-made camera supplies the expected colour, so the test follows the component if its
  // default changes.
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
  // The lights differ only in range, which doubles as an index: L0 has range 1, L1 has range 2.
  // They stand at the camera with equal intensity, so scene order decides which ones stay.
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
  // The frame is reused on purpose: leftover lights or an old dropped count would show here. With
  // L0 gone, two lights remain over the cap, and L1 with its range of 2 comes first.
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
  // Twelve lights: one adds nothing, leaving eleven candidates, of which eight are kept and three
  // dropped. The table is written for a cap of eight, so a change to the cap means choosing the
  // kept column anew.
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
    // The shared range is what makes the bursts at z = 200 four ranges away. The moon stands 500
    // units off and is still kept, as distance does not weaken a directional light.
    l->range = 50.0f;
    l->gameObject()->transform().SetPosition(c.position);
  }
  world->StartScene();
  const RenderFrame f = Build();
  std::vector<Vec3> kept;
  // Gathered in table order, which is scene order, so the comparison below also fails if the
  // chosen lights come out sorted by brightness.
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
  // Shifted sideways by one unit, which leaves its depth at 4 because depth is measured along the
  // view direction and not as distance from the eye.
  MeshRenderer* twoSlots = AddBox("TwoSlots", Vec3(1, 0, 4));
  twoSlots->material(1).kind = MaterialKind::Additive;
  // Its material is never touched, so the slot stays empty and the draw has to fall back to the
  // default lit one.
  MeshRenderer* bare = world->CreateObject("Bare")->AddComponent<MeshRenderer>();
  bare->mesh = BoxMesh(Vec3(1.0f));
  // Four ways not to be drawn: invisible, without a mesh, with a mesh that has no geometry, and
  // inactive. These boxes are lit, so one that slipped through would raise the opaque count above
  // two.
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
  // Transparent and additive draws share one list and one order. The 4 is the second slot of
  // TwoSlots, which sorts between the boxes at 6 and 3.
  EXPECT_EQ(depths, (std::vector<float>{9, 6, 4, 3}));
  EXPECT_EQ(f.blended[2].material, twoSlots->drawnMaterial(1));
}

// An overlay renderer leaves the scene's lists for the overlay, whatever its materials, in its
// tint, far to near; switched off it draws in the scene again.
TEST_F(RenderFrameTest, OverlayRenderersDrawOnlyOverTheSceneInTheirTint) {
  AddCamera();
  AddBox("Ground", Vec3(0, 0, 5));
  MeshRenderer* nearGhost = AddBox("NearGhost", Vec3(0, 0, 4));
  // The second slot would normally add a blended draw. In the overlay the renderer still counts as
  // one draw, and its tint takes the place of both materials.
  nearGhost->material(1).kind = MaterialKind::Additive;
  nearGhost->overlay = true;
  nearGhost->overlayTint = Color{1, 0, 0, 0.45f};
  MeshRenderer* farGhost = AddBox("FarGhost", Vec3(0, 0, 8), MaterialKind::Transparent);
  farGhost->overlay = true;
  farGhost->overlayTint = Color{0, 1, 0, 0.45f};
  // An overlay renderer that is also invisible must stay out of the overlay, so the two flags are
  // checked together.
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
  // No frame is stepped in between: the overlay flag is read when the frame is built.
  BuildRenderFrame(*world, 540, 960, f);
  EXPECT_TRUE(f.overlay.empty()) << "a rebuilt frame keeps no overlay of the last";
  // The ground and the near ghost's first slot are opaque; the near ghost's second slot and the
  // far ghost are blended. The hidden ghost is still missing from both lists.
  EXPECT_EQ(f.opaque.size(), 2u);
  EXPECT_EQ(f.blended.size(), 2u);
}

TEST_F(RenderFrameTest, ParticleBatchesKeepLocalSpaceAndTheirTextureAndSortByEffectDepth) {
  AddCamera();
  world->assets().Add<Texture>("square", std::make_shared<Texture>());
  // Alpha blending makes the order matter, local space keeps the arrays in the emitter's own
  // coordinates, and the texture name has to be looked up among the world's assets.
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
  // The effects were created near first, so this order comes from sorting by depth: 12 before 4.
  EXPECT_EQ(f.alphaParticles[0].arrays.px, far->effect()->root().arrays().px) << "far first";
  const ParticleBatch& b = f.alphaParticles[1];
  const ParticleEmitter& em = near->effect()->root();
  EXPECT_EQ(b.simulationToWorld, em.simulationToWorld());
  // An identity matrix would make the loop below pass for world positions too, so the turned pose
  // has to be visible in the matrix first.
  EXPECT_NE(b.simulationToWorld, Mat4(1.0f));
  for (int i = 0; i < b.arrays.count; ++i) {
    const Vec3 world =
        Vec3(b.simulationToWorld * Vec4(b.arrays.px[i], b.arrays.py[i], b.arrays.pz[i], 1.0f));
    // Applying the batch's matrix to the raw arrays must give the world position that the emitter
    // itself reports.
    EXPECT_LT(glm::distance(world, em.GetParticle(i).position), 1e-4f);
  }
  EXPECT_NE(b.texture, nullptr);
  ASSERT_EQ(f.additiveParticles.size(), 1u);
  // An unknown texture name gives a null texture but keeps the batch, so the particles are still
  // drawn. The hints keep the name that was asked for.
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
  // An uneven scale on top of a rotation changes the order of particles along the view, so sorting
  // by the raw local coordinates would fail here.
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
  // Together with the size check, marking each index once proves that the order is a permutation:
  // no particle is lost or drawn twice.
  std::vector<bool> seen(order.size(), false);
  // Larger than any depth in this scene, so the first particle passes the comparison.
  float last = 1e30f;
  for (uint32_t i : order) {
    ASSERT_LT(i, order.size());
    EXPECT_FALSE(seen[i]);
    seen[i] = true;
    const float depth = glm::dot(
        em.GetParticle(static_cast<int>(i)).position - camera->pose().position, f.view.forward);
    // The small slack allows for rounding, as the test finds the depth from world positions and
    // not in the way the sort does.
    EXPECT_LE(depth, last + 1e-3f);
    last = depth;
  }

  // The vector still holds the 200 smoke indices, so this also checks that old contents are
  // replaced. Additive blending gives the same sum in any order, which is why no sort is needed.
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
    // Filled with -1 so that a float the writer skips does not pass by happening to be zero.
    std::vector<float> out(static_cast<size_t>(a.count) * kParticleInstanceFloats, -1.0f);
    WriteParticleInstances(*b, f.view, out.data(), order);
    // The order is worked out separately here, so slot k of the output can be matched with the
    // particle that belongs there.
    std::vector<uint32_t> want;
    ParticleDrawOrder(*b, f.view, want);
    for (size_t k = 0; k < want.size(); ++k) {
      const uint32_t i = want[k];
      const float* o = &out[k * kParticleInstanceFloats];
      // The arrays hold start values; size and colour now are those times the table's.
      glm::vec4 m(1.0f);
      float ms = 1.0f;
      // The table is sampled at the fraction of life used up: a particle 0.5 seconds into a life
      // of 2 is looked up at 0.25. Colour and size factors start at 1.
      a.overLifetime->Sample(a.age[i] / a.lifetime[i], m, ms);
      // Twelve floats a particle: position and size, then colour, then velocity and rotation. They
      // are compared exactly, so the writer must do the same arithmetic and not an approximation.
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

// A known scene's particle groups: one draw per (blend, texture, billboard) whatever the
// number of emitters, alpha-blended groups first, and sixteen bytes a particle.
TEST_F(RenderFrameTest, ParticleGroupsAndTheirByteCountsForAKnownScene) {
  AddCamera(Vec3(0, 2, -20));
  // One white pixel of four bytes. The test only needs a texture whose pointer can be recognised
  // in a group.
  auto texture = std::make_shared<Texture>();
  texture->width = texture->height = 1;
  texture->pixels = {255, 255, 255, 255};
  world->assets().Add<Texture>("spark", texture);
  auto stretched = [](EmitterDef& d) { d.render.billboard = BillboardMode::Stretched; };
  auto smoke = [](EmitterDef& d) { d.render.blend = BlendMode::Alpha; };
  auto textured = [](EmitterDef& d) { d.render.texture = "spark"; };
  auto missing = [](EmitterDef& d) { d.render.texture = "missing"; };
  // Four round additive bursts (one with a missing texture), three stretched, two smokes in
  // two effects far apart, one textured.
  for (int i = 0; i < 3; ++i) AddBurst("Round", Vec3(i * 2.0f, 10, 0), 100 + i);
  AddBurst("Lost", Vec3(0, 12, 0), 7, missing);
  for (int i = 0; i < 3; ++i) AddBurst("Streak", Vec3(i * 2.0f, 14, 0), 50 + i, stretched);
  AddBurst("NearSmoke", Vec3(0, 0, 0), 30, smoke);
  // Created after the near smoke but further from the camera, so it has to move ahead of it inside
  // the shared group.
  AddBurst("FarSmoke", Vec3(0, 0, 40), 20, smoke);
  AddBurst("Spark", Vec3(0, 8, 0), 11, textured);
  world->StartScene();
  // Bursts are not refilled, so the exact counts below hold only while no particle has died. The
  // run is kept short for that reason.
  Frames(3);
  const RenderFrame f = Build();

  struct Want {
    BlendMode blend;
    BillboardMode billboard;
    bool textured;
    uint32_t batches;
    size_t particles;
  };
  // The listed order is part of the check. The batch with the missing texture is grouped with the
  // untextured ones, giving 100 + 101 + 102 + 7 = 310 particles in four batches.
  const Want want[] = {
      {BlendMode::Alpha, BillboardMode::Billboard, false, 2, 50},
      {BlendMode::Additive, BillboardMode::Billboard, false, 4, 100 + 101 + 102 + 7},
      {BlendMode::Additive, BillboardMode::Stretched, false, 3, 50 + 51 + 52},
      {BlendMode::Additive, BillboardMode::Billboard, true, 1, 11},
  };
  ASSERT_EQ(f.particleGroups.size(), std::size(want));
  size_t total = 0;
  for (size_t g = 0; g < std::size(want); ++g) {
    const ParticleGroup& group = f.particleGroups[g];
    SCOPED_TRACE(g);
    EXPECT_EQ(group.blend, want[g].blend);
    EXPECT_EQ(group.billboard, want[g].billboard);
    EXPECT_EQ(group.texture == texture, want[g].textured);
    EXPECT_EQ(group.batchCount, want[g].batches);
    EXPECT_EQ(group.particles, want[g].particles);
    // Counts again from the batches themselves, so a group's stored total cannot drift from what
    // it refers to.
    size_t counted = 0;
    for (uint32_t k = 0; k < group.batchCount; ++k) {
      const ParticleBatch& b = f.groupBatch(group, k);
      EXPECT_EQ(b.blend(), group.blend);
      EXPECT_EQ(b.hints->billboard, group.billboard);
      counted += static_cast<size_t>(b.arrays.count);
    }
    EXPECT_EQ(counted, group.particles);
    total += group.particles;
  }
  EXPECT_EQ(total, f.particleCount());
  EXPECT_EQ(f.groupBatches.size(), 10u) << "every batch in exactly one group";
  // The groups add up to 524 particles, which at sixteen bytes each is 8384 bytes.
  EXPECT_EQ(total * kPackedParticleBytes, (50u + 310u + 153u + 11u) * 16u);
  EXPECT_EQ(f.groupBatch(f.particleGroups[0], 0).arrays.count, 20) << "far smoke first";
}

// What the GPU reads back from the packed bytes is the particle as the emitter holds it, to
// the precision each field is packed at, for world- and local-space emitters.
TEST_F(RenderFrameTest, PackedParticlesReadBackAsTheEmittersHoldThem) {
  AddCamera(Vec3(3, 1, -6), Vec3(5, -20, 0));
  // Wide ranges on purpose, so that size, speed, rotation, age and colour are each tested well
  // away from one typical value.
  auto local = [](EmitterDef& d) {
    d.simulationSpace = SimulationSpace::Local;
    d.startSize = {0.05f, 3.0f};
    d.startSpeed = {0.5f, 40.0f};
    d.startRotation = {0.0f, 360.0f};
    d.startLifetime = {0.5f, 3.0f};
    d.startColor.mode = StartColorMode::TwoColors;
    d.startColor.colorA = glm::vec4(0.1f, 0.5f, 1.0f, 0.2f);
    d.startColor.colorB = glm::vec4(2.0f, 0.0f, 0.3f, 1.0f);  // brighter than white
  };
  ParticleSystem* round = AddBurst("Round", Vec3(0, 5, 30), 300, local);
  round->transform().SetEulerAngles(Vec3(30, 70, 0));
  round->transform().SetLocalScale(Vec3(2.0f, 0.5f, 1.0f));
  AddBurst("Streak", Vec3(-4, 20, 60), 300, [&](EmitterDef& d) {
    local(d);
    d.simulationSpace = SimulationSpace::World;
    d.render.billboard = BillboardMode::Stretched;
  });
  world->StartScene();
  Frames(12);
  const RenderFrame f = Build();
  ASSERT_EQ(f.particleGroups.size(), 2u);
  std::vector<uint64_t> keys;
  for (const ParticleGroup& g : f.particleGroups) {
    ASSERT_EQ(g.batchCount, 1u);
    const ParticleBatch& b = f.groupBatch(g, 0);
    // The brightest channel is 2.0, so colours are divided by 2 to fit a byte and multiplied back
    // after reading. A red of 2.0 is stored as 1.0.
    EXPECT_FLOAT_EQ(b.colorScale, 2.0f);
    const bool stretched = g.billboard == BillboardMode::Stretched;
    std::vector<PackedParticle> out(g.particles);
    // One table row for each batch of the group. The number is arbitrary but not zero, so a row
    // that was never written shows up.
    const int rows[1] = {37};
    PackParticleGroup(f, g, rows, out.data(), keys);
    const ParticleArrays& a = b.arrays;
    // These groups are additive and so keep the stored order, which is why packed particle i can
    // be compared with array entry i directly.
    for (int i = 0; i < a.count; ++i) {
      SCOPED_TRACE(i);
      // Positions are packed relative to the eye, so unpacking needs the same eye position. The
      // flag has to match the group, as the test reads velocity for streaks and rotation for round
      // particles.
      const UnpackedParticle u =
          UnpackParticle(out[static_cast<size_t>(i)], f.view.position, stretched);
      const Vec3 world = Vec3(b.simulationToWorld * Vec4(a.px[i], a.py[i], a.pz[i], 1.0f));
      // Half floats relative to the eye: a thousandth of the distance is far below a pixel.
      EXPECT_LT(glm::distance(u.position, world),
                glm::distance(world, f.view.position) * 1e-3f + 1e-4f);
      EXPECT_EQ(u.row, 37);
      EXPECT_NEAR(u.ageFraction, a.age[i] / a.lifetime[i], 0.5f / 255.0f + 1e-6f);
      // Sizes are stored in steps of equal ratio. One step is about 4.4 percent and half of it
      // about 2.2, so the limit of 0.032 leaves some room and holds for small and large sizes
      // alike.
      EXPECT_NEAR(u.startSize / a.startSize[i], 1.0f, 0.032f);  // half a step of 2^(16/255)
      const glm::vec4 start(a.startR[i], a.startG[i], a.startB[i], a.startA[i]);
      // Alpha is scaled along with the colour channels, so its error doubles too: 2 * 0.5 / 255 is
      // about 0.004.
      const glm::vec4 scale(2.0f, 2.0f, 2.0f, 2.0f);
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(u.startColor[c] * scale[c], start[c], scale[c] * 0.5f / 255.0f + 1e-6f);
      if (stretched) {
        const Vec3 v(a.vx[i], a.vy[i], a.vz[i]);
        EXPECT_NEAR(glm::length(u.velocity) / glm::length(v), 1.0f, 0.032f);
        // The direction may be off by up to two degrees. Comparing cosines avoids an arccosine,
        // which is inaccurate for nearly equal vectors.
        EXPECT_GT(glm::dot(glm::normalize(u.velocity), glm::normalize(v)),
                  std::cos(2.0f * kDeg2Rad));
      } else {
        const float turn = 6.2831853f;
        float d = std::fmod(std::abs(u.rotation - a.rotation[i]), turn);
        // Angles are compared around the circle: 6.2831 against 0 differs by 6.2831, but only by
        // about 0.00009 the short way, which passes.
        d = std::min(d, turn - d);
        EXPECT_LT(d, 2e-4f);
      }
    }
  }
}

// A big frame packed in pieces on the particle workers gives the bytes of packing each group
// in turn on one thread: batches longer than a piece, a sorted group of two batches, a batch
// of three, local and world space, billboards and streaks.
TEST_F(RenderFrameTest, PackingOnTheWorkersGivesTheSameBytes) {
  AddCamera(Vec3(0, 2, -12));
  auto sized = [](int n, const std::function<void(EmitterDef&)>& more) {
    return [n, more](EmitterDef& d) {
      // The particle limit is raised along with the burst, so that these large bursts are meant to
      // fit whole.
      d.maxParticles = n;
      d.startSpeed = {1.0f, 9.0f};
      if (more) more(d);
    };
  };
  auto alpha = [](EmitterDef& d) { d.render.blend = BlendMode::Alpha; };
  AddBurst("Sparks", Vec3(0, 10, 20), 20000, sized(20000, nullptr));
  AddBurst("Streaks", Vec3(5, 12, 30), 9000,
           sized(9000,
                 [](EmitterDef& d) {
                   d.simulationSpace = SimulationSpace::Local;
                   d.render.billboard = BillboardMode::Stretched;
                 }))
      ->transform()
      .SetEulerAngles(Vec3(20, 40, 0));
  AddBurst("SmokeA", Vec3(-3, 1, 8), 5000, sized(5000, alpha));
  AddBurst("SmokeB", Vec3(3, 1, 10), 9000,
           sized(9000,
                 [&](EmitterDef& d) {
                   alpha(d);
                   d.simulationSpace = SimulationSpace::Local;
                 }))
      ->transform()
      .SetEulerAngles(Vec3(0, 90, 0));
  // A batch of three joins the 20000 sparks in one group, so a piece of work may have to deal with
  // a very short batch next to a very long one.
  AddBurst("Tiny", Vec3(0, 3, 5), 3);
  ParticleSystems::Of(*world).SetWorkers(3);
  world->StartScene();
  Frames(10);
  const RenderFrame pooled = Build();
  ASSERT_EQ(pooled.workers, &ParticleSystems::Of(*world).pool());
  // Below this size the frame would not be split among the workers and the comparison would prove
  // nothing.
  ASSERT_GE(pooled.particleCount(), kPackOnWorkers);
  // The copy refers to the same particles but has no worker pool, which forces the packing onto
  // the calling thread.
  RenderFrame alone = pooled;
  alone.workers = nullptr;
  std::vector<int> rows(pooled.groupBatches.size());
  // Each batch gets its own row number, so bytes written with the row of another batch cannot
  // match.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i) + 1;

  std::vector<uint64_t> keys;
  std::vector<PackedParticle> oneByOne(pooled.particleCount());
  PackedParticle* o = oneByOne.data();
  for (const ParticleGroup& g : alone.particleGroups) {
    // Rows are numbered across the whole frame, so each group starts at its first batch. The
    // output pointer then moves on by the group's particles, which lays the groups end to end.
    PackParticleGroup(alone, g, &rows[g.firstBatch], o, keys);
    o += g.particles;
  }
  const RenderFrame* frames[] = {&alone, &pooled};
  for (const RenderFrame* f : frames) {
    SCOPED_TRACE(f->workers ? "on the workers" : "on the caller");
    std::vector<PackedParticle> out(f->particleCount());
    PackParticleGroups(*f, rows.data(), out.data(), keys);
    // Compares raw bytes, so even a rounding difference or a change in the sort order between
    // threads would fail.
    EXPECT_EQ(std::memcmp(out.data(), oneByOne.data(), out.size() * sizeof(PackedParticle)), 0);
  }
}

// One sort for an alpha group: its batches' particles interleave far to near across effects.
TEST_F(RenderFrameTest, AnAlphaGroupIsSortedFarToNearAcrossItsBatches) {
  Camera* camera = AddCamera(Vec3(0, 1, -10));
  auto smoke = [](EmitterDef& d) {
    d.render.blend = BlendMode::Alpha;
    d.startSpeed = {1.0f, 8.0f};
  };
  AddBurst("SmokeA", Vec3(-1, 0, 3), 80, smoke);
  AddBurst("SmokeB", Vec3(1, 0, 5), 80,
           [&](EmitterDef& d) {
             // The second effect is in local space and turned, so the shared sort has to bring
             // both emitters into one space before comparing depths.
             smoke(d);
             d.simulationSpace = SimulationSpace::Local;
           })
      ->transform()
      .SetEulerAngles(Vec3(0, 90, 0));
  world->StartScene();
  Frames(20);
  const RenderFrame f = Build();
  ASSERT_EQ(f.particleGroups.size(), 1u);
  const ParticleGroup& g = f.particleGroups[0];
  ASSERT_EQ(g.batchCount, 2u);
  std::vector<PackedParticle> out(g.particles);
  std::vector<uint64_t> keys;
  // Different rows act as labels: after unpacking, the row tells which effect a particle came
  // from.
  const int rows[2] = {1, 2};
  PackParticleGroup(f, g, rows, out.data(), keys);
  float last = 1e30f;
  int switches = 0, previousRow = -1;
  for (const PackedParticle& p : out) {
    const UnpackedParticle u = UnpackParticle(p, camera->pose().position, false);
    const float depth = f.view.Depth(u.position);
    // The depth comes from the packed position, which has lost some precision, so neighbours may
    // appear swapped by up to 0.02.
    EXPECT_LE(depth, last + 0.02f);
    last = depth;
    // Counts how often the source changes along the draw order. Two batches sorted separately and
    // joined would give one switch; a true common sort gives many.
    if (previousRow >= 0 && u.row != previousRow) ++switches;
    previousRow = u.row;
  }
  EXPECT_GT(switches, 2) << "the two effects' particles interleave";
}

// Emitters with the same table and scales share a row, uploaded once; rows come free again in
// a later frame; past the last row there is none.
TEST_F(RenderFrameTest, TableRowsAreSharedByContentAndUploadedOnce) {
  auto fading = [](EmitterDef& d) { d.colorOverLifetime.alphaKeys = {{0.0f, 1.0f}, {1.0f, 0.0f}}; };
  AddCamera();
  AddBurst("A", Vec3(0, 0, 5), 5, fading);
  AddBurst("B", Vec3(1, 0, 5), 5, fading);
  AddBurst("Plain", Vec3(2, 0, 5), 5);
  AddBurst("Fast", Vec3(3, 0, 5), 5, [&](EmitterDef& d) {
    fading(d);
    d.render.billboard = BillboardMode::Stretched;
    d.render.speedScale = 0.5f;
  });
  world->StartScene();
  Frames(2);
  const RenderFrame f = Build();
  // The four bursts stand at the same depth, so they keep the order in which they were created and
  // r[0] to r[3] mean A, B, Plain and Fast.
  ASSERT_EQ(f.additiveParticles.size(), 4u);
  ParticleTableRows rows;
  rows.BeginFrame();
  int r[4];
  for (int i = 0; i < 4; ++i) r[i] = rows.RowFor(f.additiveParticles[static_cast<size_t>(i)]);
  EXPECT_EQ(r[0], r[1]) << "same table, same row";
  EXPECT_NE(r[0], r[2]);
  EXPECT_NE(r[0], r[3]) << "another speed scale is another row";
  // Four emitters but three distinct contents, since A and B share a row.
  EXPECT_EQ(rows.dirty().size(), 3u);
  const float* row = rows.row(r[0]);
  EXPECT_FLOAT_EQ(row[3], 1.0f) << "alpha at t = 0";
  // A row starts with 64 samples of four floats over the particle's life. Sample 63 is the end of
  // life, and its fourth float is alpha.
  EXPECT_FLOAT_EQ(row[63 * 4 + 3], 0.0f) << "alpha at t = 1";
  // The entry after the samples holds the scales, and its third float is the speed scale. This is
  // why Fast cannot share a row with A.
  EXPECT_FLOAT_EQ(rows.row(r[3])[64 * 4 + 2], 0.5f) << "speed scale";
  // The dirty list is emptied by hand, as after an upload. Starting a new frame then frees the
  // rows but keeps their contents, so the same emitters find them again.
  rows.ClearDirty();
  rows.BeginFrame();
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(rows.RowFor(f.additiveParticles[static_cast<size_t>(i)]), r[i]);
  EXPECT_TRUE(rows.dirty().empty()) << "nothing new to upload";

  // A frame that needs more distinct tables than there are rows.
  std::vector<EmitterDef> defs(ParticleTableRows::kRows + 1);
  std::vector<std::unique_ptr<ParticleEmitter>> emitters;
  std::vector<ParticleBatch> batches;
  for (size_t i = 0; i < defs.size(); ++i) {
    // The last size key differs for each emitter, ending at 1, 2, 3 and so on, so no two tables
    // are equal and none can share a row.
    defs[i].sizeOverLifetime.keys = {{0.0f, 1.0f}, {1.0f, 1.0f + static_cast<float>(i)}};
    // Held by pointer, so the emitters do not move while the vector grows. The batches below point
    // into their definitions and arrays.
    emitters.push_back(std::make_unique<ParticleEmitter>(defs[i]));
  }
  for (const auto& e : emitters) {
    ParticleBatch b;
    b.arrays = e->arrays();
    b.hints = &e->def().render;
    batches.push_back(b);
  }
  rows.BeginFrame();
  std::set<int> used;
  for (int i = 0; i < ParticleTableRows::kRows; ++i)
    used.insert(rows.RowFor(batches[static_cast<size_t>(i)]));
  EXPECT_EQ(used.size(), static_cast<size_t>(ParticleTableRows::kRows));
  // Running out of rows is reported as -1, so callers must check the result before using it as an
  // index.
  EXPECT_EQ(rows.RowFor(batches.back()), -1) << "every row is in use this frame";
  rows.BeginFrame();
  EXPECT_GE(rows.RowFor(batches.back()), 0) << "a new frame frees the rows";
}

TEST_F(RenderFrameTest, ThumbnailFitsTheTemplatesOwnActiveMeshes) {
  GameObject* crate = world->CreateTemplate("Crate");
  // A position and rotation far from the origin, which must not show in the picture: the meshes
  // are placed relative to the root.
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
  // Forty units to the side and inactive. If it were counted, the view would widen so far that the
  // other two meshes could no longer fill half of the picture.
  off->transform().SetLocalPosition(Vec3(40, 0, 0));
  off->AddComponent<MeshRenderer>()->mesh = BoxMesh(Vec3(1.0f));
  off->SetActive(false);

  const RenderFrame f = BuildThumbnailFrame(*crate);
  EXPECT_TRUE(f.display);
  EXPECT_EQ(f.view.clearColor.a, 0.0f);
  EXPECT_FALSE(f.sky.has_value());
  // The world has no lights here, so the two come from the thumbnail builder itself.
  EXPECT_EQ(f.lights.size(), 2u);
  ASSERT_EQ(f.opaque.size(), 1u);
  ASSERT_EQ(f.blended.size(), 1u);
  EXPECT_EQ(Vec3(f.opaque[0].model[3]), Vec3(0, 0.5f, 0)) << "placed relative to the root";
  // Every corner of both meshes lands on the picture, and the pair fills most of it.
  float extent = 0.0f;
  for (const MeshDraw* d : {&f.opaque[0], &f.blended[0]}) {
    // The three bits of c choose the smaller or larger bound on each axis: 5 is binary 101 and
    // gives the largest x, the smallest y and the largest z.
    for (int c = 0; c < 8; ++c) {
      const Vec3 a = d->mesh->boundsMin, b = d->mesh->boundsMax;
      const Vec3 corner((c & 1) ? b.x : a.x, (c & 2) ? b.y : a.y, (c & 4) ? b.z : a.z);
      const Vec4 clip = f.view.viewProj * d->model * Vec4(corner, 1.0f);
      // A corner behind the eye has a w of zero or less, and dividing by it would give a
      // meaningless position, so this must hold first.
      ASSERT_GT(clip.w, 0.0f);
      const Vec3 ndc = Vec3(clip) / clip.w;
      EXPECT_LE(std::abs(ndc.x), 1.0f);
      EXPECT_LE(std::abs(ndc.y), 1.0f);
      EXPECT_GT(ndc.z, -1.0f);
      EXPECT_LT(ndc.z, 1.0f);
      // Keeps the largest distance from the centre on either axis, where 1 is the edge of the
      // picture.
      extent = std::max({extent, std::abs(ndc.x), std::abs(ndc.y)});
    }
  }
  EXPECT_GT(extent, 0.5f);

  body->SetActive(false);
  lid->SetActive(false);
  // With no active mesh there is nothing to fit the view to, and the result is an empty frame
  // instead of an error.
  EXPECT_TRUE(BuildThumbnailFrame(*crate).empty());
}

}  // namespace
}  // namespace fw::test
