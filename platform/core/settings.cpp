#include "platform/core/settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

namespace fw {

namespace {

// File layout, all integers little-endian:
//   magic "FWSET\r\n\x1a" (catches text-mode mangling), u32 version
//   per entry, keys sorted bytewise: u32 key length, key bytes, i32 value
//   trailer: u32 entry count, u32 CRC-32 of every byte before it
// Keys are length-prefixed raw bytes, so any byte string round-trips.
constexpr std::array<char, 8> kMagic = {'F', 'W', 'S', 'E', 'T', '\r', '\n', '\x1a'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = kMagic.size() + 4;
constexpr size_t kTrailerSize = 8;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

uint32_t Crc32(std::string_view bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (char ch : bytes) c = kCrcTable[(c ^ static_cast<uint8_t>(ch)) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}

uint32_t GetU32(std::string_view in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
  return v;
}

std::string Encode(const std::map<std::string, int32_t, std::less<>>& values) {
  std::string out(kMagic.data(), kMagic.size());
  PutU32(out, kVersion);
  for (const auto& [key, value] : values) {
    PutU32(out, static_cast<uint32_t>(key.size()));
    out += key;
    PutU32(out, static_cast<uint32_t>(value));
  }
  PutU32(out, static_cast<uint32_t>(values.size()));
  PutU32(out, Crc32(out));
  return out;
}

// Returns the reason the bytes are not a valid store, or nullopt when `values` was filled.
std::optional<std::string> Decode(std::string_view in,
                                  std::map<std::string, int32_t, std::less<>>& values) {
  if (in.size() < kHeaderSize + kTrailerSize) return "truncated";
  if (in.substr(0, kMagic.size()) != std::string_view(kMagic.data(), kMagic.size())) {
    return "bad magic";
  }
  const uint32_t version = GetU32(in, kMagic.size());
  if (version != kVersion) return "unknown version " + std::to_string(version);
  // The checksum covers the whole body, so it is checked before any length is trusted.
  const size_t crcAt = in.size() - 4;
  if (GetU32(in, crcAt) != Crc32(in.substr(0, crcAt))) return "checksum mismatch";

  const size_t bodyEnd = in.size() - kTrailerSize;
  const uint32_t count = GetU32(in, bodyEnd);
  std::map<std::string, int32_t, std::less<>> read;
  size_t at = kHeaderSize;
  const std::string* previous = nullptr;
  while (at < bodyEnd) {
    if (bodyEnd - at < 4) return "entry cut short";
    const size_t keySize = GetU32(in, at);
    at += 4;
    if (bodyEnd - at < keySize || bodyEnd - at - keySize < 4) return "entry cut short";
    std::string key(in.substr(at, keySize));
    at += keySize;
    const auto value = static_cast<int32_t>(GetU32(in, at));
    at += 4;
    if (previous != nullptr && !(*previous < key)) return "keys out of order";
    previous = &read.emplace_hint(read.end(), std::move(key), value)->first;
  }
  if (read.size() != count) return "entry count mismatch";
  values = std::move(read);
  return std::nullopt;
}

std::string ErrnoText(int err) { return std::generic_category().message(err); }

// Writes `bytes` to a new file `path` and forces them to disk; returns the failure text.
std::optional<std::string> WriteDurably(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot create " + path.string() + ": " + ErrnoText(errno);
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  const bool closed = ::close(fd) == 0;
  if (err != 0) return "cannot write " + path.string() + ": " + ErrnoText(err);
  if (!closed) return "cannot close " + path.string() + ": " + ErrnoText(errno);
  return std::nullopt;
}

// Makes the rename itself durable. Some filesystems cannot sync a directory; that is not a
// reason to call the flush failed, the file is already in place.
std::optional<std::string> SyncDirectory(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "cannot open directory " + dir.string() + ": " + ErrnoText(errno);
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL && err != ENOTSUP) {
    return "cannot sync directory " + dir.string() + ": " + ErrnoText(err);
  }
  return std::nullopt;
}

std::filesystem::path WithSuffix(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path out = path;
  out += suffix;
  return out;
}

}  // namespace

Settings::Settings(std::filesystem::path filePath, Log* log)
    : path_(std::move(filePath)), log_(log) {
  TakeLock();
  Load();
}

int32_t Settings::GetInt(std::string_view key, int32_t defaultValue) const {
  const auto it = values_.find(key);
  return it == values_.end() ? defaultValue : it->second;
}

void Settings::SetInt(std::string_view key, int32_t value) {
  assert(key.size() <= std::numeric_limits<uint32_t>::max() && "settings key too long");
  const auto it = values_.find(key);
  if (it != values_.end()) {
    it->second = value;
  } else {
    values_.emplace(std::string(key), value);
  }
}

bool Settings::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void Settings::DeleteKey(std::string_view key) {
  const auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
}

void Settings::DeleteAll() { values_.clear(); }

Settings::~Settings() {
  if (lock_ >= 0) ::close(lock_);  // releases the lock
}

bool Settings::Flush() {
  const std::filesystem::path dir = path_.parent_path();
  std::error_code ec;
  if (!dir.empty()) {
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      Report("settings: cannot create directory " + dir.string() + " for " + path_.string() + ": " +
             ec.message());
      return false;
    }
  }
  if (!TakeLock()) {
    if (!toldReadOnly_) {
      toldReadOnly_ = true;
      Report("settings: " + path_.string() +
             " is in use by another instance of the game; running read-only, changes are not "
             "saved");
    }
    return false;
  }
  if (unreadable_) {
    // The file on disk may hold every earlier unlock: read it before anything replaces it.
    std::map<std::string, int32_t, std::less<>> stored;
    std::string problem;
    const ReadResult result = Read(stored, problem);
    if (result == ReadResult::Unreadable) {
      Report("settings: not saving, " + path_.string() + " exists but cannot be read (" + problem +
             "); it is kept as it is");
      return false;
    }
    unreadable_ = false;
    if (result == ReadResult::Damaged) Load();  // logs it and moves it aside
    for (const auto& [key, value] : values_) stored[key] = value;
    values_ = std::move(stored);
  }
  RemoveStaleTemporaries();
  // A name of its own per flush: nothing else ever writes into this file.
  const std::filesystem::path temp =
      WithSuffix(path_, (std::string(kTempSuffix) + "." + std::to_string(::getpid()) + "." +
                         std::to_string(++flushes_))
                            .c_str());
  if (auto err = WriteDurably(temp, Encode(values_))) {
    std::filesystem::remove(temp, ec);
    Report("settings: flush of " + path_.string() + " failed, " + *err);
    return false;
  }
  if (std::rename(temp.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    std::filesystem::remove(temp, ec);
    Report("settings: cannot replace " + path_.string() + ": " + ErrnoText(err));
    return false;
  }
  if (auto err = SyncDirectory(dir)) {
    Report("settings: flush of " + path_.string() + " not durable, " + *err);
    return false;
  }
  return true;
}

bool Settings::TakeLock() {
  if (lock_ >= 0) return true;
  if (lock_ == kReadOnly) return false;
  const std::filesystem::path lockPath = WithSuffix(path_, kLockSuffix);
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // No directory yet, or one that cannot take files: the flush itself will say what is wrong.
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      lock_ = kReadOnly;
      return false;
    }
    return true;  // a filesystem without locks: behave as before, one writer is up to the user
  }
  lock_ = fd;
  return true;
}

