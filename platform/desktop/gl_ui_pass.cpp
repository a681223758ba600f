/*
 * Turns a UI draw list into textured triangles, in list order, so later items blend over earlier
 * ones. For a text, Draw picks a font size, lays the text out in that size's atlas, brings the
 * atlas textures up to date and only then emits glyph quads; images go straight to a quad. Both
 * kinds feed one CPU vertex array, which is uploaded and drawn whenever the batch state changes
 * and once more at the end. Init must have run before Draw, with the GL context current.
 */
#include "platform/desktop/gl_ui_pass.h"

#include <algorithm>
#include <cmath>

namespace fw::gl {
namespace {
constexpr int kMaxFontSizes = 8;
}  // namespace

void GlUiPass::Init(std::string fontPath) {
  fontPath_ = std::move(fontPath);
  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  glGenBuffers(1, &vbo_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // A vertex is eight floats: position (2), texture coordinates (2), colour (4). The same 8 recurs
  // in the draw's vertex count and in what quad appends, so all of them change together.
  const GLsizei stride = 8 * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(2 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(4 * sizeof(float)));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Needs the GL context that made the objects; the zeroed names make a second call harmless.
void GlUiPass::Free() {
  for (auto& [size, font] : fonts_)
    for (GLuint id : font.pages) glDeleteTextures(1, &id);
  fonts_.clear();
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  vbo_ = vao_ = 0;
}

// Returns the font for a pixel size, loading it on first use, and sets `scale` to the factor from
// atlas pixels to screen pixels. A request for 20.4 uses size 20 with scale 1.02. A null result
// leaves `scale` untouched; fontFailed_ then latches, so the failure is reported once, not for
// each text in each frame.
GlUiPass::Font* GlUiPass::FontFor(GlResources& res, float pixelSize, float& scale) {
  const std::string& path = fontPath_;
  if (fontFailed_) return nullptr;
  if (path.empty()) {
    fontFailed_ = true;
    res.Report("render: no UI font was given; texts are not drawn");
    return nullptr;
  }
  int size = static_cast<int>(std::lround(Clamp(pixelSize, 4.0f, 256.0f)));
  if (!fonts_.count(size) && static_cast<int>(fonts_.size()) >= kMaxFontSizes) {
    // Enough sizes rasterised: scale the nearest one.
    int best = fonts_.begin()->first;
    // Sizes come in ascending order and the test is strict, so the smaller one wins a tie: with 16
    // and 20 loaded, 18 takes 16.
    for (const auto& [s, f] : fonts_)
      if (std::abs(s - size) < std::abs(best - size)) best = s;
    size = best;
  }
  auto it = fonts_.find(size);
  if (it == fonts_.end()) {
    Font font;
    font.atlas = std::make_unique<GlyphAtlas>(nullptr);
    if (!font.atlas->Load(path, size)) {
      fontFailed_ = true;
      res.Report("render: cannot load the UI font '" + path + "'; texts are not drawn");
      return nullptr;
    }
    it = fonts_.emplace(size, std::move(font)).first;
  }
  scale = pixelSize / static_cast<float>(size);
  return &it->second;
}

// New pages go up whole, changed ones by their dirty rectangle.
void GlUiPass::SyncPages(Font& font) {
  // font.pages[i] is the texture of atlas page i, so textures are appended in page order.
  if (!font.atlas->dirty()) return;
  const auto& pages = font.atlas->pages();
  // Pages hold one byte per pixel; with the default alignment of 4, rows of a width not divisible
  // by 4 would be read skewed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (size_t i = 0; i < pages.size(); ++i) {
    const AtlasPage& p = pages[i];
    if (i >= font.pages.size()) {
      GLuint id = 0;
      glGenTextures(1, &id);
      glBindTexture(GL_TEXTURE_2D, id);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, p.width, p.height, 0, GL_RED, GL_UNSIGNED_BYTE,
                   p.pixels.data());
      SetTextureSampling(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
      font.pages.push_back(id);
    } else if (p.dirty && p.dirtyX1 > p.dirtyX0 && p.dirtyY1 > p.dirtyY0) {
      glBindTexture(GL_TEXTURE_2D, font.pages[i]);
      // The pointer passed is the start of the whole page; row length and skips let GL pick the
      // rectangle out of it. They are context-wide, so they go back to 0 before another upload.
      glPixelStorei(GL_UNPACK_ROW_LENGTH, p.width);
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, p.dirtyX0);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, p.dirtyY0);
      glTexSubImage2D(GL_TEXTURE_2D, 0, p.dirtyX0, p.dirtyY0, p.dirtyX1 - p.dirtyX0,
                      p.dirtyY1 - p.dirtyY0, GL_RED, GL_UNSIGNED_BYTE, p.pixels.data());
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    }
  }
  font.atlas->ClearDirty();
}

