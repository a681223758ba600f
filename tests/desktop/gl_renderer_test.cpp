// The desktop renderer on a real GL 3.3 context (Mesa's llvmpipe under Xvfb in CI): what lands
// on screen for meshes, lights, sky, particles and bloom, and the read-back paths. Without a
// display or a GL 3.3 context every test here is skipped.
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <png.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/gl_renderer.h"
#include "platform/desktop/gl_shaders.h"
#include "platform/desktop/png_writer.h"
#include "platform/particles/particle_system.h"
#include "platform/render/render.h"
#include "platform/render/render_frame.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

// One pixel as read back, each channel from 0 to 255. They are ints rather than bytes, so sums
// such as c.g + 60 in the tests cannot wrap around.
struct Rgb {
  int r, g, b, a;
  // Integer luma with weights 3, 6 and 1 out of 10: white gives 255, pure red 76, pure green 153
  // and pure blue 25. The brightness limits in the tests are on this scale, so a saturated blue
  // still counts as dark.
  int Luma() const { return (r * 3 + g * 6 + b) / 10; }
};

// SDL's D-Bus link and Mesa's driver keep a few allocations past their shutdown; they are not
// ours, so the leak checker does not watch them being made.
struct NoLeakCheck {
  // Switching off in the constructor and on again in the destructor ties the pair to a scope, so
  // the early returns in SetUpTestSuite cannot leave the leak checker off for the tests
  // themselves.
  NoLeakCheck() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
  }
  ~NoLeakCheck() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
};

// One hidden window and context for the whole suite.
struct GlContext {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  // Filled whenever context stays null, and shown as the skip message by SetUp. TearDownTestSuite
  // also compares it with "no display", so that text has to stay the same in both places.
  std::string why;
};
// Made by SetUpTestSuite and deleted and nulled by TearDownTestSuite, so the suite can be set up
// again in the same process.
GlContext* gContext = nullptr;

// Every call makes a new Mesh, even for the same size. Boxes that are meant to share one mesh, as
// in the instancing test, have to keep the returned asset and reuse it.
Asset<Mesh> BoxMesh(Vec3 size) { return std::make_shared<Mesh>(MakeBox(size)); }

// px holds w * h * 4 bytes of RGBA without padding, the top row first. The size is not checked
// here, so the caller has to get it right.
std::shared_ptr<Texture> MakeTexture(int w, int h, std::vector<uint8_t> px) {
  auto t = std::make_shared<Texture>();
  t->name = "test";
  t->width = w;
  t->height = h;
  t->pixels = std::move(px);
  return t;
}

class GlRendererTest : public WorldTest {
 protected:
  // A missing display, video driver or context is no failure here: the reason goes into why,
  // context stays null, and each test then skips itself in SetUp.
  static void SetUpTestSuite() {
    if (gContext) return;
    gContext = new GlContext;
    // Looked at before SDL is touched. TearDownTestSuite relies on that: after this exit there is
    // no video subsystem to hand back.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
      gContext->why = "no display";
      return;
    }
    const NoLeakCheck quiet;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      gContext->why = std::string("no video: ") + SDL_GetError();
      return;
    }
    // FW_TEST_GLES=1: the same tests on OpenGL ES 3.0, the phone's API.
    const bool gles = std::getenv("FW_TEST_GLES") != nullptr;
    // The attributes have to be set before the window is created, because SDL uses them for
    // choosing the window's pixel format as well as for the context.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gles ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                        gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    gContext->window =
        SDL_CreateWindow("gl renderer test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (gContext->window) gContext->context = SDL_GL_CreateContext(gContext->window);
    if (!gContext->context) {
      gContext->why = std::string("no GL 3.3 context: ") + SDL_GetError();
      return;
    }
    // Mesa sets up its shader compiler for good on first use: one frame before any test.
    World warmUp;
    GlRenderer renderer;
    std::string error;
    if (renderer.Init(error)) renderer.Render(warmUp, 8, 8);
    renderer.Shutdown();
  }
  // Goes in the reverse order of creation: the context, then its window, then the video subsystem.
  static void TearDownTestSuite() {
    const NoLeakCheck quiet;
    if (gContext->context) SDL_GL_DeleteContext(gContext->context);
    if (gContext->window) SDL_DestroyWindow(gContext->window);
    if (gContext->why != "no display") SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // SDL_WasInit(0) returns the mask of all the subsystems in use. Zero means nobody else in the
    // process still needs SDL, so only then is it shut down as a whole.
    if (SDL_WasInit(0) == 0) SDL_Quit();
    delete gContext;
    gContext = nullptr;
  }

  void SetUp() override {
    // A skip leaves SetUp at once and the test body does not run, but googletest still calls
    // TearDown. Shutdown therefore has to cope with a renderer whose Init was never called.
    if (!gContext->context) GTEST_SKIP() << gContext->why;
    {
      const NoLeakCheck quiet;
      // GL calls go to whichever context is current on this thread, so this has to come before
      // Init creates any GL objects.
      SDL_GL_MakeCurrent(gContext->window, gContext->context);
    }
    std::string error;
    ASSERT_TRUE(renderer.Init(error)) << error;
    // Success must also leave the message empty, so a caller may go by either of the two.
    ASSERT_TRUE(error.empty());
  }
  void TearDown() override { renderer.Shutdown(); }

  // Camera at the origin looking along +z unless moved.
  GameObject* AddCamera(Vec3 position = Vec3(0.0f), Vec3 euler = Vec3(0.0f)) {
    GameObject* o = world->CreateObject("Camera");
    o->transform().SetPosition(position);
    o->transform().SetEulerAngles(euler);
    camera = o->AddComponent<Camera>();
    camera->clearColor = Color{0, 0, 0, 1};  // particle tests measure light against black
    return o;
  }
  Sky* AddSky(Color zenith = {0.01f, 0.02f, 0.06f, 1}, Color horizon = {0.05f, 0.07f, 0.15f, 1}) {
    Sky* s = world->CreateObject("Sky")->AddComponent<Sky>();
    s->zenith = zenith;
    s->horizon = horizon;
    // Off by default because a star that happens to fall on a probed pixel would upset the
    // brightness checks.
    s->stars = false;
    return s;
  }
  MeshRenderer* AddBox(Vec3 position, Vec3 size, Color color,
                       MaterialKind kind = MaterialKind::Lit) {
    GameObject* o = world->CreateObject("Box");
    o->transform().SetPosition(position);
    auto* r = o->AddComponent<MeshRenderer>();
    r->mesh = BoxMesh(size);
    // material() gives this renderer a material of its own, so changing one box's colour or
    // texture later does not affect another box.
    r->material().color = color;
    r->material().kind = kind;
    return r;
  }
  Light* AddLight(LightKind kind, Vec3 position, Vec3 euler, float range = 50.0f) {
    GameObject* o = world->CreateObject("Light");
    o->transform().SetPosition(position);
    o->transform().SetEulerAngles(euler);
    Light* l = o->AddComponent<Light>();
    l->kind = kind;
    l->range = range;
    // Set for every kind, though only the spot cases depend on it. Intensity keeps the component's
    // default unless the test changes it on the returned light.
    l->spotAngle = 40.0f;
    return l;
  }
  // Makes one emitter that fires count particles at time zero. Each range has equal ends, so
  // number, lifetime, speed and size do not vary from run to run; a count of 0 leaves an emitter
  // for configure to turn into a stream.
  ParticleSystem* AddBurst(Vec3 position, int count, float speed, float size, glm::vec4 color,
                           Vec3 euler = Vec3(0.0f),
                           const std::function<void(EmitterDef&)>& configure = nullptr) {
    GameObject* o = world->CreateObject("Burst");
    o->transform().SetPosition(position);
    o->transform().SetEulerAngles(euler);
    // Inactive while the emitters are filled in: a live system makes its effect on activation.
    o->SetActive(false);
    auto* ps = o->AddComponent<ParticleSystem>();
    EmitterDef d;
    d.duration = 1.0f;
    d.looping = false;
    d.rateOverTime = 0.0f;
    d.bursts.push_back({0.0f, {static_cast<float>(count), static_cast<float>(count)}});
    d.startLifetime = {5.0f, 5.0f};
    d.startSpeed = {speed, speed};
    d.startSize = {size, size};
    d.startColor.mode = StartColorMode::TwoColors;
    d.startColor.colorA = d.startColor.colorB = color;
    // With no speed all the particles sit on exactly one point and add up there. With speed they
    // leave a small sphere in all directions, so a test that needs one direction has to set the
    // shape back to Point in configure.
    d.shape.type = speed > 0 ? ShapeType::Sphere : ShapeType::Point;
    d.shape.radius = 0.05f;
    ps->emitters.push_back(d);
    // Runs last and on the stored copy, so it can override any of the defaults above; changing d
    // at this point would have no effect.
    if (configure) configure(ps->emitters.back());
    o->SetActive(true);
    return ps;
  }

  // Renders one frame and keeps its size and pixels for At, ScreenOf and MeanLuma, which are
  // meaningful only after a Draw. The world is not stepped here; that is what Frames is for. A
  // failed assertion leaves only this helper, and the test carries on after the call.
  void Draw(int w, int h) {
    width = w;
    height = h;
    world->SetScreenSize(w, h);
    renderer.Render(*world, w, h);
    ASSERT_TRUE(renderer.ReadPixels(w, h, pixels));
  }
  // x from the left, y from the BOTTOM, as screen points are.
  Rgb At(int x, int y) const {
    // The pixels are stored top row first, so y is turned over. At(32, 24) in a 64 x 48 frame is
    // row 48 - 1 - 24 = 23, at byte (23 * 64 + 32) * 4 = 6016. Coordinates outside the frame are
    // not caught.
    const uint8_t* p = &pixels[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
    return Rgb{p[0], p[1], p[2], p[3]};
  }
  Rgb At(Vec3 screen) const { return At(static_cast<int>(screen.x), static_cast<int>(screen.y)); }
  // Uses the size of the last Draw and the camera's present pose, so it has to be called after a
  // Draw of the size being probed.
  Vec3 ScreenOf(Vec3 worldPoint) const {
    return WorldToScreen(camera->pose(), camera->lens,
                         Vec2(static_cast<float>(width), static_cast<float>(height)), worldPoint);
  }
  // x1 and y1 are exclusive: 72 to 88 covers 16 columns. An empty area gives 0 instead of dividing
  // by zero.
  double MeanLuma(int x0, int y0, int x1, int y1) const {
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x, ++n) sum += At(x, y).Luma();
    return n ? sum / n : 0.0;
  }

  GlRenderer renderer{std::string(FW_SOURCE_DIR) + "/assets/fonts/ui_font.otf"};
  Camera* camera = nullptr;
  std::vector<uint8_t> pixels;
  int width = 0;
  int height = 0;
};