// What interrupted flushes left; only the lock holder may clear them, nobody else writes here.
void Settings::RemoveStaleTemporaries() const {
  if (lock_ < 0) return;
  const std::filesystem::path dir = path_.parent_path().empty() ? "." : path_.parent_path();
  const std::string prefix = path_.filename().string() + kTempSuffix;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) == 0) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

std::filesystem::path Settings::DefaultDirectory() {
  constexpr const char* kAppDir = "fireworks-sandbox";
  // XDG says relative values are to be ignored.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / kAppDir;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw != nullptr ? pw->pw_dir : nullptr;
  }
  const std::filesystem::path base = home != nullptr ? home : ".";
  return base / ".local" / "share" / kAppDir;
}

Settings::ReadResult Settings::Read(std::map<std::string, int32_t, std::less<>>& into,
                                    std::string& problem) {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // No file yet (or no directory yet) is the normal first run.
    if (err == ENOENT || err == ENOTDIR) return ReadResult::Missing;
    problem = ErrnoText(err);
    return ReadResult::Unreadable;
  }
  std::string bytes;
  std::array<char, 4096> chunk;
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    bytes.append(chunk.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  if (err != 0) {
    problem = ErrnoText(err);
    return ReadResult::Unreadable;
  }
  const auto bad = Decode(bytes, into);
  if (!bad) return ReadResult::Read;
  problem = *bad;
  return ReadResult::Damaged;
}

void Settings::Load() {
  std::string problem;
  const ReadResult result = Read(values_, problem);
  if (result == ReadResult::Read || result == ReadResult::Missing) return;
  if (result == ReadResult::Unreadable) {
    unreadable_ = true;
    Report("settings: cannot read " + path_.string() + ": " + problem +
           "; using defaults, the file is kept and nothing is saved until it can be read");
    return;
  }
  if (lock_ == kReadOnly) {
    Report("settings: " + path_.string() + " is damaged (" + problem +
           "); using defaults, left in place for the instance that writes it");
    return;
  }
  // Keep the bad file for a look later, and out of the way so the next flush starts clean.
  const std::filesystem::path aside = WithSuffix(path_, kDamagedSuffix);
  std::error_code ec;
  std::filesystem::rename(path_, aside, ec);
  if (ec) {
    Report("settings: " + path_.string() + " is damaged (" + problem +
           ") and could not be moved aside: " + ec.message() + "; using defaults");
  } else {
    Report("settings: " + path_.string() + " is damaged (" + problem + "), moved to " +
           aside.string() + "; using defaults");
  }
}

void Settings::Report(const std::string& line) const {
  if (log_ != nullptr) log_->Write(line);
}

}  // namespace fw
