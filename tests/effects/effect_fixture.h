#pragma once
// A world with the effect test templates (tests/scenes/effects_templates.json) loaded, a
// recording sound device and helpers to spawn, light and burn down fireworks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects/fitil.h"
#include "game/components.h"
#include "game/pyrotechnics.h"
#include "platform/audio/audio_source.h"
#include "platform/core/scene_loader.h"
#include "platform/engine.h"
#include "platform/particles/particle_system.h"
#include "tests/support/world_fixture.h"

namespace game::test {

using Lines = std::vector<std::string>;

inline std::filesystem::path ScenesDir() {
  return std::filesystem::path(FW_SOURCE_DIR) / "tests" / "scenes";
}

// The templates file plus `extra` (more templates, which may use "base"), loaded into `world`.
inline std::optional<std::string> LoadTemplates(fw::World& world,
                                                fw::Json extra = fw::Json::object()) {
  extra["include"] = fw::Json::array({"effects_templates.json"});
  return fw::LoadSceneJson(world, extra, ScenesDir() / "effects_case.json");
}

class EffectTest : public fw::test::WorldTest {
 protected:
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    game::RegisterFlowComponents();
    game::RegisterEffectComponents();
  }

  void SetUp() override {
    auto dev = std::make_unique<fw::RecordingAudioDevice>(8000, &world->log());
    device = dev.get();
    fw::InstallEngine(*world, std::move(dev));
    const auto error = LoadTemplates(*world);
    ASSERT_FALSE(error) << *error;
    world->StartScene();
  }

  fw::GameObject& Template(const std::string& name) {
    fw::GameObject* t = world->FindTemplate(name);
    EXPECT_NE(t, nullptr) << name;
    return *t;
  }
  template <class T>
  T& TemplateOf(const std::string& name) {
    return *Template(name).GetComponent<T>();
  }
  template <class T>
  T& FuseTemplateOf(const std::string& name) {
    return *Template(name).FindChild("FIT")->GetComponent<T>();
  }

  fw::GameObject* Spawn(const std::string& name, fw::Vec3 at = fw::Vec3(0.0f)) {
    return world->Instantiate(Template(name), at, fw::Euler(0.0f, 0.0f, 0.0f));
  }
  static void Tap(fw::GameObject* firework) {
    firework->GetComponent<Pyrotechnics>()->OnPointerClick(fw::PointerEventData{});
  }
  static fitil& FuseOf(fw::GameObject* firework) {
    return *firework->FindChild("FIT")->GetComponent<fitil>();
  }
  // Taps and steps until the fuse has burnt down; the frames stepped.
  int BurnFuse(fw::GameObject* firework, int limit = 1000) {
    Tap(firework);
    return FramesUntil([&] { return FuseOf(firework).fit_stop; }, limit);
  }
  // Steps until `done` holds after a frame, at most `limit` frames; the frames stepped
  // (limit + 1 when it never held).
  int FramesUntil(const std::function<bool()>& done, int limit) {
    for (int n = 1; n <= limit; ++n) {
      Frames(1);
      if (done()) return n;
    }
    return limit + 1;
  }

  // Sound device lines that start with `prefix` ("play", "stop", "update"), without the
  // voice numbers ("play boom vol=1 ...").
  Lines SoundLines(const std::string& prefix) const {
    Lines out;
    for (std::string line : device->EventLines()) {
      const size_t hash = line.find(" #");
      if (hash != std::string::npos) {
        const size_t end = line.find(' ', hash + 2);
        line.erase(hash, end == std::string::npos ? std::string::npos : end - hash);
      }
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }
  std::vector<fw::GameObject*> RootsNamed(const std::string& name) const {
    std::vector<fw::GameObject*> out;
    for (const auto& root : world->roots())
      if (root->name() == name && !root->destroyRequested()) out.push_back(root.get());
    return out;
  }
  static std::vector<fw::GameObject*> ChildrenNamed(const fw::GameObject* parent,
                                                    const std::string& name) {
    std::vector<fw::GameObject*> out;
    for (size_t i = 0; i < parent->childCount(); ++i)
      if (parent->GetChild(i)->name() == name) out.push_back(parent->GetChild(i));
    return out;
  }
  static bool Emitting(const fw::GameObject* o) {
    return o->GetComponent<fw::ParticleSystem>()->isEmitting();
  }

  fw::RecordingAudioDevice* device = nullptr;
};

// Vectors and Euler angles compared to a tolerance (angles modulo 360).
inline void ExpectNear(fw::Vec3 actual, fw::Vec3 expected, float tolerance = 1e-4f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}
inline void ExpectSameRotation(fw::Quat actual, fw::Quat expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, tolerance);
}

}  // namespace game::test
