// Flutter, falling paper's sway: each piece swings from side to side about the path it would
// take without it, horizontally in the world, within its amplitude, out of step with the others;
// nothing else about it changes, emitters without it move as they always did, and the worker
// pool gives the single-thread sway.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/scene_loader.h"
#include "platform/headless/dump.h"
#include "platform/particles/particle_system.h"
#include "platform/particles/particles.h"

namespace fw {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDt = 1.0f / 64.0f;

// A confetti-like burst: slow fall against drag, every start value drawn from a range.
EmitterDef Paper() {
  EmitterDef def;
  def.looping = false;
  def.duration = 1.0f;
  def.rateOverTime = 0.0f;
  def.bursts = {{0.0f, {300, 300}, 1, 0.0f}};
  def.startLifetime = {20.0f, 24.0f};  // nothing dies while the tests watch
  def.startSpeed = {6.0f, 10.0f};
  def.startSize = {0.07f, 0.11f};
  def.startRotation = {0.0f, 360.0f};
  def.startColor.mode = StartColorMode::TwoColors;
  def.startColor.colorA = {1.0f, 0.2f, 0.2f, 1.0f};
  def.startColor.colorB = {0.2f, 0.5f, 1.0f, 1.0f};
  def.drag = 2.6f;
  def.gravityModifier = 0.1f;
  def.shape.type = ShapeType::Cone;
  def.shape.angle = 16.0f;
  def.shape.radius = 0.05f;
  def.simulationSpace = SimulationSpace::World;
  def.maxParticles = 1000;
  return def;
}

// The same burst twice, with and without flutter, stepped side by side from the same seed.
struct Twins {
  ParticleEmitter plain;
  ParticleEmitter swaying;
  Random plainRng{7};
  Random swayingRng{7};
  glm::mat4 pose;

