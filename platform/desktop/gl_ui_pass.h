#pragma once
// The UI pass: images and texts of a UI draw list as screen-space quads over the bound target,
// batched while texture, kind and clip stay the same. Texts come from glyph atlases of the UI
// font, one per pixel size in use (up to eight; further sizes scale the nearest), whose pages
// go to the GPU whole when new and by their dirty rectangle when grown.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/gl_resources.h"
#include "platform/render/glyph_atlas.h"
#include "platform/ui/ui.h"

namespace fw::gl {

class GlUiPass {
 public:
  void Init(std::string fontPath);
  void Free();
  // Pixels from the bottom-left; blending on, depth off.
  void Draw(GlResources& res, const std::vector<UiDrawItem>& items, int width, int height);

 private:
  // One rasterised size of the UI font and its pages on the GPU.
  struct Font {
    std::unique_ptr<GlyphAtlas> atlas;
    std::vector<GLuint> pages;
  };
  Font* FontFor(GlResources& res, float pixelSize, float& scale);
  void SyncPages(Font& font);

  std::string fontPath_;
  GLuint vao_ = 0, vbo_ = 0;
  std::map<int, Font> fonts_;
  bool fontFailed_ = false;
  std::vector<float> vertices_;
};

}  // namespace fw::gl
