/*
 * Turns a buffer of RGBA pixels into a PNG file through libpng. WritePng checks the sizes and
 * opens the file first, and those failures return directly through Fail. A libpng error instead
 * enters OnPngError, which leaves its text in the WriteState and jumps to the setjmp in WritePng,
 * where the text becomes the caller's error.
 */
#include "platform/desktop/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace fw {
namespace {
struct WriteState {
  std::string message;
};

// libpng reports errors by longjmp; we only keep its text and let setjmp unwind to WritePng.
void OnPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
  if (state) state->message = message ? message : "unknown libpng error";
  // A libpng error handler must not return, so control leaves here for the setjmp in WritePng.
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

bool Fail(std::string* error, const std::string& message) {
  if (error) *error = "png: " + message;
  return false;
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              std::string* error) {
  if (width <= 0 || height <= 0)
    return Fail(error, path + ": image size " + std::to_string(width) + "x" +
                           std::to_string(height) + " is empty");
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  // A longer buffer passes and its tail is ignored; a 2x3 image needs 2 * 4 * 3 = 24 bytes.
  if (rgba.size() < rowBytes * static_cast<size_t>(height))
    return Fail(error, path + ": " + std::to_string(rgba.size()) + " bytes of pixels for a " +
                           std::to_string(width) + "x" + std::to_string(height) + " image");

  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return Fail(error, path + ": cannot open for writing: " + std::strerror(errno));

  WriteState state;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
  if (!png) return Fail(error, path + ": out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return Fail(error, path + ": out of memory");
  }
  // Built before setjmp, since a jump back must not skip the destructor of an object made after
  // it. The rows point into rgba, without copying pixels.
  std::vector<png_const_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = rgba.data() + rowBytes * y;

  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Fail(error, path + ": " + state.message);
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_rows(png, const_cast<png_bytepp>(rows.data()), static_cast<png_uint_32>(height));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);

  // Released so that the result of fclose can be checked: buffered bytes may reach the disk only
  // now, and a full disk would show up here.
  FILE* raw = file.release();
  if (std::fclose(raw) != 0) return Fail(error, path + ": write failed: " + std::strerror(errno));
  return true;
}

}  // namespace fw
