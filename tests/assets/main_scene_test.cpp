// The authored scene: it loads with every component registered, its catalogue holds the thirty
// fireworks the grid expects, and every firework, once lit, plays its effect with sound and
// sparks and leaves nothing behind when it is removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "effects/bengal.h"
#include "effects/bs.h"
#include "effects/bug.h"
#include "effects/confeti.h"
#include "effects/dynamit.h"
#include "effects/korsar.h"
#include "effects/rimsv.h"
#include "effects/rocket.h"
#include "effects/smoke.h"
#include "game/components.h"
#include "game/pyrotechnics.h"
#include "game/pyrotechnics_controller.h"
#include "game/ui_controller.h"
#include "platform/audio/audio.h"
#include "platform/core/scene_loader.h"
#include "platform/engine.h"
#include "platform/particles/particle_system.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "tests/support/world_fixture.h"

namespace fw {
namespace {

// Loads the authored scene before each test and checks the catalogue, the menu grid and the effect
// of every firework. Fireworks() supplies the catalogue entries and KindOf() sorts them by effect
// class; that kind is the key to the expected name word and the expected sounds. What was played
// comes from a recording audio device the fixture keeps a pointer to. The long test lights copies
// one after another in the same world, so each must be gone before the next starts.
const std::filesystem::path kScene =
    std::filesystem::path(FW_SOURCE_DIR) / "assets/scenes/main.json";

// The effect class on a firework's root: the kind of firework it is.
std::string KindOf(const GameObject& root) {
  // The first match wins, and an empty string means no known effect. A new kind needs a line here
  // and in both tables keyed by it: the name check silently skips a kind missing from kKindWord,
  // while kSoundsOfKind.at throws.
  if (root.GetComponent<game::rocket>()) return "rocket";
  if (root.GetComponent<game::bs>()) return "battery";
  if (root.GetComponent<game::BENGAL>()) return "bengal";
  if (root.GetComponent<game::CONFETI>()) return "confetti";
  if (root.GetComponent<game::RIMSV>()) return "candle";
  if (root.GetComponent<game::SMOKE>()) return "smoke";
  if (root.GetComponent<game::DYNAMIT>()) return "dynamite";
  if (root.GetComponent<game::korsar>()) return "firecracker";
  if (root.GetComponent<game::BUG>()) return "spinner";
  return "";
}

// The word a player reads in a firework's display name to know what kind of firework it is.
const std::map<std::string, std::string> kKindWord = {
    {"rocket", "火箭"},   {"battery", "组合"},     {"bengal", "冷焰火"},
    {"confetti", "彩纸"}, {"candle", "魔术弹"},    {"smoke", "烟雾"},
    {"dynamite", "炸药"}, {"firecracker", "鞭炮"}, {"spinner", "陀螺"},
};

class MainSceneTest : public test::WorldTest {
 protected:
  static void SetUpTestSuite() {
    RegisterEngineComponents();
    game::RegisterGameComponents();
  }

  void SetUp() override {
    auto device = std::make_unique<RecordingAudioDevice>();
    // Taken before the device is moved into the engine; the pointer does not own it and is good
    // only as long as the device lives.
    audio = device.get();
    InstallEngine(*world, std::move(device));
    const auto error = LoadSceneFile(*world, kScene);
    ASSERT_FALSE(error.has_value()) << *error;
  }

  // The catalogue, in list order.
  std::vector<game::Pyrotechnics*> Fireworks() const {
    std::vector<game::Pyrotechnics*> out;
    const auto* catalogue = world->FindObjectOfType<game::PyrotechnicsController>();
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only return from void functions;
    // the caller gets an empty list.
    EXPECT_NE(catalogue, nullptr);
    if (!catalogue) return out;
    for (const auto& entry : catalogue->PyroPrefList()) out.push_back(entry.get());
    return out;
  }

  // What the fireworks played: the night's ambience plays under everything from the start.
  std::set<std::string> ClipsPlayed() const {
    // Reduced to a set, so repeats do not count; it covers what was recorded since the last
    // ClearEvents.
    std::set<std::string> clips;
    for (const auto& e : audio->events())
      if (e.type == RecordingAudioDevice::EventType::Play && e.clip != "night_ambience")
        clips.insert(e.clip);
    return clips;
  }

