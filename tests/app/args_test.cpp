/*
 * Pins down how ParseRunnerArgs turns a command line into RunnerOptions or an error message. Two
 * tables do most of the work: a good row pairs its words with a function that edits default
 * options into the expected ones, and a bad row pairs its words with the exact message. A further
 * test covers the argc/argv form, and the last one holds the help text and the parser to the same
 * set of options. The tests share no state, so rows and tests can be added or reordered freely.
 */
#include "app/args.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fw {
namespace {

using Args = std::vector<std::string>;

// One accepted command line. Because `expect` receives default options, a row names just what its
// words change, and a changed default needs no edit in rows that don't mention it.
struct GoodArgs {
  Args args;
  std::function<void(RunnerOptions&)> expect;  // changes from the desktop defaults
};

TEST(RunnerArgsTest, GoodCommandLines) {
  const GoodArgs cases[] = {
      {{}, [](RunnerOptions&) {}},
      {{"--headless"},
       [](RunnerOptions& o) {
         o.headless = true;
         // Follows from --headless alone: no --host word is given here, and the desktop default
         // would need a window.
         o.host = HostKind::None;
       }},
      // The host default follows --headless wherever it appears.
      {{"--screen", "100x200", "--headless"},
       [](RunnerOptions& o) {
         o.headless = true;
         o.host = HostKind::None;
         o.screenW = 100;
         o.screenH = 200;
         // Records that --screen was given at all, apart from the size itself.
         o.screenGiven = true;
       }},
      {{"--headless", "--scene", "assets/场景.json", "--script", "my tests/a.script", "--seconds",
        "2.5", "--dt", "0.02", "--seed", "18446744073709551615", "--data-dir", "/tmp/d", "--host",
        "record"},
       [](RunnerOptions& o) {
         o.headless = true;
         o.scene = "assets/场景.json";
         o.script = "my tests/a.script";
         o.seconds = 2.5;
         o.dt = 0.02;
         // 18446744073709551615 is 2^64 - 1, the largest seed that fits; the bad table holds the
         // next number up, which must be refused and not wrap to 0.
         o.seed = UINT64_MAX;
         o.dataDir = "/tmp/d";
         // An explicit --host wins over the None that --headless would otherwise choose.
         o.host = HostKind::Record;
       }},
      {{"--headless", "--frames", "0", "--seed", "0", "--host", "none"},
       [](RunnerOptions& o) {
         o.headless = true;
         // Zero is a valid frame count; the refusal starts below it, at -3 in the bad table.
         o.frames = 0;
         o.seed = 0;
         o.host = HostKind::None;
       }},
      {{"--frames=600", "--screen=1080X1920", "--host=record", "--fullscreen", "--camera-shake",
        "--gles"},
       [](RunnerOptions& o) {
         o.cameraShake = true;
         o.frames = 600;
         // This row uses the --name=value form throughout, and a capital X separates the sizes as
         // well as a small one does.
         o.screenW = 1080;
         o.screenH = 1920;
         o.screenGiven = true;
         o.host = HostKind::Record;
         o.fullscreen = true;
         o.gles = true;
       }},
      {{"--seconds", "0", "--seed", "3", "--seed", "4"},
       [](RunnerOptions& o) {
         o.seconds = 0.0;
         // A repeated option is no error and the last one holds: --seed 3 then --seed 4 leaves 4.
         o.seed = 4;
       }},
      {{"--host", "desktop", "--dt", "1e-3"}, [](RunnerOptions& o) { o.dt = 0.001; }},
      {{"--show", "shows/show_1.json"}, [](RunnerOptions& o) { o.show = "shows/show_1.json"; }},
      {{"--quality", "low"}, [](RunnerOptions& o) { o.quality = QualityLevel::Low; }},
      {{"--quality=high", "--headless"},
       [](RunnerOptions& o) {
         o.quality = QualityLevel::High;
         o.headless = true;
         o.host = HostKind::None;
       }},
      // auto is the default, and a later word wins.
      {{"--quality", "medium", "--quality", "auto"}, [](RunnerOptions&) {}},
      // The bounds themselves are good values.
      {{"--dt", "0.0001", "--seconds", "1e9"},
       [](RunnerOptions& o) {
         // The lower bound is inclusive: 0.0001 passes here, while 0.00009 is an error in the bad
         // table.
         o.dt = 0.0001;
         o.seconds = 1e9;
       }},
      {{"--dt=1", "--frames=1000000000000"},
       [](RunnerOptions& o) {
         o.dt = 1.0;
         // 1000000000000 is 1e12, the largest count taken; 1000000000001 is refused.
         o.frames = kMaxFrames;
       }},
      {{"--log-frames", "--mouse-as-finger"},
       [](RunnerOptions& o) {
         o.logFrames = true;
         o.mouseAsFinger = true;
       }},
      // --version wins over everything but --help.
      {{"--bogus", "--version"}, [](RunnerOptions& o) { o.version = true; }},
      {{"--safe-area", "96,0,48,12"},
       [](RunnerOptions& o) {
         // The four numbers run top, right, bottom, left, so 96,0,48,12 gives 96 at the top, 48 at
         // the bottom and 12 at the left. The 0 for the right edge changes nothing from the
         // defaults.
         o.safeTop = 96;
         o.safeBottom = 48;
         o.safeLeft = 12;
       }},
      {{"--record", "show.mp4", "--show", "a.json", "--dt", "0.016666666666666666"},
       [](RunnerOptions& o) {
         // Recording accepts a --dt of 1/60 only. No change to dt is expected here, so the number
         // given must parse to exactly the default.
         o.record = "show.mp4";
         o.show = "a.json";
       }},
      {{"--record=v.mp4", "--script", "s.script", "--seconds", "2"},
       [](RunnerOptions& o) {
         o.record = "v.mp4";
         o.script = "s.script";
         o.seconds = 2.0;
       }},
      {{"--host-email", "客服", "--host-hide-more-games", "--host-hide-policy"},
       [](RunnerOptions& o) {
         o.hostEmail = "客服";
         o.hostHideMoreGames = true;
         o.hostHidePolicy = true;
       }},
      {{"--host-email=-1", "--host-hide-email"},
       [](RunnerOptions& o) {
         // What follows the equals sign is taken whole, so a value may begin with a dash.
         o.hostEmail = "-1";
         o.hostHideEmail = true;
       }},
      // --help wins even over words that would be errors.
      {{"--bogus", "--seconds", "1", "--frames", "2", "-h"},
       [](RunnerOptions& o) { o.help = true; }},
      {{"--help"}, [](RunnerOptions& o) { o.help = true; }},
  };
  for (const GoodArgs& g : cases) {
    // Rows have no names, so a failure prints the command line it came from.
    SCOPED_TRACE(testing::PrintToString(g.args));
    RunnerArgsResult r = ParseRunnerArgs(g.args);
    // Stops the whole test at the first good row that fails to parse, since its options would mean
    // nothing; later rows are then not run.
    ASSERT_TRUE(r.ok()) << r.error;
    RunnerOptions expected;
    g.expect(expected);
    // These four comparisons print both values when they differ. The whole-struct comparison after
    // them just says true or false, but it also catches an option that changed without the row
    // expecting it.
    EXPECT_EQ(r.options.headless, expected.headless);
    EXPECT_EQ(r.options.host, expected.host);
    EXPECT_EQ(r.options.seconds, expected.seconds);
    EXPECT_EQ(r.options.frames, expected.frames);
    EXPECT_TRUE(r.options == expected);
  }
}

struct BadArgs {
  Args args;
  const char* error;
};

// Many rows sit just past a limit whose last good value is in the good table, so move both when a
// limit changes. Where two options clash, the message is the same in either order, as with
// --seconds and --frames.
TEST(RunnerArgsTest, BadCommandLines) {
  const BadArgs cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"scene.json"}, "unexpected argument 'scene.json'"},
      {{"--scene"}, "--scene needs a value"},
      {{"--script", "--headless"}, "--script needs a value"},
      {{"--data-dir="}, "--data-dir needs a value"},
      {{"--seconds", "abc"}, "--seconds: bad number 'abc'"},
      {{"--seconds", "1s"}, "--seconds: bad number '1s'"},
      {{"--seconds", "inf"}, "--seconds: bad number 'inf'"},
      {{"--seconds", "-1"}, "--seconds must not be negative: '-1'"},
      {{"--frames", "1.5"}, "--frames: bad integer '1.5'"},
      {{"--frames", "-3"}, "--frames must not be negative: '-3'"},
      {{"--seed", "-1"}, "--seed: bad integer '-1'"},
      {{"--seed", "18446744073709551616"}, "--seed: bad integer '18446744073709551616'"},
      {{"--seconds", "1", "--frames", "60"}, "--seconds and --frames cannot be used together"},
      {{"--frames=60", "--seconds=1"}, "--seconds and --frames cannot be used together"},
      {{"--dt", "0"}, "--dt must be positive: '0'"},
      {{"--dt", "-0.016"}, "--dt must be positive: '-0.016'"},
      {{"--dt", "nan"}, "--dt: bad number 'nan'"},
      // A float frame time this small never advances game time: the run would never end.
      {{"--dt", "1e-50"}, "--dt must be at least 0.0001: '1e-50'"},
      {{"--dt", "0.00009"}, "--dt must be at least 0.0001: '0.00009'"},
      {{"--dt", "1.5"}, "--dt must be at most 1: '1.5'"},
      {{"--dt", "1e300"}, "--dt must be at most 1: '1e300'"},
      // Seconds past the bound would overflow the frame count.
      {{"--seconds", "1e300"}, "--seconds must be at most 1e9: '1e300'"},
      {{"--seconds=1000000001"}, "--seconds must be at most 1e9: '1000000001'"},
      {{"--frames", "1000000000001"}, "--frames must be at most 1e12: '1000000000001'"},
      {{"--frames", "9223372036854775808"}, "--frames: bad integer '9223372036854775808'"},
      {{"--version=1"}, "--version takes no value"},
      {{"--log-frames=yes"}, "--log-frames takes no value"},
      {{"--screen", "750"}, "--screen must be WxH with both sizes positive, got '750'"},
      {{"--screen", "0x100"}, "--screen must be WxH with both sizes positive, got '0x100'"},
      {{"--screen", "100x-5"}, "--screen must be WxH with both sizes positive, got '100x-5'"},
      {{"--screen", "100x"}, "--screen must be WxH with both sizes positive, got '100x'"},
      {{"--screen", "1.5x2"}, "--screen must be WxH with both sizes positive, got '1.5x2'"},
      {{"--host", "android"}, "--host must be none, record or desktop, got 'android'"},
      {{"--host", "Record"}, "--host must be none, record or desktop, got 'Record'"},
      {{"--headless", "--host", "desktop"}, "--host desktop needs a window, not --headless"},
      {{"--headless=yes"}, "--headless takes no value"},
      {{"--host-email"}, "--host-email needs a value"},
      {{"--host-hide-policy=1"}, "--host-hide-policy takes no value"},
      {{"--safe-area", "10,0,0"},
       "--safe-area must be T,R,B,L in pixels, none negative, got '10,0,0'"},
      {{"--safe-area", "10,0,0,0,0"},
       "--safe-area must be T,R,B,L in pixels, none negative, got '10,0,0,0,0'"},
      {{"--safe-area", "10,-1,0,0"},
       "--safe-area must be T,R,B,L in pixels, none negative, got '10,-1,0,0'"},
      {{"--safe-area", "10,,0,0"},
       "--safe-area must be T,R,B,L in pixels, none negative, got '10,,0,0'"},
      {{"--quality"}, "--quality needs a value"},
      {{"--quality", "ultra"}, "--quality must be low, medium, high or auto, got 'ultra'"},
      {{"--quality=Low"}, "--quality must be low, medium, high or auto, got 'Low'"},
      {{"--record"}, "--record needs a value"},
      {{"--record", "a.mp4"}, "--record needs --show FILE or --script FILE"},
      {{"--record", "a.mp4", "--show", "s.json", "--headless"},
       "--record needs a window, not --headless"},
      {{"--record", "a.mp4", "--show", "s.json", "--dt", "0.02"},
       "--record plays at --dt 1/60, not another"},
  };
  for (const BadArgs& b : cases) {
    SCOPED_TRACE(testing::PrintToString(b.args));
    RunnerArgsResult r = ParseRunnerArgs(b.args);
    // The full text must match, quoted value included, so rewording a message in the parser means
    // editing its row here. A mismatch doesn't stop the loop, and the remaining rows still run.
    EXPECT_EQ(r.error, b.error);
    EXPECT_FALSE(r.ok());
  }
}

