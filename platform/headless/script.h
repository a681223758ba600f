#pragma once
// Scripts for the headless runner (and the desktop build's --script): a text file of lines
// `at SECONDS COMMAND ARGS...` that feed input, host messages, dumps and screenshots into the
// frame loop at given game times. The whole file is parsed before the run starts, so a typo
// stops the run with one message naming the file and line instead of surfacing mid-run.
//
//   fw::ScriptParseResult script = fw::ParseScriptFile("tests/scenarios/enter.script");
//   if (!script.ok()) { log.Write(script.error); return 1; }
//   for (const fw::ScriptCommand& c : script.commands) ...  // sorted by c.at
//
// Syntax: `#` where a token would start begins a comment (inside a token it is the token's
// own: `Tubes/Tube#3`); blank lines are ignored; tokens split on ASCII whitespace; a
// double-quoted stretch may hold spaces and `#`, with \" and \\ as escapes (any other
// backslash stays as written, so Windows paths survive). Command, phase, key and down/up
// words match case-insensitively; object paths and file names are taken as written (UTF-8).
//
//   click PATH | down PATH | up PATH | dump PATH     PATH: "Name" or "Root/Child/Grandchild"
//   touch FINGER PHASE X Y                           PHASE: began moved stationary ended
//                                                           canceled, or 0-4
//   drag FINGER X0 Y0 X1 Y1 SECONDS                  SECONDS >= 0 (0: jump at once)
//   pinch X Y D0 D1 SECONDS                          separations D0, D1 >= 0
//   mouse X Y [down|up]    scroll DY    key LeftShift|LeftCtrl|F4 down|up
//   host OBJECT METHOD [VALUE]    screenshot FILE    quit
//
// Positions are screen pixels with the origin at the lower-left corner, as in touch records.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

enum class ScriptOp : uint8_t {
  Click,
  Down,
  Up,
  Touch,
  Drag,
  Pinch,
  Mouse,
  Scroll,
  Key,
  Host,
  Dump,
  Screenshot,
  Quit,
};

// Same numbering as a touch record's phase, so a static_cast converts.
enum class ScriptPhase : uint8_t { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

// Keys a script may press. Each new one also needs its name in kKeys (script.cpp).
// LeftCtrl matters only with --mouse-as-finger: Ctrl + mouse drag pinches, as in the window.
// F4 is the window's quality key (down switches the level); headless runs take no notice.
enum class ScriptKey : uint8_t { None, LeftShift, LeftCtrl, F4 };

// For `mouse` (optional; None means move only) and `key` (required).
enum class ScriptButton : uint8_t { None, Down, Up };

// One script line. Only the fields of its op are meaningful; the rest keep their defaults.
struct ScriptCommand {
  int line = 0;     // 1-based line in the script file
  double at = 0.0;  // game time in seconds, >= 0
  ScriptOp op = ScriptOp::Quit;
  std::string path;    // click/down/up/dump: object path; host: object name; screenshot: file
  std::string method;  // host
  std::string value;   // host; empty when not given
  int finger = 0;      // touch, drag; >= 0
  ScriptPhase phase = ScriptPhase::Began;  // touch
  double x = 0.0;                          // touch, mouse, pinch centre, drag start (pixels)
  double y = 0.0;
  double x1 = 0.0;  // drag end (pixels)
  double y1 = 0.0;
  double d0 = 0.0;  // pinch separation at start and end (pixels)
  double d1 = 0.0;
  double duration = 0.0;                     // drag, pinch (seconds, >= 0)
  double scroll = 0.0;                       // scroll: wheel movement
  ScriptButton button = ScriptButton::None;  // mouse, key
  ScriptKey key = ScriptKey::None;           // key

  bool operator==(const ScriptCommand&) const = default;
};

struct ScriptParseResult {
  std::vector<ScriptCommand> commands;  // stably sorted by `at`: same-time lines keep file order
  std::string error;                    // "FILE:LINE: what is wrong: line text"; empty on success

  bool ok() const { return error.empty(); }
};

// Parses a whole script; `fileName` only labels error messages. Stops at the first bad line
// and then returns no commands.
[[nodiscard]] ScriptParseResult ParseScript(std::string_view text, std::string_view fileName);

// Reads and parses `path`; an unreadable file is an error "PATH: cannot read script file".
[[nodiscard]] ScriptParseResult ParseScriptFile(const std::string& path);

// Lower-case command word ("click", "touch"...), for messages and dumps.
std::string_view ScriptOpName(ScriptOp op);
// "LeftShift"...; "" for None.
std::string_view ScriptKeyName(ScriptKey key);

}  // namespace fw
