// The phone's build has no FFmpeg, so it has no video recorder: the window records only when
// asked with --record, which the phone never is. Opening one says so in one line.
#include <string>
#include <vector>

#include "platform/desktop/video_recorder.h"

namespace fw {

struct VideoRecorder::State {};

VideoRecorder::VideoRecorder() = default;
VideoRecorder::~VideoRecorder() = default;

bool VideoRecorder::Open(const std::string& path, int, int, int, int, std::string& error) {
  error = "record: " + path + ": this build has no video encoder";
  return false;
}

bool VideoRecorder::AddFrame(const std::vector<uint8_t>&, std::string& error) {
  error = "record: no video is open";
  return false;
}

bool VideoRecorder::AddAudio(const float*, size_t, std::string& error) {
  error = "record: no video is open";
  return false;
}

bool VideoRecorder::Close(std::string& error) {
  error = "record: no video is open";
  return false;
}

bool VideoRecorder::open() const { return false; }
int64_t VideoRecorder::frames() const { return 0; }
std::string VideoRecorder::videoEncoder() const { return {}; }

}  // namespace fw
