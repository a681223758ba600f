// Scene files: what loads, and that every kind of error stops the load with one message that
// names file, object, component and field, leaving the world untouched.
#include "platform/core/scene_loader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/registry.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

// The asset behind the "tones" kind. The name comes from the asset's key in the scene and the
// pitch from its JSON body.
struct Tone {
  std::string name;
  float pitch = 1;
};

// A component with a field for each kind of value these tests load: numbers, text, vector, colour,
// flag, a list of references, object and component references, and an asset.
class Loaded : public Behaviour {
 public:
  int32_t count = 0;
  float speed = 1;
  std::string label;
  Vec3 offset{0};
  Color tint;
  bool flag = false;
  std::vector<Ref<GameObject>> targets;
  Ref<GameObject> pref;
  Ref<Loaded> other;
  Asset<Tone> tone;
  // Declared as Runtime below, so a scene that sets it is refused with "set at run time, not in
  // the scene".
  int32_t state = 0;

  // The strings are the JSON keys, and they also appear in the expected error messages, so
  // renaming one means changing the scenes below too.
  void DeclareFields(FieldList& f) override {
    Behaviour::DeclareFields(f);
    f.Add("count", count);
    f.Add("speed", speed);
    f.Add("label", label);
    f.Add("offset", offset);
    f.Add("tint", tint);
    f.Add("flag", flag);
    f.Add("targets", targets);
    f.Add("pref", pref);
    f.Add("other", other);
    f.Add("tone", tone);
    f.Add("state", state, FieldKind::Runtime);
  }
  std::string Validate() const override {
    // Any text returned stops the load. The loader puts file, object and component in front, so
    // the message here starts at the field.
    return count < 0 ? "field 'count': must not be negative" : "";
  }
};

class SceneLoaderTest : public WorldTest {
 protected:
  // Runs once per suite, and SceneLoaderErrors inherits it, so a full run adds "Loaded" twice to
  // the one global registry. Add has to accept the same name again.
  static void SetUpTestSuite() { ComponentRegistry::Global().Add<Loaded>("Loaded"); }
  // Asset kinds belong to a world, so they are registered for each test. WorldTest::SetUp is not
  // called from here, so world must already exist by this point.
  void SetUp() override {
    world->assets().RegisterKind<Tone>(
        "tones",
        [](const std::string& name, const Json& j, FieldReader&,
           std::string& err) -> std::shared_ptr<const void> {
          // The key is checked first because reading a missing key from a const Json is undefined.
          // Failure is reported by filling err and returning null, and the loader adds the asset's
          // name in front.
          if (!j.is_object() || !j.contains("pitch")) {
            err = "a tone needs a pitch";
            return nullptr;
          }
          return std::make_shared<Tone>(Tone{name, j["pitch"].get<float>()});
        });
  }
  std::optional<std::string> Load(const std::string& text, const std::string& name = "t.json") {
    // Json::parse throws on malformed text before the loader sees it, so syntax errors have to be
    // tested through LoadSceneFile. The name is only the prefix of error messages.
    return LoadSceneJson(*world, Json::parse(text), name);
  }
};

