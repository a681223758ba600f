/*
 * Checks a file-backed store of 32-bit integers by writing, damaging, hiding and reopening real
 * files. The fixture gives each test its own temporary directory; helpers build a valid file,
 * alter its bytes and, where needed, recompute the checksum, so that a case can reach the check
 * behind it. Tests that need a second writer end the first one's scope, because a live instance
 * that has flushed keeps later ones read-only. An fsync defined here sits between the store and
 * the C library and records the paths a flush syncs, in globals guarded by one mutex.
 */
#include "platform/core/settings.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bitwise CRC-32 (the table-driven one in the store must agree), to build files that pass
// the checksum but are broken underneath.
uint32_t Crc32(std::string_view bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (char ch : bytes) {
    // Without the cast a char of 0x80 or above could be negative and sign-extend, flipping the
    // upper 24 bits of the register too.
    c ^= static_cast<uint8_t>(ch);
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// Rewrites the last 4 bytes as the checksum of everything before them, low byte first: 0x11223344
// is stored as 44 33 22 11. The input must hold at least 4 bytes, or size() - 4 wraps around.
std::string Resealed(std::string bytes) {
  const uint32_t crc = Crc32(std::string_view(bytes).substr(0, bytes.size() - 4));
  for (int i = 0; i < 4; ++i)
    bytes[bytes.size() - 4 + i] = static_cast<char>((crc >> (8 * i)) & 0xFFu);
  return bytes;
}

fs::path WithSuffix(fs::path path, const char* suffix) {
  path += suffix;
  return path;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "fw_settings_XXXXXX").string();
    // mkdtemp replaces the six X in place, so the path may be taken from the buffer only after the
    // call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The nested directory is not created here, so a first flush has to make it.
    file_ = dir_ / "nested" / Settings::kFileName;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A flushed store with a few entries, as raw bytes.
  std::string ValidFileBytes() {
    // The instance ends with this function, which leaves the directory free for a test's own
    // writer. The keys are set out of order, yet the file holds them sorted: last seed,
    // unlocked_peony, volume.
    Settings s(file_, &log_);
    s.SetInt("volume", 80);
    s.SetInt("unlocked_peony", 1);
    s.SetInt("last seed", -12345);
    EXPECT_TRUE(s.Flush());
    return ReadFile(file_);
  }

  // Opening `bytes` must report one line naming the file, move them aside and start empty.
  void ExpectDamaged(const std::string& bytes, const std::string& label) {
    SCOPED_TRACE(label);
    fs::create_directories(file_.parent_path());
    WriteFile(file_, bytes);
    LogCapture capture(log_);
    Settings s(file_, &log_);
    // Fatal, because lines()[0] below needs a line to exist. An ASSERT leaves only this helper, so
    // the caller goes on with its next case.
    ASSERT_EQ(capture.lines().size(), 1u);
    const std::string& line = capture.lines()[0];
    EXPECT_EQ(line.rfind("settings: ", 0), 0u) << line;
    EXPECT_NE(line.find(file_.string()), std::string::npos) << line;
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(ReadFile(WithSuffix(file_, Settings::kDamagedSuffix)), bytes);
    EXPECT_EQ(s.Count(), 0u);
    EXPECT_EQ(s.GetInt("volume", 42), 42);

    // The damaged file is gone from the way: the store flushes and reopens cleanly.
    s.SetInt("volume", 7);
    EXPECT_TRUE(s.Flush());
    EXPECT_EQ(Settings(file_, &log_).GetInt("volume"), 7);
    EXPECT_EQ(capture.lines().size(), 1u);
  }

  Log log_;
  fs::path dir_;
  fs::path file_;
};

TEST_F(SettingsTest, AwkwardKeysAndValuesRoundTrip) {
  // Keys holding a NUL are built with an explicit length, since the const char* constructor would
  // stop at the first one: the 11 keeps both NULs of that key. The keys differ from one another,
  // so Count() can be compared with the number of cases.
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"plain", 1},
      {"with spaces  and\ttabs", INT32_MIN},
      {"\"quoted\" 'single'", INT32_MAX},
      {"a=b=c", 0},
      {"line1\nline2\r\n", -1},
      {std::string("nul\0inside\0", 11), 123},
      {std::string(1, '\0'), 5},
      {"unlocked_烟花", 1},
      {"\xff\xfe\x80 invalid utf-8 \xc3", -77},
      {"", 99},
      {std::string(70000, 'k'), 31337},
  };
  LogCapture capture(log_);
  {
    Settings s(file_, &log_);
    // Written twice: the second value must win.
    for (const auto& [key, value] : cases) s.SetInt(key, ~value);
    // ~value differs from value in every bit, so a first write that survived would show, even for
    // 0 or INT32_MAX.
    for (const auto& [key, value] : cases) s.SetInt(key, value);
    EXPECT_TRUE(s.Flush());
  }
  Settings reopened(file_, &log_);
  EXPECT_EQ(reopened.Count(), cases.size());
  for (const auto& [key, value] : cases) {
    EXPECT_TRUE(reopened.HasKey(key)) << testing::PrintToString(key.substr(0, 40));
    // 555 is not among the values, so a lost key cannot pass by way of its default. The message
    // shows at most 40 bytes of the key, since one has 70000.
    EXPECT_EQ(reopened.GetInt(key, 555), value) << testing::PrintToString(key.substr(0, 40));
  }
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(SettingsTest, MissingFileAndMissingKeysGiveDefaults) {
  LogCapture capture(log_);
  Settings s(file_, &log_);
  EXPECT_EQ(s.path(), file_);
  EXPECT_FALSE(s.HasKey("volume"));
  EXPECT_EQ(s.GetInt("volume"), 0);
  EXPECT_EQ(s.GetInt("volume", -8), -8);
  // A key that differs only after a NUL is a different key.
  s.SetInt(std::string("a\0b", 3), 1);
  EXPECT_FALSE(s.HasKey("a"));
  EXPECT_EQ(s.GetInt(std::string("a\0c", 3), 4), 4);
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(SettingsTest, DeletesAreFlushed) {
  {
    Settings s(file_, &log_);
    s.SetInt("keep", 1);
    s.SetInt("drop", 2);
    s.DeleteKey("drop");
    s.DeleteKey("never there");
    EXPECT_FALSE(s.HasKey("drop"));
    ASSERT_TRUE(s.Flush());
  }
  {
    Settings s(file_, &log_);
    EXPECT_TRUE(s.HasKey("keep"));
    EXPECT_FALSE(s.HasKey("drop"));
    // The flush after this has to write an empty store over the old one; skipping it because
    // nothing is left to save would bring keep back on the next open.
    s.DeleteAll();
    EXPECT_EQ(s.Count(), 0u);
    ASSERT_TRUE(s.Flush());
  }
  LogCapture capture(log_);
  Settings s(file_, &log_);
  EXPECT_EQ(s.Count(), 0u);
  EXPECT_EQ(s.GetInt("keep", -1), -1);
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(SettingsTest, OutputDoesNotDependOnInsertionOrder) {
  // Lies in dir_ while file_ lies in dir_/nested, so a and b, both open, each write in a directory
  // of their own.
  const fs::path other = dir_ / "other.dat";
  Settings a(file_, &log_);
  Settings b(other, &log_);
  const std::vector<std::string> keys = {"zeta", "alpha", "", "mid", "alpha2", "\x01"};
  for (size_t i = 0; i < keys.size(); ++i) a.SetInt(keys[i], static_cast<int32_t>(keys[i].size()));
  for (size_t i = keys.size(); i-- > 0;) b.SetInt(keys[i], static_cast<int32_t>(keys[i].size()));
  ASSERT_TRUE(a.Flush());
  ASSERT_TRUE(b.Flush());
  EXPECT_EQ(ReadFile(file_), ReadFile(other));
}

TEST_F(SettingsTest, TruncatedFileIsMovedAsideEveryTime) {
  const std::string valid = ValidFileBytes();
  // Makes the fixed cuts, up to 20, real truncations. A cut at 0 leaves an empty file, which has
  // to count as damaged and not as a fresh start.
  ASSERT_GT(valid.size(), 30u);
  // The .damaged file already exists from the second cut on and must be overwritten.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{8}, size_t{12}, size_t{13}, size_t{20},
                     valid.size() / 2, valid.size() - 8, valid.size() - 4, valid.size() - 1}) {
    ExpectDamaged(valid.substr(0, cut), "cut at " + std::to_string(cut));
  }
}

