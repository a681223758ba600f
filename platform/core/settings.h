#pragma once
// Stored settings: 32-bit integers under any string key (unlocks, volume, last seed...).
// Changes live in memory until Flush, which replaces the file in one atomic step, so a crash
// leaves either the old or the new file. A damaged file is logged once, moved aside to
// "<file>.damaged" and the store starts empty; a missing file is simply an empty store.
// A file that exists but cannot be read (permissions, I/O error) is never replaced: the store
// runs on defaults in memory and every flush fails until the file reads again.
// One store has one writer: the first instance holds an advisory lock on "<file>.lock" while it
// lives; any other instance on the same file runs read-only (its flushes fail, one line says so).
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
  // Flush writes "<file><kTempSuffix>.<pid>.<n>" first and renames it over the file.
  static constexpr const char* kTempSuffix = ".tmp";
  static constexpr const char* kDamagedSuffix = ".damaged";
  static constexpr const char* kLockSuffix = ".lock";

  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;
  ~Settings();

  // False while another instance holds the store's lock (flushes fail).
  bool writable() const { return lock_ != kReadOnly; }

 private:
  enum class ReadResult { Read, Missing, Damaged, Unreadable };
  ReadResult Read(std::map<std::string, int32_t, std::less<>>& into, std::string& problem);
  void Load();
  bool TakeLock();
  void RemoveStaleTemporaries() const;
  void Report(const std::string& line) const;

  static constexpr int kNoLock = -1;    // not tried yet, or the directory is not there yet
  static constexpr int kReadOnly = -2;  // another instance holds the lock

  std::filesystem::path path_;
  Log* log_;
  std::map<std::string, int32_t, std::less<>> values_;
  int lock_ = kNoLock;  // the lock file's descriptor once held
  bool unreadable_ = false;
  bool toldReadOnly_ = false;
  uint32_t flushes_ = 0;
};

}  // namespace fw