void GlUiPass::Draw(GlResources& res, const std::vector<UiDrawItem>& items, int width, int height) {
  if (items.empty() || width <= 0 || height <= 0) return;
  glUseProgram(res.uiProgram);
  glUniform2f(res.ui.screen, static_cast<float>(width), static_cast<float>(height));
  glUniform1i(res.ui.texture, 0);
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha has its own factors so that coverage accumulates: 0.5 over 0.5 gives 0.75, where
  // GL_SRC_ALPHA would give 0.5.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glBindVertexArray(vao_);
  // The vertex array object does not restore this binding, and glBufferData in flush needs it.
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);

  // Quads gather while texture, kind and clip stay the same, and go out in one draw.
  GLuint batchTexture = 0;
  bool batchAlphaOnly = false;
  // Points into `items`, which stays unchanged for the whole call.
  const UiDrawItem* batchClip = nullptr;
  auto flush = [&] {
    if (vertices_.empty()) return;
    if (batchClip) {
      // Rounded outwards to whole pixels: a clip from 10.4 to 15.6 becomes 10 to 16, so partly
      // covered edge pixels are kept. The max guards against a negative size, which glScissor
      // rejects.
      const Rect& c = batchClip->clip;
      glEnable(GL_SCISSOR_TEST);
      glScissor(static_cast<GLint>(std::floor(c.x)), static_cast<GLint>(std::floor(c.y)),
                static_cast<GLsizei>(std::max(0.0f, std::ceil(c.xMax()) - std::floor(c.x))),
                static_cast<GLsizei>(std::max(0.0f, std::ceil(c.yMax()) - std::floor(c.y))));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    glBindTexture(GL_TEXTURE_2D, batchTexture);
    glUniform1i(res.ui.alphaOnly, batchAlphaOnly ? 1 : 0);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(float)),
                 vertices_.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size() / 8));
    ++res.stats.drawCalls;
    res.stats.uploadedBytes += vertices_.size() * sizeof(float);
    vertices_.clear();
  };
  // Call before quad: pending vertices must go out under the old state before it is replaced.
  auto use = [&](const UiDrawItem& item, GLuint texture, bool alphaOnly) {
    const bool sameClip =
        (batchClip == nullptr) == !item.clipped && (!item.clipped || batchClip->clip == item.clip);
    if (texture != batchTexture || alphaOnly != batchAlphaOnly || !sameClip) flush();
    batchTexture = texture;
    batchAlphaOnly = alphaOnly;
    batchClip = item.clipped ? &item : nullptr;
  };
  // (x0, y0) is the top-left corner in screen pixels (y up), where (u0, v0) samples.
  auto quad = [&](float x0, float y0, float x1, float y1, UvRect uv, const Color& c) {
    const float v[6][4] = {{x0, y0, uv.u0, uv.v0}, {x0, y1, uv.u0, uv.v1}, {x1, y1, uv.u1, uv.v1},
                           {x0, y0, uv.u0, uv.v0}, {x1, y1, uv.u1, uv.v1}, {x1, y0, uv.u1, uv.v0}};
    for (const auto& p : v)
      vertices_.insert(vertices_.end(), {p[0], p[1], p[2], p[3], c.r, c.g, c.b, c.a});
  };

  for (const UiDrawItem& item : items) {
    const Rect& r = item.screenRect;
    // Nothing can show through an empty clip, so the item is dropped before it breaks the batch.
    if (item.clipped && (item.clip.width <= 0 || item.clip.height <= 0)) continue;
    if (item.kind == UiDrawItem::Kind::Image) {
      use(item, res.TextureFor(item.texture), false);
      quad(r.x, r.yMax(), r.xMax(), r.y, UvRect{0, 0, 1, 1}, item.color);
      continue;
    }
    if (item.text.empty() || item.fontSize <= 0) continue;
    float scale = 1.0f;
    Font* font = FontFor(res, item.fontSize, scale);
    if (!font) continue;
    // The alignment value is read as a 3 by 3 grid, column from the remainder and row from the
    // quotient: 5 gives right (5 % 3 = 2) and middle (5 / 3 = 1).
    const int anchor = static_cast<int>(item.alignment);
    const TextAlign align = anchor % 3 == 0   ? TextAlign::Left
                            : anchor % 3 == 1 ? TextAlign::Center
                                              : TextAlign::Right;
    // Layout works in atlas pixels, so the width is divided by the scale and the results are
    // multiplied back: 120 wide at scale 1.25 is laid out in 96.
    const TextLayout layout = font->atlas->LayoutText(item.text, r.width / scale, align);
    // Must follow the layout and precede the quads, which look up their textures by page index.
    SyncPages(*font);
    const float height = layout.height * scale;
    const float top = anchor / 3 == 0   ? r.yMax()
                      : anchor / 3 == 1 ? r.center().y + height * 0.5f
                                        : r.y + height;
    for (const GlyphQuad& g : layout.quads) {
      if (g.page < 0 || g.page >= static_cast<int>(font->pages.size())) continue;
      use(item, font->pages[static_cast<size_t>(g.page)], true);
      // Layout y grows downwards from the text's top edge while the screen's grows upwards, hence
      // the subtraction.
      quad(r.x + g.x0 * scale, top - g.y0 * scale, r.x + g.x1 * scale, top - g.y1 * scale, g.uv,
           item.color);
    }
  }
  // The last batch has no following state change to send it out.
  flush();
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glBindVertexArray(0);
}

}  // namespace fw::gl