TEST_F(SettingsTest, GarbageAndCorruptionAreDetected) {
  const std::string valid = ValidFileBytes();
  auto flipped = [&](size_t at) {
    std::string bytes = valid;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  // Byte 17 is inside the first key, whose text starts at 16 after its length field at 12. The
  // last value starts 12 bytes from the end, before the 4-byte entry count and the 4-byte
  // checksum.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"text garbage", "volume=80\nunlocked_peony=1\n"},
      {"binary garbage",
       std::string("\x00\x13\x37\xff\x00\x00\x00\x00\x42\x42\x42\x42\x00\x00", 14) +
           std::string(200, '\xee')},
      {"wrong magic", flipped(0)},
      {"flipped key byte", flipped(17)},
      {"flipped value byte", flipped(valid.size() - 12)},
      {"flipped checksum", flipped(valid.size() - 1)},
      {"trailing byte", valid + "x"},
      {"doubled file", valid + valid},
  };
  for (const auto& [label, bytes] : cases) ExpectDamaged(bytes, label);
}

TEST_F(SettingsTest, BrokenStructureBehindAGoodChecksumIsDetected) {
  const std::string valid = ValidFileBytes();
  // Sanity: resealing an intact file changes nothing, so the cases below differ only in content.
  ASSERT_EQ(Resealed(valid), valid);
  auto edited = [&](size_t at, char byte) {
    std::string bytes = valid;
    bytes[at] = byte;
    return Resealed(bytes);
  };
  const size_t firstKeyLength = 12;
  const size_t count = valid.size() - 8;
  const size_t lastKey = valid.find("volume");
  ASSERT_NE(lastKey, std::string::npos);
  // The last key, volume, is 6 long. Raising its length to 8 makes the key take 2 bytes of its
  // value, so that the value would end 2 bytes inside the entry count. 0x7f asks for 127 key
  // bytes, more than the file has; aolume would sort before both keys that precede it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"unknown version", edited(8, '\x02')},
      {"entry count too high", edited(count, static_cast<char>(valid[count] + 1))},
      {"key length past the end", edited(firstKeyLength, '\x7f')},
      {"last value runs into the trailer", edited(lastKey - 4, '\x08')},
      {"keys out of order", edited(lastKey, 'a')},
  };
  for (const auto& [label, bytes] : cases) ExpectDamaged(bytes, label);
}