TEST_F(GlRendererTest, LitRedBoxShowsWhereTheCameraProjectsItOverTheSky) {
  AddCamera();
  AddSky();
  // Off to the right, so a mirrored x would put it on the wrong side.
  AddBox(Vec3(1.5f, 0.0f, 6.0f), Vec3(1.5f), Color{1, 0, 0, 1});
  AddLight(LightKind::Directional, Vec3(0.0f), Vec3(20.0f, 10.0f, 0.0f))->intensity = 1.2f;
  world->StartScene();
  Draw(160, 120);

  const Vec3 box = ScreenOf(Vec3(1.5f, 0.0f, 6.0f));
  // 80 is the middle of the 160 pixel frame. The box has to be clearly to one side, or the
  // mirrored probe below would land on the box itself.
  ASSERT_GT(box.x, 80.0f);
  const Rgb c = At(box);
  EXPECT_GT(c.r, 150) << "lit red box";
  EXPECT_LT(c.g, 60);
  EXPECT_LT(c.b, 60);
  const Rgb mirrored = At(static_cast<int>(160 - box.x), static_cast<int>(box.y));
  EXPECT_LT(mirrored.r, 80) << "nothing on the mirrored side";
  for (Rgb sky : {At(5, 5), At(5, 114), At(154, 114)}) {
    EXPECT_GT(sky.b, sky.r) << "night sky is blue";
    EXPECT_LT(sky.r, 90);
    EXPECT_EQ(sky.a, 255);
  }
}

// A row of the same box in the same material is one instanced call; another material, another
// mesh or a mirrored box each draws apart, and every box shows where it stands, lit the same.
TEST_F(GlRendererTest, RepeatedMeshesDrawInstancedAndEachShowsInPlace) {
  // From z = -2 the row at z = 10 is 12 units away. Its boxes stand 1 apart from x = -3.5 to 3.5
  // and are 0.6 wide, so each has a gap of 0.4 beside it and its centre shows no neighbour.
  AddCamera(Vec3(0, 0, -2));
  AddSky();
  AddLight(LightKind::Directional, Vec3(0.0f), Vec3(20.0f, 10.0f, 0.0f))->intensity = 1.2f;
  const Asset<Mesh> box = BoxMesh(Vec3(0.6f));
  auto material = [](Color c) {
    auto m = std::make_shared<Material>();
    m->color = c;
    return Asset<Material>(m);
  };
  const Asset<Material> red = material(Color{1, 0, 0, 1});
  const Asset<Material> green = material(Color{0, 1, 0, 1});
  auto add = [&](Vec3 at, const Asset<Material>& m) {
    GameObject* o = world->CreateObject("Box");
    o->transform().SetPosition(at);
    auto* r = o->AddComponent<MeshRenderer>();
    r->mesh = box;
    // The shared material is put in the slot directly. Going through material() would give each
    // box its own copy, and nothing would be left to batch.
    r->sharedMaterials = {m};
    return r;
  };
  std::vector<MeshRenderer*> row;
  for (int i = 0; i < 8; ++i)
    row.push_back(add(Vec3(-3.5f + static_cast<float>(i), 1.2f, 10), red));
  row[0]->material();  // a private copy of the slot: a material of its own
  MeshRenderer* green1 = add(Vec3(-1.0f, -1.2f, 10), green);
  MeshRenderer* green2 = add(Vec3(1.0f, -1.2f, 10), green);
  green2->transform().SetLocalScale(Vec3(-1, 1, 1));  // mirrored: its faces wind the other way
  MeshRenderer* other = add(Vec3(3.0f, -1.2f, 10), green);
  // The same shape but a different Mesh object: batches go by which mesh it is, not by equal
  // vertices, so this box costs a draw call of its own.
  other->mesh = BoxMesh(Vec3(0.6f));
  world->StartScene();
  Draw(320, 160);

  // One call each for row[0], the seven red boxes, green1, green2 and other. The count is exact,
  // so a batch that falls apart and one that wrongly merges both show up here.
  EXPECT_EQ(renderer.lastStats().meshDraws, 5)
      << "row[0], the other seven, green, the mirrored green, the other mesh";
  for (size_t i = 0; i < row.size(); ++i) {
    const Rgb c = At(ScreenOf(row[i]->transform().position()));
    EXPECT_GT(c.r, 150) << "box " << i;
    EXPECT_GT(c.r, c.g + 60) << "box " << i;
  }
  const Rgb g1 = At(ScreenOf(green1->transform().position()));
  const Rgb g2 = At(ScreenOf(green2->transform().position()));
  EXPECT_GT(g1.g, 150);
  EXPECT_NEAR(g2.g, g1.g, 12) << "the mirrored box shows its outside, lit alike";
  EXPECT_GT(At(ScreenOf(other->transform().position())).g, 150);
}

