#pragma once
// Whole-file reads for the engine's own files (scene files, their includes, scripts). Only
// regular files up to kMaxAssetFileBytes are read, so a device, a pipe or a huge file is a clear
// error instead of a read without end. A build can put its own reader in front (Android reads
// its packaged assets through SDL).
//
//   fw::AssetFile f = fw::ReadAssetFile("assets/scenes/main.json");
//   if (!f.ok()) Log(path + ": " + f.error);   // "is a directory", "is larger than ..."
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace fw {

// Far above any file of ours (the authored scene is a few tens of kilobytes).
constexpr std::uintmax_t kMaxAssetFileBytes = std::uintmax_t{16} * 1024 * 1024;

struct AssetFile {
  enum class Status { Ok, CannotOpen, IsDirectory, NotRegular, TooLarge, ReadFailed };
  Status status = Status::Ok;
  std::string bytes;
  // One short reason when not ok: "is a directory", "is not a regular file",
  // "is larger than 16777216 bytes", or the system's reason the file could not be opened/read.
  std::string error;
  bool ok() const { return status == Status::Ok; }
};

AssetFile ReadAssetFile(const std::filesystem::path& path);

// Replaces the reader for every later ReadAssetFile; an empty function restores the file system.
using AssetFileReader = std::function<AssetFile(const std::filesystem::path&)>;
void SetAssetFileReader(AssetFileReader reader);

// The file system reader that ReadAssetFile uses by default.
AssetFile ReadAssetFileFromDisk(const std::filesystem::path& path);

}  // namespace fw