TEST_F(SettingsTest, InterruptedFlushLeavesLastStateAndNextFlushWorks) {
  const std::string valid = ValidFileBytes();
  const fs::path temp = WithSuffix(file_, Settings::kTempSuffix);
  // What a crash between writing the temporary and renaming it leaves behind.
  WriteFile(temp, valid.substr(0, valid.size() / 2));

  LogCapture capture(log_);
  Settings s(file_, &log_);
  EXPECT_EQ(s.GetInt("volume"), 80);
  EXPECT_EQ(s.GetInt("last seed"), -12345);
  s.SetInt("volume", 30);
  EXPECT_TRUE(s.Flush());
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(Settings(file_, &log_).GetInt("volume"), 30);
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(SettingsTest, FlushFailsCleanlyWhenDirectoryCannotBeCreated) {
  // A regular file where a directory should be: fails even when running as root.
  const fs::path blocker = dir_ / "blocker";
  WriteFile(blocker, "not a directory");
  const fs::path path = blocker / "sub" / Settings::kFileName;

  LogCapture capture(log_);
  Settings s(path, &log_);
  EXPECT_TRUE(capture.lines().empty());
  s.SetInt("volume", 1);
  EXPECT_FALSE(s.Flush());
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].rfind("settings: ", 0), 0u) << capture.lines()[0];
  // The value stays in memory for a later retry.
  EXPECT_EQ(s.GetInt("volume"), 1);

  Settings quiet(path, nullptr);
  EXPECT_FALSE(quiet.Flush());
}

