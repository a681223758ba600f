// What the authored night scene draws with a rocket's burst in the sky, read headless from the
// render frame: the main camera's view, the night sky and moon, the ground and the firework,
// the burst's particle batches and the UI.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "game/components.h"
#include "game/pyrotechnics.h"
#include "game/pyrotechnics_controller.h"
#include "platform/core/scene_loader.h"
#include "platform/engine.h"
#include "platform/particles/particle_system.h"
#include "platform/render/render_frame.h"
#include "tests/support/world_fixture.h"

namespace fw {
namespace {

// Lights a rocket from the catalogue in the loaded main scene, steps the world until 400 particles
// are alive, then builds one RenderFrame and compares it with the world it came from. The frame's
// particle batches point into the emitters' own arrays, so the world must not step again between
// building the frame and the last check.
class MainSceneFrameTest : public test::WorldTest {
 protected:
  static void SetUpTestSuite() {
    RegisterEngineComponents();
    game::RegisterGameComponents();
  }
  void SetUp() override {
    InstallEngine(*world, std::make_unique<NullAudioDevice>());
    world->SetScreenSize(540, 960);
    const auto error =
        LoadSceneFile(*world, std::filesystem::path(FW_SOURCE_DIR) / "assets/scenes/main.json");
    ASSERT_FALSE(error.has_value()) << *error;
  }
  int LiveParticles() const {
    int n = 0;
    for (const ParticleSystem* s : ParticleSystems::Of(*world).systems()) n += s->particleCount();
    return n;
  }
};

TEST_F(MainSceneFrameTest, NightSceneWithARocketBurst) {
  dt = 1.0f / 32.0f;
  Frames(2);
  const auto* catalogue = world->FindObjectOfType<game::PyrotechnicsController>();
  ASSERT_NE(catalogue, nullptr);
  const game::Pyrotechnics* rocket = nullptr;
  for (const auto& item : catalogue->PyroPrefList())
    if (item->gameObject()->name() == "Rocket_RedPeony") rocket = item.get();
  ASSERT_NE(rocket, nullptr);
  // The catalogue entry serves as a template; this copy is the one that gets lit and whose mesh is
  // looked for in the frame.
  GameObject* firework = world->Instantiate(*rocket->gameObject(),
                                            Vec3(0.0f, rocket->Height(), 0.0f), Quat(1, 0, 0, 0));
  Frames(4);
  firework->GetComponent<game::Pyrotechnics>()->activ = true;
  // Waits at most 640 frames, 20 s at 1/32 s each, and stops on the first one with 400 particles,
  // because the flash checked below belongs to the burst and has to be present in the same frame.
  for (int i = 0; i < 20 * 32 && LiveParticles() < 400; ++i) Frames(1);
  ASSERT_GE(LiveParticles(), 400) << "the rocket burst";

  const RenderFrame f = BuildRenderFrame(*world, 540, 960);
  const Camera* camera = Camera::Main(*world);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->gameObject()->name(), "Main Camera");
  EXPECT_EQ(f.view.pose.position, camera->pose().position);
  EXPECT_EQ(f.view.lens.farClip, 1200.0f);
  EXPECT_FLOAT_EQ(f.view.aspect, 540.0f / 960.0f);

