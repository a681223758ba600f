/*
 * Checks the path from a font file to placed text: Load reads the font, Glyph rasterises a
 * character on first request and packs it into a page, and LayoutText and MeasureText turn UTF-8
 * into lines of quads that point into those pages. Tests on the fixture share one setup, a font
 * loaded at 32 px into an atlas with a captured log; the others build their own atlas because the
 * page size, the log or the path is what they vary. Glyph pointers are compared by identity
 * throughout, so the atlas has to keep them stable as it grows. Expected positions are multiples
 * of measured advances, not fixed pixels.
 */
#include "platform/render/glyph_atlas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/core/asset_file.h"
#include "platform/core/log.h"

namespace fw {
namespace {

const std::string kFont = std::string(FW_SOURCE_DIR) + "/assets/fonts/ui_font.otf";
constexpr char32_t kMissing = U'龘';  // not in the UI font subset

class GlyphAtlasTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so the tests can use glyph pointers
  // without checking the load again.
  void SetUp() override { ASSERT_TRUE(atlas.Load(kFont, 32)) << kFont; }

  float Advance(char32_t c) { return atlas.Glyph(c)->advance; }
  // The characters of each laid-out line, blanks excluded.
  static std::vector<std::u32string> Lines(const TextLayout& t) {
    // Sized from lineCount, not from the quads, so a line without visible characters still shows
    // up as an empty string.
    std::vector<std::u32string> lines(static_cast<size_t>(t.lineCount));
    for (const GlyphQuad& q : t.quads) lines[static_cast<size_t>(q.line)] += q.codepoint;
    return lines;
  }

  // Declaration order matters: capture and atlas both refer to log, so log must be built first and
  // destroyed last.
  Log log;
  LogCapture capture{log};
  GlyphAtlas atlas{&log};
};

// Cells are half-open rectangles, so neighbours that only touch do not overlap: a cell at x 1 that
// is 10 wide ends at 11, and one starting at 11 is clear of it.
bool Overlap(const GlyphMetrics& a, const GlyphMetrics& b) {
  return a.page == b.page && a.atlasX < b.atlasX + b.width && b.atlasX < a.atlasX + a.width &&
         a.atlasY < b.atlasY + b.height && b.atlasY < a.atlasY + a.height;
}

// Glyphs sit inside their page, cover some pixels, match their UVs and never share pixels.
void ExpectPackedApart(const GlyphAtlas& atlas, const std::vector<const GlyphMetrics*>& glyphs) {
  // The ASSERTs in here leave only this helper, so the calling test carries on after a failure.
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const GlyphMetrics& g = *glyphs[i];
    ASSERT_GE(g.page, 0);
    ASSERT_LT(g.page, static_cast<int>(atlas.pages().size()));
    const AtlasPage& p = atlas.pages()[static_cast<size_t>(g.page)];
    // Together with the upper limits below, this keeps a border of one pixel free around the whole
    // page.
    ASSERT_GE(g.atlasX, 1);
    ASSERT_GE(g.atlasY, 1);
    ASSERT_LE(g.atlasX + g.width, p.width - 1);
    ASSERT_LE(g.atlasY + g.height, p.height - 1);
    int inked = 0;
    for (int y = g.atlasY; y < g.atlasY + g.height; ++y) {
      for (int x = g.atlasX; x < g.atlasX + g.width; ++x) {
        // Pixels are one byte each, row after row, so a step down the page is p.width bytes.
        inked += p.pixels[static_cast<size_t>(y * p.width + x)] > 0;
      }
    }
    EXPECT_GT(inked, 0) << "glyph " << i << " left its atlas cell blank";
    // UVs are cell edges divided by the page size: a cell starting at pixel 1 of a 64 px page has
    // u0 = 1/64. v grows with the pixel row, so v1 belongs to the cell's last edge, atlasY +
    // height.
    EXPECT_FLOAT_EQ(g.uv.u0 * static_cast<float>(p.width), static_cast<float>(g.atlasX));
    EXPECT_FLOAT_EQ(g.uv.v1 * static_cast<float>(p.height),
                    static_cast<float>(g.atlasY + g.height));
    // Each pair is compared once. The list must not hold the same glyph twice, since a cell
    // overlaps itself.
    for (size_t j = i + 1; j < glyphs.size(); ++j) {
      EXPECT_FALSE(Overlap(g, *glyphs[j])) << "glyphs " << i << " and " << j;
    }
  }
}