TEST_F(SettingsTest, FlushFailsCleanlyWhenTargetIsADirectory) {
  fs::create_directories(file_);
  LogCapture capture(log_);
  Settings s(file_, &log_);
  capture.Clear();
  s.SetInt("volume", 1);
  EXPECT_FALSE(s.Flush());
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].rfind("settings: ", 0), 0u) << capture.lines()[0];
  EXPECT_FALSE(fs::exists(WithSuffix(file_, Settings::kTempSuffix)));
}

// ---- stores that must never be replaced ----------------------------------------------------

// Every fsync the process makes while `active`, by the path of the descriptor synced. Linking
// this definition into the test program puts it in front of the C library's.
std::mutex gSyncMutex;
bool gSyncRecording = false;
std::vector<std::string> gSyncedPaths;

}  // namespace
}  // namespace fw

// C linkage outside any namespace gives this the symbol name fsync, which calls in the store then
// bind to. It records the path and passes the call on, so the data is still synced.
extern "C" int fsync(int fd) {
  using Fn = int (*)(int);
  // RTLD_NEXT looks up the next definition after this one, the real fsync; a plain call would come
  // back here without end. The static is set once, also with several threads.
  static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
  {
    std::lock_guard<std::mutex> lock(fw::gSyncMutex);
    if (fw::gSyncRecording) {
      std::array<char, 4096> target{};
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      // readlink writes no terminating NUL, so the length comes from its result; a failure, -1,
      // records an empty path and keeps the list in step with the calls.
      const ssize_t n = ::readlink(link.c_str(), target.data(), target.size() - 1);
      fw::gSyncedPaths.emplace_back(target.data(), n > 0 ? static_cast<size_t>(n) : 0);
    }
  }
  return real(fd);
}

namespace fw {
namespace {

TEST_F(SettingsTest, FlushSyncsTheFileAndItsDirectoryUnderAFreshTemporaryName) {
  Settings s(file_, &log_);
  std::vector<std::string> synced;
  for (int i = 0; i < 2; ++i) {
    s.SetInt("volume", i);
    {
      // The lock has to end with this block: Flush calls the fsync above on this same thread, and
      // a std::mutex must not be locked twice by one thread.
      std::lock_guard<std::mutex> lock(gSyncMutex);
      gSyncRecording = true;
      gSyncedPaths.clear();
    }
    ASSERT_TRUE(s.Flush());
    std::lock_guard<std::mutex> lock(gSyncMutex);
    gSyncRecording = false;
    synced.insert(synced.end(), gSyncedPaths.begin(), gSyncedPaths.end());
  }
  // Per flush: the temporary (its name, now gone, read back as "... (deleted)" or renamed
  // onto the store) and then the directory holding the store.
  const std::string dir = fs::canonical(file_.parent_path()).string();
  // Order for two flushes: [0] temporary, [1] directory, [2] temporary, [3] directory. Fatal, as
  // the indexes below need all four.
  ASSERT_EQ(synced.size(), 4u) << ::testing::PrintToString(synced);
  for (int i = 0; i < 2; ++i) {
    const std::string& fileSync = synced[2 * i];
    EXPECT_EQ(fileSync.rfind(dir + "/" + Settings::kFileName + Settings::kTempSuffix, 0), 0u)
        << fileSync;
    EXPECT_EQ(synced[2 * i + 1], dir);
  }
  EXPECT_NE(synced[0], synced[2]) << "two flushes shared one temporary name";
}

TEST_F(SettingsTest, UnreadableStoreIsKeptAndFlushesFailUntilItCanBeRead) {
  const std::string valid = ValidFileBytes();
  // Reading /proc/self/mem from offset 0 fails with an I/O error, even for root.
  fs::remove(file_);
  fs::create_symlink("/proc/self/mem", file_);

  LogCapture capture(log_);
  Settings s(file_, &log_);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].rfind("settings: cannot read " + file_.string(), 0), 0u)
      << capture.lines()[0];
  EXPECT_EQ(s.GetInt("volume", 42), 42);
  s.SetInt("unlocked_rose", 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(s.Flush());
    // One line came from opening and each refused flush adds one: 2 after the first attempt, 3
    // after the second.
    EXPECT_EQ(capture.lines().size(), 2u + attempt);
    EXPECT_EQ(capture.lines().back().rfind("settings: ", 0), 0u) << capture.lines().back();
    EXPECT_TRUE(fs::is_symlink(file_));
  }
  EXPECT_FALSE(fs::exists(WithSuffix(file_, Settings::kDamagedSuffix)));