// An overlay renderer (the layout ghost) draws over the box in front of it, where it stands,
// in its tint, after instanced boxes of the same mesh drew in the scene.
TEST_F(GlRendererTest, OverlayMeshesShowOverTheSceneWhereTheyStand) {
  AddCamera(Vec3(0, 0, -2));
  AddSky();
  AddLight(LightKind::Directional, Vec3(0.0f), Vec3(20.0f, 10.0f, 0.0f))->intensity = 1.2f;
  // The wall is nearer than the ghost. The line from the camera at z = -2 to the ghost at (1.5, 0,
  // 10) passes z = 6 at x = 1.5 * 8 / 12 = 1.0, well within the wall's -4 to 4, so without the
  // overlay the ghost would be hidden.
  MeshRenderer* wall = AddBox(Vec3(0, 0, 6), Vec3(8, 4, 0.5f), Color{0.2f, 0.2f, 0.2f, 1});
  MeshRenderer* ghost = AddBox(Vec3(1.5f, 0, 10), Vec3(1.0f), Color{1, 1, 1, 1});
  ghost->overlay = true;
  ghost->overlayTint = Color{0.1f, 1.0f, 0.1f, 0.8f};
  world->StartScene();
  Draw(160, 120);
  const Rgb at = At(ScreenOf(Vec3(1.5f, 0, 10)));
  // This point is behind the wall too, on the side without a ghost, so it reads the plain wall
  // colour that the ghost's tint is compared with.
  const Rgb mirrored = At(ScreenOf(Vec3(-1.5f, 0, 10)));
  EXPECT_GT(at.g, mirrored.g + 60) << "the ghost shows through the wall, where it stands";
  EXPECT_GT(at.g, at.r + 40) << "in its tint";
  EXPECT_EQ(wall->overlay, false);
}

TEST_F(GlRendererTest, LightsReachTheBoxByKindDirectionRangeAndActiveState) {
  struct Case {
    const char* name;
    LightKind kind;
    Vec3 position;
    Vec3 euler;
    float range;
    bool active;
    bool lit;
  };
  // The box's near face is at z = 5. A spot at the origin with range 3 stops short of it, and so
  // does a point light at z = 2 with range 2, which ends at z = 4. The spot turned 60 degrees
  // aside misses because its angle is only 40.
  const Case cases[] = {
      {"directional towards the box", LightKind::Directional, Vec3(0), Vec3(0), 50, true, true},
      {"directional facing away", LightKind::Directional, Vec3(0), Vec3(0, 180, 0), 50, true,
       false},
      {"spot aimed at the box", LightKind::Spot, Vec3(0), Vec3(0), 20, true, true},
      {"spot aimed aside", LightKind::Spot, Vec3(0), Vec3(0, 60, 0), 20, true, false},
      {"spot out of range", LightKind::Spot, Vec3(0), Vec3(0), 3, true, false},
      {"point in range", LightKind::Point, Vec3(0, 0, 2), Vec3(0), 10, true, true},
      {"point out of range", LightKind::Point, Vec3(0, 0, 2), Vec3(0), 2, true, false},
      {"directional on an inactive object", LightKind::Directional, Vec3(0), Vec3(0), 50, false,
       false},
  };
  AddCamera();
  AddSky()->ambient = Color{0.2f, 0.2f, 0.2f, 1};
  AddBox(Vec3(0, 0, 6), Vec3(2.0f), Color{1, 1, 1, 1});
  world->StartScene();
  Draw(96, 72);
  // The reading that all the cases are compared with. It is taken before any light exists and has
  // to be visibly above black, so that "not lit" means "ambient alone" and not a box that failed
  // to draw.
  const int ambientOnly = At(48, 36).Luma();
  EXPECT_GT(ambientOnly, 20) << "the sky's ambient shows the box";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Light* l = AddLight(c.kind, c.position, c.euler, c.range);
    l->gameObject()->SetActive(c.active);
    Draw(96, 72);
    const int luma = At(48, 36).Luma();
    if (c.lit)
      EXPECT_GT(luma, ambientOnly + 60);
    else
      EXPECT_LT(luma, ambientOnly + 8);
    // The light goes and a frame is run before the next case, because each case has to be measured
    // with its own light alone.
    world->Destroy(l->gameObject());
    Frames(1);
  }
}

TEST_F(GlRendererTest, MaterialKindsTexturesAndEmission) {
  // A lit red wall behind a box of the material under test.
  std::vector<uint8_t> green = {0, 255, 0, 255};
  std::vector<uint8_t> redBlue = {255, 0, 0, 255, 0, 0, 255, 255};  // 2 x 1: left red, right blue
  std::vector<uint8_t> redOverBlue = {255, 0, 0, 255, 0, 0, 255, 255};  // 1 x 2: top red
  struct Case {
    const char* name;
    MaterialKind kind;
    Color color;
    std::shared_ptr<Texture> texture;
    // A scale of 0 removes the mesh's own coordinates, so the whole box samples the one point
    // given by offset. On a texture 2 wide, u = 0.75 falls at 1.5 texels, the middle of the right
    // one, and u = 0.25 in the middle of the left one, so filtering cannot mix the two colours.
    Vec2 offset, scale;
    float emission;
    // Which channels come out strong (> 110) and which weak (< 70); -1 does not matter.
    int r, g, b;
  };
  // The wall behind is red, so r tells whether the background came through: additive and half
  // transparent boxes have to keep it, while lit and unlit ones have to cover it.
  const Case cases[] = {
      {"lit green", MaterialKind::Lit, {0, 1, 0, 1}, nullptr, {0, 0}, {1, 1}, 0, 0, 1, 0},
      {"unlit blue", MaterialKind::Unlit, {0, 0, 1, 1}, nullptr, {0, 0}, {1, 1}, 0, 0, 0, 1},
      {"additive green keeps the red behind",
       MaterialKind::Additive,
       {0, 1, 0, 1},
       nullptr,
       {0, 0},
       {1, 1},
       0,
       1,
       1,
       0},
      {"half transparent blue shows red",
       MaterialKind::Transparent,
       {0, 0, 1, 0.5f},
       nullptr,
       {0, 0},
       {1, 1},
       0,
       1,
       0,
       1},
      {"white times a green texture",
       MaterialKind::Unlit,
       {1, 1, 1, 1},
       MakeTexture(1, 1, green),
       {0, 0},
       {1, 1},
       0,
       0,
       1,
       0},
      {"texture offset picks the right texel",
       MaterialKind::Unlit,
       {1, 1, 1, 1},
       MakeTexture(2, 1, redBlue),
       {0.75f, 0.5f},
       {0, 0},
       0,
       0,
       0,
       1},
      {"texture offset picks the left texel",
       MaterialKind::Unlit,
       {1, 1, 1, 1},
       MakeTexture(2, 1, redBlue),
       {0.25f, 0.5f},
       {0, 0},
       0,
       1,
       0,
       0},
      {"uv v = 1 is the top row",
       MaterialKind::Unlit,
       {1, 1, 1, 1},
       MakeTexture(1, 2, redOverBlue),
       {0.5f, 0.75f},
       {0, 0},
       0,
       1,
       0,
       0},
      {"emission lights a dark lit box",
       MaterialKind::Lit,
       {0, 0.1f, 0, 1},
       nullptr,
       {0, 0},
       {1, 1},
       6,
       0,
       1,
       0},
  };
  AddCamera();
  AddSky();
  AddBox(Vec3(0, 0, 9), Vec3(6, 6, 0.5f), Color{1, 0, 0, 1});
  // From the side, so the highlight stays off the probe.
  AddLight(LightKind::Directional, Vec3(0), Vec3(25, 25, 0))->intensity = 1.2f;
  world->StartScene();
  renderer.SetBloom(false);  // the wall's glow would tint the box
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The box stands between the camera and the wall at z = 9 and covers the centre of the frame,
    // which is the pixel probed below.
    MeshRenderer* box = AddBox(Vec3(0, 0, 5), Vec3(1.5f), c.color, c.kind);
    Material& m = box->material();
    m.mainTexture = c.texture;
    m.textureOffset = c.offset;
    m.textureScale = c.scale;
    m.emission = c.emission;
    Draw(64, 48);
    const Rgb p = At(32, 24);
    const int channel[3] = {p.r, p.g, p.b};
    const int want[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i) {
      if (want[i] == 1) {
        EXPECT_GT(channel[i], 110) << "channel " << i;
      } else if (want[i] == 0) {
        EXPECT_LT(channel[i], 70) << "channel " << i;
      }
    }
    // Removed before the next case, whose box takes the same place; otherwise the two would
    // overlap at the probe.
    world->Destroy(box->gameObject());
    Frames(1);
  }
}

