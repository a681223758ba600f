#pragma once
// What each fuzz target does with one input, shared with the regression test that replays the
// committed crash inputs (tests/app/fuzz_regression_test.cpp). Every function returns normally
// for any bytes; anything else (an exception, a crash, a sanitizer report) is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/session.h"
#include "platform/audio/audio.h"
#include "platform/audio/audio_source.h"
#include "platform/core/asset_file.h"
#include "platform/core/scene_loader.h"
#include "platform/core/settings.h"
#include "platform/engine.h"
#include "platform/headless/script.h"
#include "platform/host/host.h"
#include "platform/render/render.h"

namespace fw::fuzz {

// The scene loader sees up to four files: the input split at lines "====", read as
// /fuzz/main.json, /fuzz/a.json, /fuzz/b.json and /fuzz/c.json, so includes and template bases
// across files are reached.
inline constexpr std::string_view kFileBreak = "\n====\n";

inline std::map<std::string, std::string> SplitSceneFiles(std::string_view input) {
  static const char* const kNames[] = {"/fuzz/main.json", "/fuzz/a.json", "/fuzz/b.json",
                                       "/fuzz/c.json"};
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < 4; ++i) {
    const size_t end = i == 3 ? std::string_view::npos : input.find(kFileBreak);
    files[kNames[i]] = std::string(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + kFileBreak.size());
  }
  return files;
}

// Returns the load's error, if any.
inline std::optional<std::string> SceneLoaderInput(const uint8_t* data, size_t size) {
  RegisterAllComponents();
  const auto files = SplitSceneFiles(std::string_view(reinterpret_cast<const char*>(data), size));
  SetAssetFileReader([&files](const std::filesystem::path& path) {
    AssetFile f;
    const auto it = files.find(path.lexically_normal().string());
    if (it == files.end()) {
      f.status = AssetFile::Status::CannotOpen;
      f.error = "No such file or directory";
    } else {
      f.bytes = it->second;
    }
    return f;
  });
  std::optional<std::string> error;
  {
    // The asset kinds without the engine's systems: a load starts nothing, and a physics world
    // per input would cost more than the load. No sound synthesis either.
    World world;
    world.assets().SetBuildContent(false);
    RegisterRenderAssets(world.assets());
    RegisterAudioAssets(world.assets());
    error = LoadSceneFile(world, "/fuzz/main.json");
  }
  SetAssetFileReader(nullptr);
  return error;
}

inline void ScriptParserInput(const uint8_t* data, size_t size) {
  const ScriptParseResult r =
      ParseScript(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.script");
  // A failed parse keeps no commands; a good one has them in time order.
  if (!r.ok() && !r.commands.empty()) std::abort();
  for (size_t i = 1; i < r.commands.size(); ++i)
    if (r.commands[i].at < r.commands[i - 1].at) std::abort();
}

// The bytes as the store file. A store that loads must write back and read back the same.
inline void SettingsReaderInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path dir = [] {
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    auto d = base / ("fw-fuzz-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  const auto file = dir / Settings::kFileName;
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(file.string() + Settings::kDamagedSuffix), ec);
  if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  Settings loaded(file, nullptr);
  if (loaded.Count() == 0) return;
  if (!loaded.Flush()) std::abort();
  // The writer still holds the lock; a second instance reads fine.
  Settings again(file, nullptr);
  if (again.Count() != loaded.Count()) std::abort();
}

// Host messages into the authored scene: lines "OBJECT METHOD VALUE" (VALUE may be empty or
// hold spaces), delivered one frame after another.
class HostRouter {
 public:
  HostRouter() {
    RegisterAllComponents();
    RunnerOptions options;
    options.scene = std::string(FW_SOURCE_DIR) + "/assets/scenes/main.json";
    options.dataDir =
        (std::filesystem::temp_directory_path() / ("fw-fuzz-host-" + std::to_string(::getpid())))
            .string();
    auto host = std::make_unique<RecordingHost>();
    host_ = host.get();
    std::string error;
    world_.assets().SetBuildContent(false);
    if (!SetUpWorld(world_, options, std::make_unique<NullAudioDevice>(), std::move(host), error))
      std::abort();
    world_.StartScene();
  }
  void Input(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int frames = 0;
    while (!text.empty() && frames < 16) {
      const size_t nl = text.find('\n');
      const std::string_view line = text.substr(0, nl);
      text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
      const size_t a = line.find(' ');
      const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
      HostMessage m;
      m.object = std::string(line.substr(0, a));
      if (a != std::string_view::npos) m.method = std::string(line.substr(a + 1, b - a - 1));
      if (b != std::string_view::npos) m.value = std::string(line.substr(b + 1));
      host_->Send(std::move(m));
      world_.Step(1.0f / 60.0f);
      ++frames;
    }
  }

 private:
  World world_;
  RecordingHost* host_ = nullptr;
};

inline void HostRouterInput(const uint8_t* data, size_t size) {
  static HostRouter* router = new HostRouter();  // one scene for the run, as in the game
  router->Input(data, size);
}

}  // namespace fw::fuzz
