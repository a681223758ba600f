/*
 * Checks that script text is turned into time-ordered commands, and that a faulty script gives one
 * exact error and no commands. The table tests feed single lines to ParseScript and compare whole
 * commands, or fragments of the error, so a field set by mistake fails as surely as a missing one.
 * PrintTo sits in the commands' own namespace, where Google Test finds it by argument-dependent
 * lookup when a comparison fails. The file tests write real files into a temporary directory made
 * for each test and go through ParseScriptFile, whose errors begin with the path it was given.
 */
#include "platform/headless/script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace fw {

// Readable failures for whole-command comparisons.
void PrintTo(const ScriptCommand& c, std::ostream* os) {
  *os << "{line " << c.line << " at " << c.at << " " << ScriptOpName(c.op) << " path '" << c.path
      << "' method '" << c.method << "' value '" << c.value << "' finger " << c.finger << " phase "
      << static_cast<int>(c.phase) << " x " << c.x << " y " << c.y << " x1 " << c.x1 << " y1 "
      << c.y1 << " d0 " << c.d0 << " d1 " << c.d1 << " duration " << c.duration << " scroll "
      << c.scroll << " button " << static_cast<int>(c.button) << " key '" << ScriptKeyName(c.key)
      << "'}";
}

namespace {

namespace fs = std::filesystem;

ScriptCommand Cmd(double at, ScriptOp op, const std::function<void(ScriptCommand&)>& fill = {}) {
  ScriptCommand c;
  c.line = 1;
  c.at = at;
  c.op = op;
  // Calling an empty std::function throws, and commands without arguments, such as quit, pass no
  // fill.
  if (fill) fill(c);
  return c;
}

// The text is a whole script of one line, and the expected command is compared with every field
// that its equality covers.
struct GoodLine {
  const char* text;
  ScriptCommand expected;
};

TEST(ScriptParseTest, GoodLinesParseToTheirCommands) {
  using Op = ScriptOp;
  // Besides plain use, the rows pin down the spelling rules: command words, phases, buttons and
  // key names match in any letter case (QUIT, MOVED, UP, f4), tabs separate tokens as spaces do, a
  // trailing carriage return is dropped, and times may be written as .25 or 1e1. A touch phase may
  // also be a number: 0 began, 1 moved, 3 ended, 4 canceled.
  const GoodLine cases[] = {
      {"at 0 click Canvas/Menu/Grid",
       Cmd(0, Op::Click, [](auto& c) { c.path = "Canvas/Menu/Grid"; })},
      {"at 1.5 down \"Menu Panel/进入\"",
       Cmd(1.5, Op::Down, [](auto& c) { c.path = "Menu Panel/进入"; })},
      {"at 2 up 烟花", Cmd(2, Op::Up, [](auto& c) { c.path = "烟花"; })},
      {"at .25 dump \"say \\\"hi\\\"\"",
       Cmd(0.25, Op::Dump, [](auto& c) { c.path = "say \"hi\""; })},
      {"at 0 dump \"back\\\\slash\"", Cmd(0, Op::Dump, [](auto& c) { c.path = "back\\slash"; })},
      // Only \" and \\ are escapes; other backslashes stay.
      {"at 0 screenshot \"C:\\shots\\a b.png\"",
       Cmd(0, Op::Screenshot, [](auto& c) { c.path = "C:\\shots\\a b.png"; })},
      {"at 0 click \"Menu#1\" # the first", Cmd(0, Op::Click, [](auto& c) { c.path = "Menu#1"; })},
      // Inside a token `#` is the path's own (Name#N); only a token starting with it begins a
      // comment.
      {"at 0 click Menu#1", Cmd(0, Op::Click, [](auto& c) { c.path = "Menu#1"; })},
      {"at 0 click Tubes/Tube#3 #the fourth",
       Cmd(0, Op::Click, [](auto& c) { c.path = "Tubes/Tube#3"; })},
      {"at 0 click Menu#", Cmd(0, Op::Click, [](auto& c) { c.path = "Menu#"; })},
      {"at 3 touch 0 began 10 20", Cmd(3, Op::Touch,
                                       [](auto& c) {
                                         c.phase = ScriptPhase::Began;
                                         c.x = 10;
                                         c.y = 20;
                                       })},
      {"at 3 touch 1 MOVED 1.5 -2", Cmd(3, Op::Touch,
                                        [](auto& c) {
                                          // Rows for finger 0 leave this field unset and so rely
                                          // on the default; a non-zero finger shows that the
                                          // argument is really read.
                                          c.finger = 1;
                                          c.phase = ScriptPhase::Moved;
                                          c.x = 1.5;
                                          c.y = -2;
                                        })},
      {"at 3 touch 2 Stationary 0 0", Cmd(3, Op::Touch,
                                          [](auto& c) {
                                            c.finger = 2;
                                            c.phase = ScriptPhase::Stationary;
                                          })},
      {"at 3 touch 0 ended 0 0", Cmd(3, Op::Touch, [](auto& c) { c.phase = ScriptPhase::Ended; })},
      {"at 3 touch 0 canceled 0 0",
       Cmd(3, Op::Touch, [](auto& c) { c.phase = ScriptPhase::Canceled; })},
      {"at 3 touch 0 0 0 0", Cmd(3, Op::Touch, [](auto& c) { c.phase = ScriptPhase::Began; })},
      {"at 3 touch 0 1 0 0", Cmd(3, Op::Touch, [](auto& c) { c.phase = ScriptPhase::Moved; })},
      {"at 3 touch 0 3 0 0", Cmd(3, Op::Touch, [](auto& c) { c.phase = ScriptPhase::Ended; })},
      {"at 3 touch 0 4 0 0", Cmd(3, Op::Touch, [](auto& c) { c.phase = ScriptPhase::Canceled; })},
      {"at 1 drag 0 10 20 30 40 0.5", Cmd(1, Op::Drag,
                                          [](auto& c) {
                                            // The arguments run finger, start point, end point,
                                            // seconds. Distinct values make a swapped pair show up
                                            // as a mismatch.
                                            c.x = 10;
                                            c.y = 20;
                                            c.x1 = 30;
                                            c.y1 = 40;
                                            c.duration = 0.5;
                                          })},
      {"at 1 drag 3 0 0 1 1 0", Cmd(1, Op::Drag,
                                    [](auto& c) {
                                      // A duration of 0 is accepted; the bad-line table shows that
                                      // only negative ones are refused.
                                      c.finger = 3;
                                      c.x1 = 1;
                                      c.y1 = 1;
                                    })},
      {"at 1 pinch 375 667 100 300 1", Cmd(1, Op::Pinch,
                                           [](auto& c) {
                                             // A pinch takes no finger argument: its first two
                                             // numbers are the point, followed by the start and
                                             // end distances and the seconds.
                                             c.x = 375;
                                             c.y = 667;
                                             c.d0 = 100;
                                             c.d1 = 300;
                                             c.duration = 1;
                                           })},
      {"at 1 mouse 5 6", Cmd(1, Op::Mouse,
                             [](auto& c) {
                               // The button argument is optional. Without it the command keeps the
                               // default button value, which must differ from what the next two
                               // rows expect if they are to prove anything.
                               c.x = 5;
                               c.y = 6;
                             })},
      {"at 1 mouse 5 6 down", Cmd(1, Op::Mouse,
                                  [](auto& c) {
                                    c.x = 5;
                                    c.y = 6;
                                    c.button = ScriptButton::Down;
                                  })},
      {"at 1 mouse 5 6 UP", Cmd(1, Op::Mouse,
                                [](auto& c) {
                                  c.x = 5;
                                  c.y = 6;
                                  c.button = ScriptButton::Up;
                                })},
      {"at 1 scroll -3", Cmd(1, Op::Scroll, [](auto& c) { c.scroll = -3; })},
      {"at 1 key LeftShift down", Cmd(1, Op::Key,
                                      [](auto& c) {
                                        c.key = ScriptKey::LeftShift;
                                        c.button = ScriptButton::Down;
                                      })},
      {"at 1 key leftshift up", Cmd(1, Op::Key,
                                    [](auto& c) {
                                      c.key = ScriptKey::LeftShift;
                                      c.button = ScriptButton::Up;
                                    })},
      {"at 1 key LeftCtrl down", Cmd(1, Op::Key,
                                     [](auto& c) {
                                       c.key = ScriptKey::LeftCtrl;
                                       c.button = ScriptButton::Down;
                                     })},
      {"at 1 key f4 down", Cmd(1, Op::Key,
                               [](auto& c) {
                                 c.key = ScriptKey::F4;
                                 c.button = ScriptButton::Down;
                               })},
      {"at 1 host ADManager setEmail \"a b@c.cn\"", Cmd(1, Op::Host,
                                                        [](auto& c) {
                                                          c.path = "ADManager";
                                                          c.method = "setEmail";
                                                          c.value = "a b@c.cn";
                                                        })},
      {"at 1 host ADManager onVideoDone", Cmd(1, Op::Host,
                                              [](auto& c) {
                                                c.path = "ADManager";
                                                c.method = "onVideoDone";
                                              })},
      {"at 1 host ADManager setEmail \"\"", Cmd(1, Op::Host,
                                                [](auto& c) {
                                                  c.path = "ADManager";
                                                  c.method = "setEmail";
                                                })},
      {"  at 1e1 QUIT   # done", Cmd(10, Op::Quit)},
      {"at\t2\tclick\tGrid\r", Cmd(2, Op::Click, [](auto& c) { c.path = "Grid"; })},
  };
  // The ASSERT lines guard the access to commands[0], but a failed one leaves the whole test, so
  // the rows after it are not tried. The trace names the row that failed.
  for (const GoodLine& g : cases) {
    SCOPED_TRACE(g.text);
    ScriptParseResult r = ParseScript(g.text, "t.script");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(r.commands[0], g.expected);
  }
}

// The fragment need only occur somewhere in the error; the file, line and quoted text around it
// are checked separately for each row.
struct BadLine {
  const char* text;
  const char* fragment;
};

// Each bad line goes on line 4, after lines that are all fine, and before another fine one,
// so the line number and "stop at the first fault" are checked for every case.
TEST(ScriptParseTest, BadLinesNameFileLineFaultAndText) {
  // Several rows sit just past a limit: phase 5 follows the last accepted number, 4, and nan and
  // inf are refused although common number parsers accept them. In the second unterminated quote
  // the final quote mark is escaped, so it belongs to the token and nothing closes it. A leading
  // slash fails because it leaves an empty name before it.
  const BadLine cases[] = {
      {"click Grid", "missing 'at'"},
      {"at", "missing time"},
      {"at x click Grid", "bad time 'x'"},
      {"at 1s click Grid", "bad time '1s'"},
      {"at nan click Grid", "bad time 'nan'"},
      {"at inf click Grid", "bad time 'inf'"},
      {"at -1 click Grid", "negative time '-1'"},
      {"at 1", "missing command"},
      {"at 1 clik Grid", "unknown command 'clik'"},
      {"at 1 click", "wrong argument count for click: expected 1, got 0"},
      {"at 1 click Grid Menu", "wrong argument count for click: expected 1, got 2"},
      {"at 1 quit now", "wrong argument count for quit"},
      {"at 1 mouse 1 2 down 3", "expected 2 or 3, got 4"},
      {"at 1 host ADManager", "expected 2 or 3, got 1"},
      {"at 1 touch 0 began 1", "wrong argument count for touch"},
      {"at 1 pinch 0 0 1 2", "wrong argument count for pinch"},
      {"at 1 touch 0 began x 5", "X is not a number: 'x'"},
      {"at 1 drag 0 1 2 3 y 1", "Y1 is not a number: 'y'"},
      {"at 1 scroll up", "DY is not a number: 'up'"},
      {"at 1 mouse 1 nan", "Y is not a number: 'nan'"},
      {"at 1 touch 0 pressed 1 2", "bad touch phase 'pressed'"},
      {"at 1 touch 0 5 1 2", "bad touch phase '5'"},
      {"at 1 touch 0 -1 1 2", "bad touch phase '-1'"},
      {"at 1 touch -1 began 1 2", "negative finger: '-1'"},
      {"at 1 drag -2 0 0 1 1 1", "negative finger: '-2'"},
      {"at 1 touch 1.5 began 1 2", "FINGER is not an integer: '1.5'"},
      {"at 1 key Ctrl down", "unknown key 'Ctrl' (known: LeftShift, LeftCtrl, F4)"},
      {"at 1 key LeftShift press", "expected down or up, got 'press'"},
      {"at 1 mouse 1 2 click", "expected down or up, got 'click'"},
      {"at 1 click \"Menu Panel", "unterminated quote"},
      {"at 1 click \"Menu\\\"", "unterminated quote"},
      {"at 1 drag 0 1 2 3 4 -1", "SECONDS must not be negative: '-1'"},
      {"at 1 pinch 0 0 -5 10 1", "D0 must not be negative: '-5'"},
      {"at 1 click \"\"", "empty PATH"},
      {"at 1 click Canvas//Grid", "empty name in PATH 'Canvas//Grid'"},
      {"at 1 dump /Canvas", "empty name in PATH"},
      {"at 1 host \"\" setEmail", "empty OBJECT"},
      {"at 1 screenshot \"\"", "empty FILE"},
  };
  for (const BadLine& b : cases) {
    SCOPED_TRACE(b.text);
    const std::string text =
        std::string("# warm-up\nat 0 click Grid\n\n") + b.text + "\nat 1 clik again\n";
    ScriptParseResult r = ParseScript(text, "t.script");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.commands.empty());
    EXPECT_TRUE(r.error.starts_with("t.script:4: ")) << r.error;
    EXPECT_NE(r.error.find(b.fragment), std::string::npos) << r.error;
    // The error closes with the offending line as written, so rows must have no blanks at either
    // end; the parser trims those before quoting.
    EXPECT_TRUE(r.error.ends_with(std::string(": ") + b.text)) << r.error;
  }
}

