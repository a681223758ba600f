// Prints what a video file holds, one line per stream, and saves one decoded picture as PNG:
//   fw_mp4_probe FILE.mp4 [FRAME OUT.png]
//   -> "file 4.02 s mp4"  "stream h264 540x960 60.00 fps 241 frames"  "stream aac 44100 Hz 1 ch
//   ..."
#include "tests/desktop/mp4_probe.h"

#include <cstdio>
#include <string>

#include "platform/desktop/png_writer.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: fw_mp4_probe FILE.mp4 [FRAME OUT.png]\n");
    return 2;
  }
  const int64_t index = argc == 4 ? std::stoll(argv[2]) : -1;
  const fw::test::Mp4Info info = fw::test::ProbeMp4(argv[1], index);
  if (!info.error.empty()) {
    std::fprintf(stderr, "probe: %s\n", info.error.c_str());
    return 1;
  }
  std::printf("file %.3f s %s\n", info.seconds, info.format.c_str());
  int w = 0, h = 0;
  for (const fw::test::Mp4Stream& s : info.streams) {
    if (s.width > 0) {
      w = s.width;
      h = s.height;
      std::printf("stream %s %dx%d %.2f fps %lld frames %.3f s\n", s.codec.c_str(), s.width,
                  s.height, s.fps, static_cast<long long>(s.frames), s.seconds);
    } else {
      std::printf("stream %s %d Hz %d ch %lld frames %.3f s peak %.3f\n", s.codec.c_str(),
                  s.sampleRate, s.channels, static_cast<long long>(s.frames), s.seconds, s.peak);
    }
  }
  if (argc == 4) {
    std::string error;
    if (info.picture.empty() || !fw::WritePng(argv[3], w, h, info.picture, &error)) {
      std::fprintf(stderr, "probe: no picture %s %s\n", argv[2], error.c_str());
      return 1;
    }
  }
  return 0;
}