TEST_F(GlyphAtlasTest, RasterisesChineseAndAsciiIntoSeparateCells) {
  std::u32string text = U"烟花沙盒";
  // Starts at '!' because the space has no ink and would fail the size and ink checks; it is
  // tested separately below.
  for (char32_t c = '!'; c < 0x7F; ++c) text += c;
  std::vector<const GlyphMetrics*> glyphs;
  for (char32_t c : text) {
    const GlyphMetrics* g = atlas.Glyph(c);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(atlas.HasGlyph(c));
    EXPECT_TRUE(g->present);
    EXPECT_GT(g->width, 0) << static_cast<uint32_t>(c);
    EXPECT_GT(g->height, 0) << static_cast<uint32_t>(c);
    EXPECT_GT(g->advance, 0) << static_cast<uint32_t>(c);
    glyphs.push_back(g);
  }
  ExpectPackedApart(atlas, glyphs);
  EXPECT_EQ(atlas.pages().size(), 1u);
  // Comparing addresses also shows that the pointer from the first request survived the 97 glyphs
  // added after it.
  EXPECT_EQ(atlas.Glyph(U'烟'), glyphs[0]) << "asking again must not rasterise again";
  EXPECT_GT(atlas.Glyph(U'烟')->advance, atlas.Glyph(U'i')->advance);
  EXPECT_GT(atlas.Glyph(U'烟')->bearingY, 0);

  const GlyphMetrics* space = atlas.Glyph(U' ');
  // The product lets either side be zero: a blank needs no cell, only an advance.
  EXPECT_EQ(space->width * space->height, 0);
  EXPECT_GT(space->advance, 0);
}

TEST_F(GlyphAtlasTest, DirtyRegionCoversOnlyNewGlyphs) {
  atlas.Glyph(U'烟');
  ASSERT_TRUE(atlas.dirty());
  // This reference is read again after 花 is added, so the test relies on both glyphs landing on
  // page 0.
  const AtlasPage& page = atlas.pages()[0];
  EXPECT_EQ(page.dirtyX1 - page.dirtyX0, page.width) << "a fresh page uploads whole";
  atlas.ClearDirty();
  EXPECT_FALSE(atlas.dirty());

  atlas.Glyph(U'烟');
  EXPECT_FALSE(atlas.dirty()) << "a cached glyph changes nothing";

  const GlyphMetrics* g = atlas.Glyph(U'花');
  ASSERT_TRUE(atlas.dirty());
  // After ClearDirty the region shrinks to the new glyph's cell alone. X1 and Y1 lie one past the
  // last pixel, as in the fresh page, where X1 - X0 equals the full width.
  EXPECT_EQ(page.dirtyX0, g->atlasX);
  EXPECT_EQ(page.dirtyY0, g->atlasY);
  EXPECT_EQ(page.dirtyX1, g->atlasX + g->width);
  EXPECT_EQ(page.dirtyY1, g->atlasY + g->height);
}

TEST(GlyphAtlas, FullPageStartsAnotherAndKeepsEarlierGlyphs) {
  GlyphAtlas atlas(nullptr, 64);  // room for a few 24 px glyphs a page
  ASSERT_TRUE(atlas.Load(kFont, 24));
  const GlyphMetrics* first = atlas.Glyph(U'烟');
  // Copies, because first and pages() show the atlas's live state and could not reveal a change to
  // themselves.
  const UvRect firstUv = first->uv;
  const std::vector<uint8_t> firstPage = atlas.pages()[0].pixels;

  std::vector<const GlyphMetrics*> glyphs;
  // Nineteen different characters, none of them 烟; a repeat would return the same cell and fail
  // the overlap check.
  for (char32_t c : std::u32string(U"花沙盒进入游戏确定取消返回随机白天黑夜")) {
    glyphs.push_back(atlas.Glyph(c));
  }
  EXPECT_GT(atlas.pages().size(), 2u);
  ExpectPackedApart(atlas, glyphs);
  EXPECT_EQ(atlas.Glyph(U'烟'), first);
  EXPECT_EQ(first->page, 0);
  EXPECT_EQ(first->uv.u0, firstUv.u0);
  EXPECT_EQ(first->uv.v0, firstUv.v0);
  for (int y = first->atlasY; y < first->atlasY + first->height; ++y) {
    for (int x = first->atlasX; x < first->atlasX + first->width; ++x) {
      // 64 is the page size given to the constructor and so the row length here.
      const auto at = static_cast<size_t>(y * 64 + x);
      ASSERT_EQ(atlas.pages()[0].pixels[at], firstPage[at]) << "later glyphs drew over the first";
    }
  }
}