TEST_F(GlRendererTest, SkyRunsFromHorizonToZenithAndFallsBackToTheClearColour) {
  GameObject* cam = AddCamera(Vec3(0), Vec3(-35, 0, 0));  // looking up
  Sky* sky = AddSky(Color{0, 0.6f, 0, 1}, Color{0, 0, 0.6f, 1});
  world->StartScene();
  Draw(64, 96);
  const Rgb top = At(32, 92), bottom = At(32, 3);
  EXPECT_GT(top.g, bottom.g + 20) << "zenith is green";
  EXPECT_GT(bottom.b, top.b + 20) << "horizon is blue";

  // With the Sky object inactive the background has to come from the camera's clear colour. Both
  // ends of the frame are read again to prove that it is flat.
  sky->gameObject()->SetActive(false);
  cam->GetComponent<Camera>()->clearColor = Color{0.6f, 0.1f, 0.1f, 1};
  Draw(64, 96);
  for (Rgb p : {At(32, 92), At(32, 3)}) {
    EXPECT_GT(p.r, 120);
    EXPECT_LT(p.g, 90);
  }
  EXPECT_NEAR(At(32, 92).r, At(32, 3).r, 2) << "no gradient without a sky";
}

TEST_F(GlRendererTest, StarsAppearOnlyWhenTheSkyHasThem) {
  AddCamera(Vec3(0), Vec3(-50, 0, 0));
  Sky* sky = AddSky();
  world->StartScene();
  // Counts in the pixels of the latest Draw, so it has to be called again after each one. The
  // night colours of AddSky stay below the limit of 110, which makes the count 0 without stars.
  auto brightPixels = [&] {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += At(x, y).Luma() > 110;
    return n;
  };
  Draw(320, 240);
  EXPECT_EQ(brightPixels(), 0);
  sky->stars = true;
  Draw(320, 240);
  EXPECT_GT(brightPixels(), 5);
  // 320 * 240 / 50 is 1536 pixels, 2 percent of the frame.
  EXPECT_LT(brightPixels(), 320 * 240 / 50) << "stars are points, not a haze";
}

TEST_F(GlRendererTest, ParticleBurstBrightensItsRegion) {
  AddCamera();
  AddBurst(Vec3(0, 0, 12), 150, 2.0f, 0.35f, glm::vec4(1.0f, 0.55f, 0.2f, 1.0f));
  world->StartScene();
  renderer.SetBloom(false);
  Draw(160, 120);
  // The burst spreads about 8 pixels from its centre in this time.
  const double before = MeanLuma(72, 52, 88, 68);
  Frames(30);
  Draw(160, 120);
  const double after = MeanLuma(72, 52, 88, 68);
  // The fixed 20 matters when the background is black: doubling a reading of 0 would let any stray
  // light pass.
  EXPECT_GT(after, before * 2.0 + 20.0) << "before " << before << " after " << after;
}

TEST_F(GlRendererTest, BloomSpreadsLightBeyondTheSprites) {
  AddCamera();
  // Many sparks on one spot: a tiny, very bright core.
  AddBurst(Vec3(0, 0, 12), 60, 0.0f, 0.4f, glm::vec4(1.0f, 0.8f, 0.4f, 1.0f));
  world->StartScene();
  Frames(1);
  renderer.SetBloom(false);
  Draw(256, 192);
  const Vec3 core = ScreenOf(Vec3(0, 0, 12));
  const int nearX = static_cast<int>(core.x) + 14, nearY = static_cast<int>(core.y);
  // Kept by value because the next Draw replaces the pixels. The probe lies 14 pixels to the right
  // of the core, beyond the sprite's edge, so whatever brightens it later can only be the glow.
  const Rgb offNear = At(nearX, nearY), offCore = At(core);
  const Rgb sky = At(5, 5);
  EXPECT_GT(offCore.Luma(), 200) << "the burst itself is bright";
  EXPECT_NEAR(offNear.Luma(), sky.Luma(), 3) << "no sprite reaches the probe";
  renderer.SetBloom(true);
  Draw(256, 192);
  EXPECT_GT(At(nearX, nearY).Luma(), offNear.Luma() + 6) << "glow around the burst";
  EXPECT_NEAR(At(250, 186).Luma(), sky.Luma(), 3) << "far sky keeps its colour";
}

