/*
 * Turns UTF-8 text into positioned quads over atlas pages that fill on demand. Layout decodes the
 * text and looks up each character by codepoint, then by the font's glyph index; on a miss in
 * both, FreeType renders the glyph, the shelf packer finds it a spot and its pixels are copied
 * into the page, widening that page's dirty rectangle. A font must be loaded first, and loading
 * drops pages, caches and packing state together because the cached metrics point into those
 * pages. Measuring runs the same layout, so it fills the atlas too.
 */
#include "platform/render/glyph_atlas.h"

// By name rather than through ft2build.h's FT_FREETYPE_H macro, so tools can follow it (the
// header includes ft2build.h itself).
#include <freetype/freetype.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/core/asset_file.h"
#include "platform/core/log.h"

namespace fw {

// Each pass consumes at least one byte and adds one character, so the loop ends and the reserved
// size is enough.
std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      out += static_cast<char32_t>(b);
      ++i;
      continue;
    }
    int need = 0;
    char32_t c = 0;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the next byte: rules out overlongs and
                                   // surrogates at the second byte, as the standard does
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      c = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      c = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // Bytes that cannot start a sequence: stray continuation bytes, C0, C1 and F5 upwards.
      out += kReplacementChar;
      ++i;
      continue;
    }
    size_t j = i + 1;
    int got = 0;
    while (got < need && j < s.size()) {
      const auto t = static_cast<uint8_t>(s[j]);
      // The offending byte is not consumed; the outer loop reads it again as a possible start. E4
      // BD 41 therefore gives U+FFFD and then 'A'.
      if (t < lo || t > hi) break;
      // Each continuation byte adds six bits: E4 BD A0 goes 0x4, 0x13D, 0x4F60.
      c = (c << 6) | (t & 0x3F);
      // Only the second byte can have a narrowed range; later ones take the full 80 to BF.
      lo = 0x80;
      hi = 0xBF;
      ++j;
      ++got;
    }
    out += got == need ? c : kReplacementChar;
    i = j;
  }
  return out;
}

namespace {

// Besides ideographs this takes in kana, Hangul and fullwidth forms, all of which may break
// without a space.
bool IsCjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool IsIn(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// Never first on a line.
bool IsClosing(char32_t c) { return IsIn(c, U"，。、：；！？）》】」』〕〉”’…,.!?;:)]}%"); }
// Never last on a line.
bool IsOpening(char32_t c) { return IsIn(c, U"（《【「『〔〈“‘([{"); }

// A run of spaces offers a single break, after its last space. Two neighbouring characters that
// are neither spaces nor CJK give false, which keeps Latin words whole.
bool CanBreakBetween(char32_t before, char32_t after) {
  if (before == ' ') return after != ' ';
  if (IsClosing(after) || IsOpening(before)) return false;
  return IsCjk(before) || IsCjk(after);
}

// g is borrowed from the atlas's cache and is good until the next Load.
struct Item {
  char32_t c;
  const GlyphMetrics* g;
};

// Trailing spaces don't count, so they neither widen the layout nor shift centred and
// right-aligned lines.
float Width(const std::vector<Item>& line) {
  size_t end = line.size();
  while (end > 0 && line[end - 1].c == ' ') --end;
  float w = 0;
  for (size_t i = 0; i < end; ++i) w += line[i].g->advance;
  return w;
}

void TrimTrailingSpaces(std::vector<Item>& line) {
  while (!line.empty() && line.back().c == ' ') line.pop_back();
}

}  // namespace

struct GlyphAtlas::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::string path;
  // FreeType reads a memory face's bytes for as long as the face lives; freed after it.
  std::string bytes;