TEST(GlyphAtlas, DecodesUtf8AndReplacesBrokenSequences) {
  constexpr char32_t R = kReplacementChar;
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string expected;
  };
  // One replacement stands for the longest valid start of a sequence, and decoding resumes at the
  // byte that broke it. E7 83 is a good start cut short, so it gives one replacement and the A
  // survives. After E0 the next byte must be at least A0, so in E0 80 AF the E0 fails alone and 80
  // and AF are then stray bytes: three replacements. The literal before "A" is split because a hex
  // escape would swallow the A as another digit.
  const Case cases[] = {
      {"ascii", "Ab 1", U"Ab 1"},
      {"two, three and four bytes", "\xC3\xA9\xE7\x83\x9F\xF0\x9F\x8E\x86", U"é烟🎆"},
      {"empty", "", U""},
      {"lone continuation byte", "a\x80z", {U'a', R, U'z'}},
      {"bytes that never start a sequence", "\xC0\xC1\xF5\xFF", {R, R, R, R}},
      {"truncated by the next character",
       "\xE7\x83"
       "A",
       {R, U'A'}},
      {"truncated at the end", "\xF0\x9F\x8E", {R}},
      {"overlong encoding", "\xE0\x80\xAF", {R, R, R}},
      {"surrogate", "\xED\xA0\x80", {R, R, R}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
      {"highest code point", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf8(c.bytes), c.expected) << c.name;
}

TEST_F(GlyphAtlasTest, MissingCharactersDrawTheNotdefBox) {
  EXPECT_FALSE(atlas.HasGlyph(kMissing));
  EXPECT_FALSE(atlas.HasGlyph(kReplacementChar));
  // A character without a glyph still gets a drawable entry; present is what tells it apart from a
  // real one.
  const GlyphMetrics* box = atlas.Glyph(kMissing);
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->present);
  EXPECT_GT(box->width, 0);
  EXPECT_GT(box->advance, 0);
  EXPECT_EQ(atlas.Glyph(U'齉'), box) << "every missing character shares the one box";

  // A width of 0 means no wrapping. The byte FF decodes to the replacement character, which this
  // font also lacks, so the middle quad must use the box's atlas cell.
  const TextLayout t = atlas.LayoutText(
      "a\xFF"
      "b",
      0);
  ASSERT_EQ(t.quads.size(), 3u);
  EXPECT_EQ(t.quads[1].codepoint, kReplacementChar);
  EXPECT_EQ(t.quads[1].uv.u0, box->uv.u0);
  EXPECT_EQ(t.quads[1].uv.v0, box->uv.v0);
}

TEST_F(GlyphAtlasTest, ChineseWrapsBetweenAnyTwoCharactersAtTheBoxWidth) {
  const float adv = Advance(U'烟');
  // Three advances fit in 3.5 and a fourth does not, so eight characters break as 3, 3 and 2.
  const TextLayout t = atlas.LayoutText("烟花沙盒烟花沙盒", 3.5f * adv);
  EXPECT_EQ(Lines(t), (std::vector<std::u32string>{U"烟花沙", U"盒烟花", U"沙盒"}));
  for (const GlyphQuad& q : t.quads) {
    EXPECT_LE(q.x1, 3.5f * adv);
    // y grows downwards: line n has its baseline at ascender + n * lineHeight, and the glyph's top
    // sits bearingY above that.
    EXPECT_NEAR(q.y0,
                atlas.ascender() + static_cast<float>(q.line) * atlas.lineHeight() -
                    static_cast<float>(atlas.Glyph(q.codepoint)->bearingY),
                1e-3);
  }
  // The reported width is that of the widest line, 3 advances, not the 3.5 of the box.
  EXPECT_FLOAT_EQ(t.width, 3 * adv);
  EXPECT_FLOAT_EQ(t.height, 3 * atlas.lineHeight());
}

