// The runner against bad command lines, scene files, scripts, settings files and environments:
// each case's exit code and its one line, and a store saved before it is the same after.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/core/settings.h"
#include "tests/support/runner.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

struct EdgeCase {
  const char* label;
  const char* env;   // before the command; "{dir}" is the case folder
  const char* args;  // after the runner; "{dir}" is the case folder
  int exitCode;
  // Exit 1 or 2: the one line on stderr contains it. Exit 0: the one log line that does (empty:
  // no "settings:" line at all).
  const char* line;
};

class EdgeCaseTable : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path d = dir.path();
    std::ofstream(d / "huge.json") << R"({"objects": [{"name": "A", "position": [1e400, 0, 0]}]})";
    std::ofstream(d / "kind.json") << R"({"assets": {"textures": {"t": {"kind": 1}}}})";
    std::ofstream(d / "deep.json") << std::string(200000, '[') << std::string(200000, ']');
    std::ofstream(d / "zero.json") << R"({"include": ["/dev/zero"]})";
    std::ofstream(d / "bad.script") << "at soon quit\n";
    fs::create_directories(d / "garbage");
    std::ofstream(d / "garbage" / Settings::kFileName) << "not a store";
    fs::create_directories(d / "unreadable");
    fs::create_symlink("/proc/self/mem", d / "unreadable" / Settings::kFileName);
    Save(d / "data" / Settings::kFileName);
    Save(d / "home" / ".local" / "share" / "fireworks-sandbox" / Settings::kFileName);
  }
  void Save(const fs::path& file) {
    Settings s(file, nullptr);
    s.SetInt("unlocked_Rocket_RedPeony", 1);
    s.SetInt("volume", 70);
    ASSERT_TRUE(s.Flush());
    saved[file] = ReadFile(file);
  }
  TempDir dir;
  std::map<fs::path, std::string> saved;
};

TEST_F(EdgeCaseTable, EachCaseEndsWithItsCodeAndLineAndKeepsTheStore) {
  const EdgeCase cases[] = {
      // The command line, as it stands on main.
      {"negative frames", "", "--headless --frames -1", 2, "--frames must not be negative"},
      {"seconds not a number", "", "--headless --seconds abc", 2, "--seconds: bad number 'abc'"},
      {"empty screen", "", "--headless --screen 0x10", 2, "--screen must be WxH"},
      {"unknown host", "", "--headless --host bogus", 2, "--host must be none, record or desktop"},
      {"unknown option", "", "--headless --bogus", 2, "unknown option '--bogus'"},
      {"missing value", "", "--headless --seed", 2, "--seed needs a value"},
      // Scene files.
      {"scene is a device", "", "--headless --scene /dev/zero", 1,
       "/dev/zero: is not a regular file"},
      {"scene is a folder", "", "--headless --scene {dir}", 1, "{dir}: is a directory"},
      {"scene missing", "", "--headless --scene {dir}/none.json", 1,
       "{dir}/none.json: cannot open the scene file"},
      {"number out of range", "", "--headless --scene {dir}/huge.json", 1,
       "{dir}/huge.json: malformed JSON: "},
      {"nested too deep", "", "--headless --scene {dir}/deep.json", 1,
       "{dir}/deep.json: nested deeper than 1000 levels"},
      {"wrong JSON type", "", "--headless --scene {dir}/kind.json", 1,
       "{dir}/kind.json: asset textures/t: 'kind': expected a string"},
      {"include of a device", "", "--headless --scene {dir}/zero.json", 1,
       "/dev/zero: is not a regular file"},
      // Scripts.
      {"script is a device", "", "--headless --script /dev/zero", 2,
       "/dev/zero: cannot read script file: is not a regular file"},
      {"script is a folder", "", "--headless --script {dir}", 2,
       "{dir}: cannot read script file: is a directory"},
      {"script line", "", "--headless --script {dir}/bad.script", 2,
       "{dir}/bad.script:1: bad time 'soon'"},
      // Settings files.
      {"damaged store", "", "--headless --frames 5 --data-dir {dir}/garbage", 0,
       "settings: {dir}/garbage/settings.dat is damaged"},
      {"unreadable store", "", "--headless --frames 5 --data-dir {dir}/unreadable", 0,
       "settings: cannot read {dir}/unreadable/settings.dat"},
      // The environment: the store under HOME is found and read without a word.
      {"relative XDG_DATA_HOME", "HOME={dir}/home XDG_DATA_HOME=relative", "--headless --frames 5",
       0, ""},
      {"XDG_DATA_HOME not a folder", "HOME={dir}/home XDG_DATA_HOME=/dev/null",
       "--headless --frames 5", 0, ""},
  };
  const std::string d = dir.path().string();
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string args = Replace(c.args, "{dir}", d);
    const std::string env = Replace(c.env, "{dir}", d);
    const std::string expected = Replace(c.line, "{dir}", d);
    const std::string prefix = env.empty() ? "" : "env " + env + " ";
    // Cases without a data folder of their own use the one with the saved store.
    const bool ownData = !env.empty() || args.find("--data-dir") != std::string::npos;
    const std::string runner =
        prefix + FW_RUNNER + " " + args + (ownData ? "" : " --data-dir " + d + "/data");
    // Failures: stderr alone, which must hold the one line. Runs: the log.
    FILE* p = popen((runner + (c.exitCode == 0 ? " 2>&1" : " 2>&1 1>/dev/null")).c_str(), "r");
    ASSERT_NE(p, nullptr);
    RunResult r;
    std::array<char, 4096> buf{};
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) r.out.append(buf.data(), n);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

    EXPECT_EQ(r.exitCode, c.exitCode) << r.out.substr(0, 2000);
    const std::vector<std::string> lines = r.Lines();
    if (c.exitCode != 0) {
      ASSERT_EQ(lines.size(), 1u) << r.out.substr(0, 2000);
      // Every error line the binary prints is the program's: "fireworks: " and then the cause.
      EXPECT_EQ(lines[0].rfind("fireworks: ", 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find(expected), std::string::npos) << lines[0];
    } else {
      std::vector<std::string> settingsLines;
      for (const auto& l : lines)
        if (l.rfind("settings:", 0) == 0) settingsLines.push_back(l);
      if (*c.line == '\0') {
        EXPECT_TRUE(settingsLines.empty()) << settingsLines[0];
      } else {
        ASSERT_EQ(settingsLines.size(), 1u) << r.out.substr(0, 2000);
        EXPECT_EQ(settingsLines[0].rfind(expected, 0), 0u) << settingsLines[0];
      }
    }
    for (const auto& [file, bytes] : saved) EXPECT_EQ(ReadFile(file), bytes) << file;
  }
  EXPECT_TRUE(fs::is_symlink(dir.path() / "unreadable" / Settings::kFileName));
}

}  // namespace
}  // namespace fw::test