  // Runs before the members are destroyed, so bytes outlives the face. The face goes before the
  // library, which would otherwise free it first. Either can be null after a failed Load.
  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

GlyphAtlas::GlyphAtlas(Log* log, int pageSize) : log_(log), pageSize_(pageSize) {
  assert(pageSize >= 16 && "GlyphAtlas pages must be at least 16 pixels wide");
}

// Defined here because unique_ptr needs the complete Face to delete it.
GlyphAtlas::~GlyphAtlas() = default;

bool GlyphAtlas::Load(const std::filesystem::path& fontFile, int pixelSize) {
  assert(pixelSize > 0 && pixelSize + 2 <= pageSize_ && "GlyphAtlas pixel size must fit a page");
  // Everything is dropped before the file is read, so a failed Load leaves an empty atlas and not
  // the earlier font.
  face_.reset();
  pages_.clear();
  byGlyphIndex_.clear();
  byCodepoint_.clear();
  shelfX_ = shelfY_ = shelfHeight_ = 0;
  pixelSize_ = 0;
  ascender_ = lineHeight_ = 0;

  auto face = std::make_unique<Face>();
  face->path = fontFile.string();
  // Through the asset reader, so the phone reads the font from its package like every asset.
  AssetFile file = ReadAssetFile(fontFile);
  if (!file.ok()) {
    if (log_) log_->Write("font: cannot read " + face->path + ": " + file.error);
    return false;
  }
  // Moved into its final place before FreeType gets the pointer. Moving the unique_ptr into face_
  // later does not move these bytes.
  face->bytes = std::move(file.bytes);
  FT_Error err = FT_Init_FreeType(&face->library);
  if (!err) {
    err = FT_New_Memory_Face(face->library, reinterpret_cast<const FT_Byte*>(face->bytes.data()),
                             static_cast<FT_Long>(face->bytes.size()), 0, &face->face);
  }
  // A width of 0 tells FreeType to use the height for both.
  if (!err) err = FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(pixelSize));
  if (err) {
    if (log_) {
      log_->Write("font: cannot read " + face->path + " (FreeType error " + std::to_string(err) +
                  ")");
    }
    return false;
  }
  pixelSize_ = pixelSize;
  // FreeType gives these metrics in 64ths of a pixel: 1792 is 28 px.
  ascender_ = static_cast<float>(face->face->size->metrics.ascender) / 64.0f;
  lineHeight_ = static_cast<float>(face->face->size->metrics.height) / 64.0f;
  // Set only once every step has succeeded, since a non-null face_ is what marks the atlas as
  // loaded.
  face_ = std::move(face);
  return true;
}

bool GlyphAtlas::loaded() const { return face_ != nullptr; }

bool GlyphAtlas::HasGlyph(char32_t codepoint) const {
  // FreeType returns index 0 for a character the font lacks.
  return face_ && FT_Get_Char_Index(face_->face, codepoint) != 0;
}

const GlyphMetrics* GlyphAtlas::Glyph(char32_t codepoint) {
  if (!face_) return nullptr;
  if (auto it = byCodepoint_.find(codepoint); it != byCodepoint_.end()) return it->second;
  const uint32_t index = FT_Get_Char_Index(face_->face, codepoint);
  const GlyphMetrics* g = nullptr;
  // Characters that map to the same glyph share one entry and one atlas slot; all missing ones
  // meet at index 0.
  if (auto it = byGlyphIndex_.find(index); it != byGlyphIndex_.end()) {
    g = it->second.get();
  } else {
    g = Rasterise(index, index != 0);
  }
  byCodepoint_[codepoint] = g;
  return g;
}