TEST(ScriptParseTest, ErrorQuotesTheTrimmedLineOfACrlfFile) {
  ScriptParseResult r = ParseScript("at 0 quit\r\n  at 1 clik Grid  # typo\r\n", "a/b.script");
  // Indentation and the carriage return are cut from the quoted line, but the trailing comment
  // stays, since the quote comes from the source line and not from its tokens.
  EXPECT_EQ(r.error, "a/b.script:2: unknown command 'clik': at 1 clik Grid  # typo");
}

TEST(ScriptParseTest, SortsStablyByTimeAndKeepsLineNumbers) {
  // The three leading bytes must be skipped, or the first line would not start with # and would
  // fail as a command. The hex escape ends at the # because that is no hex digit; a letter from a
  // to f put there would be read as part of the escape. The last line has no newline and must
  // still be parsed.
  const char* text =
      "\xEF\xBB\xBF# a script saved with a byte-order mark\n"
      "at 2 click A\n"
      "at 1 click B\n"
      "\n"
      "at 2 click C\n"
      "   # indented comment\n"
      "at 0 click D\n"
      "at 1 click E\n"
      "at 1.0 click F";
  ScriptParseResult r = ParseScript(text, "t.script");
  ASSERT_TRUE(r.ok()) << r.error;
  std::vector<std::string> paths;
  std::vector<int> lines;
  for (const ScriptCommand& c : r.commands) {
    paths.push_back(c.path);
    lines.push_back(c.line);
  }
  // D comes first at time 0, then B, E and F at 1, then A and C at 2, with equal times kept in
  // written order. F's 1.0 ties with 1 because times compare as numbers.
  EXPECT_EQ(paths, (std::vector<std::string>{"D", "B", "E", "F", "A", "C"}));
  EXPECT_EQ(lines, (std::vector<int>{7, 3, 8, 9, 2, 5}));
}

