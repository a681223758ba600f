#include "platform/desktop/video_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/desktop/mp4_probe.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

class VideoRecorderTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() /
        ("fw_video_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A picture whose top half is red and bottom half blue, so a flip would show.
  static std::vector<uint8_t> Picture(int w, int h) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
        const bool top = y < h / 2;
        p[0] = top ? 230 : 20;
        p[1] = 20;
        p[2] = top ? 20 : 230;
        p[3] = 255;
      }
    }
    return rgba;
  }

  fs::path dir_;
};

// Two seconds of 60 frames and a 440 Hz tone, each fed a frame's worth at a time as the
// window does: one H.264 stream at the size and rate, one mono AAC stream, both as long.
TEST_F(VideoRecorderTest, WritesVideoAndSoundThatReadBack) {
  constexpr int kW = 96, kH = 64, kFps = 60, kRate = 44100, kFrames = 120;
  const std::string file = (dir_ / "out.mp4").string();
  VideoRecorder rec;
  std::string error;
  ASSERT_TRUE(rec.Open(file, kW, kH, kFps, kRate, error)) << error;
  EXPECT_FALSE(rec.videoEncoder().empty());
  const std::vector<uint8_t> picture = Picture(kW, kH);
  int64_t sample = 0;
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_TRUE(rec.AddFrame(picture, error)) << error;
    // 735 samples a frame: whole frames of sound, never a whole AAC block.
    std::vector<float> sound(kRate / kFps);
    for (float& s : sound) s = 0.5f * std::sin(2.0 * M_PI * 440.0 * double(sample++) / kRate);
    ASSERT_TRUE(rec.AddAudio(sound.data(), sound.size(), error)) << error;
  }
  EXPECT_EQ(rec.frames(), kFrames);
  ASSERT_TRUE(rec.Close(error)) << error;
  EXPECT_FALSE(rec.open());

  const test::Mp4Info info = test::ProbeMp4(file, 30);
  ASSERT_EQ(info.error, "");
  ASSERT_EQ(info.streams.size(), 2u);
  const test::Mp4Stream& v = info.streams[0];
  const test::Mp4Stream& a = info.streams[1];
  EXPECT_EQ(v.codec, "h264");
  EXPECT_EQ(v.width, kW);
  EXPECT_EQ(v.height, kH);
  EXPECT_NEAR(v.fps, kFps, 0.01);
  EXPECT_EQ(v.frames, kFrames);
  EXPECT_NEAR(v.seconds, 2.0, 0.02);
  EXPECT_EQ(a.codec, "aac");
  EXPECT_EQ(a.sampleRate, kRate);
  EXPECT_EQ(a.channels, 1);
  EXPECT_NEAR(a.seconds, 2.0, 0.05);
  // The tone is there at about its level (AAC overshoots at its sudden start).
  EXPECT_GT(a.peak, 0.4f);
  EXPECT_LT(a.peak, 1.0f);
  EXPECT_NEAR(info.seconds, 2.0, 0.05);

  ASSERT_EQ(info.picture.size(), size_t(kW) * kH * 4);
  const uint8_t* top = &info.picture[(size_t(kH / 4) * kW + kW / 2) * 4];
  const uint8_t* bottom = &info.picture[(size_t(3 * kH / 4) * kW + kW / 2) * 4];
  EXPECT_GT(top[0], 180);
  EXPECT_LT(top[2], 70);
  EXPECT_GT(bottom[2], 180);
  EXPECT_LT(bottom[0], 70);
}

// An odd size is cut to even; the pictures are still taken at the size given.
TEST_F(VideoRecorderTest, OddSizeIsCutToEven) {
  const std::string file = (dir_ / "odd.mp4").string();
  VideoRecorder rec;
  std::string error;
  ASSERT_TRUE(rec.Open(file, 51, 33, 60, 44100, error)) << error;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(rec.AddFrame(Picture(51, 33), error)) << error;
  ASSERT_TRUE(rec.Close(error)) << error;
  const test::Mp4Info info = test::ProbeMp4(file);
  ASSERT_EQ(info.error, "");
  ASSERT_GE(info.streams.size(), 1u);
  EXPECT_EQ(info.streams[0].width, 50);
  EXPECT_EQ(info.streams[0].height, 32);
  EXPECT_EQ(info.streams[0].frames, 3);
}

TEST_F(VideoRecorderTest, ErrorsSayRecordAndWhy) {
  VideoRecorder rec;
  std::string error;
  const std::string missing = (dir_ / "no" / "such" / "dir" / "x.mp4").string();
  EXPECT_FALSE(rec.Open(missing, 64, 64, 60, 44100, error));
  EXPECT_EQ(error.rfind("record: " + missing + ": cannot open", 0), 0u) << error;
  EXPECT_FALSE(rec.open());

  EXPECT_FALSE(rec.Open((dir_ / "a.mp4").string(), 1, 64, 60, 44100, error));
  EXPECT_NE(error.find("bad size 1x64"), std::string::npos) << error;

  EXPECT_FALSE(rec.AddFrame(Picture(8, 8), error));
  EXPECT_EQ(error, "record: no file open");
  EXPECT_FALSE(rec.Close(error));

  ASSERT_TRUE(rec.Open((dir_ / "b.mp4").string(), 64, 64, 60, 44100, error)) << error;
  EXPECT_FALSE(rec.AddFrame(Picture(32, 32), error));
  EXPECT_NE(error.find("not 64x64 RGBA"), std::string::npos) << error;
  EXPECT_EQ(rec.frames(), 0);
  EXPECT_TRUE(rec.Close(error)) << error;
}

}  // namespace
}  // namespace fw