// Returns an entry even on failure, and caches it, so a bad glyph is tried and logged once per
// Load. One that cannot be drawn has zero size and advance; one that does not fit a page keeps its
// advance but has no bitmap.
const GlyphMetrics* GlyphAtlas::Rasterise(uint32_t glyphIndex, bool present) {
  auto g = std::make_unique<GlyphMetrics>();
  g->present = present;
  FT_Face face = face_->face;
  if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0 ||
      face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
    if (log_)
      log_->Write("font: cannot draw glyph " + std::to_string(glyphIndex) + " of " + face_->path);
  } else {
    // The slot belongs to the face and the next load overwrites it, so all that is needed is
    // copied out here.
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    g->advance = static_cast<float>(slot->advance.x) / 64.0f;
    g->bearingX = slot->bitmap_left;
    g->bearingY = slot->bitmap_top;
    const int w = static_cast<int>(bm.width);
    const int h = static_cast<int>(bm.rows);
    if (w > 0 && h > 0) {
      if (!Place(w, h, g->page, g->atlasX, g->atlasY)) {
        if (log_)
          log_->Write("font: glyph " + std::to_string(glyphIndex) + " of " + face_->path +
                      " does not fit a " + std::to_string(pageSize_) + " px page");
      } else {
        // Size is set only after a spot is found; LayoutText makes no quad for a zero size.
        g->width = w;
        g->height = h;
        // Taken after Place, which may add a page and so move the vector's elements.
        AtlasPage& p = pages_[static_cast<size_t>(g->page)];
        // A negative pitch means FreeType stored the rows bottom-up.
        const int pitch = bm.pitch;
        // With h = 3 and a pitch of -16, row 0 is read from byte 32, the last row in memory.
        for (int row = 0; row < h; ++row) {
          const unsigned char* src =
              pitch >= 0 ? bm.buffer + static_cast<std::ptrdiff_t>(row) * pitch
                         : bm.buffer + static_cast<std::ptrdiff_t>(h - 1 - row) * -pitch;
          // Copies w bytes and not the pitch, since source rows may carry padding.
          std::memcpy(
              &p.pixels[static_cast<size_t>(g->atlasY + row) * static_cast<size_t>(p.width) +
                        static_cast<size_t>(g->atlasX)],
              src, static_cast<size_t>(w));
        }
        // The first change sets the rectangle outright: ClearDirty leaves zeros, and taking the
        // minimum with those would stretch it to the page's corner.
        if (!p.dirty) {
          p.dirty = true;
          p.dirtyX0 = g->atlasX;
          p.dirtyY0 = g->atlasY;
          p.dirtyX1 = g->atlasX + w;
          p.dirtyY1 = g->atlasY + h;
        } else {
          p.dirtyX0 = std::min(p.dirtyX0, g->atlasX);
          p.dirtyY0 = std::min(p.dirtyY0, g->atlasY);
          p.dirtyX1 = std::max(p.dirtyX1, g->atlasX + w);
          p.dirtyY1 = std::max(p.dirtyY1, g->atlasY + h);
        }
        const auto size = static_cast<float>(pageSize_);
        g->uv = UvRect{static_cast<float>(g->atlasX) / size, static_cast<float>(g->atlasY) / size,
                       static_cast<float>(g->atlasX + w) / size,
                       static_cast<float>(g->atlasY + h) / size};
      }
    }
  }
  const GlyphMetrics* out = g.get();
  // The map owns the metrics through a unique_ptr, so pointers handed out survive its growth.
  byGlyphIndex_[glyphIndex] = std::move(g);
  return out;
}

// Zeroed pixels supply the blank gutters. Packing moves to the new page for good; space left on
// earlier pages is not used again.
void GlyphAtlas::StartPage() {
  AtlasPage p;
  p.width = p.height = pageSize_;
  p.pixels.assign(static_cast<size_t>(pageSize_) * static_cast<size_t>(pageSize_), 0);
  p.dirty = true;
  p.dirtyX1 = p.dirtyY1 = pageSize_;
  pages_.push_back(std::move(p));
  shelfX_ = shelfY_ = shelfHeight_ = 0;
}

// Each glyph sits one pixel right of and below its shelf cell's corner, so there is a blank
// pixel between any two glyphs and between a glyph and the page edge.
bool GlyphAtlas::Place(int w, int h, int& page, int& x, int& y) {
  // The 2 is a blank pixel on each side. Without this test an oversized glyph would start a page
  // and still not fit.
  if (w + 2 > pageSize_ || h + 2 > pageSize_) return false;
  if (pages_.empty()) StartPage();
  if (shelfX_ + w + 2 > pageSize_) {
    // The next shelf starts below the tallest cell of this one. This comes before the height test,
    // which needs the new shelfY_.
    shelfY_ += shelfHeight_;
    shelfX_ = 0;
    shelfHeight_ = 0;
  }
  // Also taken when a glyph is too tall for the room under a shelf already in use; StartPage
  // resets the shelf, so it lands at (1, 1).
  if (shelfY_ + h + 2 > pageSize_) StartPage();
  x = shelfX_ + 1;
  y = shelfY_ + 1;
  // Advances by one gap, not two, because neighbours share it: two glyphs 10 wide on a fresh shelf
  // get x = 1 and x = 12.
  shelfX_ += w + 1;
  shelfHeight_ = std::max(shelfHeight_, h + 1);
  page = static_cast<int>(pages_.size()) - 1;
  return true;
}

bool GlyphAtlas::dirty() const {
  return std::any_of(pages_.begin(), pages_.end(), [](const AtlasPage& p) { return p.dirty; });
}

void GlyphAtlas::ClearDirty() {
  for (AtlasPage& p : pages_) {
    p.dirty = false;
    p.dirtyX0 = p.dirtyY0 = p.dirtyX1 = p.dirtyY1 = 0;
  }
}

