#pragma once
// Show files: a staged yard and its lighting sequence, saved as a small versioned JSON file in
// the data directory's "shows" folder and read back for 表演 and the runner's --show.
//
//   {"version": 1, "name": "表演1",
//    "fireworks": [{"id": 3, "position": [2, 0, -1], "rotation": [0, 0, 0]}, ...],
//    "sequence": [{"firework": 0, "at": 0}, {"firework": 1, "at": 0.5}, ...]}
//
// `rotation` is Euler degrees of the placement (before a firework's own random tilt);
// `sequence` names fireworks by their place in `fireworks` and times them in seconds from the
// first lighting. A file is written whole or not at all: a temporary file, synced, renamed over
// the old one, then the folder synced.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace game {

struct ShowFirework {
  int32_t id = 0;
  fw::Vec3 position{0.0f};
  fw::Vec3 rotation{0.0f};  // Euler degrees
  bool operator==(const ShowFirework&) const = default;
};

struct ShowLight {
  int32_t firework = 0;  // index into Show::fireworks
  float at = 0.0f;       // seconds from the first lighting, >= 0
  bool operator==(const ShowLight&) const = default;
};

struct Show {
  static constexpr int32_t kVersion = 1;
  // Most fireworks a show may stage: the yard's limit.
  static constexpr size_t kMaxFireworks = 16;
  std::string name;
  std::vector<ShowFirework> fireworks;
  std::vector<ShowLight> sequence;
  bool operator==(const Show&) const = default;
};

std::string ShowToJson(const Show& show);
// Empty error on success; otherwise one line saying what is wrong (unknown version included).
std::string ParseShow(const std::string& text, Show& out);

// Writes `bytes` to `path` durably and atomically; the failure text, or nothing.
std::optional<std::string> WriteFileAtomically(const std::filesystem::path& path,
                                               const std::string& bytes);

// One file of the shows folder: its show, or why it could not be read.
struct ShowListing {
  std::filesystem::path file;
  Show show;
  std::string error;  // empty: the show is usable
  bool damaged() const { return !error.empty(); }
};

// The folder under the data directory that holds the shows.
std::filesystem::path ShowDirectory(const std::filesystem::path& dataDirectory);
// n of "show_<n>.json" (n up to six digits, > 0 for a saved show); 0 for any other name.
int ShowNumber(const std::filesystem::path& file);
// Every "*.json" of the folder: saved shows by number, then other names by name; a missing
// folder is no shows.
std::vector<ShowListing> ListShows(const std::filesystem::path& directory);
// Reads one file; the listing carries the error when it cannot.
ShowListing ReadShowFile(const std::filesystem::path& file);
// "show_<n>.json" with n one above the highest there, and its name "表演<n>".
std::filesystem::path NextShowFile(const std::filesystem::path& directory, std::string& name);

}  // namespace game