TEST_F(SceneLoaderTest, LoadsObjectsFieldsReferencesTemplatesAndAssets) {
  // Derived merges into a copy of Base: components are matched by type and children by name, so
  // its Nozzle moves the inherited one while Extra is added. Kid refers to its parent, to itself
  // and to a child inside a template, so references have to resolve once the objects they name
  // exist.
  const auto error = Load(R"({
    "assets": {"tones": {"beep": {"pitch": 2}}},
    "templates": [
      {"name": "Base", "tag": "Pyro", "components": [{"type": "Loaded", "count": 1, "speed": 5,
        "pref": {"$ref": "Nozzle"}}], "children": [{"name": "Nozzle"}]},
      {"name": "Derived", "base": "Base", "components": [{"type": "Loaded", "count": 7}],
       "children": [{"name": "Nozzle", "position": [0, 1, 0]}, {"name": "Extra"}]}
    ],
    "objects": [
      {"name": "Root", "position": [1, 2, 3], "rotation": [0, 90, 0], "children": [
        {"name": "Kid", "active": false, "components": [{"type": "Loaded", "label": "烟花",
          "offset": [1, 2, 3], "tint": "#FF000080", "flag": true, "tone": "beep",
          "targets": [{"$ref": "Root"}, null, {"$ref": "/Root/Kid"}],
          "pref": {"$template": "Derived", "path": "Nozzle"}, "other": {"$ref": "Root/Kid"}}]}
      ]}
    ]
  })");
  ASSERT_FALSE(error) << *error;
  // Find reaches Kid even though it is inactive.
  GameObject* kid = world->Find("Root/Kid");
  ASSERT_NE(kid, nullptr);
  EXPECT_FALSE(kid->activeSelf());
  auto* l = kid->GetComponent<Loaded>();
  EXPECT_EQ(l->label, "烟花");
  EXPECT_EQ(l->offset, Vec3(1, 2, 3));
  // The last two digits of #FF000080 are alpha: hex 80 is 128, so 128 / 255, about 0.502.
  EXPECT_NEAR(l->tint.a, 128 / 255.0f, 1e-6f);
  ASSERT_TRUE(l->tone);
  EXPECT_EQ(l->tone->pitch, 2.0f);
  // The null in the list keeps its place as an empty reference, so later items keep their index.
  ASSERT_EQ(l->targets.size(), 3u);
  EXPECT_EQ(l->targets[0].get(), world->Find("Root"));
  EXPECT_FALSE(l->targets[1]);
  // A leading slash is accepted: "/Root/Kid" finds the same object as "Root/Kid".
  EXPECT_EQ(l->targets[2].get(), kid);
  // A component reference names an object in JSON but resolves to the component on it, here the
  // very one that holds the field.
  EXPECT_EQ(l->other.get(), l);
  GameObject* derived = world->FindTemplate("Derived");
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(l->pref.get(), derived->FindChild("Nozzle"));
  // The derived template kept the base's tag, speed and relative reference, with its overrides.
  auto* d = derived->GetComponent<Loaded>();
  EXPECT_EQ(derived->tag(), "Pyro");
  EXPECT_EQ(d->count, 7);
  EXPECT_EQ(d->speed, 5.0f);
  // Base wrote this reference as plain "Nozzle". In the derived copy it must find Derived's own
  // child, or the copy would point into another template.
  EXPECT_EQ(d->pref.get(), derived->FindChild("Nozzle"));
  EXPECT_EQ(derived->FindChild("Nozzle")->transform().localPosition(), Vec3(0, 1, 0));
  EXPECT_NE(derived->FindChild("Extra"), nullptr);
  // Deriving works on a copy, so Base keeps its own count.
  EXPECT_EQ(world->FindTemplate("Base")->GetComponent<Loaded>()->count, 1);
  // Rotation in a scene is written as Euler angles in degrees.
  EXPECT_NEAR(world->Find("Root")->transform().eulerAngles().y, 90.0f, 1e-3f);
}

