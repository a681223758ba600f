// The layout's look: drawn over the scene in its indicator colour while it is a layout, as any
// firework once placed, and what the render frame makes of it.
#include "game/layout_placer.h"

#include <gtest/gtest.h>

#include "game/components.h"
#include "game/pyro_spawner.h"
#include "platform/core/scene_loader.h"
#include "platform/engine.h"
#include "platform/render/render_frame.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

// Follows a layout from its making to its placing and checks how it is drawn. The spawner makes
// items from the Cake template, which has two renderers, and frames let the layout notice what it
// overlaps and take its colour. The tests read the look twice: as overlay flags and tints on the
// renderers, and as the draw lists built from the world. Install is what turns a layout into an
// ordinary firework.
constexpr const char* kScene = R"({
  "templates": [{"name": "Cake", "tag": "Pyro",
                 "components": [{"type": "MeshRenderer"}, {"type": "BoxCollider"},
                                {"type": "Pyrotechnics", "_id": 2}],
                 "children": [{"name": "Tube", "components": [{"type": "MeshRenderer"}]}]}],
  "objects": [{"name": "Spawner", "components": [{"type": "PyroSpawner"}]},
              {"name": "Placer", "components": [{"type": "LayoutPlacer", "ghostAlpha": 0.4}]},
              {"name": "Camera", "position": [0, 2, -10],
               "components": [{"type": "Camera"}]}]
})";

class LayoutPlacerTest : public fw::test::WorldTest {
 protected:
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    RegisterFlowComponents();
  }
  void SetUp() override {
    fw::InstallEngine(*world, nullptr);
    auto error = fw::LoadSceneJson(*world, fw::Json::parse(kScene), "placer.json");
    ASSERT_FALSE(error) << *error;
    fw::GameObject* cake = world->FindTemplate("Cake");
    // The scene text gives the renderers no mesh, so the template gets one before anything is made
    // from it. Both renderers share the same box.
    const auto box = std::make_shared<fw::Mesh>(fw::MakeBox(fw::Vec3(1.0f)));
    cake->GetComponent<fw::MeshRenderer>()->mesh = box;
    cake->FindChild("Tube")->GetComponent<fw::MeshRenderer>()->mesh = box;
    world->StartScene();
    Frames(1);
    spawner = PyroSpawner::Instance.get();
    ASSERT_NE(spawner, nullptr);
    pref = cake->GetComponent<Pyrotechnics>();
  }

  // The overlay and tint of the item's own renderer and its child's.
  static std::vector<std::pair<bool, fw::Color>> Looks(const Pyrotechnics& item) {
    std::vector<std::pair<bool, fw::Color>> looks;
    // The item's own renderer comes first and the tube's second, so index 0 and 1 in the tests
    // mean those two.
    for (const fw::GameObject* o : {item.gameObject(), item.gameObject()->FindChild("Tube")}) {
      const auto* r = o->GetComponent<fw::MeshRenderer>();
      looks.emplace_back(r->overlay, r->overlayTint);
    }
    return looks;
  }
  static std::vector<std::pair<bool, fw::Color>> Ghost(fw::Color tint) {
    // One tint for both entries, as a layout has to be coloured as a whole and not just at its
    // root.
    return {{true, tint}, {true, tint}};
  }
  // Builds the draw lists from the world as it stands and steps no frame.
  fw::RenderFrame Frame() { return fw::BuildRenderFrame(*world, 540, 960); }

  PyroSpawner* spawner = nullptr;
  const Pyrotechnics* pref = nullptr;
};

TEST_F(LayoutPlacerTest, LayoutDrawsOverTheSceneRedOnAFireworkGreenOffItThenAsAnyFirework) {
  const fw::Color red{1, 0, 0, 0.4f}, green{0, 1, 0, 0.4f};
  Pyrotechnics* standing = spawner->CreateObject(pref, fw::Vec3{0.0f});
  Pyrotechnics* layout = spawner->CreateLayout(pref);
  // Checked before any frame has run, so the layout must have its look from the moment it is made.
  EXPECT_EQ(Looks(*layout), Ghost(green)) << "green as it is made";
  // The overlap with the firework at the origin is found while frames run, so the colour is
  // checked only after a few of them.
  Frames(3);
  ASSERT_EQ(layout->InstallState(), PyroInstallState::NotCanBeInstalled);
  EXPECT_EQ(Looks(*layout), Ghost(red)) << "red inside the standing firework, every renderer";
  EXPECT_FALSE(Looks(*standing)[0].first);
  EXPECT_FALSE(Looks(*standing)[1].first);

  fw::RenderFrame f = Frame();
  EXPECT_EQ(f.opaque.size(), 2u) << "the standing firework alone is in the scene";
  ASSERT_EQ(f.overlay.size(), 2u);
  EXPECT_EQ(f.overlay[0].tint, red);

  // Five units along x is well clear of the firework at the origin.
  layout->transform().SetPosition(fw::Vec3{5, 0, 0});
  Frames(3);
  EXPECT_EQ(Looks(*layout), Ghost(green)) << "green on free ground";

  // No frame follows, so the normal look must be back by the time Install returns.
  layout->Install();
  EXPECT_FALSE(layout->IsLayout());
  EXPECT_FALSE(Looks(*layout)[0].first) << "placed: drawn as any firework";
  EXPECT_FALSE(Looks(*layout)[1].first);
  f = Frame();
  EXPECT_TRUE(f.overlay.empty());
  // Two fireworks with two renderers each now make four draws in the scene.
  EXPECT_EQ(f.opaque.size(), 4u);
}

TEST_F(LayoutPlacerTest, ASpawnedFireworkAndATemplateAreNeverGhosts) {
  Pyrotechnics* spawned = spawner->CreateObject(pref, fw::Vec3{3, 0, 0});
  Frames(2);
  // The template is checked along with the spawned item, because a look set on it by mistake would
  // pass to later copies. The cast gives both list entries the same pointer type.
  for (const Pyrotechnics* item : {static_cast<const Pyrotechnics*>(spawned), pref})
    for (const auto& [overlay, tint] : Looks(*item)) EXPECT_FALSE(overlay);
  EXPECT_TRUE(Frame().overlay.empty());
}

}  // namespace
}  // namespace game
