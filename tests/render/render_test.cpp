// Rendering data: shared materials with private copies, assets from scene files, the main camera.
#include "platform/render/render.h"

#include <gtest/gtest.h>

#include "platform/core/scene_loader.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

// Checks material sharing, camera choice and projection, and asset load errors against one small
// scene. Each test gets its own load of that scene: one "Rocket" template whose renderer uses the
// "paper" material, and two cameras of which only "Cam" carries the MainCamera tag.
class RenderDataTest : public WorldTest {
 protected:
  // Runs once for the suite, before any SetUp, because the scene JSON names component types that
  // must be known when it loads.
  static void SetUpTestSuite() { RegisterRenderComponents(); }
  void SetUp() override {
    RegisterRenderAssets(world->assets());
    const auto error = LoadSceneJson(*world, Json::parse(R"({
      "assets": {
        "textures": {"glow": {"kind": "spot", "size": 8, "color": "#FFFFFF"}},
        "materials": {"paper": {"color": [1, 0, 0, 1], "mainTexture": "glow", "textureOffset": [0.5, 0]}},
        "meshes": {"tube": {"shape": "cylinder", "radius": 0.2, "height": 1, "segments": 12}}
      },
      "templates": [{"name": "Rocket", "components": [{"type": "MeshRenderer", "mesh": "tube", "materials": ["paper"]}]}],
      "objects": [
        {"name": "Cam", "tag": "MainCamera", "position": [0, 0, -10], "components": [{"type": "Camera", "fieldOfView": 60}]},
        {"name": "Other", "components": [{"type": "Camera"}]}
      ]})"),
                                     "r.json");
    // A fatal failure here makes gtest skip the test body, so no test runs on a half-loaded scene.
    ASSERT_FALSE(error) << *error;
    world->StartScene();
  }
};

TEST_F(RenderDataTest, ATintOnAPrivateCopyNeverReachesAnotherRenderer) {
  const GameObject& tpl = *world->FindTemplate("Rocket");
  auto* a = world->Instantiate(tpl, Vec3(0), Quat(1, 0, 0, 0))->GetComponent<MeshRenderer>();
  auto* b = world->Instantiate(tpl, Vec3(1, 0, 0), Quat(1, 0, 0, 0))->GetComponent<MeshRenderer>();
  ASSERT_EQ(a->sharedMaterials[0], b->sharedMaterials[0]) << "clones share the asset";
  EXPECT_FALSE(a->hasPrivateMaterial());
  // Calling material() is what creates the private copy, so the flag has to be checked as false
  // before this line.
  a->material().color = Color{0, 1, 0, 1};
  EXPECT_TRUE(a->hasPrivateMaterial());
  EXPECT_EQ(a->drawnMaterial()->color, (Color{0, 1, 0, 1}));
  EXPECT_EQ(b->drawnMaterial()->color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(a->sharedMaterials[0]->color, (Color{1, 0, 0, 1}));
  // The copy keeps what was not changed: the offset and texture still come from "paper".
  EXPECT_EQ(a->drawnMaterial()->textureOffset, Vec2(0.5f, 0));
  ASSERT_TRUE(a->drawnMaterial()->mainTexture);
  // The glow texture has size 8, so 8 x 8 texels with 4 channels give 256 entries.
  EXPECT_EQ(a->drawnMaterial()->mainTexture->pixels.size(), 8u * 8u * 4u);
  // A renderer with no material slot gets a default private one when asked.
  auto* bare = world->CreateObject("Bare")->AddComponent<MeshRenderer>();
  EXPECT_EQ(bare->material().color, Color{});
}

TEST_F(RenderDataTest, TheMainCameraIsTheTaggedOneAndProjects) {
  Camera* cam = Camera::Main(*world);
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->gameObject()->name(), "Cam");
  // The camera sits at z = -10 and the origin is straight ahead, so it lands mid-screen with a
  // depth of 10.
  const Vec3 centre = cam->WorldToScreenPoint(Vec3(0, 0, 0));
  EXPECT_NEAR(centre.x, world->screenWidth() / 2.0f, 1e-3f);
  EXPECT_NEAR(centre.y, world->screenHeight() / 2.0f, 1e-3f);
  EXPECT_NEAR(centre.z, 10.0f, 1e-4f);
  const Ray ray = cam->ScreenPointToRay(Vec2(centre));
  // Parallel vectors have a zero cross product, so the ray back through the centre must run along
  // the z axis.
  EXPECT_NEAR(glm::length(glm::cross(ray.direction, Vec3(0, 0, 1))), 0.0f, 1e-5f);
  // With the tagged camera inactive, Main falls back to an active one without the tag.
  world->Find("Cam")->SetActive(false);
  EXPECT_EQ(Camera::Main(*world)->gameObject()->name(), "Other");
}

TEST_F(RenderDataTest, BadAssetsStopTheLoad) {
  // A separate world needs its own asset registration; no components are involved, as these
  // documents hold only assets.
  World w;
  RegisterRenderAssets(w.assets());
  const auto error = LoadSceneJson(
      w, Json::parse(R"({"assets": {"meshes": {"m": {"shape": "torus"}}}})"), "r.json");
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "r.json: asset meshes/m: unknown shape 'torus'");
  // The same world is used again after the failed load, and the error now also names the offending
  // field.
  const auto missing = LoadSceneJson(
      w, Json::parse(R"({"assets": {"materials": {"m": {"mainTexture": "nope"}}}})"), "r.json");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing,
            "r.json: asset materials/m: field 'mainTexture': no textures asset named 'nope'");
}

}  // namespace
}  // namespace fw::test