  Twins(EmitterDef def, const Flutter& flutter, const glm::mat4& at)
      : plain(def), swaying(WithFlutter(def, flutter)), pose(at) {}
  static EmitterDef WithFlutter(EmitterDef def, const Flutter& flutter) {
    def.flutter = flutter;
    return def;
  }
  void Step() {
    plain.Update(kDt, pose, plainRng);
    swaying.Update(kDt, pose, swayingRng);
  }
};

TEST(ParticleFlutterTest, EachPieceSwaysSideToSideAboutItsPathWithinTheAmplitude) {
  struct Case {
    const char* name;
    SimulationSpace space;
    glm::mat4 pose;
    Flutter flutter;
  };
  // A local-space emitter turned to fire straight up and scaled: the sway must still be
  // horizontal in the world and as wide in world metres.
  const glm::mat4 turned = glm::scale(
      glm::rotate(glm::translate(glm::mat4(1.0f), {2, 1, -3}), -kPi / 2, {1, 0, 0}), {2, 2, 2});
  const Case cases[] = {
      {"world space, one rate", SimulationSpace::World, turned, {{0.9f, 0.9f}, {1.0f, 1.0f}}},
      {"world space, ranges", SimulationSpace::World, turned, {{0.6f, 1.2f}, {0.7f, 1.4f}}},
      {"local space, turned and scaled",
       SimulationSpace::Local,
       turned,
       {{0.6f, 1.2f}, {0.7f, 1.4f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmitterDef def = Paper();
    def.simulationSpace = c.space;
    Twins t(def, c.flutter, c.pose);
    const float aMax = std::max(c.flutter.amplitude.min, c.flutter.amplitude.max);
    const float aMin = std::min(c.flutter.amplitude.min, c.flutter.amplitude.max);
    const float fMin = std::min(c.flutter.frequency.min, c.flutter.frequency.max);
    const float fMax = std::max(c.flutter.frequency.min, c.flutter.frequency.max);
    const float widest = aMax / (kPi * fMin);     // sideways, from the path
    const float narrowest = aMin / (kPi * fMax);  // a whole swing's width at the least

    t.Step();  // the burst is born
    const int n = t.plain.particleCount();
    ASSERT_EQ(n, 300);
    ASSERT_EQ(t.swaying.particleCount(), n);
    std::vector<glm::vec2> line(static_cast<size_t>(n), glm::vec2(0.0f));
    std::vector<float> lowest(static_cast<size_t>(n), 0.0f), highest(lowest);
    std::vector<float> lastSide(lowest), lastSpeed(lowest), lastX(lowest);
    std::vector<int> turns(static_cast<size_t>(n), 0);
    float worstVertical = 0.0f, worstOffLine = 0.0f, worstSideways = 0.0f;
    int mixedFrames = 0;
    const int frames = 6 * 64;
    for (int f = 0; f < frames; ++f) {
      t.Step();
      int right = 0;
      for (int i = 0; i < n; ++i) {
        const Particle a = t.plain.GetParticle(i);
        const Particle b = t.swaying.GetParticle(i);
        // Only the position moves: speed, age, size and colour are the plain piece's.
        ASSERT_EQ(a.velocity, b.velocity);
        ASSERT_EQ(a.age, b.age);
        ASSERT_EQ(a.size, b.size);
        ASSERT_EQ(a.color, b.color);
        const glm::vec3 off = b.position - a.position;
        const glm::vec2 flat(off.x, off.z);
        // Which way it swings now, on one world axis for all: about half go either way.
        right += off.x > lastX[static_cast<size_t>(i)];
        lastX[static_cast<size_t>(i)] = off.x;
        worstSideways = std::max(worstSideways, glm::length(flat));
        worstVertical = std::max(worstVertical, std::abs(off.y));
        glm::vec2& dir = line[static_cast<size_t>(i)];
        if (dir == glm::vec2(0.0f) && glm::length(flat) > 0.02f) dir = glm::normalize(flat);
        if (dir == glm::vec2(0.0f)) continue;
        // Along one horizontal line of its own.
        worstOffLine = std::max(worstOffLine, std::abs(dir.x * flat.y - dir.y * flat.x));
        const float side = glm::dot(dir, flat);
        const size_t k = static_cast<size_t>(i);
        lowest[k] = std::min(lowest[k], side);
        highest[k] = std::max(highest[k], side);
        const float speed = side - lastSide[k];
        if (speed * lastSpeed[k] < 0.0f) ++turns[k];
        lastSide[k] = side;
        if (speed != 0.0f) lastSpeed[k] = speed;
      }
      mixedFrames += right > n / 4 && right < 3 * n / 4;
    }
    const float slack = 1e-3f;
    EXPECT_LE(worstSideways, widest + slack);
    EXPECT_LE(worstVertical, 0.5f * widest) << "a little rise, less than the swing";
    EXPECT_GT(worstVertical, 0.02f) << "it rises at the ends of a swing";
    EXPECT_LT(worstOffLine, slack);
    int fewestTurns = frames, narrowSwings = 0;
    for (int i = 0; i < n; ++i) {
      const size_t k = static_cast<size_t>(i);
      fewestTurns = std::min(fewestTurns, turns[k]);
      narrowSwings += highest[k] - lowest[k] < 0.95f * narrowest;
    }
    // Six seconds at 0.7 Hz or more: at least eight turns from one side to the other.
    EXPECT_GE(fewestTurns, 8);
    EXPECT_EQ(narrowSwings, 0) << "each piece swings its whole width";
    EXPECT_GT(mixedFrames, frames * 9 / 10) << "the pieces swing out of step";
  }
}

TEST(ParticleFlutterTest, WithoutItOrAtNoAmplitudeThePiecesMoveExactlyAsBefore) {
  const Flutter offs[] = {{}, {{0.0f, 0.0f}, {3.0f, 3.0f}}, {{0.0f, 0.0f}, {0.0f, 0.0f}}};
  for (const Flutter& off : offs) {
    Twins t(Paper(), off, glm::mat4(1.0f));
    for (int f = 0; f < 128; ++f) t.Step();
    ASSERT_EQ(t.swaying.particleCount(), t.plain.particleCount());
    for (int i = 0; i < t.plain.particleCount(); ++i)
      ASSERT_EQ(t.swaying.GetParticle(i).position, t.plain.GetParticle(i).position);
  }
}

// Landing: paper that falls to the ground lies there, still, instead of sinking through it; in
// world and in (turned, raised) local space; without it the same pieces pass the ground.
TEST(ParticleFlutterTest, LandingPiecesLieStillOnTheGround) {
  struct Case {
    const char* name;
    SimulationSpace space;
    glm::mat4 pose;
    bool lands;
  };
  const glm::mat4 turned = glm::rotate(glm::translate(glm::mat4(1.0f), {2.0f, 3.0f, -1.0f}), 0.5f,
                                       glm::vec3(0.0f, 0.0f, 1.0f));
  const Case cases[] = {
      {"world", SimulationSpace::World, glm::translate(glm::mat4(1.0f), {0.0f, 3.0f, 0.0f}), true},
      {"local, turned", SimulationSpace::Local, turned, true},
      {"world, not landing", SimulationSpace::World,
       glm::translate(glm::mat4(1.0f), {0.0f, 3.0f, 0.0f}), false},
  };
  constexpr float kGround = 1.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmitterDef def = Paper();
    def.simulationSpace = c.space;
    def.gravityModifier = 0.6f;
    def.flutter = {{0.7f, 1.2f}, {0.8f, 1.4f}};
    def.lands = c.lands;
    def.groundHeight = kGround;
    ParticleEmitter paper(def);
    Random rng(3);
    float lowest = 1e9f;
    for (int f = 0; f < 64 * 12; ++f) {
      paper.Update(kDt, c.pose, rng);
      for (int i = 0; i < paper.particleCount(); ++i)
        lowest = std::min(lowest, paper.GetParticle(i).position.y);
    }
    ASSERT_EQ(paper.particleCount(), 300);
    if (!c.lands) {
      EXPECT_LT(lowest, kGround - 1.0f) << "without landing the pieces fall through";
      continue;
    }
    EXPECT_GT(lowest, kGround - 1e-3f);
    std::vector<glm::vec3> before;
    int landed = 0;
    for (int i = 0; i < paper.particleCount(); ++i) {
      before.push_back(paper.GetParticle(i).position);
      landed += std::abs(before.back().y - kGround) < 1e-3f;
    }
    EXPECT_EQ(landed, 300) << "every piece is down after twelve seconds";
    for (int f = 0; f < 64; ++f) paper.Update(kDt, c.pose, rng);
    for (int i = 0; i < paper.particleCount(); ++i) {
      const glm::vec3 now = paper.GetParticle(i).position;
      EXPECT_LT(glm::length(now - before[static_cast<size_t>(i)]), 1e-3f) << "piece " << i;
      EXPECT_EQ(paper.GetParticle(i).velocity, glm::vec3(0.0f));
    }
  }
}

TEST(ParticleFlutterTest, BadFlutterFromCodeIsLoggedAndDropped) {
  struct Case {
    Flutter flutter;
    const char* line;
  };
  const Case cases[] = {
      {{{-1.0f, 1.0f}, {1.0f, 1.0f}}, "particles: flutter amplitude must be 0 or more; no flutter"},
      {{{1.0f, 1.0f}, {0.0f, 1.0f}},
       "particles: flutter frequency must be more than 0; no flutter"},
      {{{1.0f, NAN}, {1.0f, 1.0f}}, "particles: flutter amplitude must be 0 or more; no flutter"},
  };
  for (const Case& c : cases) {
    Log log;
    LogCapture capture(log);
    EmitterDef def = Paper();
    def.flutter = c.flutter;
    ParticleEmitter bad(def, &log);
    EXPECT_TRUE(capture.Contains(c.line)) << c.line;
    EXPECT_FALSE(bad.def().flutter.on());
  }
}

// Flutter as authored in scene files: loaded, cloned with its template, in dumps, checked on
// load, and swaying the same on the worker pool as on one thread.
class FlutterSceneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterParticleComponents(); }

  static std::string Scene(const std::string& flutter, int count = 300) {
    return R"({"templates": [{"name": "Paper", "components": [{"type": "ParticleSystem",
      "emitters": [{"duration": 1, "looping": false, "rateOverTime": 0, "maxParticles": 100000,
      "bursts": [{"time": 0, "count": )" +
           std::to_string(count) + R"(}], "startLifetime": [20, 24], "startSpeed": [1, 3],
      "startSize": [0.07, 0.11], "startRotation": [0, 360], "drag": 2.6,
      "gravityModifier": 0.1, "simulationSpace": "world",
      "shape": {"type": "sphere", "radius": 2}, "flutter": )" +
           flutter + "}]}]}]}";
  }
};

TEST_F(FlutterSceneTest, AuthoredFlutterLoadsClonesAndShowsInTheDump) {
  World world;
  const auto error = LoadSceneJson(
      world, Json::parse(Scene(R"({"amplitude": [0.6, 1.1], "frequency": 1.2})")), "paper.json");
  ASSERT_FALSE(error) << *error;
  world.StartScene();
  GameObject* o = world.Instantiate(*world.FindTemplate("Paper"), Vec3(0, 5, 0), Quat(1, 0, 0, 0));
  const Flutter& f = o->GetComponent<ParticleSystem>()->emitters[0].flutter;
  EXPECT_EQ(f.amplitude.min, 0.6f);
  EXPECT_EQ(f.amplitude.max, 1.1f);
  EXPECT_EQ(f.frequency.min, 1.2f);
  const Json dumped = DumpObject(*o);
  const std::string text = dumped.dump();
  EXPECT_NE(text.find(R"("flutter":{"amplitude":[0.6)"), std::string::npos) << text;
}

TEST_F(FlutterSceneTest, BadFlutterStopsTheLoad) {
  struct Case {
    const char* flutter;
    const char* error;  // the end of the load error
  };
  const Case cases[] = {
      {R"({"amplitude": -0.5})", "field 'flutter': amplitude must be 0 or more"},
      {R"({"amplitude": [0.5, -0.1]})", "field 'flutter': amplitude must be 0 or more"},
      {R"({"amplitude": 1, "frequency": 0})", "field 'flutter': frequency must be more than 0"},
      {R"({"amplitude": 1, "frequency": [1, -2]})",
       "field 'flutter': frequency must be more than 0"},
      {R"({"amplitude": 1, "frequency": 1e60})", "field 'frequency'"},
      {R"({"sway": 1})", "sway"},
  };
  for (const Case& c : cases) {
    World world;
    const auto error = LoadSceneJson(world, Json::parse(Scene(c.flutter)), "paper.json");
    ASSERT_TRUE(error) << c.flutter;
    EXPECT_NE(error->find(c.error), std::string::npos) << c.flutter << " gave: " << *error;
  }
}

TEST_F(FlutterSceneTest, TheWorkerPoolGivesTheSingleThreadSway) {
  // One emitter bigger than a worker's piece, so it is stepped in pieces on several threads.
  const int count = ParticleSystems::kChunkParticles + ParticleSystems::kThreadedParticles;
  std::vector<std::vector<float>> runs;
  for (int workers : {0, 4}) {
    World world;
    world.random().Seed(5);
    const auto error = LoadSceneJson(
        world, Json::parse(Scene(R"({"amplitude": [0.6, 1.1], "frequency": [0.8, 1.3]})", count)),
        "paper.json");
    ASSERT_FALSE(error) << *error;
    world.StartScene();
    ParticleSystems::Of(world).SetWorkers(workers);
    GameObject* o =
        world.Instantiate(*world.FindTemplate("Paper"), Vec3(0, 5, 0), Quat(1, 0, 0, 0));
    for (int f = 0; f < 40; ++f) world.Step(kDt);
    const ParticleEmitter& e = o->GetComponent<ParticleSystem>()->effect()->emitter(0);
    EXPECT_EQ(e.particleCount(), count);
    std::vector<float>& out = runs.emplace_back();
    e.ForEachParticle([&](const Particle& p) {
      out.insert(out.end(), {p.position.x, p.position.y, p.position.z});
    });
  }
  EXPECT_TRUE(runs[0] == runs[1]);
}

}  // namespace
}  // namespace fw
