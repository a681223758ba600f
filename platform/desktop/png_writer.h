#pragma once
// PNG files from RGBA8 pixels, for screenshots and thumbnails saved to disk.
//
//   std::vector<uint8_t> rgba;                  // width * height * 4, rows from the top
//   renderer.ReadPixels(w, h, rgba);
//   std::string error;
//   if (!fw::WritePng("shot.png", w, h, rgba, &error)) log.Write(error);
#include <cstdint>
#include <string>
#include <vector>

namespace fw {

// Writes an 8-bit RGBA PNG. Bad sizes, a short pixel buffer or a file that cannot be written
// return false with one line "png: ..." in `error` (when given).
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              std::string* error);

}  // namespace fw
