#pragma once
// A small world for unit tests: fixed frame time, fixed seed, a recording host, a captured log
// and a private data directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "platform/core/log.h"
#include "platform/core/world.h"

namespace fw::test {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("fw-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class WorldTest : public ::testing::Test {
 protected:
  WorldTest() {
    world = std::make_unique<World>();
    world->random().Seed(1234);
    world->SetDataDirectory(data.path());
    auto h = std::make_unique<RecordingHost>();
    host = h.get();
    world->SetHost(std::move(h));
    log = std::make_unique<LogCapture>(world->log());
  }
  ~WorldTest() override {
    log.reset();
    world.reset();
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) world->Step(dt);
  }

  float dt = 1.0f / 64.0f;  // sums of 1/64 are exact in float and double
  TempDir data;
  std::unique_ptr<World> world;
  RecordingHost* host = nullptr;
  std::unique_ptr<LogCapture> log;
};

}  // namespace fw::test