// A script with nothing to do is valid: callers get success with an empty list, so emptiness alone
// does not signal an error.
TEST(ScriptParseTest, EmptyAndCommentOnlyScriptsHaveNoCommands) {
  for (const char* text : {"", "\n\n", "# nothing yet\n   \t\n# still nothing"}) {
    ScriptParseResult r = ParseScript(text, "t.script");
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.commands.empty());
  }
}

// Gives each test its own directory, so tests running at the same time cannot meet in one
// another's files.
class ScriptFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // buffer, which the string's data() provides.
    std::string tmpl = (fs::temp_directory_path() / "fw_script_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    // Stored only once the directory exists, so TearDown deletes nothing but what was created
    // here.
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(ScriptFileTest, ReadsAFileAndNamesItInErrors) {
  const fs::path good = dir_ / "good.script";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is parsed. A named stream still open at that point could leave the text in its
  // buffer.
  std::ofstream(good) << "at 1 quit\nat 0 touch 0 began 1 2\n";
  ScriptParseResult r = ParseScriptFile(good.string());
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.commands.size(), 2u);
  // The touch is written second but is due at 0, before the quit at 1, so files get the same
  // sorting as text.
  EXPECT_EQ(r.commands[0].op, ScriptOp::Touch);
  EXPECT_EQ(r.commands[1].op, ScriptOp::Quit);

  const fs::path bad = dir_ / "bad.script";
  std::ofstream(bad) << "at 1 quit\nat one quit\n";
  EXPECT_EQ(ParseScriptFile(bad.string()).error, bad.string() + ":2: bad time 'one': at one quit");
}

TEST_F(ScriptFileTest, UnreadablePathsAreErrors) {
  // The second value is the suffix expected after the common message: nothing for a missing file,
  // a reason for a directory.
  for (const auto& [p, why] : {std::pair<fs::path, std::string>{dir_ / "missing.script", ""},
                               std::pair<fs::path, std::string>{dir_, ": is a directory"}}) {
    ScriptParseResult r = ParseScriptFile(p.string());
    // The error has no line number, as the failure concerns the file as a whole and not one of its
    // lines.
    EXPECT_EQ(r.error, p.string() + ": cannot read script file" + why);
    EXPECT_TRUE(r.commands.empty());
  }
}

}  // namespace
}  // namespace fw
