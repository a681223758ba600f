// The headless runner as a process: exit codes and what it prints.
#include "tests/support/runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "app/session.h"
#include "platform/audio/audio.h"
#include "platform/particles/particle_system.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

const std::string kDemo = std::string(FW_SOURCE_DIR) + "/assets/scenes/demo.json";

TEST(Runner, BadSceneExitsNonZeroWithOneLineNamingFileObjectComponentAndField) {
  TempDir dir;
  const auto scene = dir.path() / "bad.json";
  std::ofstream(scene)
      << R"({"templates": [{"name": "Spark", "components": [{"type": "DemoSpark"}]}],
    "objects": [{"name": "Launcher", "components": [{"type": "DemoLauncher", "interval": "fast"}]}]})";
  const RunResult r = RunRunner("--headless --frames 5 --scene " + scene.string() + " 2>&1");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "fireworks: " + scene.string() +
                       ": object 'Launcher': component 'DemoLauncher': field 'interval': expected "
                       "a number\n");
}

TEST(Runner, ScriptDrivesHostMessagesDumpsAndQuit) {
  TempDir dir;
  const auto script = dir.path() / "s.script";
  std::ofstream(script) << "at 0.1 dump Launcher\nat 0.2 host Launcher setEmail x\nat 0.3 quit\n";
  const RunResult r =
      RunRunner("--headless --seed 2 --scene " + kDemo + " --script " + script.string());
  EXPECT_EQ(r.exitCode, 0);
  const size_t dump = r.out.find("DUMP {");
  ASSERT_NE(dump, std::string::npos) << r.out;
  const std::string line = r.out.substr(dump + 5, r.out.find('\n', dump) - dump - 5);
  const Json j = Json::parse(line);
  EXPECT_EQ(j["path"], "Launcher");
  EXPECT_EQ(j["components"][0]["type"], "DemoLauncher");
  EXPECT_EQ(j["components"][0]["fields"]["spark"], "template:Spark");
  EXPECT_NE(r.out.find("host: \"Launcher\" has no receiver setEmail"), std::string::npos);
}

TEST(Runner, MalformedScriptStopsBeforeTheRunNamingTheLine) {
  TempDir dir;
  const auto script = dir.path() / "s.script";
  std::ofstream(script) << "at 0.1 quit\nat x dump Launcher\n";
  const RunResult r =
      RunRunner("--headless --scene " + kDemo + " --script " + script.string() + " 2>&1");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.out.find(script.string() + ":2:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("launch"), std::string::npos) << "nothing ran";
}

// Headless, a level given holds the particles to its limit; auto stays at the default, and the
// window's quality key changes nothing, so a replay is the same on any machine.
TEST(Runner, QualityHeadlessIsFixed) {
  struct Case {
    std::optional<QualityLevel> quality;
    int limit;
  };
  const Case cases[] = {{std::nullopt, ParticleBudget::kDefaultLimit},
                        {QualityLevel::Low, SettingsFor(QualityLevel::Low).particleLimit},
                        {QualityLevel::High, ParticleBudget::kDefaultLimit}};
  for (const Case& c : cases) {
    RunnerOptions o;
    o.headless = true;
    o.host = HostKind::None;
    o.scene = kDemo;
    o.quality = c.quality;
    Session session(o, {}, {});
    std::string error;
    ASSERT_TRUE(session.Load(std::make_unique<NullAudioDevice>(), error)) << error;
    EXPECT_EQ(ParticleSystems::Of(session.world()).budget().limit(), c.limit);
  }

  TempDir dir;
  const auto plain = dir.path() / "plain.script", keys = dir.path() / "keys.script";
  std::ofstream(plain) << "at 1.5 dump Launcher\nat 2 quit\n";
  std::ofstream(keys) << "at 0.5 key F4 down\nat 0.6 key F4 up\nat 1 key F4 down\n"
                         "at 1.5 dump Launcher\nat 2 quit\n";
  const std::string run = "--headless --scene " + kDemo + " --script ";
  const RunResult a = RunRunner(run + plain.string()), b = RunRunner(run + keys.string());
  EXPECT_EQ(a.exitCode, 0);
  EXPECT_EQ(b.exitCode, 0);
  EXPECT_NE(a.out.find("DUMP {"), std::string::npos) << a.out;
  EXPECT_EQ(a.out, b.out);
}

// --log-frames only prefixes: the same lines, each led by the frame it was written in.
TEST(Runner, LogFramesPrefixesEachLineWithItsFrame) {
  TempDir dir;
  const auto script = dir.path() / "s.script";
  std::ofstream(script) << "at 0 dump Launcher\nat 1 dump Launcher\n";
  const std::string args =
      "--headless --seconds 1.5 --dt 0.25 --scene " + kDemo + " --script " + script.string();
  const RunResult plain = RunRunner(args);
  const RunResult framed = RunRunner(args + " --log-frames");
  ASSERT_EQ(plain.exitCode, 0);
  ASSERT_EQ(framed.exitCode, 0);
  const auto a = plain.Lines(), b = framed.Lines();
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GT(a.size(), 2u);
  int last = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(b[i]);
    ASSERT_EQ(b[i].rfind("[frame ", 0), 0u);
    const size_t close = b[i].find("] ");
    ASSERT_NE(close, std::string::npos);
    const int frame = std::stoi(b[i].substr(7, close - 7));
    EXPECT_GE(frame, last);
    last = frame;
    EXPECT_EQ(b[i].substr(close + 2), a[i]);
  }
  // A dump is taken before its frame steps: the frame number is the frames stepped so far,
  // the same number the dump itself holds.
  const auto dumps = framed.Dumps();
  ASSERT_EQ(dumps.size(), 0u) << "prefixed lines are not read as dumps";
  const auto plainDumps = plain.Dumps();
  ASSERT_EQ(plainDumps.size(), 2u);
  EXPECT_EQ(plainDumps[0]["frame"], 0);
  EXPECT_EQ(plainDumps[1]["frame"], 3);
  for (const auto& line : b) {
    if (line.find("DUMP {") == std::string::npos) continue;
    EXPECT_TRUE(line.starts_with("[frame 0] ") || line.starts_with("[frame 3] ")) << line;
  }
  EXPECT_EQ(last, 6);
}

