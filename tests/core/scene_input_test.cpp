// Scene files and scripts from an unlucky player or an attacker: whatever the bytes, the load
// ends with one line naming the place, never an exception, a crash or a read without end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/core/asset_file.h"
#include "platform/core/registry.h"
#include "platform/core/scene_loader.h"
#include "platform/headless/script.h"
#include "platform/render/render.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

namespace fs = std::filesystem;

class Throwing : public Behaviour {
 public:
  float speed = 1;
  void DeclareFields(FieldList& f) override {
    Behaviour::DeclareFields(f);
    f.Add("speed", speed);
  }
};

class SceneInputTest : public WorldTest {
 protected:
  static void SetUpTestSuite() { ComponentRegistry::Global().Add<Throwing>("Throwing"); }
  void SetUp() override {
    RegisterRenderAssets(world->assets());
    // A loader that trusts its input, as a careless one would.
    world->assets().RegisterKind<float>(
        "pitches",
        [](const std::string&, const Json& j, FieldReader&,
           std::string&) -> std::shared_ptr<const void> {
          return std::make_shared<float>(j.at("pitch").get<float>());
        });
  }
  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path p = dir.path() / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // The load must fail with exactly this line and leave the world empty.
  void ExpectError(const std::optional<std::string>& error, const std::string& expected) {
    ASSERT_TRUE(error) << "loaded";
    EXPECT_EQ(*error, expected);
    EXPECT_EQ(error->find('\n'), std::string::npos);
    EXPECT_TRUE(world->roots().empty());
  }
  void ExpectErrorStart(const std::optional<std::string>& error, const std::string& start) {
    ASSERT_TRUE(error) << "loaded";
    EXPECT_EQ(error->rfind(start, 0), 0u) << *error;
    EXPECT_EQ(error->find('\n'), std::string::npos) << *error;
    EXPECT_TRUE(world->roots().empty());
  }
  TempDir dir;
};

TEST_F(SceneInputTest, LibraryExceptionsBecomeSceneErrors) {
  const fs::path huge =
      Write("huge.json", R"({"objects": [{"name": "A", "position": [1e400, 0, 0]}]})");
  ExpectErrorStart(LoadSceneFile(*world, huge), huge.string() + ": malformed JSON: ");

  // Finite as a double, no float: a colour would turn into infinity and NaN on the way to the
  // texture's bytes; a plain float field and a range alike.
  const struct {
    const char* scene;
    const char* error;
  } tooBig[] = {
      {R"({"assets": {"textures": {"t": {"kind": "gradient", "color2": [0.1, 1e126, 0.3, 1]}}}})",
       "asset textures/t: 'color2': expected a colour [r, g, b], [r, g, b, a] or \"#RRGGBB\" "
       "(expected a number within a float's range)"},
      {R"({"objects": [{"name": "A", "position": [0, -1e39, 0]}]})", nullptr},
  };
  for (const auto& c : tooBig) {
    SCOPED_TRACE(c.scene);
    const fs::path p = Write("big.json", c.scene);
    const auto error = LoadSceneFile(*world, p);
    ASSERT_TRUE(error) << "loaded";
    if (c.error) {
      EXPECT_EQ(*error, p.string() + ": " + c.error);
    }
    EXPECT_NE(error->find("float's range"), std::string::npos) << *error;
    EXPECT_TRUE(world->roots().empty());
  }

  const fs::path kind = Write("kind.json", R"({"assets": {"textures": {"t": {"kind": 1}}}})");
  ExpectError(LoadSceneFile(*world, kind),
              kind.string() + ": asset textures/t: 'kind': expected a string");

  // A loader's own exception still names the file and the asset.
  const fs::path pitch =
      Write("pitch.json", R"({"assets": {"pitches": {"p": {"pitch": "high"}}}})");
  ExpectErrorStart(LoadSceneFile(*world, pitch), pitch.string() + ": asset pitches/p: ");

  // A base template whose component type is not a string, merged into a derived one.
  ExpectError(LoadSceneJson(*world, Json::parse(R"({"templates": [
      {"name": "B", "components": [{"type": 5}]},
      {"name": "D", "base": "B", "components": [{"type": "Throwing", "speed": 2}]}]})"),
                            "s.json"),
              "s.json: object 'B': every component needs a \"type\"");
}