  // Readable again: the stored values come back with the changes made meanwhile on top.
  fs::remove(file_);
  WriteFile(file_, valid);
  // This flush has to read the file again before it writes: only unlocked_rose was set here, so
  // volume and unlocked_peony must come from the disk.
  EXPECT_TRUE(s.Flush());
  Settings reopened(file_, &log_);
  EXPECT_EQ(reopened.GetInt("unlocked_peony"), 1);
  EXPECT_EQ(reopened.GetInt("volume"), 80);
  EXPECT_EQ(reopened.GetInt("unlocked_rose"), 1);
}

TEST_F(SettingsTest, PermissionDeniedStoreIsKept) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const std::string valid = ValidFileBytes();
  fs::permissions(file_, fs::perms::none);
  LogCapture capture(log_);
  Settings s(file_, &log_);
  s.SetInt("volume", 1);
  EXPECT_FALSE(s.Flush());
  EXPECT_EQ(capture.lines().size(), 2u);
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadFile(file_), valid);
}

TEST_F(SettingsTest, SecondInstanceOnOneStoreRunsReadOnly) {
  // After its flush, first holds the right to write for as long as it lives, here to the end of
  // the test, so second is refused throughout.
  Settings first(file_, &log_);
  first.SetInt("volume", 10);
  ASSERT_TRUE(first.Flush());

  // Looking is quiet; the first refused flush says why, once.
  LogCapture capture(log_);
  Settings second(file_, &log_);
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(second.GetInt("volume"), 10);
  second.SetInt("volume", 99);
  EXPECT_FALSE(second.Flush());
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].find("read-only"), std::string::npos) << capture.lines()[0];
  EXPECT_FALSE(second.Flush());
  EXPECT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(Settings(file_, nullptr).GetInt("volume"), 10);

  // The writer keeps writing; once it is gone another instance may write.
  first.SetInt("volume", 11);
  EXPECT_TRUE(first.Flush());
}

TEST_F(SettingsTest, DirectoryIsFreeForWritingOnceTheWriterIsGone) {
  {
    Settings first(file_, &log_);
    first.SetInt("volume", 1);
    ASSERT_TRUE(first.Flush());
  }
  Settings next(file_, &log_);
  next.SetInt("volume", 2);
  EXPECT_TRUE(next.Flush());
  EXPECT_EQ(Settings(file_, nullptr).GetInt("volume"), 2);
}

// Restores one environment variable when the test ends.
class EnvGuard {
 public:
  // Keeps the name pointer without copying the text, so the name must outlive the guard; the
  // literals used here do. getenv's buffer may change with the next setenv, hence the copy of the
  // value.
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty means the variable was unset, which differs from being set to an empty string; the
  // destructor restores either state.
  std::optional<std::string> old_;
};

TEST(SettingsDirectoryTest, FollowsXdgDataHomeThenHome) {
  EnvGuard xdg("XDG_DATA_HOME");
  EnvGuard home("HOME");
  ::setenv("HOME", "/home/player", 1);

  ::setenv("XDG_DATA_HOME", "/data/xdg", 1);
  EXPECT_EQ(Settings::DefaultDirectory(), fs::path("/data/xdg/fireworks-sandbox"));

  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(Settings::DefaultDirectory(), fs::path("/home/player/.local/share/fireworks-sandbox"));

  ::setenv("XDG_DATA_HOME", "", 1);
  // Set but empty counts as unset, otherwise the result would be a relative path.
  EXPECT_EQ(Settings::DefaultDirectory(), fs::path("/home/player/.local/share/fireworks-sandbox"));
}

}  // namespace
}  // namespace fw