// Every way the command line or its files can be wrong: one line on stderr that starts with
// "fireworks:", nothing on stdout, and the exit code that says which kind of failure it is.
TEST(Runner, ErrorsAreOneLineStartingWithTheProgramNameAndTheirExitCode) {
  TempDir dir;
  const auto script = dir.path() / "bad.script";
  std::ofstream(script) << "at x quit\n";
  const auto scene = dir.path() / "bad.json";
  std::ofstream(scene) << "{";
  struct Case {
    std::string args;
    int exitCode;
    std::string text;  // the line after "fireworks: "
  };
  const Case cases[] = {
      {"--dt 1e-50", 2, "--dt must be at least 0.0001: '1e-50'"},
      {"--dt 2", 2, "--dt must be at most 1: '2'"},
      {"--seconds 1e300", 2, "--seconds must be at most 1e9: '1e300'"},
      {"--frames 99999999999999", 2, "--frames must be at most 1e12: '99999999999999'"},
      {"--frames 99999999999999999999", 2, "--frames: bad integer '99999999999999999999'"},
      {"--bogus", 2, "unknown option '--bogus'"},
      {"--script " + script.string(), 2, script.string() + ":1:"},
      {"--scene " + scene.string(), 1, scene.string() + ":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // stdout is dropped: only the error line may remain.
    const RunResult r = RunRunner("--headless " + c.args + " 2>&1 >/dev/null");
    EXPECT_EQ(r.exitCode, c.exitCode);
    ASSERT_EQ(r.Lines().size(), 1u) << r.out;
    EXPECT_EQ(r.out.rfind("fireworks: " + c.text, 0), 0u) << r.out;
  }
}

TEST(Runner, VersionAndHelp) {
  const RunResult version = RunRunner("--version");
  EXPECT_EQ(version.exitCode, 0);
  ASSERT_EQ(version.Lines().size(), 1u) << version.out;
  EXPECT_EQ(version.out.rfind("fireworks ", 0), 0u) << version.out;
  EXPECT_GT(version.out.size(), std::string("fireworks \n").size());
  const RunResult help = RunRunner("--headless --help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("exit codes:"), std::string::npos) << help.out;
}

// The longest run the bounds allow still counts its frames: 1e9 s at 1e-4 s is 1e13 frames.
TEST(Runner, FrameLimitsAreCountedWithoutOverflow) {
  EXPECT_EQ(FramesFor(1.0, 1.0 / 64.0), 64);
  EXPECT_EQ(FramesFor(1.0, 0.3), 4);
  EXPECT_EQ(FramesFor(0.0, 0.1), 0);
  EXPECT_EQ(FramesFor(kMaxSeconds, kMinDt), 10'000'000'000'000);
  EXPECT_EQ(FramesFor(1e300, 1e-300), std::numeric_limits<int64_t>::max());
  RunnerOptions o;
  o.dt = 0.5;
  EXPECT_EQ(RunLimitFor(o, true, false, 10.0).frames, 20);
  EXPECT_FALSE(RunLimitFor(o, true, true, 10.0).frames) << "a script's quit ends the run";
  o.seconds = 2.0;
  EXPECT_EQ(RunLimitFor(o, true, true, 10.0).frames, 4);
  EXPECT_EQ(RunLimitFor(o, false, false, {}).seconds, 2.0) << "frames of varying length";
  o.seconds.reset();
  o.frames = 7;
  EXPECT_EQ(RunLimitFor(o, false, false, {}).frames, 7);
}

}  // namespace
}  // namespace fw::test