TEST(RunnerArgsTest, ArgvFormSkipsTheProgramName) {
  // The count of 4 passed below includes the program name. Were that name not skipped, it would be
  // refused as an unexpected argument, like 'scene.json' in the bad table.
  const char* argv[] = {"fireworks", "--headless", "--frames", "5"};
  RunnerArgsResult r = ParseRunnerArgs(4, argv);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.options.headless);
  EXPECT_EQ(r.options.frames, 5);
}

// Every option the parser takes is in the help text, and every option named there parses.
TEST(RunnerArgsTest, HelpListsEveryOption) {
  const std::string help(RunnerHelpText());
  // A new option must be added to this list or the next one as well as to the help text, or the
  // count at the end fails.
  const Args withValue = {"--scene", "--script",    "--seconds",  "--frames", "--dt",
                          "--seed",  "--screen",    "--data-dir", "--host",   "--host-email",
                          "--show",  "--safe-area", "--record",   "--quality"};
  const Args flags = {"--headless",
                      "--fullscreen",
                      "--camera-shake",
                      "--gles",
                      "--host-hide-email",
                      "--host-hide-more-games",
                      "--host-hide-policy",
                      "--log-frames",
                      "--mouse-as-finger",
                      "--version",
                      "--timings",
                      "--help",
                      "-h"};
  for (const std::string& o : withValue) {
    // The spaces on both sides make this match a whole name at its place in the listing: "  --host
    // " isn't found in a line for --host-email.
    EXPECT_NE(help.find("  " + o + " "), std::string::npos) << o;
    // Each option needs a value its own check accepts. "1" does for plain text and for numbers,
    // --dt included, where it is the upper bound.
    const std::string value = o == "--screen"      ? "2x2"
                              : o == "--host"      ? "record"
                              : o == "--safe-area" ? "1,2,3,4"
                              : o == "--quality"   ? "low"
                                                   : "1";
    Args args{o, value};
    // --record by itself is refused; it needs a show or a script to play.
    if (o == "--record") args.insert(args.end(), {"--show", "s.json"});
    EXPECT_TRUE(ParseRunnerArgs(args).ok()) << o;
  }
  for (const std::string& o : flags) {
    // Looser than the search above, because -h stands on the line of --help and so has no line
    // start of its own.
    EXPECT_NE(help.find(o), std::string::npos) << o;
    EXPECT_TRUE(ParseRunnerArgs(Args{o}).ok()) << o;
  }
  size_t listed = 0;
  // Counts the help lines that begin with two spaces and a dash. Searching again from at + 1 steps
  // past the match just found.
  for (size_t at = help.find("\n  -"); at != std::string::npos; at = help.find("\n  -", at + 1)) {
    ++listed;
  }
  // The loops above prove that the listed names are in the help; this proves the help has no
  // others. With 14 options that take a value and 13 flags, 14 + 13 - 1 = 26 lines are expected.
  EXPECT_EQ(listed, withValue.size() + flags.size() - 1) << help;  // -h shares --help's line
  // Scripts that start the program can depend on these exit codes, so their wording in the help is
  // held too.
  for (const char* code : {"exit codes: 0 ", "1 the scene does not load",
                           "2 a bad option or script", "3 no display or no OpenGL 3.3"}) {
    EXPECT_NE(help.find(code), std::string::npos) << code;
  }
}

}  // namespace
}  // namespace fw