// Each quality level draws the same picture, the lower ones from a smaller scene (blockier
// edges) with a shorter glow; the frame read back keeps the drawable's size.
TEST_F(GlRendererTest, QualityLevelsScaleTheSceneAndShortenTheGlow) {
  AddCamera();
  AddBox(Vec3(-3.0f, -1.5f, 12.0f), Vec3(1.5f), Color{1, 0, 0, 1});
  AddLight(LightKind::Directional, Vec3(0.0f), Vec3(20.0f, 10.0f, 0.0f))->intensity = 1.2f;
  AddBurst(Vec3(1.5f, 1.0f, 12), 60, 0.0f, 0.4f, glm::vec4(1.0f, 0.8f, 0.4f, 1.0f));
  world->StartScene();
  Frames(1);
  struct Shot {
    QualityLevel level;
    std::vector<uint8_t> pixels, withoutBloom;
  };
  std::vector<Shot> shots;
  for (QualityLevel level : {QualityLevel::High, QualityLevel::Medium, QualityLevel::Low}) {
    renderer.ApplyQuality(SettingsFor(level));
    // Bloom is set after ApplyQuality and before each shot, so every level gives one picture
    // without glow and one with it, whatever its settings say.
    renderer.SetBloom(false);
    Draw(256, 192);
    Shot shot{level, {}, pixels};
    renderer.SetBloom(true);
    Draw(256, 192);
    shot.pixels = pixels;
    shots.push_back(std::move(shot));
  }
  const Vec3 box = ScreenOf(Vec3(-3.0f, -1.5f, 12.0f));
  const Vec3 core = ScreenOf(Vec3(1.5f, 1.0f, 12));
  std::vector<double> glow, edges;
  for (const Shot& shot : shots) {
    SCOPED_TRACE(QualityName(shot.level));
    // The saved shot is put back where At and MeanLuma read. This works because all the shots have
    // the same size as the last Draw, so width and height still fit.
    pixels = shot.pixels;
    EXPECT_GT(At(box).r, 150) << "the box where it was";
    EXPECT_GT(At(core).Luma(), 200) << "the burst where it was";
    // An area of 8 x 8 pixels starting 30 to the right of the core, far enough out that the reach
    // of the glow decides how bright it is.
    glow.push_back(MeanLuma(static_cast<int>(core.x) + 30, static_cast<int>(core.y) - 4,
                            static_cast<int>(core.x) + 38, static_cast<int>(core.y) + 4));
    // Across the box's left and right edges: pixels between its red and the black around it.
    // A smaller scene scaled up spreads each edge over more pixels.
    pixels = shot.withoutBloom;
    const int inside = At(box).r;
    int between = 0;
    for (int y = static_cast<int>(box.y) - 8; y <= static_cast<int>(box.y) + 8; ++y) {
      // Stops 40 pixels short of the burst so that its light is not counted as part of the box's
      // edges.
      for (int x = 0; x < static_cast<int>(core.x) - 40; ++x) {
        const int r = At(x, y).r;
        // Counts the pixels that are neither background nor box. If the inside reads 200, these
        // are the ones from 41 to 159. The limits follow the measured red, so a small difference
        // in brightness between levels does not change the count.
        between += r > inside / 5 && r < inside * 4 / 5;
      }
    }
    edges.push_back(between);
  }
  // The indexes follow the loop above: 0 is high, 1 medium and 2 low.
  EXPECT_GT(glow[0], glow[2] + 2) << "six levels reach farther than three";
  EXPECT_GE(glow[0], glow[1]);
  EXPECT_GT(edges[1], edges[0]) << "medium draws a smaller scene";
  EXPECT_GT(edges[2], edges[1]) << "low draws a smaller one still";
  // A scale far outside the range is held to it, and the frame still reads back whole.
  renderer.settings().renderScale = 0.0f;
  Draw(256, 192);
  EXPECT_GT(At(box).r, 100);
}

TEST_F(GlRendererTest, StretchedParticlesTrailAlongTheirScreenVelocity) {
  struct Case {
    const char* name;
    BillboardMode mode;
    bool wide;
  };
  const Case cases[] = {{"billboard", BillboardMode::Billboard, false},
                        {"stretched", BillboardMode::Stretched, true}};
  AddCamera();
  world->StartScene();
  renderer.SetBloom(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Flying towards +x (screen right); yaw 90 turns the emitter's +z there.
    ParticleSystem* ps =
        AddBurst(Vec3(0, 0, 10), 1, 20.0f, 0.6f, glm::vec4(1), Vec3(0, 90, 0), [&](EmitterDef& d) {
          // AddBurst picks a sphere when there is speed, which would send the particle off in a
          // random direction. A point makes it fly along the emitter's own +z.
          d.shape.type = ShapeType::Point;
          d.render.billboard = c.mode;
          d.render.speedScale = 0.15f;
        });
    Frames(1);
    Vec3 at(0.0f);
    // The burst holds a single particle, so this leaves its position in at. It is read before the
    // Draw and no frame is stepped between, so it matches the picture.
    ps->effect()->root().ForEachParticle([&](const Particle& p) { at = p.position; });
    Draw(200, 150);
    const float skyLuma = static_cast<float>(At(3, 3).Luma());
    // The bounds start inside out, so the first bright pixel sets all four of them.
    int x0 = width, x1 = -1, y0 = height, y1 = -1;
    double sumX = 0;
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (At(x, y).Luma() > skyLuma + 40) {
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
          sumX += x, ++n;
        }
    // Stops here when nothing was drawn: the means below divide by n, and the bounds would still
    // be inside out.
    ASSERT_GT(n, 0);
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    const float headX = ScreenOf(at).x;
    if (c.wide) {
      EXPECT_GT(w, 3 * h) << w << "x" << h;
      // The mean x of the bright pixels has to be left of the particle, which flies to the right.
      // A sprite stretched evenly both ways would be wide enough but fail here.
      EXPECT_LT(sumX / n, headX - 5) << "the tail trails behind the particle";
    } else {
      EXPECT_NEAR(w, h, 2);
      EXPECT_NEAR(sumX / n, headX, 2);
    }
    world->Destroy(ps->gameObject());
    Frames(1);
  }
}

TEST_F(GlRendererTest, ParticleTextureComesFromTheRenderHints) {
  AddCamera();
  world->assets().Add<Texture>("square", MakeTexture(1, 1, {255, 255, 255, 255}));
  ParticleSystem* a = AddBurst(Vec3(-2, 0, 10), 1, 0.0f, 1.6f, glm::vec4(1));
  ParticleSystem* b = AddBurst(Vec3(2, 0, 10), 1, 0.0f, 1.6f, glm::vec4(1));
  a->emitters[0].render.texture = "square";
  b->emitters[0].render.texture = "missing";
  world->StartScene();
  Frames(1);
  renderer.SetBloom(false);
  Draw(200, 150);
  const float skyLuma = static_cast<float>(At(3, 3).Luma());
  // Near a corner of each quad: the square texture fills it, the round sprite does not.
  const Vec3 squareCorner = ScreenOf(Vec3(-2 + 0.7f, 0.7f, 10));
  const Vec3 roundCorner = ScreenOf(Vec3(2 + 0.7f, 0.7f, 10));
  EXPECT_GT(At(squareCorner).Luma(), skyLuma + 100);
  EXPECT_LT(At(roundCorner).Luma(), skyLuma + 10);
  EXPECT_GT(At(ScreenOf(Vec3(2, 0, 10))).Luma(), skyLuma + 100) << "the sprite's core";
  EXPECT_EQ(log->Count("render: particle texture 'missing' not found; using the round sprite"), 1u);
  // The missing name is looked for again in this second frame, and the count has to stay at 1, or
  // a running game would fill its log with the same line.
  Draw(200, 150);
  EXPECT_EQ(log->Count("render: particle texture 'missing' not found; using the round sprite"), 1u)
      << "reported once";
}

TEST_F(GlRendererTest, ResizingFollowsTheDrawableAndReadPixelsNeedsTheFrameSize) {
  AddCamera();
  AddSky();
  AddBox(Vec3(-1, 0.5f, 6), Vec3(1.2f), Color{1, 0, 0, 1}, MaterialKind::Unlit);
  world->StartScene();
  std::vector<uint8_t> out;
  EXPECT_FALSE(renderer.ReadPixels(120, 90, out)) << "nothing rendered yet";
  Draw(120, 90);
  EXPECT_GT(At(ScreenOf(Vec3(-1, 0.5f, 6))).r, 150);
  Draw(211, 133);
  EXPECT_EQ(pixels.size(), 211u * 133u * 4u);
  EXPECT_GT(At(ScreenOf(Vec3(-1, 0.5f, 6))).r, 150);
  // A frame of 120 x 90 was drawn earlier, but the last one was 211 x 133. Only the size of the
  // latest frame is accepted.
  EXPECT_FALSE(renderer.ReadPixels(120, 90, out));
  EXPECT_FALSE(renderer.ReadPixels(0, 0, out));
}

