#include "platform/headless/dump.h"

#include <gtest/gtest.h>

#include "platform/audio/audio.h"
#include "platform/audio/audio_source.h"
#include "platform/core/object.h"
#include "platform/engine.h"
#include "platform/particles/particle_system.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "tests/support/world_fixture.h"

namespace fw {
namespace {

// A rack of same-named tubes, a playing sound, an emitter and a renderer with a scrolled
// texture, in a world with the engine's services.
class DumpTest : public test::WorldTest {
 protected:
  static void SetUpTestSuite() { RegisterEngineComponents(); }
  DumpTest() {
    InstallEngine(*world, std::make_unique<NullAudioDevice>());
    rack = world->CreateObject("Tubes");
    for (const char* name : {"Tube", "Cap", "Tube", "Tube"}) {
      GameObject* child = world->CreateObject(name);
      child->SetParent(rack);
      tubes.push_back(child);
    }
    world->CreateObject("Odd#1");
    sound = tubes[0]->AddComponent<AudioSource>();
    auto clip = std::make_shared<AudioClip>();
    clip->name = "hiss";
    clip->samples.assign(static_cast<size_t>(clip->sampleRate), 0.1f);
    sound->clip = clip;
    sound->loop = true;
    EmitterDef def;
    def.rateOverTime = 200.0f;
    def.playOnAwake = true;
    sparks = tubes[2]->AddComponent<ParticleSystem>();
    sparks->emitters.push_back(def);
    renderer = tubes[3]->AddComponent<MeshRenderer>();
    renderer->sharedMaterials.resize(2);
    world->StartScene();
  }

  static const Json& State(const Json& dump, const std::string& type) {
    for (const auto& c : dump["components"])
      if (c["type"] == type) return c["state"];
    static const Json none;
    ADD_FAILURE() << "no " << type << " in " << dump.dump();
    return none;
  }

  GameObject* rack = nullptr;
  std::vector<GameObject*> tubes;
  AudioSource* sound = nullptr;
  ParticleSystem* sparks = nullptr;
  MeshRenderer* renderer = nullptr;
};

TEST_F(DumpTest, PathsAddressTheNthChildOfANameFromZero) {
  struct Case {
    const char* path;
    GameObject* expected;
  };
  const Case cases[] = {
      {"Tubes/Tube", tubes[0]},      {"Tubes/Tube#0", tubes[0]}, {"Tubes/Tube#1", tubes[2]},
      {"Tubes/Tube#2", tubes[3]},    {"Tubes/Tube#3", nullptr},  {"Tubes/Cap#0", tubes[1]},
      {"/Tubes#0/Tube#2", tubes[3]}, {"Tubes#1/Tube", nullptr},  {"Tubes/Tube#", nullptr},
      {"Tubes/Tube#x", nullptr},     {"Tubes/Tube#-1", nullptr}, {"", nullptr},
      {"Tubes/Nope#0", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FindScriptPath(*world, c.path), c.expected);
  }
  // An object whose own name holds '#' keeps its name.
  ASSERT_NE(FindScriptPath(*world, "Odd#1"), nullptr);
  EXPECT_EQ(FindScriptPath(*world, "Odd#1")->name(), "Odd#1");
}

TEST_F(DumpTest, ChildrenAndFrameAreListedBesideTheDeclaredFields) {
  Frames(3);
  const Json d = DumpObject(*rack);
  EXPECT_EQ(d["children"], Json::array({"Tube", "Cap", "Tube", "Tube"}));
  EXPECT_EQ(d["childCount"], 4);
  EXPECT_EQ(d["frame"], 3);
  EXPECT_EQ(DumpObject(*tubes[1])["children"], Json::array());
  // Components without run-time state keep only their type and fields.
  for (const auto& c : d["components"]) EXPECT_FALSE(c.contains("state"));
}

TEST_F(DumpTest, SoundsEmittersAndMaterialsShowWhatTheyDoNow) {
  Json d = DumpObject(*tubes[0]);
  EXPECT_EQ(State(d, "AudioSource"), Json({{"playing", false}, {"time", 0.0}}));
  sound->Play();
  Frames(32);
  d = DumpObject(*tubes[0]);
  EXPECT_TRUE(State(d, "AudioSource")["playing"]);
  EXPECT_GT(State(d, "AudioSource")["time"].get<double>(), 0.0);
  EXPECT_EQ(d["components"][0]["fields"]["loop"], true) << "the declared fields stay";

  const Json s = State(DumpObject(*tubes[2]), "ParticleSystem");
  EXPECT_EQ(s["particleCount"], sparks->particleCount());
  EXPECT_GT(s["particleCount"].get<int>(), 0);
  EXPECT_TRUE(s["emitting"]);
  EXPECT_TRUE(s["playing"]);
  sparks->Stop();
  Frames(1);
  EXPECT_FALSE(State(DumpObject(*tubes[2]), "ParticleSystem")["emitting"]);

  // The first slot drawn from a private copy with a scrolled texture, the second empty.
  Material& own = renderer->material(0);
  own.textureOffset = Vec2(0.25f, 0.5f);
  own.textureScale = Vec2(2.0f, 1.0f);
  const Json m = State(DumpObject(*tubes[3]), "MeshRenderer")["materials"];
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], Json({{"textureOffset", {0.25, 0.5}}, {"textureScale", {2.0, 1.0}}}));
  EXPECT_TRUE(m[1].is_null());
  // Drawn over the scene: the tint shows; otherwise nothing is added.
  EXPECT_FALSE(State(DumpObject(*tubes[3]), "MeshRenderer").contains("overlay"));
  renderer->overlay = true;
  renderer->overlayTint = Color{1, 0, 0, 0.5f};
  EXPECT_EQ(State(DumpObject(*tubes[3]), "MeshRenderer")["overlay"], Json({1.0, 0.0, 0.0, 0.5}));
}

