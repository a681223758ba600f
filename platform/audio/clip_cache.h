#pragma once
// Synthesised clips kept on disk between runs, so that loading a scene does not synthesise its
// sounds again. An entry is keyed by a hash of the recipe and of the synthesiser's version (its
// version number, a hash of its sources and the compiler that built it), so a changed recipe or
// synthesiser never finds an old entry. Each entry carries a checksum of its samples: a stale,
// truncated or damaged file is synthesised again and rewritten, never played.
//
//   fw::ClipResult r = fw::SynthesizeClip("boom", recipe);  // the scene loader's one entry point
//
// Where: $XDG_CACHE_HOME/fireworks-sandbox/clips, else ~/.cache/fireworks-sandbox/clips.
// FW_CLIP_CACHE=off (or an unusable directory) turns it off: every clip is synthesised.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/audio/synth.h"

namespace fw {

// Bump when the synthesiser's output changes in a way its sources do not show.
constexpr int kSynthVersion = 1;

// Identifies the synthesiser that makes the clips: kSynthVersion, the hash of its sources given
// by the build, the compiler version and the optimisation level.
std::string SynthVersion();

// The directory the game caches clips in, from the environment; empty when there is none.
std::filesystem::path DefaultClipCacheDir();

// 64-bit key of a recipe made by a synthesiser version. Objects' keys are ordered, so the same
// recipe written in another key order has the same key.
uint64_t ClipCacheKey(const nlohmann::json& recipe, std::string_view version);

class ClipCache {
 public:
  struct Stats {
    int hits = 0;               // read from disk
    int built = 0;              // synthesised (missing, stale or damaged entries)
    int damaged = 0;            // of those, entries that existed but failed their checks
    double synthSeconds = 0.0;  // wall time spent synthesising
  };

  // An empty directory turns the cache off.
  explicit ClipCache(std::filesystem::path dir, std::string version = SynthVersion());

  // The clip of `recipe`, from disk when a sound entry is there, else synthesised (and stored
  // when that succeeded). Errors are the recipe's own, as ClipFromRecipe gives them.
  ClipResult Load(std::string name, const nlohmann::json& recipe);

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path EntryPath(const nlohmann::json& recipe) const;
  const Stats& stats() const { return stats_; }

  // The process's cache, in DefaultClipCacheDir() (unless FW_CLIP_CACHE=off).
  static ClipCache& Shared();

 private:
  bool Read(const std::filesystem::path& file, uint64_t key, AudioClip& clip) const;
  void Write(const std::filesystem::path& file, uint64_t key, const AudioClip& clip) const;

  std::filesystem::path dir_;
  std::string version_;
  Stats stats_;
};

// Every clip a scene file asks for is made here: through the shared cache.
ClipResult SynthesizeClip(std::string name, const nlohmann::json& recipe);

}  // namespace fw