  ASSERT_TRUE(f.sky.has_value()) << "the night sky";
  EXPECT_TRUE(f.sky->stars);
  EXPECT_EQ(f.sky->zenith, (Color{0.005f, 0.01f, 0.04f, 1}));
  EXPECT_EQ(f.ambient, Vec3(0.3f, 0.34f, 0.5f)) << "the faint moonlit night";
  // The moon, none of the day's lights (the sun and the spot are off at night), and the
  // burst's flash, red from the red peony it lights the yard with.
  int moons = 0, flashes = 0;
  for (const FrameLight& l : f.lights) {
    // Point lights count as flashes and skip the daylight limit below.
    if (l.kind == LightKind::Point) {
      ++flashes;
      EXPECT_GT(l.color.x, 2.0f * l.color.y) << "the flash takes the burst's colour";
      EXPECT_GT(l.position.y, 20.0f) << "high, where the rocket burst";
      EXPECT_GT(l.range, l.position.y) << "it reaches the ground";
      continue;
    }
    // The moon's colour, (0.1375, 0.15, 0.2), has a length of about 0.29, far under the limit.
    EXPECT_LT(glm::length(l.color), 1.0f) << "a day light is on";
    moons += l.kind == LightKind::Directional && l.color == Vec3(0.55f, 0.6f, 0.8f) * 0.25f;
  }
  EXPECT_EQ(moons, 1);
  EXPECT_EQ(flashes, 1);
  EXPECT_EQ(f.droppedLights, 0);

  // The ground, and the firework's own meshes, in their slots.
  std::set<const Mesh*> meshes;
  for (const MeshDraw& d : f.opaque) meshes.insert(d.mesh.get());
  for (const MeshDraw& d : f.blended) meshes.insert(d.mesh.get());
  EXPECT_TRUE(meshes.count(world->Find("Ground")->GetComponent<MeshRenderer>()->mesh.get()));
  EXPECT_TRUE(meshes.count(firework->GetComponent<MeshRenderer>()->mesh.get()));
  const auto* quad = world->Find("Quad")->GetComponent<MeshRenderer>();
  // Mesh and matrix must both match: another object may draw the same mesh, so the mesh alone
  // would not prove that this quad was drawn.
  for (const MeshDraw& d : f.opaque)
    EXPECT_FALSE(d.model == quad->transform().localToWorldMatrix() && d.mesh == quad->mesh)
        << "the inactive quad is not drawn";
  // Blended meshes must run from far to near, as each one mixes with what is already drawn behind
  // it; equal depths may stand in either order.
  for (size_t i = 1; i < f.blended.size(); ++i)
    EXPECT_GE(f.blended[i - 1].depth, f.blended[i].depth);

  // Every emitter with live particles is one batch that reads its own arrays.
  std::set<const float*> emitters;
  // Array addresses identify the emitters, so a batch that copied its particles would fail the
  // comparison.
  for (const ParticleSystem* s : ParticleSystems::Of(*world).systems()) {
    if (!s->effect()) continue;
    for (int e = 0; e < s->effect()->emitterCount(); ++e)
      if (s->effect()->emitter(e).particleCount() > 0)
        emitters.insert(s->effect()->emitter(e).arrays().px);
  }
  std::set<const float*> batches;
  for (const auto* list : {&f.alphaParticles, &f.additiveParticles})
    for (const ParticleBatch& b : *list) {
      EXPECT_GT(b.arrays.count, 0);
      batches.insert(b.arrays.px);
    }
  // Equal sets rule out a missing or foreign batch, but a set hides an emitter batched twice; the
  // particle total after it catches that.
  EXPECT_EQ(batches, emitters);
  EXPECT_EQ(f.particleCount(), static_cast<size_t>(LiveParticles()));
  EXPECT_FALSE(f.additiveParticles.empty()) << "the stars of the burst add light";
  for (const ParticleBatch& b : f.additiveParticles) EXPECT_EQ(b.blend(), BlendMode::Additive);
  for (const ParticleBatch& b : f.alphaParticles) EXPECT_EQ(b.blend(), BlendMode::Alpha);
  // Only the alpha batches are held to an order; adding light gives the same sum in any order.
  for (size_t i = 1; i < f.alphaParticles.size(); ++i)
    EXPECT_GE(f.alphaParticles[i - 1].depth, f.alphaParticles[i].depth);

  EXPECT_EQ(f.ui.size(), BuildUiDrawList(*world).size());
  bool text = false;
  for (const UiDrawItem& item : f.ui) text = text || item.kind == UiDrawItem::Kind::Text;
  EXPECT_TRUE(text) << "the screen's labels";
}

}  // namespace
}  // namespace fw
