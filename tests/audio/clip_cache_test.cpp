// The clip cache: an entry reads back as the synthesis made it; stale, damaged or foreign
// entries are built again and never played; the key follows the recipe and the synthesiser.
#include "platform/audio/clip_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include "tests/support/runner.h"
#include "tests/support/world_fixture.h"

namespace fw {
namespace {

using nlohmann::json;

// The noise layer is seeded, so a separate synthesis can be compared with a stored clip sample by
// sample.
const json kRecipe = json::parse(R"({"length": 0.2, "seed": 5, "normalize": 0.9, "layers": [
  {"source": "noise", "color": "pink", "filter": {"type": "lowpass2", "from": 3000}},
  {"source": "sine", "from": 220, "to": 110, "gain": 0.5}]})");

// Goes round the cache to give the reference samples. It dereferences the clip unchecked, so the
// recipe must be a valid one.
AudioClip Synthesised(const json& recipe) { return *ClipFromRecipe("fresh", recipe).clip; }

class ClipCacheTest : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(ClipCacheTest, AMissIsSynthesisedAndStoredAndThenReadBackBitForBit) {
  // The test does not create the clips subdirectory; storing the first entry has to.
  ClipCache cache(dir.path() / "clips", "v-test");
  const ClipResult first = cache.Load("boom", kRecipe);
  ASSERT_TRUE(first.clip) << first.error;
  EXPECT_EQ(cache.stats().built, 1);
  EXPECT_TRUE(std::filesystem::exists(cache.EntryPath(kRecipe)));

  // A second object on the same directory starts with its own counts, so its hit has to come from
  // the file and not from memory.
  ClipCache again(dir.path() / "clips", "v-test");  // another run
  const ClipResult second = again.Load("boom", kRecipe);
  ASSERT_TRUE(second.clip);
  EXPECT_EQ(again.stats().hits, 1);
  EXPECT_EQ(again.stats().built, 0);
  const AudioClip fresh = Synthesised(kRecipe);
  EXPECT_EQ(second.clip->samples, fresh.samples);
  EXPECT_EQ(second.clip->sampleRate, fresh.sampleRate);
  EXPECT_EQ(second.clip->channels, 1);
  EXPECT_EQ(second.clip->name, "boom");
}

TEST_F(ClipCacheTest, DamagedOrForeignEntriesAreRebuiltNeverPlayed) {
  const json other = json::parse(R"({"length": 0.1, "layers": [{"source": "square",
                                     "from": 300}]})");
  // Each case damages the stored entry in its own way. The cache is passed too because one case
  // needs it to make a second valid entry.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& entry, ClipCache& cache)> spoil;
  };
  const Case cases[] = {
      {"a flipped sample byte",
       [](const std::filesystem::path& e, ClipCache&) {
         // Opening for both reading and writing keeps the contents, so one byte changes while the
         // file size stays right. A size check alone would miss this.
         std::fstream f(e, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(-7, std::ios::end);
         f.put('\x5a');
       }},
      {"cut short",
       [](const std::filesystem::path& e, ClipCache&) {
         std::filesystem::resize_file(e, std::filesystem::file_size(e) - 4);
       }},
      {"empty", [](const std::filesystem::path& e, ClipCache&) { std::ofstream(e).close(); }},
      {"wrong magic",
       [](const std::filesystem::path& e, ClipCache&) {
         std::fstream f(e, std::ios::in | std::ios::out | std::ios::binary);
         f.put('X');
       }},
      {"another recipe's entry under this name",
       [&](const std::filesystem::path& e, ClipCache& cache) {
         // The copied file is intact in itself; only its mismatch with the requested recipe can
         // give it away. A failed assertion here leaves just the lambda, not the test.
         ASSERT_TRUE(cache.Load("other", other).clip);
         std::filesystem::copy_file(cache.EntryPath(other), e,
                                    std::filesystem::copy_options::overwrite_existing);
       }},
  };
  const AudioClip fresh = Synthesised(kRecipe);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory per case keeps one case's damage or rebuilt entry from reaching the next.
    test::TempDir d;
    ClipCache cache(d.path(), "v-test");
    ASSERT_TRUE(cache.Load("boom", kRecipe).clip);
    c.spoil(cache.EntryPath(kRecipe), cache);

    // The damaged entry must count as damaged and also as built, and the caller still gets the
    // right samples.
    ClipCache next(d.path(), "v-test");
    const ClipResult r = next.Load("boom", kRecipe);
    ASSERT_TRUE(r.clip);
    EXPECT_EQ(r.clip->samples, fresh.samples);
    EXPECT_EQ(next.stats().damaged, 1);
    EXPECT_EQ(next.stats().built, 1);
    ClipCache after(d.path(), "v-test");
    EXPECT_EQ(after.Load("boom", kRecipe).clip->samples, fresh.samples);
    EXPECT_EQ(after.stats().hits, 1) << "the rebuilt entry was stored";
  }
}

