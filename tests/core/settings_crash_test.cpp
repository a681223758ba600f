// The store under kill -9: a writer process flushes generation after generation and is killed
// at a random moment; a fresh load must find the last generation it reported or the one after
// (the flush that was under way), never a torn or missing store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/settings.h"
#include "tests/support/world_fixture.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

constexpr int kTrials = 300;
constexpr const char* kGeneration = "generation";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A writer in a child process: reports +g after generation g is flushed, -g when it was refused.
class Writer {
 public:
  explicit Writer(const fs::path& file, int32_t firstGeneration = 1) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      Settings s(file, nullptr);
      for (int32_t g = firstGeneration;; ++g) {
        s.SetInt(kGeneration, g);
        s.SetInt("slot_" + std::to_string(g % 40), g);  // a store of some size, changing
        const int32_t report = s.Flush() ? g : -g;
        if (::write(fds[1], &report, sizeof report) != sizeof report) ::_exit(3);
      }
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Writer() {
    Kill();
    if (out_ >= 0) ::close(out_);
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // Everything reported before the kill.
  std::vector<int32_t> Reports() {
    std::vector<int32_t> all;
    int32_t r = 0;
    while (::read(out_, &r, sizeof r) == sizeof r) all.push_back(r);
    return all;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

int32_t LastFlushed(const std::vector<int32_t>& reports) {
  int32_t last = 0;
  for (int32_t r : reports)
    if (r > 0) last = r;
  return last;
}

class SettingsCrashTest : public ::testing::Test {
 protected:
  // The store as a fresh start sees it; fails the test on any log line (damage, unreadable).
  int32_t FreshGeneration() {
    Log log;
    LogCapture capture(log);
    Settings s(file_, &log);
    EXPECT_TRUE(capture.lines().empty()) << capture.lines()[0];
    return s.GetInt(kGeneration, 0);
  }
  std::chrono::microseconds RandomDelay() {
    return std::chrono::microseconds(std::uniform_int_distribution<int>(0, 15000)(random_));
  }

  test::TempDir dir_;
  fs::path file_ = dir_.path() / "data" / Settings::kFileName;
  std::mt19937 random_{20261225};
};

TEST_F(SettingsCrashTest, KilledWriterLeavesTheLastReportedGenerationOrTheNext) {
  int32_t next = 1;
  int killedMidway = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Writer writer(file_, next);
    std::this_thread::sleep_for(RandomDelay());
    writer.Kill();
    const std::vector<int32_t> reports = writer.Reports();
    for (int32_t r : reports) ASSERT_GT(r, 0) << "a lone writer's flush failed";
    const int32_t reported = reports.empty() ? next - 1 : LastFlushed(reports);
    const int32_t found = FreshGeneration();
    ASSERT_TRUE(found == reported || found == reported + 1)
        << "reported " << reported << ", found " << found;
    if (found == reported + 1) ++killedMidway;
    next = found + 1;
  }
  // Not asserted (timing), but shows the kills land inside flushes too.
  std::printf("%d trials, %d killed between a flush's rename and its report\n", kTrials,
              killedMidway);
}

TEST_F(SettingsCrashTest, TwoInstancesOnOneStoreNeverTearIt) {
  for (int trial = 0; trial < kTrials / 3; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int32_t base = FreshGeneration();
    Writer a(file_, base + 1);
    Writer b(file_, base + 1);
    std::this_thread::sleep_for(RandomDelay());
    a.Kill();
    b.Kill();
    const std::vector<int32_t> ra = a.Reports(), rb = b.Reports();
    // At most one of them wrote: the other ran read-only.
    const int32_t lastA = LastFlushed(ra), lastB = LastFlushed(rb);
    ASSERT_TRUE(lastA == 0 || lastB == 0) << "both wrote: " << lastA << " and " << lastB;
    const int32_t reported = std::max(lastA, lastB) == 0 ? base : std::max(lastA, lastB);
    const int32_t found = FreshGeneration();
    ASSERT_TRUE(found == reported || found == reported + 1)
        << "reported " << reported << ", found " << found;
  }
}

TEST_F(SettingsCrashTest, UnreadableStoreSurvivesAKilledWriter) {
  {
    Settings s(file_, nullptr);
    s.SetInt(kGeneration, 41);
    ASSERT_TRUE(s.Flush());
  }
  const std::string saved = ReadFile(file_);
  const fs::path real = dir_.path() / "real.dat";
  fs::rename(file_, real);
  fs::create_symlink("/proc/self/mem", file_);  // reads fail with an I/O error
  for (int trial = 0; trial < 20; ++trial) {
    Writer writer(file_);
    std::this_thread::sleep_for(RandomDelay());
    writer.Kill();
    for (int32_t r : writer.Reports()) ASSERT_LT(r, 0) << "a flush replaced an unreadable store";
    ASSERT_TRUE(fs::is_symlink(file_));
  }
  fs::remove(file_);
  fs::rename(real, file_);
  EXPECT_EQ(ReadFile(file_), saved);
  EXPECT_EQ(FreshGeneration(), 41);
}

}  // namespace
}  // namespace fw