TEST_F(GlRendererTest, ScreenshotWritesAPngThatReadsBackTheSame) {
  AddCamera();
  AddSky();
  AddBox(Vec3(1, 0, 6), Vec3(1.5f), Color{1, 0.3f, 0, 1}, MaterialKind::Unlit);
  world->StartScene();
  Draw(97, 61);  // odd sizes catch row padding mistakes
  const std::string path = (data.path() / "shot.png").string();
  std::string error;
  ASSERT_TRUE(WritePng(path, width, height, pixels, &error)) << error;

  png_image image{};
  // libpng checks the version before anything else. The format is set between the two read calls
  // because the first fills in the file's own, and PNG_IMAGE_SIZE depends on the one chosen here.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows without padding, top row first, which is the layout of pixels, so
  // the two can be compared byte for byte.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(image.width, 97u);
  EXPECT_EQ(image.height, 61u);
  EXPECT_EQ(back, pixels);
}

// Needs no camera, no light and no started scene: RenderThumbnail gets only the template and a
// size.
TEST_F(GlRendererTest, ThumbnailFitsTheTemplatesOwnMeshes) {
  GameObject* crate = world->CreateTemplate("Crate");
  // Far from the origin and turned: the picture is made relative to the root.
  crate->transform().SetPosition(Vec3(100, 20, -50));
  crate->transform().SetEulerAngles(Vec3(0, 30, 0));
  GameObject* body = world->CreateChild(crate, "Body");
  body->transform().SetLocalPosition(Vec3(0, 0.5f, 0));
  auto* r = body->AddComponent<MeshRenderer>();
  r->mesh = BoxMesh(Vec3(1.0f));
  r->material().color = Color{0.9f, 0.2f, 0.1f, 1};

  std::shared_ptr<Texture> t = renderer.RenderThumbnail(*crate, 64);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 64);
  EXPECT_EQ(t->height, 64);
  ASSERT_EQ(t->pixels.size(), 64u * 64u * 4u);
  // Counts y from the top, unlike the fixture's At. It captures t by reference, so it would read
  // the new picture once t is replaced.
  auto at = [&](int x, int y) { return &t->pixels[(static_cast<size_t>(y) * 64 + x) * 4]; };
  EXPECT_EQ(at(32, 32)[3], 255) << "the box fills the centre";
  EXPECT_GT(at(32, 32)[0], at(32, 32)[2]) << "in its own colour";
  EXPECT_EQ(at(0, 0)[3], 0) << "transparent around it";
  EXPECT_EQ(at(63, 63)[3], 0);

  body->SetActive(false);
  t = renderer.RenderThumbnail(*crate, 16);
  ASSERT_NE(t, nullptr);
  // Visits only the alpha bytes, the fourth of each pixel.
  for (size_t i = 3; i < t->pixels.size(); i += 4)
    ASSERT_EQ(t->pixels[i], 0) << "hidden parts stay out";
  EXPECT_EQ(renderer.RenderThumbnail(*crate, 0), nullptr);
}

TEST_F(GlRendererTest, AFailedShaderGivesOneRenderLineWithItsLog) {
  std::string error;
  // The vertex shader is a good one and only the fragment shader names an undeclared variable, so
  // the message has to blame the fragment stage.
  const GLuint p =
      BuildProgram("broken", ShaderPrefix(epoxy_is_desktop_gl()), shaders::kFullscreenVertex,
                   "out vec4 o_color;\nvoid main() { o_color = vec4(oops); }\n", error);
  EXPECT_EQ(p, 0u);
  // rfind with a start of 0 can match only at the front, so this asks whether the message begins
  // with the text.
  EXPECT_EQ(error.rfind("render: shader 'broken' fragment: ", 0), 0u) << error;
  EXPECT_NE(error.find("oops"), std::string::npos) << "the compiler's log: " << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  // A failed build must not leave a GL error behind, where a later check would blame it on some
  // other call.
  EXPECT_TRUE(TakeGlError().empty());
}

TEST_F(GlRendererTest, DrawShowsWhatTheFrameHoldsAndRenderIsBuildThenDraw) {
  AddCamera();
  AddSky();
  AddBox(Vec3(1.5f, 0.0f, 6.0f), Vec3(1.5f), Color{1, 0, 0, 1}, MaterialKind::Unlit);
  AddBurst(Vec3(-1.5f, 0, 8), 80, 1.0f, 0.3f, glm::vec4(0.3f, 0.6f, 1.0f, 1.0f));
  world->StartScene();
  Frames(10);
  Draw(160, 120);
  const std::vector<uint8_t> rendered = pixels;

  // No frame is stepped since the Draw above, so the world is unchanged and the picture has to
  // match to the last byte, with no tolerance.
  RenderFrame frame = BuildRenderFrame(*world, 160, 120);
  renderer.Draw(frame, 160, 120, &world->log());
  ASSERT_TRUE(renderer.ReadPixels(160, 120, pixels));
  EXPECT_EQ(pixels, rendered) << "the same frame, the same picture";

  // Nothing walks the world behind the frame's back: what it leaves out is not drawn.
  const Vec3 box = ScreenOf(Vec3(1.5f, 0.0f, 6.0f));
  // Shows that the box was there before its list is cleared; otherwise the dark reading below
  // would prove nothing.
  EXPECT_GT(At(box).r, 150);
  frame.opaque.clear();
  frame.additiveParticles.clear();
  renderer.Draw(frame, 160, 120, &world->log());
  ASSERT_TRUE(renderer.ReadPixels(160, 120, pixels));
  EXPECT_LT(At(box).r, 60);
  EXPECT_LT(At(ScreenOf(Vec3(-1.5f, 0, 8))).Luma(), 60);
}

TEST_F(GlRendererTest, AlphaParticlesOfOneEmitterDrawFarToNear) {
  AddCamera();
  world->assets().Add<Texture>("square", MakeTexture(1, 1, {255, 255, 255, 255}));
  // A stream flying at the camera that turns from red to blue as it ages: the oldest particle
  // is the nearest, so sorted it covers the rest.
  AddBurst(Vec3(0, 0, 10), 0, 2.0f, 3.0f, glm::vec4(1), Vec3(0, 180, 0), [](EmitterDef& d) {
    d.shape.type = ShapeType::Point;
    d.looping = true;
    d.rateOverTime = 20.0f;
    d.startLifetime = {1.2f, 1.2f};
    d.colorOverLifetime = Gradient::Between(glm::vec4(1, 0, 0, 1), glm::vec4(0, 0, 1, 1));
    d.render.blend = BlendMode::Alpha;
    d.render.texture = "square";
  });
  // Alpha-blended particles are lit: a white ambient shows their own colours.
  AddSky(Color{0, 0, 0, 1}, Color{0, 0, 0, 1})->ambient = Color{1, 1, 1, 1};
  world->StartScene();
  renderer.SetBloom(false);
  Frames(70);
  Draw(80, 60);
  const Rgb c = At(40, 30);
  EXPECT_GT(c.b, 150) << "the nearest, oldest particle is on top";
  EXPECT_LT(c.r, 100);
}

// An emitter drawn as flat squares of the test's "square" texture, blended as asked.
std::function<void(EmitterDef&)> FlatSquares(BlendMode blend, float minLight = 0.0f) {
  // Captured by value, because the function is called after FlatSquares has returned. The test has
  // to register the "square" texture itself.
  return [blend, minLight](EmitterDef& d) {
    d.render.blend = blend;
    d.render.texture = "square";
    d.render.minLight = minLight;
  };
}

