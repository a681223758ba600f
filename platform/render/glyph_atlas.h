#pragma once
// Text for the UI: a font rasterised with FreeType into single-channel atlas pages, glyph by
// glyph as text first needs them, and UTF-8 text laid out into quads that sample those pages.
//
//   fw::GlyphAtlas atlas(&log);
//   atlas.Load(assetsDir / "fonts/ui_font.otf", 32);
//   fw::TextLayout t = atlas.LayoutText("解锁任意三个锁定的烟花", 300, fw::TextAlign::Center);
//   for each quad in t.quads: draw (x0,y0)-(x1,y1) with page quad.page at uv (u0,v0)-(u1,v1)
//   if (atlas.dirty()) { re-upload each page's dirty rect (or the page, if new); ClearDirty(); }
//
// Conventions
//   - Pixels. Layout boxes are y-down from their top-left corner; the first baseline sits one
//     ascender below the top, later ones one line height apart. Atlas rows run from the top,
//     so v = 0 is the first row of a page.
//   - Pages are pageSize x pageSize (1024 by default) and never grow or move: glyphs are packed
//     on shelves, and when one does not fit a new page is started. UVs handed out stay valid for
//     the atlas's lifetime, so a laid-out text never needs laying out again.
//   - One pixel of empty gutter around every glyph keeps bilinear sampling from bleeding.
//   - Characters the font lacks report HasGlyph false and draw as the font's .notdef box (all of
//     them share one atlas slot). Invalid UTF-8 decodes to U+FFFD, which the UI font lacks, so
//     it shows as that box too.
//   - Wrapping: lines break at '\n'; past the box width CJK text breaks between any two
//     characters (but never puts closing punctuation such as ，。 at a line's start nor leaves
//     opening punctuation such as （《 at its end), Latin text breaks at spaces, and a word
//     wider than the box breaks where it must. Spaces at a wrap are dropped. No kerning.
//   - A font that cannot be read logs one line starting "font:" and leaves the atlas empty:
//     HasGlyph is false and layouts have no quads. Not thread-safe.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/math.h"

namespace fw {

class Log;

// Decodes UTF-8; each invalid or truncated sequence (its longest valid-looking prefix) becomes
// one U+FFFD, as the Unicode standard recommends.
std::u32string DecodeUtf8(std::string_view utf8);

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct UvRect {
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

struct GlyphMetrics {
  bool present = false;  // the font has the character; false draws .notdef
  int width = 0;         // bitmap size; zero for blanks such as the space
  int height = 0;
  int bearingX = 0;   // from the pen to the bitmap's left edge
  int bearingY = 0;   // from the baseline up to the bitmap's top edge
  float advance = 0;  // pen movement to the next character
  int page = 0;       // which atlas page holds the bitmap
  int atlasX = 0;     // bitmap's top-left corner in that page
  int atlasY = 0;
  UvRect uv;
};

// One atlas texture. dirtyX0..dirtyX1 (exclusive) by dirtyY0..dirtyY1 is what changed since the
// last ClearDirty; a fresh page is dirty all over.
struct AtlasPage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height coverage values, rows from the top
  bool dirty = false;
  int dirtyX0 = 0, dirtyY0 = 0, dirtyX1 = 0, dirtyY1 = 0;
};

enum class TextAlign { Left, Center, Right };

struct GlyphQuad {
  char32_t codepoint = 0;
  int line = 0;
  int page = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // box pixels, y down
  UvRect uv;
};

struct TextLayout {
  std::vector<GlyphQuad> quads;  // blanks (spaces) have none
  int lineCount = 0;
  float width = 0;   // widest line, trailing spaces excluded
  float height = 0;  // lineCount line heights
};

class GlyphAtlas {
 public:
  explicit GlyphAtlas(Log* log = nullptr, int pageSize = 1024);
  ~GlyphAtlas();
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;

  // Opens a font file at a pixel size (the em height), dropping glyphs of any earlier font. The
  // file is read whole through ReadAssetFile (the phone's package reader, where one is set) and
  // its bytes kept while the font is open. False, with one log line, when the file cannot be
  // read or is not a font.
  bool Load(const std::filesystem::path& fontFile, int pixelSize);
  bool loaded() const;

  bool HasGlyph(char32_t codepoint) const;
  // The glyph for a character, rasterised into the atlas the first time it is asked for. The
  // pointer stays valid until the next Load. Null when no font is loaded.
  const GlyphMetrics* Glyph(char32_t codepoint);

  // Size of the text without wrapping: widest line by line count times line height.
  Vec2 MeasureText(std::string_view utf8);
  // Lays the text out in a box of the given width; a width of zero or less never wraps, and
  // then lines align against the widest one.
  TextLayout LayoutText(std::string_view utf8, float boxWidth, TextAlign align = TextAlign::Left);

  int pixelSize() const { return pixelSize_; }
  float ascender() const { return ascender_; }
  float lineHeight() const { return lineHeight_; }

  const std::vector<AtlasPage>& pages() const { return pages_; }
  bool dirty() const;
  void ClearDirty();

 private:
  struct Face;
  const GlyphMetrics* Rasterise(uint32_t glyphIndex, bool present);
  bool Place(int w, int h, int& page, int& x, int& y);
  void StartPage();

  Log* log_;
  int pageSize_;
  std::unique_ptr<Face> face_;
  int pixelSize_ = 0;
  float ascender_ = 0;
  float lineHeight_ = 0;
  std::vector<AtlasPage> pages_;
  // Shelf packing on the last page: the current shelf's top, height and fill.
  int shelfY_ = 0, shelfHeight_ = 0, shelfX_ = 0;
  std::unordered_map<uint32_t, std::unique_ptr<GlyphMetrics>> byGlyphIndex_;
  std::unordered_map<char32_t, const GlyphMetrics*> byCodepoint_;
};

}  // namespace fw