struct BadCase {
  const char* what;
  const char* scene;
  const char* message;  // the whole expected message
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one the fixture already has.
class SceneLoaderErrors : public SceneLoaderTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(SceneLoaderErrors, StopTheLoadWithOneClearMessage) {
  const BadCase& c = GetParam();
  // An object from before the load shows that a failed load leaves earlier contents alone, which
  // is why one root is expected below. One case also refers to it by name, to reach an object that
  // exists but has no Loaded.
  world->CreateObject("Existing");
  const auto error = Load(c.scene, "scene.json");
  ASSERT_TRUE(error) << c.what;
  // The whole message is compared, so a change of wording in the loader has to be made in the
  // cases as well.
  EXPECT_EQ(*error, c.message) << c.what;
  // Nothing of the bad file reached the world.
  EXPECT_EQ(world->roots().size(), 1u);
  // Matters most for the validation case, where the template is well formed and is refused only
  // for its value.
  EXPECT_TRUE(world->templates().empty());
}

// Messages narrow from file to object path, component, field and list item. Items count from 0, so
// "item 1" is the second reference. A cycle is listed from the template where it was found back to
// itself. The misspelt keys "cuont", "postion" and "objetcs" are the input under test; spelt
// correctly, those scenes would load and the cases would fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneLoaderErrors,
    ::testing::Values(
        BadCase{
            "unknown component",
            R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Nope"}]}]}]})",
            "scene.json: object 'A/B': component 'Nope': unknown component class"},
        BadCase{"unknown field",
                R"({"objects": [{"name": "A", "components": [{"type": "Loaded", "cuont": 1}]}]})",
                "scene.json: object 'A': component 'Loaded': field 'cuont': unknown field"},
        BadCase{"wrong type",
                R"({"objects": [{"name": "A", "components": [{"type": "Loaded", "count": "3"}]}]})",
                "scene.json: object 'A': component 'Loaded': field 'count': expected an integer"},
        BadCase{
            "wrong vector",
            R"({"objects": [{"name": "A", "components": [{"type": "Loaded", "offset": [1, 2]}]}]})",
            "scene.json: object 'A': component 'Loaded': field 'offset': expected a list of 3 "
            "numbers"},
        BadCase{
            "dangling reference",
            R"({"objects": [{"name": "A", "components": [{"type": "Loaded", "pref": {"$ref": "Gone"}}]}]})",
            "scene.json: object 'A': component 'Loaded': field 'pref': no object at 'Gone'"},
        BadCase{
            "dangling reference in a list",
            R"({"objects": [{"name": "A", "components": [{"type": "Loaded", "targets": [{"$ref": "A"}, {"$ref": "X"}]}]}]})",
            "scene.json: object 'A': component 'Loaded': field 'targets': item 1: no object at "
            "'X'"},
        BadCase{
            "missing template",
            R"({"objects": [{"name": "A", "components": [{"type": "Loaded", "pref": {"$template": "T"}}]}]})",
            "scene.json: object 'A': component 'Loaded': field 'pref': no template named 'T'"},
        BadCase{
            "component reference to an object without it",
            R"({"objects": [{"name": "A", "components": [{"type": "Loaded", "other": {"$ref": "Existing"}}]}]})",
            "scene.json: object 'A': component 'Loaded': field 'other': the referenced object has "
            "no Loaded"},
        BadCase{
            "unknown asset",
            R"({"objects": [{"name": "A", "components": [{"type": "Loaded", "tone": "hum"}]}]})",
            "scene.json: object 'A': component 'Loaded': field 'tone': no tones asset named 'hum'"},
        BadCase{"bad asset", R"({"assets": {"tones": {"hum": {}}}})",
                "scene.json: asset tones/hum: a tone needs a pitch"},
        BadCase{"run-time field in the scene",
                R"({"objects": [{"name": "A", "components": [{"type": "Loaded", "state": 2}]}]})",
                "scene.json: object 'A': component 'Loaded': field 'state': set at run time, not "
                "in the scene"},
        BadCase{
            "validation",
            R"({"templates": [{"name": "T", "components": [{"type": "Loaded", "count": -1}]}]})",
            "scene.json: object 'T': component 'Loaded': field 'count': must not be negative"},
        BadCase{
            "cycle of bases",
            R"({"templates": [{"name": "A", "base": "B"}, {"name": "B", "base": "C"}, {"name": "C", "base": "A"}]})",
            "scene.json: template 'A': field 'base': cycle of template bases: A -> B -> C -> A"},
        BadCase{"missing base", R"({"templates": [{"name": "A", "base": "Z"}]})",
                "scene.json: template 'A': field 'base': no template named 'Z'"},
        BadCase{"unknown object key", R"({"objects": [{"name": "A", "postion": [0, 0, 0]}]})",
                "scene.json: object 'A': unknown field 'postion'"},
        BadCase{"unknown section", R"({"objetcs": []})", "scene.json: unknown section 'objetcs'"}));

TEST_F(SceneLoaderTest, MalformedJsonNamesTheFileAndPlace) {
  TempDir dir;
  const auto file = dir.path() / "broken.json";
  // The doubled comma is on the third line of the text. The stream is a temporary, so the file is
  // flushed and closed before the load reads it.
  std::ofstream(file) << "{\n  \"objects\": [\n    {\"name\": \"A\",,}\n  ]\n}\n";
  const auto error = LoadSceneFile(*world, file);
  ASSERT_TRUE(error);
  // Only the prefix and the line number are checked, because the rest of the message is the JSON
  // library's wording.
  EXPECT_NE(error->find(file.string() + ": malformed JSON"), std::string::npos) << *error;
  EXPECT_NE(error->find("line 3"), std::string::npos) << *error;
}

TEST_F(SceneLoaderTest, IncludesAreReadRelativeToTheIncludingFile) {
  TempDir dir;
  // Opening an output stream does not create missing directories, so this has to come first.
  std::filesystem::create_directories(dir.path() / "parts");
  std::ofstream(dir.path() / "parts" / "t.json")
      << R"({"templates": [{"name": "Spark", "components": [{"type": "Loaded", "count": 3}]}]})";
  std::ofstream(dir.path() / "main.json") << R"({"include": ["parts/t.json"],
      "objects": [{"name": "A", "components": [{"type": "Loaded", "pref": {"$template": "Spark"}}]}]})";
  // "parts/t.json" is looked up from the directory of main.json, not from the process's working
  // directory.
  const auto error = LoadSceneFile(*world, dir.path() / "main.json");
  ASSERT_FALSE(error) << *error;
  // The included template and the including file's object end up in one world, and the reference
  // between them resolves.
  EXPECT_EQ(world->Find("A")->GetComponent<Loaded>()->pref.get(), world->FindTemplate("Spark"));
}

}  // namespace
}  // namespace fw::test