// Smoke is lit by the ambient and the lights near it; additive sparks glow whatever the light.
TEST_F(GlRendererTest, AlphaParticlesAreLitAndAdditiveOnesGlow) {
  AddCamera();
  world->assets().Add<Texture>("square", MakeTexture(1, 1, {255, 255, 255, 255}));
  const glm::vec4 grey(0.6f, 0.6f, 0.6f, 1.0f);
  AddBurst(Vec3(-1.5f, 0, 10), 1, 0.0f, 1.2f, grey, Vec3(0), FlatSquares(BlendMode::Alpha));
  // A colour this low keeps the additive sprite away from full white. If it were saturated, extra
  // light could not change it, and the comparison at the end would pass for any renderer.
  AddBurst(Vec3(1.5f, 0, 10), 1, 0.0f, 1.2f, glm::vec4(0.03f, 0.03f, 0.03f, 1.0f), Vec3(0),
           FlatSquares(BlendMode::Additive));
  Sky* sky = AddSky(Color{0, 0, 0, 1}, Color{0, 0, 0, 1});
  sky->ambient = Color{0.05f, 0.05f, 0.05f, 1};
  // The flash is 2 units from the smoke. The spark is about 3.6 away, also within the range of 6,
  // so its steady brightness is not down to distance.
  Light* flash = AddLight(LightKind::Point, Vec3(-1.5f, 0, 8), Vec3(0), 6.0f);
  flash->color = Color{1.0f, 0.5f, 0.2f, 1};
  flash->intensity = 4.0f;
  flash->gameObject()->SetActive(false);
  world->StartScene();
  renderer.SetBloom(false);
  Frames(2);
  Draw(160, 80);
  const Vec3 smokeAt = ScreenOf(Vec3(-1.5f, 0, 10)), sparkAt = ScreenOf(Vec3(1.5f, 0, 10));
  const Rgb darkSmoke = At(smokeAt), darkSpark = At(sparkAt);
  flash->gameObject()->SetActive(true);
  Draw(160, 80);
  const Rgb litSmoke = At(smokeAt), litSpark = At(sparkAt);
  EXPECT_LT(darkSmoke.Luma(), 40) << "smoke in the dark is dark";
  EXPECT_GT(litSmoke.r, darkSmoke.r + 80) << "the flash lights the smoke";
  EXPECT_GT(litSmoke.r, litSmoke.b + 40) << "in the flash's colour";
  EXPECT_GT(darkSpark.Luma(), 60) << "sparks glow in the dark";
  EXPECT_NEAR(litSpark.Luma(), darkSpark.Luma(), 2) << "and lights do not change them";
}

// Paper with a least light reads by night (shaded with at least that share of white) and looks
// as plain smoke does once the scene is lit more brightly than that.
TEST_F(GlRendererTest, ALeastLightKeepsAlphaParticlesVisibleInTheDarkOnly) {
  AddCamera();
  world->assets().Add<Texture>("square", MakeTexture(1, 1, {255, 255, 255, 255}));
  const glm::vec4 pink(1.0f, 0.5f, 0.7f, 1.0f);
  AddBurst(Vec3(-1.5f, 0, 10), 1, 0.0f, 1.2f, pink, Vec3(0), FlatSquares(BlendMode::Alpha, 0.0f));
  AddBurst(Vec3(1.5f, 0, 10), 1, 0.0f, 1.2f, pink, Vec3(0), FlatSquares(BlendMode::Alpha, 0.6f));
  Sky* sky = AddSky(Color{0, 0, 0, 1}, Color{0, 0, 0, 1});
  sky->ambient = Color{0.05f, 0.05f, 0.05f, 1};
  world->StartScene();
  renderer.SetBloom(false);
  Frames(2);
  Draw(160, 80);
  const Vec3 plainAt = ScreenOf(Vec3(-1.5f, 0, 10)), paperAt = ScreenOf(Vec3(1.5f, 0, 10));
  const Rgb darkPlain = At(plainAt), darkPaper = At(paperAt);
  // Now above the least light of 0.6, so the ambient decides for both squares. In the dark it was
  // 0.05, and the second square was held at 0.6 instead.
  sky->ambient = Color{0.9f, 0.9f, 0.9f, 1};
  Draw(160, 80);
  const Rgb dayPlain = At(plainAt), dayPaper = At(paperAt);
  EXPECT_LT(darkPlain.Luma(), 30) << "unlit paper is lost in the dark";
  EXPECT_GT(darkPaper.Luma(), darkPlain.Luma() + 60) << "paper with a least light reads";
  EXPECT_GT(darkPaper.r, darkPaper.g + 30) << "in its own colour";
  EXPECT_NEAR(dayPaper.r, dayPlain.r, 2) << "by day the two look alike";
  EXPECT_NEAR(dayPaper.g, dayPlain.g, 2);
  EXPECT_NEAR(dayPaper.b, dayPlain.b, 2);
}

// A glow sprite half inside the ground fades out towards the ground instead of being cut off
// in a hard line; one far above it is not dimmed.
TEST_F(GlRendererTest, SoftParticlesFadeIntoTheGroundInsteadOfACutLine) {
  AddCamera(Vec3(0, 1.5f, 0), Vec3(10, 0, 0));
  // The box is 1 high with its centre at y = -0.5, so the ground surface is at y = 0. The sprite
  // is centred there, with its lower half inside the ground.
  AddBox(Vec3(0, -0.5f, 10), Vec3(20, 1, 20), Color{0, 0, 0, 1});
  world->assets().Add<Texture>("square", MakeTexture(1, 1, {255, 255, 255, 255}));
  // Dim on purpose: a saturated sprite would read the same at every height and hide the fade.
  const glm::vec4 warm(0.05f, 0.04f, 0.02f, 1.0f);
  auto square = [](EmitterDef& d) { d.render.texture = "square"; };
  AddBurst(Vec3(0, 0.0f, 10), 1, 0.0f, 2.0f, warm, Vec3(0), square);
  world->StartScene();
  renderer.SetBloom(false);
  Frames(2);
  Draw(200, 200);
  // Straight up the sprite from the line where it meets the ground: brighter the further up.
  const Vec3 base = ScreenOf(Vec3(0, 0.0f, 10)), top = ScreenOf(Vec3(0, 0.9f, 10));
  const Vec3 low = ScreenOf(Vec3(0, 0.05f, 10)), mid = ScreenOf(Vec3(0, 0.5f, 10));
  ASSERT_GT(top.y, base.y + 10);
  EXPECT_LT(At(low).Luma(), At(mid).Luma() * 0.6) << "faded next to the ground";
  EXPECT_LT(At(mid).Luma(), At(top).Luma() + 1);
  EXPECT_GT(At(top).Luma(), 60) << "full strength away from the ground";
  EXPECT_LT(At(ScreenOf(Vec3(0, -0.3f, 10))).Luma(), 3) << "hidden below the ground";
}

TEST_F(GlRendererTest, LightsPastTheCapAreReportedOnce) {
  AddCamera();
  // Two more than the cap. The expected line below has the numbers 10 and 8 written out, so it has
  // to be changed together with kMaxFrameLights.
  for (int i = 0; i < kMaxFrameLights + 2; ++i) AddLight(LightKind::Point, Vec3(0), Vec3(0));
  world->StartScene();
  Draw(32, 24);
  Draw(32, 24);
  EXPECT_EQ(log->Count("render: 10 active lights; only the first 8 are used"), 1u);
}

// The rect is x, y, width and height in screen points with y from the bottom, so the tests can
// probe it with At directly.
UiDrawItem UiImage(Rect rect, Color color, Asset<Texture> texture = nullptr) {
  UiDrawItem item;
  item.kind = UiDrawItem::Kind::Image;
  item.screenRect = rect;
  item.color = color;
  item.texture = std::move(texture);
  return item;
}