// A burst's box tells a script how far it has opened: stars thrown out at 2 m/s from a point
// away from the origin lie on a sphere of radius 2t round it, so the box is that sphere's.
TEST_F(DumpTest, AnEmitterShowsTheBoxRoundItsLiveParticlesInWorldSpace) {
  GameObject* shell = world->CreateObject("Shell");
  shell->transform().SetPosition(Vec3(4.0f, 10.0f, -2.0f));
  EmitterDef def;
  def.looping = false;
  def.playOnAwake = false;
  def.startSpeed = {2.0f, 2.0f};
  def.rateOverTime = 0.0f;
  def.bursts.push_back(Burst{0.0f, {400.0f, 400.0f}, 1, 0.01f});
  def.shape.type = ShapeType::Sphere;
  def.shape.radius = 0.0f;
  def.simulationSpace = SimulationSpace::World;
  shell->SetActive(false);  // the effect is made from the emitters when it goes live
  auto* stars = shell->AddComponent<ParticleSystem>();
  stars->emitters.push_back(def);
  shell->SetActive(true);
  Frames(1);
  EXPECT_FALSE(State(DumpObject(*shell), "ParticleSystem").contains("bounds"))
      << "no particles, no box";

  stars->Play();
  Frames(65);  // one frame to emit, then 64 steps: 1 s of flight
  const Json box = State(DumpObject(*shell), "ParticleSystem")["bounds"];
  ASSERT_TRUE(box.is_object()) << box.dump();
  const Vec3 centre(4.0f, 10.0f, -2.0f);
  for (int axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE(axis);
    const float lo = box["min"][axis].get<float>(), hi = box["max"][axis].get<float>();
    EXPECT_NEAR(lo, centre[axis] - 2.0f, 0.3f);
    EXPECT_NEAR(hi, centre[axis] + 2.0f, 0.3f);
  }

  stars->Stop(StopBehavior::StopEmittingAndClear);
  Frames(1);
  EXPECT_FALSE(State(DumpObject(*shell), "ParticleSystem").contains("bounds"));
}

TEST_F(DumpTest, UiElementsShowTheirScreenRectangle) {
  world->SetScreenSize(667, 1125);  // the canvas's reference size: one UI unit is one pixel
  GameObject* canvas = world->CreateObject("Canvas");
  canvas->AddComponent<Canvas>();
  canvas->AddComponent<RectTransform>();
  auto* box = world->CreateChild(canvas, "Box")->AddComponent<RectTransform>();
  box->anchorMin = box->anchorMax = Vec2{0.0f};
  box->anchoredPosition = Vec2{100.0f, 50.0f};
  box->sizeDelta = Vec2{40.0f, 20.0f};
  EXPECT_EQ(State(DumpObject(*box->gameObject()), "RectTransform"),
            Json({{"screenRect", {80.0, 40.0, 40.0, 20.0}}}));
  // Twice the pixels: the canvas scales, the rectangle with it.
  world->SetScreenSize(1334, 2250);
  EXPECT_EQ(State(DumpObject(*box->gameObject()), "RectTransform"),
            Json({{"screenRect", {160.0, 80.0, 80.0, 40.0}}}));
  // Outside any canvas a rectangle is nowhere on the screen.
  GameObject* loose = world->CreateObject("Loose");
  loose->AddComponent<RectTransform>();
  EXPECT_FALSE(DumpObject(*loose)["components"][0].contains("state"));
}

}  // namespace
}  // namespace fw
