// BurstLight headless: the flash and fall of its Light over game time, the colour it takes
// from the burst it is thrown with, and its light leaving the frame when done or destroyed.
#include "platform/render/burst_light.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "platform/particles/particle_system.h"
#include "platform/render/render_frame.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

class BurstLightTest : public WorldTest {
 protected:
  static void SetUpTestSuite() {
    RegisterRenderComponents();
    RegisterParticleComponents();
  }

  // A flash of peak 4 that tops out after 4 frames and is dark 32 frames later.
  BurstLight* AddFlash(Vec3 at = Vec3(0.0f), Color own = Color{1, 1, 1, 1}) {
    GameObject* o = world->CreateObject("Flash");
    o->transform().SetPosition(at);
    Light* light = o->AddComponent<Light>();
    light->kind = LightKind::Point;
    light->range = 100.0f;
    light->color = own;
    light->intensity = 0.0f;
    auto* b = o->AddComponent<BurstLight>();
    b->peak = 4.0f;
    b->flash = 4.0f / 64.0f;
    b->decay = 32.0f / 64.0f;
    return b;
  }
  void AddStars(const char* name, Vec3 at, glm::vec4 a, glm::vec4 b, BlendMode blend) {
    GameObject* o = world->CreateObject(name);
    o->transform().SetPosition(at);
    auto* ps = o->AddComponent<ParticleSystem>();
    EmitterDef d;
    d.playOnAwake = false;
    d.startColor.mode = StartColorMode::TwoColors;
    d.startColor.colorA = a;
    d.startColor.colorB = b;
    d.render.blend = blend;
    ps->emitters.push_back(d);
  }
  static Vec3 Rgb(const Color& c) { return Vec3(c.r, c.g, c.b); }
};

TEST_F(BurstLightTest, FlashesUpThenFallsToDarkOverItsLife) {
  BurstLight* flash = AddFlash();
  Light* light = flash->gameObject()->GetComponent<Light>();
  struct Case {
    int frame;  // since the flash started
    float intensity;
  };
  // Linear up over the flash, then peak times the squared fraction of the decay left.
  const Case cases[] = {{1, 1.0f},  {2, 2.0f},   {4, 4.0f},  {12, 2.25f},
                        {20, 1.0f}, {28, 0.25f}, {36, 0.0f}, {80, 0.0f}};
  int at = 0;
  for (const Case& c : cases) {
    Frames(c.frame - at);
    at = c.frame;
    EXPECT_FLOAT_EQ(light->intensity, c.intensity) << "frame " << c.frame;
  }
  EXPECT_TRUE(flash->finished());
  EXPECT_FLOAT_EQ(flash->age, 36.0f / 64.0f) << "it stops counting once dark";

  // No flash time: at its peak from the first instant.
  flash->flash = 0.0f;
  EXPECT_FLOAT_EQ(flash->IntensityAt(0.0f), 4.0f);
  EXPECT_FLOAT_EQ(flash->IntensityAt(-1.0f), 0.0f);
}

TEST_F(BurstLightTest, TakesItsColourFromTheNearestAdditiveBurst) {
  struct Case {
    const char* what;
    bool colorFromBurst;
    BlendMode blend;
    Vec3 starsAt;
    Vec3 expected;
  };
  const Vec3 own(0.2f, 1.0f, 0.2f);
  // Red stars (1, 0.1, 0.1)..(0.6, 0.1, 0.1): mean (0.8, 0.1, 0.1), at full brightness
  // (1, 0.125, 0.125), a fifth whitened.
  const Vec3 red(1.0f, 0.3f, 0.3f);
  const Case cases[] = {
      {"stars at the flash", true, BlendMode::Additive, Vec3(0.0f, 0.5f, 0.0f), red},
      {"stars too far away", true, BlendMode::Additive, Vec3(0.0f, 5.0f, 0.0f), own},
      {"smoke is not a burst", true, BlendMode::Alpha, Vec3(0.0f), own},
      {"colour kept by choice", false, BlendMode::Additive, Vec3(0.0f), own},
  };
  // Each case a hundred metres from the next; a burst already gone near the second gives no
  // colour.
  AddStars("Gone", Vec3(100.0f, 0.0f, 1.2f), glm::vec4(0, 0, 1, 1), glm::vec4(0, 0, 1, 1),
           BlendMode::Additive);
  world->Destroy(world->Find("Gone"));
  Frames(1);
  std::vector<BurstLight*> flashes;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Vec3 base(100.0f * static_cast<float>(i), 0.0f, 0.0f);
    AddStars("Stars", base + c.starsAt, glm::vec4(1, 0.1f, 0.1f, 1), glm::vec4(0.6f, 0.1f, 0.1f, 1),
             c.blend);
    flashes.push_back(AddFlash(base, Color{own.x, own.y, own.z, 1}));
    flashes.back()->colorFromBurst = c.colorFromBurst;
  }
  Frames(1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const Vec3 got = Rgb(flashes[i]->gameObject()->GetComponent<Light>()->color);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], cases[i].expected[k], 1e-5f) << k;
  }
}

TEST_F(BurstLightTest, ItsLightLeavesTheFrameWhenDarkOrDestroyed) {
  GameObject* camera = world->CreateObject("Camera");
  camera->AddComponent<Camera>();
  AddFlash(Vec3(0, 10, 20));
  BurstLight* second = AddFlash(Vec3(0, 10, 30));
  Frames(4);
  RenderFrame f = BuildRenderFrame(*world, 540, 960);
  ASSERT_EQ(f.lights.size(), 2u);
  EXPECT_EQ(f.lights[0].kind, LightKind::Point);
  EXPECT_EQ(f.lights[0].color, Vec3(4.0f));

  world->Destroy(second->gameObject());
  Frames(1);
  BuildRenderFrame(*world, 540, 960, f);
  ASSERT_EQ(f.lights.size(), 1u);
  EXPECT_EQ(f.lights[0].position, Vec3(0, 10, 20));

  Frames(40);
  BuildRenderFrame(*world, 540, 960, f);
  EXPECT_TRUE(f.lights.empty()) << "a dark light adds nothing";
  EXPECT_EQ(f.droppedLights, 0) << "and is not counted as dropped";
}

TEST_F(BurstLightTest, RejectsTimesThatCannotFlash) {
  struct Case {
    float peak, flash, decay, radius;
    bool ok;
  };
  const Case cases[] = {{4, 0.05f, 0.8f, 1.5f, true},   {0, 0, 0.1f, 0, true},
                        {-1, 0.05f, 0.8f, 1.5f, false}, {4, -0.1f, 0.8f, 1.5f, false},
                        {4, 0.05f, 0, 1.5f, false},     {4, 0.05f, 0.8f, -2, false}};
  for (const Case& c : cases) {
    BurstLight b;
    b.peak = c.peak, b.flash = c.flash, b.decay = c.decay, b.burstRadius = c.radius;
    EXPECT_EQ(b.Validate().empty(), c.ok)
        << c.peak << " " << c.flash << " " << c.decay << " " << c.radius;
  }
}

}  // namespace
}  // namespace fw::test