TEST_F(GlRendererTest, UiImagesAndTextsDrawInTheirRectsAndClips) {
  AddCamera();
  world->StartScene();
  std::vector<UiDrawItem> items = {
      UiImage({10, 10, 40, 30}, Color{1, 0, 0, 1}),
      UiImage({60, 10, 40, 30}, Color{1, 1, 1, 1}, MakeTexture(1, 1, {0, 255, 0, 255})),
      UiImage({10, 60, 40, 30}, Color{0, 0, 1, 1}),
  };
  items[2].clipped = true;
  items[2].clip = Rect{10, 60, 20, 30};
  UiDrawItem text;
  text.kind = UiDrawItem::Kind::Text;
  text.screenRect = Rect{110, 10, 120, 80};
  text.color = Color{1, 1, 1, 1};
  text.fontSize = 28;
  text.alignment = TextAnchor::MiddleCenter;
  text.text = "烟花 Fire";
  items.push_back(text);
  // The pass captures items by reference and stays set on the renderer, so items has to outlive
  // every Draw that follows.
  renderer.SetUiPass([&](int w, int h) { renderer.DrawUi(items, w, h); });
  Draw(240, 100);

  EXPECT_GT(At(30, 25).r, 240);
  EXPECT_LT(At(30, 25).g, 10);
  EXPECT_GT(At(80, 25).g, 240) << "colour times texture";
  EXPECT_LT(At(80, 25).r, 10);
  EXPECT_GT(At(15, 75).b, 240) << "inside the clip";
  // x = 40 is inside the image, which runs from 10 to 50, but past the clip, which ends at 30.
  EXPECT_LT(At(40, 75).b, 10) << "outside the clip";
  int lit = 0;
  double sumX = 0, sumY = 0;
  for (int y = 0; y < height; ++y) {
    // Starts 5 pixels left of the text's rect, so a glyph that sticks out is noticed, but beyond
    // the green image, which ends at x = 100.
    for (int x = 105; x < width; ++x) {
      if (At(x, y).Luma() < 128) continue;
      ++lit, sumX += x, sumY += y;
      EXPECT_TRUE(x >= 110 && x < 230 && y >= 10 && y < 90)
          << "glyph outside its rect at " << x << "," << y;
    }
  }
  ASSERT_GT(lit, 60) << "the text shows";
  EXPECT_NEAR(sumX / lit, 170, 12) << "centred across";
  EXPECT_NEAR(sumY / lit, 50, 8) << "centred down";
  // A font that failed to load would leave a line here. The message is only built on failure, so
  // front() is not called on an empty list.
  EXPECT_TRUE(log->lines().empty()) << log->lines().front();
}

TEST_F(GlRendererTest, AMissingUiFontIsReportedOnceAndImagesStillDraw) {
  GlRenderer noFont("/no/such/font.otf");
  std::string error;
  // Init succeeds without the font. The loss is reported through the world's log, and only the
  // texts go missing.
  ASSERT_TRUE(noFont.Init(error)) << error;
  AddCamera();
  world->StartScene();
  UiDrawItem text;
  text.kind = UiDrawItem::Kind::Text;
  text.screenRect = Rect{0, 0, 64, 32};
  text.fontSize = 20;
  text.text = "Fire";
  const std::vector<UiDrawItem> items = {text, UiImage({0, 0, 16, 16}, Color{1, 1, 0, 1})};
  noFont.SetUiPass([&](int w, int h) { noFont.DrawUi(items, w, h); });
  // Two frames, so that a report repeated in each frame would be counted twice below.
  for (int i = 0; i < 2; ++i) noFont.Render(*world, 64, 32);
  std::vector<uint8_t> px;
  ASSERT_TRUE(noFont.ReadPixels(64, 32, px));
  // This buffer is indexed directly, top row first: row 31 of 32 is the bottom one, and x = 4 is
  // inside the 16 x 16 image in that corner.
  const uint8_t* bottomLeft = &px[(31u * 64u + 4u) * 4u];
  EXPECT_GT(bottomLeft[0], 240);
  EXPECT_GT(bottomLeft[1], 240);
  EXPECT_EQ(log->Count("render: cannot load the UI font '/no/such/font.otf'; texts are not drawn"),
            1u);
  // Uses the fixture's current context, so it has to happen before the suite deletes that context.
  noFont.Shutdown();
}

// A night scene to look at: FW_SCREENSHOT_DIR=/tmp keeps the picture.
TEST_F(GlRendererTest, NightSceneWithBursts) {
  AddCamera(Vec3(0, 2.0f, -14), Vec3(-14, 0, 0));
  Sky* sky = AddSky();
  sky->stars = true;
  sky->ambient = Color{0.08f, 0.09f, 0.14f, 1};
  {
    GameObject* ground = world->CreateObject("Ground");
    auto* r = ground->AddComponent<MeshRenderer>();
    r->mesh = std::make_shared<Mesh>(MakePlane(80, 80));
    r->material().color = Color{0.16f, 0.2f, 0.14f, 1};
  }
  AddBox(Vec3(0, 0.1f, 0), Vec3(1.6f, 0.2f, 1.6f), Color{0.35f, 0.35f, 0.38f, 1});
  Light* spot = AddLight(LightKind::Spot, Vec3(0, 6, -4), Vec3(50, 0, 0), 20);
  spot->intensity = 1.5f;
  spot->color = Color{1.0f, 0.9f, 0.75f, 1};
  AddLight(LightKind::Directional, Vec3(0), Vec3(40, 30, 0))->intensity = 0.15f;
  AddBurst(Vec3(-4, 9, 6), 220, 4.0f, 0.22f, glm::vec4(1.0f, 0.45f, 0.15f, 1));
  AddBurst(Vec3(3.5f, 11, 9), 260, 5.0f, 0.2f, glm::vec4(0.35f, 0.7f, 1.0f, 1));
  AddBurst(Vec3(0.5f, 6, 3), 120, 7.0f, 0.12f, glm::vec4(1, 0.85f, 0.4f, 1), Vec3(0),
           [](EmitterDef& d) {
             d.render.billboard = BillboardMode::Stretched;
             d.render.speedScale = 0.06f;
             d.drag = 1.0f;
             d.gravityModifier = 0.3f;
           });
  AddBurst(Vec3(0, 0.6f, 0), 40, 0.5f, 1.6f, glm::vec4(0.2f, 0.2f, 0.23f, 0.3f), Vec3(0),
           [](EmitterDef& d) {
             d.render.blend = BlendMode::Alpha;
             d.gravityModifier = -0.05f;
           });
  world->StartScene();
  Frames(35);
  UiDrawItem title;
  title.kind = UiDrawItem::Kind::Text;
  title.screenRect = Rect{0, 340, 640, 50};
  title.color = Color{1, 0.9f, 0.7f, 1};
  title.fontSize = 30;
  title.alignment = TextAnchor::MiddleCenter;
  title.text = "烟花沙盒 Fireworks";
  const std::vector<UiDrawItem> ui = {UiImage({0, 340, 640, 50}, Color{0, 0, 0, 0.35f}), title};
  renderer.SetUiPass([&](int w, int h) { renderer.DrawUi(ui, w, h); });
  Draw(640, 400);
  const char* dir = std::getenv("FW_SCREENSHOT_DIR");
  // Without the variable the picture goes into the test's own data folder, so a normal run still
  // covers the writing.
  const std::string path =
      (dir ? std::filesystem::path(dir) : data.path()).string() + "/fw_render_night.png";
  std::string error;
  EXPECT_TRUE(WritePng(path, width, height, pixels, &error)) << error;
  // Only guards against a black or nearly black frame; the picture itself is for people to look
  // at.
  EXPECT_GT(MeanLuma(0, 0, width, height), 10.0);
}

}  // namespace
}  // namespace fw::test