TEST_F(GlyphAtlasTest, PunctuationStaysOffTheWrongEndOfALine) {
  const float adv = Advance(U'烟');
  // "，" may not open a line nor "《" close one: the character beside it moves too.
  EXPECT_EQ(Lines(atlas.LayoutText("烟花，即可", 2.5f * adv)),
            (std::vector<std::u32string>{U"烟", U"花，", U"即可"}));
  // Three characters would fit, but the third is "《", so the line closes after two and "《沙》" fills
  // the next one exactly within the limit.
  EXPECT_EQ(Lines(atlas.LayoutText("烟花《沙》", 3.5f * adv)),
            (std::vector<std::u32string>{U"烟花", U"《沙》"}));
}

TEST_F(GlyphAtlasTest, LatinWrapsAtSpacesAndSplitsOnlyOverlongWords) {
  const float twoWords = atlas.MeasureText("fire works").x;
  // The box ends inside "show": the whole word moves down, not just its tail.
  const TextLayout t = atlas.LayoutText("fire works show", atlas.MeasureText("fire works sh").x);
  // Lines leaves out blanks, so "fireworks" here is the first line "fire works".
  EXPECT_EQ(Lines(t), (std::vector<std::u32string>{U"fireworks", U"show"}));
  EXPECT_FLOAT_EQ(t.width, twoWords) << "the space at the wrap is dropped";
  // Spaces produce no quad: "fire" and "works" take indices 0 to 8, which makes 9 the "s" of
  // "show". With the pen at 0, its x0 is just its bearing.
  EXPECT_EQ(t.quads[9].x0, static_cast<float>(atlas.Glyph(U's')->bearingX))
      << "the second line starts at the left edge";

  const float word = atlas.MeasureText("fireworks").x;
  // A word exactly as wide as the box still fits; rounding in the comparison must not split it.
  EXPECT_EQ(Lines(atlas.LayoutText("fireworks", word)),
            (std::vector<std::u32string>{U"fireworks"}));
  const std::vector<std::u32string> split = Lines(atlas.LayoutText("fireworks", word / 2));
  ASSERT_GE(split.size(), 2u);
  std::u32string joined;
  // Where the word splits depends on the font's advances, so only the order and completeness of
  // the letters are checked.
  for (const auto& l : split) joined += l;
  EXPECT_EQ(joined, U"fireworks");

  // The box has room for "点火 fi", yet the break goes to the space, because "fire" is short enough
  // to fit on a line of its own.
  EXPECT_EQ(Lines(atlas.LayoutText("点火 fire", atlas.MeasureText("点火 fi").x + 0.5f)),
            (std::vector<std::u32string>{U"点火", U"fire"}));
}

TEST_F(GlyphAtlasTest, AlignsEachLineInTheBox) {
  const float w = atlas.MeasureText("烟花").x;
  const float box = 200;
  // The left-aligned x0 already includes the glyph's bearing, so subtracting it leaves the pure
  // alignment shift.
  const float left = atlas.LayoutText("烟花", box, TextAlign::Left).quads[0].x0;
  struct Case {
    TextAlign align;
    float offset;
  };
  for (const Case& c : {Case{TextAlign::Center, (box - w) / 2}, Case{TextAlign::Right, box - w}}) {
    const TextLayout t = atlas.LayoutText("烟花", box, c.align);
    EXPECT_NEAR(t.quads[0].x0 - left, c.offset, 1e-3) << static_cast<int>(c.align);
    EXPECT_NEAR(t.quads[1].x0 - t.quads[0].x0, Advance(U'烟'), 1e-3);
  }

  // Without a box, lines centre on the widest one.
  const TextLayout t = atlas.LayoutText("烟花沙盒\n烟花", 0, TextAlign::Center);
  ASSERT_EQ(t.lineCount, 2);
  // The lines are 4 and 2 advances wide, so the second is shifted by (4 - 2) / 2 = 1 advance. Quad
  // 4 is its first character, and both quads are 烟, so the bearings cancel out.
  EXPECT_NEAR(t.quads[4].x0 - t.quads[0].x0, Advance(U'烟'), 1e-3);
}

TEST_F(GlyphAtlasTest, MeasuresLinesSplitAtNewlines) {
  const Vec2 one = atlas.MeasureText("烟花");
  EXPECT_FLOAT_EQ(one.x, 2 * Advance(U'烟'));
  EXPECT_FLOAT_EQ(one.y, atlas.lineHeight());
  // The final newline opens a third, empty line that counts towards the height; the width comes
  // from the middle line.
  const Vec2 three = atlas.MeasureText("烟\n烟花沙\n");
  EXPECT_FLOAT_EQ(three.x, 3 * Advance(U'烟'));
  EXPECT_FLOAT_EQ(three.y, 3 * atlas.lineHeight());
  // Empty text has no height either, unlike the empty line after a newline.
  EXPECT_EQ(atlas.MeasureText(""), Vec2(0));
  EXPECT_GT(atlas.lineHeight(), 32 * 0.9f);
}

