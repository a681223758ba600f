#pragma once
// Writes a video file: H.264 pictures and AAC sound in MP4, through FFmpeg's libraries.
// Pictures come as RGBA rows from the top (GlRenderer::ReadPixels), sound as mono floats;
// frame i is shown at i / fps, sample j plays at j / sampleRate.
//
//   fw::VideoRecorder rec;
//   if (!rec.Open("show.mp4", 540, 960, 60, 44100, error)) ...   // error starts "record:"
//   rec.AddFrame(rgba, error);            // width * height * 4 bytes
//   rec.AddAudio(samples.data(), samples.size(), error);
//   rec.Close(error);                     // flushes both encoders and finishes the file
//
// H.264 is x264 when libavcodec has it, else its default H.264 encoder. An odd size is cut to
// even (the encoders need it). A recorder dropped without Close leaves no finished file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fw {

class VideoRecorder {
 public:
  VideoRecorder();
  ~VideoRecorder();
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  [[nodiscard]] bool Open(const std::string& path, int width, int height, int fps, int sampleRate,
                          std::string& error);
  [[nodiscard]] bool AddFrame(const std::vector<uint8_t>& rgbaTopFirst, std::string& error);
  [[nodiscard]] bool AddAudio(const float* mono, size_t count, std::string& error);
  [[nodiscard]] bool Close(std::string& error);

  bool open() const;
  int64_t frames() const;
  // The encoder in use ("libx264", "h264_vaapi", ...); empty before Open.
  std::string videoEncoder() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace fw