  RecordingAudioDevice* audio = nullptr;
};

TEST_F(MainSceneTest, CatalogueHoldsThirtyFireworksInIdOrder) {
  const auto fireworks = Fireworks();
  ASSERT_EQ(fireworks.size(), 30u);
  std::map<std::string, int> kinds;
  int locked = 0;
  std::set<std::string> names;
  std::set<std::string> displayNames;
  for (size_t i = 0; i < fireworks.size(); ++i) {
    const game::Pyrotechnics& item = *fireworks[i];
    const GameObject& root = *item.gameObject();
    SCOPED_TRACE(root.name());
    // Ids follow list order from 1, so entry 0 has id 1; the free-page check below indexes by id -
    // 1 and relies on it.
    EXPECT_EQ(item.Id(), static_cast<int32_t>(i + 1));
    EXPECT_TRUE(names.insert(root.name()).second) << "names key the stored unlock flags";
    EXPECT_EQ(root.tag(), "Pyro");
    EXPECT_TRUE(item.Sprite()) << "the grid shows its picture";
    const auto* collider = root.GetComponent<Collider>();
    ASSERT_NE(collider, nullptr) << "a tap reaches the firework through its collider";
    EXPECT_TRUE(collider->isTrigger) << "a layout must report overlaps";
    ASSERT_NE(root.GetComponent<MeshRenderer>(), nullptr) << "the install tint needs a renderer";
    EXPECT_FLOAT_EQ(item.Height(), 0.0f) << "fireworks stand on the pad";
    EXPECT_LT(item.MinDistance(), item.StartDistance());
    EXPECT_LT(item.StartDistance(), item.MaxDistance());
    EXPECT_LT(item.ZoomMin, 0.0f);
    EXPECT_GT(item.ZoomMax, 0.0f);
    EXPECT_GT(item.ViewPos.z, item.MaxDistance())
        << "View mode stands further out than Object mode";
    const std::string kind = KindOf(root);
    EXPECT_FALSE(kind.empty()) << "no effect behaviour";
    ++kinds[kind];
    const std::string& shown = item.DisplayName();
    EXPECT_TRUE(displayNames.insert(shown).second) << "two fireworks share the name " << shown;
    if (const auto word = kKindWord.find(kind); word != kKindWord.end()) {
      EXPECT_NE(shown.find(word->second), std::string::npos)
          << "'" << shown << "' does not say it is a " << kind;
    }
    // Cells are narrow: a name of more than eight characters does not fit under its picture.
    const auto characters = std::count_if(shown.begin(), shown.end(), [](char c) {
      // Counts characters, not bytes, by leaving out UTF-8 continuation bytes, which have the form
      // 10xxxxxx: 火箭 is six bytes and counts as 2.
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    EXPECT_LE(characters, 8) << shown;
    locked += item.IsLocked() ? 1 : 0;
  }
  // Nine is the number of kinds KindOf can name, so each must occur in the catalogue.
  EXPECT_EQ(kinds.size(), 9u);
  for (const auto& [kind, count] : kinds) EXPECT_GE(count, 2) << kind;
  // A loose range here; the menu grid test expects exactly 10 locked cells, so a changed lock has
  // to satisfy both.
  EXPECT_GE(locked, 8);
  EXPECT_LE(locked, 12);
  for (int32_t id = 1; id <= 6; ++id)
    EXPECT_FALSE(fireworks[id - 1]->IsLocked()) << "the first page is free";
}

TEST_F(MainSceneTest, MenuGridShowsEveryFireworkWithItsLock) {
  Frames(2);
  const auto* screen = game::UIController::Instance.get();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->ui_pyroList().size(), 30u);
  int locked = 0;
  const auto* catalogue = game::PyrotechnicsController::Instance.get();
  ASSERT_NE(catalogue, nullptr);
  for (const auto& cell : screen->ui_pyroList()) {
    locked += cell->IsLocked() ? 1 : 0;
    // Each cell names its firework under the picture.
    const GameObject* name = cell->gameObject()->FindChild("Name");
    ASSERT_NE(name, nullptr);
    const auto* label = name->GetComponent<Text>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, catalogue->GetPyroPrefById(cell->Id())->DisplayName()) << cell->Id();
  }
  EXPECT_EQ(locked, 10);
  // Cells go column by column, three to a column, so the first page reads 1 2 / 3 4 / 5 6.
  const std::vector<int32_t> firstPage = {1, 3, 5, 2, 4, 6};
  // The list runs down the columns: index 0 holds id 1, and index 3, the top of the second column,
  // holds id 2.
  for (size_t i = 0; i < firstPage.size(); ++i)
    EXPECT_EQ(screen->ui_pyroList()[i]->Id(), firstPage[i]);
}

TEST_F(MainSceneTest, BatteriesFireCrackleAndDoubleReportCharges) {
  // Collected over the batteries together: one charge of each tag anywhere is enough, and no
  // single battery has to hold both.
  bool tresk = false, shell = false;
  for (game::Pyrotechnics* item : Fireworks()) {
    const auto* battery = item->gameObject()->GetComponent<game::bs>();
    if (!battery) continue;
    for (const auto& charge : battery->Zaradi) {
      tresk = tresk || charge->CompareTag("Tresk");
      shell = shell || charge->CompareTag("Shell");
    }
  }
  EXPECT_TRUE(tresk);
  EXPECT_TRUE(shell);
}

// What each kind must be heard doing once lit, beyond its fuse.
const std::map<std::string, std::vector<std::string>> kSoundsOfKind = {
    {"rocket", {"launch", "burst|crackle"}},
    {"battery", {"tube_shot", "burst|crackle|shell_report"}},
    {"bengal", {"bengal_sizzle"}},
    {"confetti", {"confetti_pop"}},
    {"candle", {"fuse_"}},
    {"smoke", {"smoke_hiss"}},
    {"dynamite", {"explosion"}},
    {"firecracker", {"firecracker_fuse", "firecracker_bang"}},
    {"spinner", {"spinner_", "spinner_pop"}},
};

// An effect that finds its template broken logs "<class> on <path>: <problem>" and stays idle.
const char* const kEffectClasses[] = {"fitil",  "RAND_ANGLE", "rocket",  "bs",
                                      "snarad", "BENGAL",     "CONFETI", "RIMSV",
                                      "SMOKE",  "DYNAMIT",    "korsar",  "BUG"};

// Splits alternatives at | and tries each part as a prefix of the clip names. With burst|crackle
// the first part ends at 5 and the second at 13, the string's length, after which from is 14 and
// the loop ends. Without clips the result is false; an empty part would match any clip.
bool AnyStartsWith(const std::set<std::string>& clips, const std::string& alternatives) {
  size_t from = 0;
  while (from <= alternatives.size()) {
    const size_t bar = std::min(alternatives.find('|', from), alternatives.size());
    const std::string prefix = alternatives.substr(from, bar - from);
    for (const auto& c : clips)
      if (c.rfind(prefix, 0) == 0) return true;
    from = bar + 1;
  }
  return false;
}

TEST_F(MainSceneTest, EveryFireworkGoesOffAndLeavesNothingBehind) {
  dt = 1.0f / 32.0f;
  for (game::Pyrotechnics* item : Fireworks()) {
    const GameObject& original = *item->gameObject();
    SCOPED_TRACE(original.name());
    const std::string kind = KindOf(original);
    // Sounds and log lines of the firework before would otherwise count for this one.
    audio->ClearEvents();
    log->Clear();
    GameObject* firework =
        world->Instantiate(original, Vec3(0.0f, item->Height(), 0.0f), Quat(1, 0, 0, 0));
    // Eight frames, 0.25 s, in which the unlit copy must stay silent.
    Frames(8);
    EXPECT_TRUE(ClipsPlayed().empty()) << "nothing goes off before the tap";
    firework->GetComponent<game::Pyrotechnics>()->activ = true;
    int mostParticles = 0;
    // 1440 steps of 1/32 s give 45 s, which has to be enough for the fuse and the last expected
    // sound of the slowest firework.
    for (int i = 0; i < 45 * 32; ++i) {
      Frames(1);
      // Sums the whole world, so leftovers of an earlier firework would inflate the count.
      int particles = 0;
      for (const ParticleSystem* s : ParticleSystems::Of(*world).systems())
        particles += s->particleCount();
      // The peak is kept because sparks fade; by the last frame there may be none left to count.
      mostParticles = std::max(mostParticles, particles);
    }
    const auto clips = ClipsPlayed();
    // Each entry must be heard, but within an entry one of the alternatives is enough.
    for (const auto& expected : kSoundsOfKind.at(kind))
      EXPECT_TRUE(AnyStartsWith(clips, expected)) << kind << " did not play " << expected;
    EXPECT_GT(mostParticles, 100) << "hardly a spark";
    for (const auto& line : log->lines()) {
      // rfind with position 0 returns 0 only if the line starts with the prefix.
      for (const char* effect : kEffectClasses)
        EXPECT_NE(line.rfind(std::string(effect) + " on ", 0), 0u) << "a broken template: " << line;
      EXPECT_NE(line.rfind("audio:", 0), 0u) << line;
      EXPECT_NE(line.rfind("particles:", 0), 0u) << line;
    }

    world->Destroy(firework);
    // The tag searches run one frame after Destroy, so the removal has until then to finish.
    Frames(1);
    EXPECT_TRUE(world->FindObjectsWithTag("Exp").empty()) << "its leftovers go with it";
    // The catalogue's own entries carry this tag too, yet the search has to come back empty, so it
    // must not return them; a hit means a firework was left in the scene.
    EXPECT_TRUE(world->FindObjectsWithTag("Pyro").empty());
  }
}

}  // namespace
}  // namespace fw
