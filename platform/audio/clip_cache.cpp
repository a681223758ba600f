/*
 * Keeps synthesized clips on disk so that a later run can load them instead of building them
 * again. Load hashes the recipe and the synth version into a key that names the file, tries to
 * read that entry, and otherwise synthesizes the clip and writes it back. Read checks an entry in
 * full before using it, and a refused one is simply rebuilt. Failed writes are silent, since the
 * clip is already in memory.
 */
#include "platform/audio/clip_cache.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#ifndef FW_SYNTH_SOURCE_HASH
#define FW_SYNTH_SOURCE_HASH "unknown"
#endif

namespace fw {
namespace {

constexpr char kMagic[8] = {'F', 'W', 'C', 'L', 'I', 'P', '0', '1'};

// FNV-1a, 64 bits: plenty to tell recipes and damaged bytes apart; not a defence against
// someone forging entries in the player's own cache.
uint64_t Fnv(const void* data, size_t size, uint64_t h = 0xcbf29ce484222325ull) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// Written as raw memory and followed directly by the float samples: 40 bytes of header plus 400
// for 100 samples. A new layout needs a new kMagic, so that old entries are refused.
struct Header {
  char magic[8];
  uint64_t key;
  int32_t sampleRate;
  int32_t channels;
  uint64_t samples;
  uint64_t checksum;  // of the sample bytes
};

}  // namespace

// A change in any part changes the keys, so entries made by a differently built program are not
// found.
std::string SynthVersion() {
#ifdef __OPTIMIZE__
  const char* optimised = "O";
#else
  const char* optimised = "O0";
#endif
  return std::to_string(kSynthVersion) + "/" + FW_SYNTH_SOURCE_HASH + "/" + __VERSION__ + "/" +
         optimised;
}

std::filesystem::path DefaultClipCacheDir() {
  if (const char* off = std::getenv("FW_CLIP_CACHE"); off && std::strcmp(off, "off") == 0)
    return {};
  // A relative XDG_CACHE_HOME is skipped in favour of HOME. An empty result makes Load work
  // without the disk.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
    return std::filesystem::path(xdg) / "fireworks-sandbox" / "clips";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".cache" / "fireworks-sandbox" / "clips";
  return {};
}

uint64_t ClipCacheKey(const nlohmann::json& recipe, std::string_view version) {
  // nlohmann::json keeps object keys sorted, so recipes that differ only in key order share an
  // entry.
  const std::string text = recipe.dump();
  return Fnv(text.data(), text.size(), Fnv(version.data(), version.size()));
}

ClipCache::ClipCache(std::filesystem::path dir, std::string version)
    : dir_(std::move(dir)), version_(std::move(version)) {}

ClipCache& ClipCache::Shared() {
  static ClipCache cache(DefaultClipCacheDir());
  return cache;
}

std::filesystem::path ClipCache::EntryPath(const nlohmann::json& recipe) const {
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.clip",
                static_cast<unsigned long long>(ClipCacheKey(recipe, version_)));
  return dir_ / name;
}

bool ClipCache::Read(const std::filesystem::path& file, uint64_t key, AudioClip& clip) const {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  Header h{};
  if (!in.read(reinterpret_cast<char*>(&h), sizeof h)) return false;
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.key != key) return false;
  // The cap of 2^28 samples, 1 GiB of floats, keeps the size sum below from overflowing. That sum
  // is then checked against the real file before memory is set aside.
  if (h.channels < 1 || h.sampleRate < 1 || h.samples > (uint64_t{1} << 28)) return false;
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size != sizeof h + h.samples * sizeof(float)) return false;
  std::vector<float> samples(static_cast<size_t>(h.samples));
  if (!in.read(reinterpret_cast<char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(float))))
    return false;
  if (Fnv(samples.data(), samples.size() * sizeof(float)) != h.checksum) return false;
  // The output is touched only after the checksum matches, so a failed read leaves clip as it was.
  clip.sampleRate = h.sampleRate;
  clip.channels = h.channels;
  clip.samples = std::move(samples);
  return true;
}

void ClipCache::Write(const std::filesystem::path& file, uint64_t key,
                      const AudioClip& clip) const {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) return;
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.key = key;
  h.sampleRate = clip.sampleRate;
  h.channels = clip.channels;
  h.samples = clip.samples.size();
  h.checksum = Fnv(clip.samples.data(), clip.samples.size() * sizeof(float));
  // Written aside and renamed over, so a reader (another run) never sees half an entry.
  std::random_device rd;
  // The random suffix keeps two runs from writing the same temporary file; being in the same
  // directory lets the rename replace the entry in one step.
  const auto temp = file.string() + ".tmp" + std::to_string(rd());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&h), sizeof h);
    out.write(reinterpret_cast<const char*>(clip.samples.data()),
              static_cast<std::streamsize>(clip.samples.size() * sizeof(float)));
    if (!out) {
      out.close();
      std::filesystem::remove(temp, ec);
      return;
    }
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) std::filesystem::remove(temp, ec);
}

ClipResult ClipCache::Load(std::string name, const nlohmann::json& recipe) {
  const uint64_t key = ClipCacheKey(recipe, version_);
  std::filesystem::path file;
  if (!dir_.empty()) {
    file = EntryPath(recipe);
    AudioClip clip;
    if (Read(file, key, clip)) {
      ++stats_.hits;
      // The name is not part of the entry, so clips with equal recipes share one file under
      // different names.
      clip.name = std::move(name);
      ClipResult r;
      r.clip = std::move(clip);
      return r;
    }
    std::error_code ec;
    // A file that exists but was refused by Read counts as damaged; a missing one is a plain miss.
    if (std::filesystem::exists(file, ec)) ++stats_.damaged;
  }
  const auto t0 = std::chrono::steady_clock::now();
  ClipResult r = ClipFromRecipe(std::move(name), recipe);
  stats_.synthSeconds +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ++stats_.built;
  // Failures are not stored, so a bad recipe is tried again and reports its error each time.
  if (r.clip && !dir_.empty()) Write(file, key, *r.clip);
  return r;
}

ClipResult SynthesizeClip(std::string name, const nlohmann::json& recipe) {
  return ClipCache::Shared().Load(std::move(name), recipe);
}

}  // namespace fw