Vec2 GlyphAtlas::MeasureText(std::string_view utf8) {
  const TextLayout t = LayoutText(utf8, 0, TextAlign::Left);
  return Vec2(t.width, t.height);
}

// Lines are built first, then placed, because alignment without wrapping needs the widest line.
// Empty text gives no lines and zero height, while a lone '\n' gives two lines.
TextLayout GlyphAtlas::LayoutText(std::string_view utf8, float boxWidth, TextAlign align) {
  TextLayout out;
  if (!face_ || utf8.empty()) return out;
  const bool wrap = boxWidth > 0;

  std::vector<std::vector<Item>> lines;
  std::vector<Item> line;
  size_t breakAt = 0;  // where the current line may end; 0 when it has no break yet
  for (char32_t c : DecodeUtf8(utf8)) {
    // Dropped so that "\r\n" counts as one line break.
    if (c == '\r') continue;
    if (c == '\n') {
      TrimTrailingSpaces(line);
      lines.push_back(std::move(line));
      line.clear();
      breakAt = 0;
      continue;
    }
    if (c == '\t') c = ' ';
    // Not null: face_ was checked on entry and Rasterise returns an entry even for a glyph it
    // cannot draw.
    const GlyphMetrics* g = Glyph(c);
    // Recorded before the width test, so a break right before c can be used for c itself.
    if (!line.empty() && CanBreakBetween(line.back().c, c)) breakAt = line.size();
    // Spaces never cause a wrap; they hang past the edge and are trimmed. With advances of 10 and
    // a box of 45, "ab cde" overflows at 'd' with breakAt 3: "ab" is closed, 'c' carries over and
    // the next line becomes "cde".
    if (wrap && c != ' ' && !line.empty() && Width(line) + g->advance > boxWidth) {
      std::vector<Item> rest;
      if (breakAt > 0) {
        auto from = line.begin() + static_cast<std::ptrdiff_t>(breakAt);
        while (from != line.end() && from->c == ' ') ++from;
        rest.assign(from, line.end());
        line.resize(breakAt);
      }
      TrimTrailingSpaces(line);
      // A line of nothing but spaces is empty by now and is dropped. With no break to use, rest is
      // empty and the line simply ends before c.
      if (!line.empty()) lines.push_back(std::move(line));
      line = std::move(rest);
      // The old index counted from the start of the closed line and means nothing in the new one.
      breakAt = 0;
      // What follows the last break is one word; if even it overflows, break it here.
      if (!line.empty() && Width(line) + g->advance > boxWidth) {
        lines.push_back(std::move(line));
        line.clear();
      }
    }
    line.push_back({c, g});
  }
  TrimTrailingSpaces(line);
  // Pushed even when empty, so text ending in '\n' counts one more line.
  lines.push_back(std::move(line));

  std::vector<float> widths;
  for (const auto& l : lines) {
    widths.push_back(Width(l));
    out.width = std::max(out.width, widths.back());
  }
  const float alignWidth = wrap ? boxWidth : out.width;
  for (size_t i = 0; i < lines.size(); ++i) {
    // In a 300 px box a 200 px line has 100 of slack: centred it starts at 50, right-aligned at
    // 100.
    const float slack = alignWidth - widths[i];
    float pen = align == TextAlign::Left ? 0 : align == TextAlign::Center ? slack / 2 : slack;
    const float baseline = ascender_ + static_cast<float>(i) * lineHeight_;
    for (const Item& it : lines[i]) {
      // Blanks and glyphs that could not be drawn only move the pen.
      if (it.g->width > 0 && it.g->height > 0) {
        GlyphQuad q;
        q.codepoint = it.c;
        q.line = static_cast<int>(i);
        q.page = it.g->page;
        q.x0 = pen + static_cast<float>(it.g->bearingX);
        // Minus because bearingY points up while y runs down: baseline 28 and bearingY 20 put the
        // top edge at 8.
        q.y0 = baseline - static_cast<float>(it.g->bearingY);
        q.x1 = q.x0 + static_cast<float>(it.g->width);
        q.y1 = q.y0 + static_cast<float>(it.g->height);
        q.uv = it.g->uv;
        out.quads.push_back(q);
      }
      pen += it.g->advance;
    }
  }
  out.lineCount = static_cast<int>(lines.size());
  out.height = static_cast<float>(lines.size()) * lineHeight_;
  return out;
}

}  // namespace fw
