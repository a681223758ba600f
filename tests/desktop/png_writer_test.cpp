// PNG files written from RGBA8 rows, read back with libpng.
#include "platform/desktop/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

// Reads the file through libpng's simplified API in two steps: the first call parses the header
// and fills in width and height, the second decodes the pixels. A row stride of 0 means tightly
// packed rows with the top one first, the same layout the tests pass to the writer. w and h are
// set only once the header has been read.
bool ReadPng(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Must come before the resize, because PNG_IMAGE_SIZE depends on the format: 3 x 2 in RGBA is 24
  // bytes.
  image.format = PNG_FORMAT_RGBA;
  rgba.resize(PNG_IMAGE_SIZE(image));
  w = static_cast<int>(image.width);
  h = static_cast<int>(image.height);
  return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
}

TEST(PngWriterTest, WritesRowsFromTheTopWithAlpha) {
  TempDir dir;
  // 3 x 2: a red top row fading in alpha, a blue bottom row.
  const std::vector<uint8_t> px = {255, 0, 0,   255, 255, 0, 0,   128, 255, 0, 0,   0,
                                   0,   0, 255, 255, 0,   0, 255, 255, 0,   0, 255, 255};
  const std::string path = (dir.path() / "a.png").string();
  std::string error;
  ASSERT_TRUE(WritePng(path, 3, 2, px, &error)) << error;
  EXPECT_TRUE(error.empty());
  int w = 0, h = 0;
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadPng(path, w, h, back));
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  // Comparing every byte catches flipped rows and swapped channels. The last top pixel is red with
  // alpha 0, so its colour must survive although nothing of it shows.
  EXPECT_EQ(back, px);
}

TEST(PngWriterTest, BadInputOrPathFailsWithOneLine) {
  TempDir dir;
  const std::vector<uint8_t> four(4 * 4, 200);
  struct Case {
    const char* name;
    std::string path;
    int w, h;
    size_t bytes;
    const char* mentions;
  };
  // Sixteen bytes fit exactly 2 x 2 pixels, so the missing folder case can fail only on its path,
  // while 3 x 2 would need 24.
  const Case cases[] = {
      {"empty size", (dir.path() / "e.png").string(), 0, 2, 16, "empty"},
      {"negative size", (dir.path() / "n.png").string(), 2, -1, 16, "empty"},
      {"short buffer", (dir.path() / "s.png").string(), 3, 2, 16, "bytes"},
      {"missing folder", (dir.path() / "no" / "such" / "x.png").string(), 2, 2, 16, "cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(WritePng(c.path, c.w, c.h, std::vector<uint8_t>(c.bytes, 7), &error));
    EXPECT_EQ(error.rfind("png: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
  EXPECT_FALSE(WritePng((dir.path() / "q.png").string(), 0, 0, four, nullptr)) << "no error out";
}

}  // namespace
}  // namespace fw::test
