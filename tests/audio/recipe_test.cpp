/*
 * Turns JSON recipes into clips through ClipFromRecipe and judges them mostly by measurement:
 * window RMS, peak, band power and sample equality. Build unwraps the result where success is
 * expected, while tests that look at the error or the result itself call ClipFromRecipe directly.
 * Bad recipes sit in a table, each beside the start of its message. The last test takes its
 * recipes from the comment in synth.h, so the layout of that comment is test input. Times are in
 * seconds and become sample indexes through the clip's own rate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>

#include "platform/audio/synth.h"

namespace fw {
namespace {

using nlohmann::json;
using synth::Buffer;

// A failed recipe is reported with its error text, but EXPECT does not stop the test, so a default
// clip is returned and the caller's own checks still run.
AudioClip Build(const json& recipe) {
  ClipResult r = ClipFromRecipe("test", recipe);
  EXPECT_TRUE(r.clip.has_value()) << r.error;
  return r.clip ? *r.clip : AudioClip{};
}

// Mean power of the spectrum over [hz - 50, hz + 50], from a plain DFT at 10 Hz steps.
double BandPower(const Buffer& b, double hz, int rate) {
  double sum = 0.0;
  int bins = 0;
  // Both ends are probed, which makes 11 bins: 200 Hz is measured at 150, 160 and so on up to 250.
  for (double f = hz - 50.0; f <= hz + 50.0; f += 10.0, ++bins) {
    double re = 0.0, im = 0.0;
    const double w = 2.0 * std::numbers::pi * f / rate;
    for (size_t i = 0; i < b.size(); ++i) {
      re += b[i] * std::cos(w * static_cast<double>(i));
      im -= b[i] * std::sin(w * static_cast<double>(i));
    }
    sum += re * re + im * im;
  }
  // The sums are not scaled by the buffer's length, so a value means something only beside another
  // band of the same buffer, as in the low-pass test's ratios.
  return sum / bins;
}

// RMS over [from, to) seconds.
float WindowRms(const AudioClip& c, double from, double to) {
  // Seconds times rate is a sample index only because the clips have one channel. The end is
  // clamped to the clip, the start is not, so from must not lie past the clip's end.
  const auto a = static_cast<size_t>(from * c.sampleRate);
  const auto e = std::min(static_cast<size_t>(to * c.sampleRate), c.samples.size());
  return synth::Rms(
      Buffer(c.samples.begin() + static_cast<long>(a), c.samples.begin() + static_cast<long>(e)));
}

TEST(RecipeTest, BuildsAMonoClipOfTheGivenLengthAndRate) {
  const ClipResult r = ClipFromRecipe("tone", json::parse(R"({"length": 0.25, "rate": 22050,
                              "layers": [{"source": "sine", "from": 440}]})"));
  ASSERT_TRUE(r.clip) << r.error;
  EXPECT_EQ(r.clip->name, "tone");
  EXPECT_EQ(r.clip->sampleRate, 22050);
  EXPECT_EQ(r.clip->channels, 1);
  // 0.25 s at 22050 Hz is 5512.5 frames, and the half frame rounds up. The length is then 5513 /
  // 22050 = 0.25002 s, hence the tolerance below.
  EXPECT_EQ(r.clip->samples.size(), 5513u);
  EXPECT_NEAR(r.clip->length(), 0.25, 1e-4);
  EXPECT_TRUE(r.error.empty());
}

TEST(RecipeTest, SameSeedSameClipAndALayerAddedLeavesTheOthersAlone) {
  const json one = json::parse(R"({"length": 0.5, "seed": 7, "layers": [
      {"source": "noise", "color": "pink", "filter": {"type": "lowpass", "from": 8000, "to": 400}},
      {"source": "crackle", "from": 100}]})");
  json two = one;
  // With gain 0 the extra layer adds nothing to the sum, so any difference in the samples would
  // mean that it disturbed the random values of the first two.
  two["layers"].push_back(json::parse(R"({"source": "noise", "gain": 0})"));
  json reseeded = one;
  reseeded["seed"] = 8;
  const AudioClip a = Build(one);
  EXPECT_EQ(a.samples, Build(one).samples);
  EXPECT_EQ(a.samples, Build(two).samples);
  EXPECT_NE(a.samples, Build(reseeded).samples);
}

TEST(RecipeTest, LowPassRemovesHighFrequencies) {
  const json plain = json::parse(R"({"length": 0.5, "layers": [{"source": "noise"}]})");
  json filtered = plain;
  filtered["layers"][0]["filter"] = json::parse(R"({"type": "lowpass2", "from": 500})");
  const AudioClip p = Build(plain);
  const AudioClip f = Build(filtered);
  // Unfiltered noise should carry about equal power at 200 and 8000 Hz, a ratio near 1; the wide
  // bounds of 0.3 and 3 allow for the scatter of a random signal.
  const double plainRatio =
      BandPower(p.samples, 200, p.sampleRate) / BandPower(p.samples, 8000, p.sampleRate);
  const double filteredRatio =
      BandPower(f.samples, 200, f.sampleRate) / BandPower(f.samples, 8000, f.sampleRate);
  EXPECT_GT(plainRatio, 0.3);
  EXPECT_LT(plainRatio, 3.0);
  // A second-order slope of 12 dB an octave puts 8000 Hz, four octaves above 500, some 48 dB down.
  // The bound asks for 30 dB, a power ratio of 1000, which leaves room for the noise.
  EXPECT_GT(filteredRatio, 1000.0);
}

TEST(RecipeTest, EnvelopePeaksNearAttackAndDiesAwayByTheEnd) {
  for (const char* type : {"adsr", "exp"}) {
    SCOPED_TRACE(type);
    json r = json::parse(R"({"length": 1.2, "layers": [{"source": "noise",
        "envelope": {"attack": 0.05, "decay": 0.8}}]})");
    r["layers"][0]["envelope"]["type"] = type;
    const AudioClip c = Build(r);
    double loudestAt = 0.0;
    float loudest = 0.0f;
    // Windows are 10 ms long and loudestAt is the start of one. The attack ends at 0.05 s, so the
    // check accepts the windows starting at 0.03 to 0.06 s.
    for (double t = 0.0; t < 1.2; t += 0.01) {
      const float rms = WindowRms(c, t, t + 0.01);
      if (rms > loudest) loudest = rms, loudestAt = t;
    }
    EXPECT_NEAR(loudestAt, 0.045, 0.02);
    // Attack and decay are over by 0.85 s, so the last 0.1 s has to be at least 40 dB below the
    // loudest window.
    EXPECT_LT(WindowRms(c, 1.1, 1.2), 0.01f * loudest);
  }
}

TEST(RecipeTest, LayersArePlacedAndTheSumShaped) {
  // The layers sound from 0.4 to 0.6 s and from 0.05 to 0.15 s without overlapping, so each window
  // checked below holds one layer or silence. The quiet one starts inside the 0.1 s fade-in and
  // must still be heard there.
  const AudioClip c = Build(json::parse(R"({"length": 1.0, "normalize": 0.5,
      "fade": {"in": 0.1, "out": 0.1},
      "layers": [{"source": "sine", "from": 300, "start": 0.4, "length": 0.2},
                 {"source": "sine", "from": 300, "start": 0.05, "length": 0.1, "gain": 0.1}]})"));
  EXPECT_FLOAT_EQ(synth::Peak(c.samples), 0.5f);
  EXPECT_LT(WindowRms(c, 0.0, 0.05), 1e-7f);
  EXPECT_GT(WindowRms(c, 0.05, 0.1), 0.0f);
  EXPECT_LT(WindowRms(c, 0.15, 0.4), 1e-7f);
  // The louder sine lies clear of both fades, so normalizing brings its peak to 0.5 and its RMS to
  // 0.5 / sqrt(2), about 0.354.
  EXPECT_NEAR(WindowRms(c, 0.4, 0.6), 0.5f / std::sqrt(2.0f), 0.01f);
  EXPECT_LT(WindowRms(c, 0.6, 1.0), 1e-7f);
}

TEST(RecipeTest, LoopingClipKeepsItsLengthAndJoinsSmoothly) {
  const AudioClip c = Build(json::parse(R"({"length": 0.5, "loop": 0.05,
      "layers": [{"source": "sine", "from": 330.5}]})"));
  // The crossfade itself shortens a buffer by the fade (0.55 s becomes 0.5 s in the synth test),
  // so the recipe's length has to mean the length after it: 0.5 s at 44100 Hz.
  ASSERT_EQ(c.samples.size(), 22050u);
  // The largest change between neighbouring samples of a full-scale sine, about 0.047 here. 330.5
  // Hz makes 165.25 cycles in 0.5 s, so an untreated end would jump by nearly 1.
  const float step = 2.0f * static_cast<float>(std::numbers::pi) * 330.5f / 44100.0f;
  EXPECT_LT(std::fabs(c.samples.front() - c.samples.back()), 1.1f * step);
}

TEST(RecipeTest, BadRecipesNameTheBadKey) {
  struct Case {
    const char* recipe;
    const char* error;
  };
  // Apart from the fault it is there for, each recipe should be valid, or another message could
  // come first. Paths join keys with dots and index arrays; a filter given as a single object has
  // no index, one in a list does, as in filter[1].
  const Case cases[] = {
      {R"([1, 2])", "recipe: expected an object"},
      {R"({"layers": [{"source": "noise"}]})", "length: missing"},
      {R"({"length": "long", "layers": [{"source": "noise"}]})", "length: expected a number"},
      {R"({"length": 0, "layers": [{"source": "noise"}]})", "length: out of range"},
      {R"({"lenght": 1, "length": 1, "layers": [{"source": "noise"}]})", "lenght: unknown key"},
      {R"({"length": 1})", "layers: missing"},
      {R"({"length": 1, "layers": []})", "layers: expected a non-empty array"},
      {R"({"length": 1, "layers": [{"source": "noise"}, 3]})", "layers[1]: expected an object"},
      {R"({"length": 1, "layers": [{"gain": 1}]})", "layers[0].source: missing"},
      {R"({"length": 1, "layers": [{"source": "organ"}]})", "layers[0].source: unknown \"organ\""},
      {R"({"length": 1, "layers": [{"source": "sine"}]})", "layers[0].from: missing"},
      {R"({"length": 1, "layers": [{"source": "sine", "from": 99999}]})",
       "layers[0].from: out of range"},
      {R"({"length": 1, "layers": [{"source": "sine", "from": 99, "color": "pink"}]})",
       "layers[0].color: only for noise"},
      {R"({"length": 1, "layers": [{"source": "noise", "color": "blue"}]})",
       "layers[0].color: unknown \"blue\""},
      {R"({"length": 1, "layers": [{"source": "noise"},
          {"source": "noise", "filter": {"type": "bandstop", "from": 100}}]})",
       "layers[1].filter.type: unknown \"bandstop\""},
      {R"({"length": 1, "layers": [{"source": "noise",
          "filter": [{"type": "lowpass", "from": 100}, {"type": "highpass"}]}]})",
       "layers[0].filter[1].from: missing"},
      {R"({"length": 1, "layers": [{"source": "noise", "envelope": {"sustian": 1}}]})",
       "layers[0].envelope.sustian: unknown key"},
      {R"({"length": 1, "layers": [{"source": "noise", "envelope": {"type": "exp"}}]})",
       "layers[0].envelope.decay: missing"},
      {R"({"length": 1, "layers": [{"source": "noise", "envelope": {"sustain": 2}}]})",
       "layers[0].envelope.sustain: out of range"},
      {R"({"length": 1, "layers": [{"source": "noise", "echo": {"feedback": 0.5}}]})",
       "layers[0].echo.delay: missing"},
      {R"({"length": 1, "layers": [{"source": "noise", "start": 2}]})",
       "layers[0].start: out of range"},
      {R"({"length": 1, "fade": {"in": 0.1, "of": 1}, "layers": [{"source": "noise"}]})",
       "fade.of: unknown key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recipe);
    const ClipResult r = ClipFromRecipe("bad", json::parse(c.recipe));
    EXPECT_FALSE(r.clip.has_value());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test: a
    // message may say more after the expected text.
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
  }
}

// The example recipes in synth.h's comment, parsed from the header itself so that they can
// never rot: "// Name: ..." followed by "//   {...}" lines.
std::map<std::string, json> ExampleRecipes() {
  // If the header cannot be opened, the loop reads nothing and the map stays empty, which the size
  // check in the test below reports.
  std::ifstream in(std::string(FW_SOURCE_DIR) + "/platform/audio/synth.h");
  std::map<std::string, json> out;
  std::string line, name, text;
  int depth = 0;
  while (std::getline(in, line)) {
    if (line.rfind("//", 0) != 0) continue;
    const std::string body = line.substr(2);
    if (depth == 0 && body.rfind("   {", 0) != 0) {
      // A title has exactly one space after the slashes and a colon; the name is what stands
      // before the first colon. The latest title wins, so a colon line between a title and its
      // recipe would rename the recipe.
      if (body.size() > 1 && body[0] == ' ' && body[1] != ' ' &&
          body.find(':') != std::string::npos)
        name = body.substr(1, body.find(':') - 1);
      continue;
    }
    // Braces are counted even inside strings, so recipe text must not contain unbalanced ones. The
    // recipe ends with the line that brings the depth back to 0.
    for (char ch : body) depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
    text += body + "\n";
    if (depth == 0) {
      out[name] = json::parse(text);
      text.clear();
    }
  }
  return out;
}

TEST(RecipeTest, ExampleRecipesBuildAndHaveTheirShape) {
  enum class Shape { Bang, Swell, Thinning, Steady };
  const std::map<std::string, Shape> expected = {
      {"Launch whoosh", Shape::Swell},
      {"Burst (boom)", Shape::Bang},
      {"Crackle", Shape::Thinning},
      {"Fuse hiss", Shape::Steady},
      {"Sizzle (Bengal fire, sparks)", Shape::Steady},
      {"Tube shot (thump)", Shape::Bang},
      {"Spinner whistle", Shape::Swell},
      {"Explosion (dynamite, firecracker)", Shape::Bang},
  };
  const auto examples = ExampleRecipes();
  // Equal sizes here and the lookup of each name below together make the two sets of names
  // identical, so a recipe added to the header needs an entry above.
  ASSERT_EQ(examples.size(), expected.size());
  for (const auto& [name, recipe] : examples) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(expected.count(name));
    const ClipResult r = ClipFromRecipe(name, recipe);
    ASSERT_TRUE(r.clip) << r.error;
    const AudioClip& c = *r.clip;
    // The recipe is const, so operator[] cannot add a missing key and requires it to exist: each
    // example must spell out length and normalize.
    EXPECT_NEAR(c.length(), recipe["length"].get<double>(), 1e-3);
    EXPECT_FLOAT_EQ(synth::Peak(c.samples), recipe["normalize"].get<float>());
    const double len = c.length();
    // Windows are fractions of the length, so the same shape checks fit short and long clips.
    const float head = WindowRms(c, 0.0, 0.1 * len);
    const float middle = WindowRms(c, 0.4 * len, 0.6 * len);
    const float tail = WindowRms(c, 0.9 * len, len);
    switch (expected.at(name)) {
      case Shape::Bang:  // loud at once, then gone
        EXPECT_GT(head, 10.0f * tail);
        EXPECT_GT(head, middle);
        break;
      case Shape::Swell:  // heard throughout, fading at the end
        EXPECT_GT(middle, 0.05f);
        EXPECT_GT(middle, tail);
        break;
      case Shape::Thinning:  // sparse pops, fewer as it goes
        EXPECT_GT(middle, 0.01f);
        EXPECT_GT(head, 2.0f * tail);
        break;
      case Shape::Steady:  // a loop: even from start to end, and no click at the seam
        // Both ends must stay within 0.65 to 1.35 times the middle. A silent middle fails too,
        // since the division then gives infinity or NaN.
        EXPECT_NEAR(head / middle, 1.0f, 0.35f);
        EXPECT_NEAR(tail / middle, 1.0f, 0.35f);
        EXPECT_LT(std::fabs(c.samples.front() - c.samples.back()), 0.5f);
        break;
    }
  }
}

}  // namespace
}  // namespace fw
