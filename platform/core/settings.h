#pragma once
// Stored settings: 32-bit integers under any string key (unlocks, volume, last seed...).
// Changes live in memory until Flush, which replaces the file in one atomic step, so a crash
// leaves either the old or the new file. A damaged file is logged once, moved aside to
// "<file>.damaged" and the store starts empty; a missing file is simply an empty store.
//
//   fw::Settings settings(fw::Settings::DefaultDirectory() / fw::Settings::kFileName, &log);
//   settings.SetInt("unlocked_peony", 1);
//   settings.Flush();
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/core/log.h"

namespace fw {

class Settings {
 public:
  // Opens (or starts empty) the store backed by `filePath`. Problems are written to `log`.
  explicit Settings(std::filesystem::path filePath, Log* log = nullptr);

  int32_t GetInt(std::string_view key, int32_t defaultValue = 0) const;
  void SetInt(std::string_view key, int32_t value);
  bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  // In memory only; a following Flush writes an empty store.
  void DeleteAll();

  // Writes everything; false (and one log line) on failure. Memory is kept either way, so a
  // later Flush can retry.
  bool Flush();

  const std::filesystem::path& path() const { return path_; }
  size_t Count() const { return values_.size(); }

  // $XDG_DATA_HOME/fireworks-sandbox, else ~/.local/share/fireworks-sandbox.
  static std::filesystem::path DefaultDirectory();
  static constexpr const char* kFileName = "settings.dat";
  // Flush writes "<file><kTempSuffix>" first and renames it over the file.
  static constexpr const char* kTempSuffix = ".tmp";
  static constexpr const char* kDamagedSuffix = ".damaged";

 private:
  void Load();
  void Report(const std::string& line) const;

  std::filesystem::path path_;
  Log* log_;
  std::map<std::string, int32_t, std::less<>> values_;
};

}  // namespace fw