TEST_F(SceneInputTest, NestingIsBoundedAndReported) {
  const std::string deep = "nested deeper than " + std::to_string(kMaxSceneNesting) + " levels";
  const fs::path arrays = Write("arrays.json", R"({"objects": [)" + std::string(150000, '[') +
                                                   std::string(150000, ']') + "]}");
  ExpectError(LoadSceneFile(*world, arrays), arrays.string() + ": " + deep);

  std::string children;
  for (int i = 0; i < 10000; ++i) children += R"({"name": "c", "children": [)";
  for (int i = 0; i < 10000; ++i) children += "]}";
  const fs::path kids = Write("kids.json", R"({"objects": [)" + children + "]}");
  ExpectError(LoadSceneFile(*world, kids), kids.string() + ": " + deep);

  // Built in memory, past the text check.
  Json tower = Json::array();
  for (size_t i = 0; i < kMaxSceneNesting + 5; ++i) tower = Json::array({std::move(tower)});
  ExpectError(LoadSceneJson(*world, Json{{"objects", tower}}, "m.json"), "m.json: " + deep);

  // Objects: shallow enough for JSON, too deep for a scene.
  Json obj = {{"name", "c"}};
  for (size_t i = 0; i < kMaxObjectDepth; ++i) obj = {{"name", "c"}, {"children", {obj}}};
  const auto error = LoadSceneJson(*world, Json{{"objects", {obj}}}, "o.json");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find(": field 'children': objects nested deeper than " +
                        std::to_string(kMaxObjectDepth) + " levels"),
            std::string::npos)
      << error->substr(0, 200);

  // A real depth still loads.
  Json ok = {{"name", "c"}};
  for (int i = 0; i < 20; ++i) ok = {{"name", "c"}, {"children", {ok}}};
  EXPECT_FALSE(LoadSceneJson(*world, Json{{"objects", {ok}}}, "ok.json"));
}

TEST_F(SceneInputTest, OnlyRegularFilesOfBoundedSizeAreRead) {
  const fs::path big = dir.path() / "big.json";
  { std::ofstream(big) << "{}"; }
  fs::resize_file(big, kMaxAssetFileBytes + 1);  // sparse: costs no disk
  const std::string larger = "is larger than " + std::to_string(kMaxAssetFileBytes) + " bytes";
  struct Case {
    fs::path file;
    std::string reason;
  };
  for (const auto& [file, reason] : {Case{"/dev/zero", "is not a regular file"},
                                     Case{dir.path(), "is a directory"}, Case{big, larger}}) {
    SCOPED_TRACE(file.string());
    ExpectError(LoadSceneFile(*world, file), file.string() + ": " + reason);
    const fs::path includer = Write("inc.json", R"({"include": [")" + file.string() + R"("]})");
    // Includes are relative to the including file; an absolute one stays absolute.
    ExpectError(LoadSceneFile(*world, includer), file.string() + ": " + reason);
    EXPECT_EQ(ParseScriptFile(file.string()).error,
              file.string() + ": cannot read script file: " + reason);
  }
  ExpectError(LoadSceneFile(*world, dir.path() / "none.json"),
              (dir.path() / "none.json").string() + ": cannot open the scene file");
}

TEST(AssetFileTest, ReadsWholeFilesAndTakesAReaderInFront) {
  TempDir dir;
  const fs::path p = dir.path() / "a.txt";
  std::ofstream(p, std::ios::binary) << std::string("x\0y", 3);
  AssetFile f = ReadAssetFile(p);
  ASSERT_TRUE(f.ok()) << f.error;
  EXPECT_EQ(f.bytes, std::string("x\0y", 3));

  SetAssetFileReader([](const fs::path& path) {
    AssetFile packaged;
    packaged.bytes = "packaged:" + path.string();
    return packaged;
  });
  EXPECT_EQ(ReadAssetFile("scenes/main.json").bytes, "packaged:scenes/main.json");
  SetAssetFileReader(nullptr);
  EXPECT_EQ(ReadAssetFile("/nonexistent/x").status, AssetFile::Status::CannotOpen);

  // A pipe with no writer must not block the open.
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadAssetFile(fifo).error, "is not a regular file");
}

}  // namespace
}  // namespace fw::test