TEST(GlyphAtlas, UnreadableFontLogsAndStaysEmpty) {
  // Two ways to fail: a path that does not exist and a text file in place of a font. Each gets a
  // fresh log so that the single line counted below is its own.
  for (const std::string& path : {std::string("/nonexistent/ui_font.otf"),
                                  std::string(FW_SOURCE_DIR) + "/assets/fonts/ui_font.chars.txt"}) {
    Log log;
    LogCapture capture(log);
    GlyphAtlas atlas(&log);
    EXPECT_FALSE(atlas.Load(path, 32));
    ASSERT_EQ(capture.lines().size(), 1u) << path;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(capture.lines()[0].rfind("font: ", 0), 0u) << capture.lines()[0];
    EXPECT_FALSE(atlas.loaded());
    EXPECT_FALSE(atlas.HasGlyph(U'A'));
    // Without a font there is not even a box to fall back on, so callers have to expect null here.
    EXPECT_EQ(atlas.Glyph(U'A'), nullptr);
    EXPECT_TRUE(atlas.LayoutText("烟花", 100).quads.empty());
  }
}

// The phone reads its assets from the package, not the file system: the font must come through
// the asset reader and stay usable after the reader's copy of the bytes is gone.
class PackageReader {
 public:
  PackageReader() {
    // The lambda captures this and writes to asked, so the object must stay in place while it is
    // installed.
    SetAssetFileReader([this](const std::filesystem::path& path) {
      asked.push_back(path.string());
      AssetFile f;
      if (path == "package:/fonts/ui_font.otf") {
        f.bytes = ReadAssetFileFromDisk(kFont).bytes;
      } else {
        f.status = AssetFile::Status::CannotOpen;
        f.error = "not in the package";
      }
      return f;  // the reader's copy dies here; the atlas must hold its own
    });
  }
  // Removes the lambda before the object it points to is gone; otherwise later loads would call
  // into a dead object.
  ~PackageReader() { SetAssetFileReader(nullptr); }
  // A copy's destructor would uninstall the reader while the first object still counts on it.
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;

  std::vector<std::string> asked;
};

TEST(GlyphAtlas, LoadsTheFontThroughTheAssetReader) {
  GlyphAtlas fromDisk;
  // Must load before PackageReader is installed, as this path is refused afterwards.
  ASSERT_TRUE(fromDisk.Load(kFont, 32));
  const GlyphMetrics reference = *fromDisk.Glyph(U'烟');

  PackageReader package;
  Log log;
  LogCapture capture(log);
  GlyphAtlas atlas(&log);
  ASSERT_TRUE(atlas.Load("package:/fonts/ui_font.otf", 32));
  EXPECT_EQ(package.asked, std::vector<std::string>{"package:/fonts/ui_font.otf"});
  // Glyphs rasterised long after the load read the kept bytes (ASan sees a freed buffer).
  for (char32_t c : std::u32string_view(U"烟花沙盒解锁返回AZ09")) {
    const GlyphMetrics* g = atlas.Glyph(c);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->present) << static_cast<uint32_t>(c);
  }
  const GlyphMetrics& g = *atlas.Glyph(U'烟');
  EXPECT_EQ(g.width, reference.width);
  EXPECT_EQ(g.height, reference.height);
  EXPECT_EQ(g.advance, reference.advance);
  EXPECT_EQ(atlas.lineHeight(), fromDisk.lineHeight());
  // An empty log here ensures that the one line counted below comes from the failed load.
  EXPECT_TRUE(capture.lines().empty());

  // The real file's path is not in the package: the reader's reason, in one line.
  GlyphAtlas missing(&log);
  // kFont does exist on disk, so this failure also shows that the atlas does not bypass the
  // reader.
  EXPECT_FALSE(missing.Load(kFont, 32));
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "font: cannot read " + kFont + ": not in the package");
  EXPECT_FALSE(missing.loaded());
}

}  // namespace
}  // namespace fw