TEST_F(ClipCacheTest, TheKeyFollowsTheRecipeAndTheSynthesiserNotTheKeyOrder) {
  const uint64_t key = ClipCacheKey(kRecipe, "1/abc");
  EXPECT_NE(key, ClipCacheKey(kRecipe, "2/abc"));
  EXPECT_NE(key, ClipCacheKey(kRecipe, "1/abd"));
  // Each variant is a copy with a single value changed, one at the top level and one inside a
  // layer, so a key that skipped nested values would fail.
  json seed = kRecipe;
  seed["seed"] = 6;
  EXPECT_NE(key, ClipCacheKey(seed, "1/abc"));
  json gain = kRecipe;
  gain["layers"][1]["gain"] = 0.51;
  EXPECT_NE(key, ClipCacheKey(gain, "1/abc"));
  // Same values with the object keys in another order. The layers array keeps its order, since
  // that is part of the recipe's value.
  const json reordered = json::parse(R"({"layers": [
    {"filter": {"from": 3000, "type": "lowpass2"}, "color": "pink", "source": "noise"},
    {"gain": 0.5, "to": 110, "from": 220, "source": "sine"}], "normalize": 0.9, "seed": 5,
    "length": 0.2})");
  EXPECT_EQ(key, ClipCacheKey(reordered, "1/abc"));

  // A new synthesiser never reads the old one's entries.
  ClipCache old(dir.path(), "1/abc");
  // Both caches share a directory, so the first one's entry is there to be found; the differing
  // version string must keep the second from using it.
  ASSERT_TRUE(old.Load("boom", kRecipe).clip);
  ClipCache next(dir.path(), "2/abc");
  ASSERT_TRUE(next.Load("boom", kRecipe).clip);
  EXPECT_EQ(next.stats().hits, 0);
  EXPECT_EQ(next.stats().built, 1);
  EXPECT_NE(SynthVersion().find(std::to_string(kSynthVersion) + "/"), std::string::npos);
}

TEST_F(ClipCacheTest, BadRecipesKeepTheirErrorAndAnOffCacheWritesNothing) {
  ClipCache cache(dir.path(), "v-test");
  const json bad = json::parse(R"({"length": 1, "layers": [{"source": "kazoo"}]})");
  const ClipResult r = cache.Load("bad", bad);
  EXPECT_FALSE(r.clip);
  // The cache passes on the same error as direct synthesis, and the failed recipe leaves no file
  // behind.
  EXPECT_EQ(r.error, ClipFromRecipe("bad", bad).error);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // An empty directory path turns the cache off: both loads synthesise, so built reaches 2 with no
  // hits.
  ClipCache off({}, "v-test");
  ASSERT_TRUE(off.Load("boom", kRecipe).clip);
  ASSERT_TRUE(off.Load("boom", kRecipe).clip);
  EXPECT_EQ(off.stats().built, 2);
  EXPECT_EQ(off.stats().hits, 0);
}

// Sets an environment variable for one scope.
class Env {
 public:
  // A null value unsets the variable. The old value is copied into a string first, because setenv
  // may invalidate the pointer getenv returned.
  Env(const char* name, const char* value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // An empty optional means the variable was unset before, which is restored as unset and not as
  // an empty string.
  ~Env() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ClipCacheDirTest, XdgCacheHomeThenHomeAndOffTurnsItOff) {
  {
    // FW_CLIP_CACHE is cleared so that a setting in the developer's own environment cannot decide
    // the result.
    Env off("FW_CLIP_CACHE", nullptr), xdg("XDG_CACHE_HOME", "/x/cache"), home("HOME", "/h");
    EXPECT_EQ(DefaultClipCacheDir(), "/x/cache/fireworks-sandbox/clips");
  }
  {
    Env off("FW_CLIP_CACHE", nullptr), xdg("XDG_CACHE_HOME", nullptr), home("HOME", "/h");
    EXPECT_EQ(DefaultClipCacheDir(), "/h/.cache/fireworks-sandbox/clips");
  }
  {
    // A relative XDG_CACHE_HOME is invalid by the XDG rules and ignored.
    Env off("FW_CLIP_CACHE", nullptr), xdg("XDG_CACHE_HOME", "rel"), home("HOME", "/h");
    EXPECT_EQ(DefaultClipCacheDir(), "/h/.cache/fireworks-sandbox/clips");
  }
  {
    // The off switch has to win even though a usable cache home is set.
    Env off("FW_CLIP_CACHE", "off"), xdg("XDG_CACHE_HOME", "/x/cache");
    EXPECT_TRUE(DefaultClipCacheDir().empty());
  }
}

// The runner on the authored scene: a cold cache builds every clip, a warm one reads them all,
// and the run is otherwise the same.
TEST(ClipCacheRunnerTest, TimingsShowTheSecondStartReadingEveryClip) {
  test::TempDir cache;
  Env xdg("XDG_CACHE_HOME", cache.path().c_str()), on("FW_CLIP_CACHE", nullptr);
  const std::string args = "--headless --frames 1 --timings --data-dir " + cache.path().string();
  // Declarators initialise from left to right, so the cold run finishes and fills the cache before
  // the warm one starts.
  const test::RunResult cold = test::RunRunner(args), warm = test::RunRunner(args);
  ASSERT_EQ(cold.exitCode, 0) << cold.out;
  ASSERT_EQ(warm.exitCode, 0) << warm.out;
  // Returns the output without its timings line, which goes to the second argument. Timings differ
  // between runs and would spoil the comparison of the rest.
  auto Split = [](const test::RunResult& r, std::string& timings) {
    std::string rest;
    for (const std::string& line : r.Lines()) {
      if (line.rfind("timings: ", 0) == 0)
        timings = line;
      else
        rest += line + "\n";
    }
    return rest;
  };
  std::string coldTimings, warmTimings;
  EXPECT_EQ(Split(cold, coldTimings), Split(warm, warmTimings));
  EXPECT_NE(coldTimings.find(" clips built, 0 from the cache"), std::string::npos) << coldTimings;
  // The leading space matters: without it, a count such as 10 clips built would match as well.
  // This check proves the cold run built at least one clip.
  EXPECT_EQ(coldTimings.find(" 0 clips built"), std::string::npos) << coldTimings;
  EXPECT_NE(warmTimings.find(" 0 clips built"), std::string::npos) << warmTimings;
  EXPECT_NE(warmTimings.find("scene load "), std::string::npos);
  EXPECT_NE(warmTimings.find("start to first frame "), std::string::npos);
}

}  // namespace
}  // namespace fw
