/*
 * Turns script text into a time-sorted list of ScriptCommand, or into one error text with no
 * commands. ParseScript cuts the text into lines; ParseLine has Tokenize split a line, checks the
 * time, looks the command word up in kCommands and hands the remaining tokens to LineParser, which
 * fills the fields that op uses. These steps return an optional string that holds what is wrong,
 * nullopt meaning success, and ParseScript puts file, line number and line text round it.
 * kCommands and kKeys also serve the name look-ups at the end.
 */
#include "platform/headless/script.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "platform/core/asset_file.h"

namespace fw {
namespace {

// ASCII only: every byte of a multi-byte UTF-8 character is >= 0x80, so names pass untouched.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char l, char r) {
           return ToLower(l) == ToLower(r);
         });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Built by append: g++ 12 at -O2 gives a false -Wrestrict on "'" + std::string(s).
std::string Quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '\'';
  out += s;
  out += '\'';
  return out;
}

// Splits one line into tokens, dropping a trailing comment. Returns an error text on failure.
std::optional<std::string> Tokenize(std::string_view line, std::vector<std::string>& tokens) {
  // i only moves forward: the outer loop skips space between tokens, the inner one consumes a
  // single token up to the next unquoted space.
  size_t i = 0;
  while (i < line.size()) {
    if (IsSpace(line[i])) {
      ++i;
      continue;
    }
    // As in a shell, `#` starts a comment only where a token would start: inside one it is
    // the token's own, so a path like Tubes/Tube#3 needs no quotes.
    if (line[i] == '#') break;
    std::string token;
    while (i < line.size() && !IsSpace(line[i])) {
      // A quote may open in the middle of a token and does not end it: Root/"My Button"/Icon
      // becomes the one token Root/My Button/Icon.
      if (line[i] != '"') {
        token += line[i++];
        continue;
      }
      ++i;  // opening quote
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // The backslash is dropped only before a quote or another backslash. So "C:\shots\a.png"
        // keeps its backslashes, but in "C:\shots\" the last one escapes the closing quote and the
        // line fails as unterminated.
        if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) c = line[i++];
        token += c;
      }
      if (!closed) return "unterminated quote";
    }
    // Pushed even when empty, so a bare "" counts as an argument; Word and Path then turn it down,
    // while the VALUE of host may be empty.
    tokens.push_back(std::move(token));
  }
  return std::nullopt;
}

// from_chars rejects a leading '+' and whitespace; a whole-token match is required.
std::optional<double> ParseDouble(std::string_view s) {
  double value = 0.0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Here nullopt means failure, the reverse of the error-text functions. The end check refuses
  // "1.5x", where parsing stops at the x, and isfinite refuses "inf" and "nan", which from_chars
  // accepts.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<int> ParseInt(std::string_view s) {
  int value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A number too large for int sets ec as well, so it is refused rather than wrapped.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// One row of the command table. The argument bounds are inclusive and do not count the time or the
// command word.
struct CommandSpec {
  std::string_view name;
  ScriptOp op;
  size_t minArgs;
  size_t maxArgs;
  std::string_view usage;
};

// LineParser indexes its arguments without checking, so minArgs must cover each index its case
// reads unconditionally. Keep the array size equal to the number of rows: a size too large leaves
// an entry with an empty name, which a "" command word would match.
constexpr std::array<CommandSpec, 13> kCommands{{
    {"click", ScriptOp::Click, 1, 1, "click PATH"},
    {"down", ScriptOp::Down, 1, 1, "down PATH"},
    {"up", ScriptOp::Up, 1, 1, "up PATH"},
    {"touch", ScriptOp::Touch, 4, 4, "touch FINGER PHASE X Y"},
    {"drag", ScriptOp::Drag, 6, 6, "drag FINGER X0 Y0 X1 Y1 SECONDS"},
    {"pinch", ScriptOp::Pinch, 5, 5, "pinch X Y D0 D1 SECONDS"},
    {"mouse", ScriptOp::Mouse, 2, 3, "mouse X Y [down|up]"},
    {"scroll", ScriptOp::Scroll, 1, 1, "scroll DY"},
    {"key", ScriptOp::Key, 2, 2, "key KEY down|up"},
    {"host", ScriptOp::Host, 2, 3, "host OBJECT METHOD [VALUE]"},
    {"dump", ScriptOp::Dump, 1, 1, "dump PATH"},
    {"screenshot", ScriptOp::Screenshot, 1, 1, "screenshot FILE"},
    {"quit", ScriptOp::Quit, 0, 0, "quit"},
}};

// The position is the value: Phase casts the index to ScriptPhase, so the order must follow that
// enum.
constexpr std::array<std::string_view, 5> kPhaseNames{"began", "moved", "stationary", "ended",
                                                      "canceled"};

struct KeyEntry {
  ScriptKey key;
  std::string_view name;
};
constexpr std::array<KeyEntry, 3> kKeys{{{ScriptKey::LeftShift, "LeftShift"},
                                         {ScriptKey::LeftCtrl, "LeftCtrl"},
                                         {ScriptKey::F4, "F4"}}};

// Parses the arguments of one command; any failure becomes the "what is wrong" part.
class LineParser {
 public:
  // Keeps references, so both objects must outlive the parser; ParseLine uses it as a temporary
  // within one statement.
  LineParser(const std::vector<std::string>& args, ScriptCommand& out) : args_(args), out_(out) {}

  std::optional<std::string> Parse() {
    // There is no default case, so a compiler can warn about a new op left out here; the return
    // after the switch catches a value without a case. Within a case the arguments are checked
    // from left to right and the first bad one is reported.
    switch (out_.op) {
      case ScriptOp::Click:
      case ScriptOp::Down:
      case ScriptOp::Up:
      case ScriptOp::Dump:
        return Path(0, out_.path);
      case ScriptOp::Touch:
        if (auto e = Finger(0)) return e;
        if (auto e = Phase(1)) return e;
        if (auto e = Number(2, "X", out_.x)) return e;
        return Number(3, "Y", out_.y);
      case ScriptOp::Drag:
        if (auto e = Finger(0)) return e;
        if (auto e = Number(1, "X0", out_.x)) return e;
        if (auto e = Number(2, "Y0", out_.y)) return e;
        if (auto e = Number(3, "X1", out_.x1)) return e;
        if (auto e = Number(4, "Y1", out_.y1)) return e;
        return NonNegative(5, "SECONDS", out_.duration);
      case ScriptOp::Pinch:
        if (auto e = Number(0, "X", out_.x)) return e;
        if (auto e = Number(1, "Y", out_.y)) return e;
        if (auto e = NonNegative(2, "D0", out_.d0)) return e;
        if (auto e = NonNegative(3, "D1", out_.d1)) return e;
        return NonNegative(4, "SECONDS", out_.duration);
      case ScriptOp::Mouse:
        if (auto e = Number(0, "X", out_.x)) return e;
        if (auto e = Number(1, "Y", out_.y)) return e;
        // With two arguments the button keeps its default None: "mouse 10 20" moves without
        // pressing.
        return args_.size() > 2 ? Button(2) : std::nullopt;
      case ScriptOp::Scroll:
        return Number(0, "DY", out_.scroll);
      case ScriptOp::Key:
        if (auto e = Key(0)) return e;
        return Button(1);
      case ScriptOp::Host:
        if (auto e = Word(0, "OBJECT", out_.path)) return e;
        if (auto e = Word(1, "METHOD", out_.method)) return e;
        if (args_.size() > 2) out_.value = args_[2];
        return std::nullopt;
      case ScriptOp::Screenshot:
        return Word(0, "FILE", out_.path);
      case ScriptOp::Quit:
        return std::nullopt;
    }
    return "unhandled command";
  }

 private:
  std::optional<std::string> Number(size_t i, std::string_view what, double& out) {
    // out is written only after the whole token has parsed, so a bad number leaves the field at
    // its default.
    std::optional<double> v = ParseDouble(args_[i]);
    if (!v) return std::string(what) + " is not a number: " + Quoted(args_[i]);
    out = *v;
    return std::nullopt;
  }

  std::optional<std::string> NonNegative(size_t i, std::string_view what, double& out) {
    if (auto e = Number(i, what, out)) return e;
    // The negative value is already in out by now; that does no harm, since ParseScript drops the
    // command on error.
    if (out < 0.0) return std::string(what) + " must not be negative: " + Quoted(args_[i]);
    return std::nullopt;
  }

  std::optional<std::string> Finger(size_t i) {
    std::optional<int> v = ParseInt(args_[i]);
    if (!v) return "FINGER is not an integer: " + Quoted(args_[i]);
    if (*v < 0) return "negative finger: " + Quoted(args_[i]);
    out_.finger = *v;
    return std::nullopt;
  }

  std::optional<std::string> Phase(size_t i) {
    const std::string& s = args_[i];
    for (size_t p = 0; p < kPhaseNames.size(); ++p) {
      // Digits are compared as text, so "3" gives index 3, Ended, just as "ended" does, while "03"
      // is refused.
      if (SameWord(s, kPhaseNames[p]) || s == std::to_string(p)) {
        out_.phase = static_cast<ScriptPhase>(p);
        return std::nullopt;
      }
    }
    return "bad touch phase " + Quoted(s) + " (began, moved, stationary, ended, canceled or 0-4)";
  }

  std::optional<std::string> Key(size_t i) {
    for (const KeyEntry& k : kKeys) {
      if (SameWord(args_[i], k.name)) {
        out_.key = k.key;
        return std::nullopt;
      }
    }
    // Built from the table, so a key added to kKeys shows up in the message: "LeftShift, LeftCtrl,
    // F4".
    std::string known;
    for (const KeyEntry& k : kKeys) known += (known.empty() ? "" : ", ") + std::string(k.name);
    return "unknown key " + Quoted(args_[i]) + " (known: " + known + ")";
  }

  std::optional<std::string> Button(size_t i) {
    if (SameWord(args_[i], "down")) {
      out_.button = ScriptButton::Down;
    } else if (SameWord(args_[i], "up")) {
      out_.button = ScriptButton::Up;
    } else {
      return "expected down or up, got " + Quoted(args_[i]);
    }
    return std::nullopt;
  }

  std::optional<std::string> Word(size_t i, std::string_view what, std::string& out) {
    if (args_[i].empty()) return "empty " + std::string(what);
    out = args_[i];
    return std::nullopt;
  }

  // An empty segment ("A//B", "/A", "A/") would never match an object, so say so now.
  std::optional<std::string> Path(size_t i, std::string& out) {
    const std::string& s = args_[i];
    if (s.empty()) return std::string("empty PATH");
    if (s.front() == '/' || s.back() == '/' || s.find("//") != std::string::npos) {
      return "empty name in PATH " + Quoted(s);
    }
    out = s;
    return std::nullopt;
  }

  const std::vector<std::string>& args_;
  ScriptCommand& out_;
};

// Parses one non-blank line into `out`; returns the "what is wrong" text on failure.
std::optional<std::string> ParseLine(std::string_view line, ScriptCommand& out, bool& blank) {
  std::vector<std::string> tokens;
  if (auto e = Tokenize(line, tokens)) return e;
  blank = tokens.empty();
  if (blank) return std::nullopt;

  // From here the tokens have fixed places: 0 is "at", 1 the time, 2 the command word, and
  // arguments start at 3.
  if (!SameWord(tokens[0], "at")) return "missing 'at' (lines read: at SECONDS COMMAND ARGS...)";
  if (tokens.size() < 2) return std::string("missing time after 'at'");
  std::optional<double> at = ParseDouble(tokens[1]);
  if (!at) return "bad time " + Quoted(tokens[1]);
  if (*at < 0.0) return "negative time " + Quoted(tokens[1]);
  out.at = *at;
  if (tokens.size() < 3) return std::string("missing command");

  const std::string& name = tokens[2];
  auto entry = std::find_if(kCommands.begin(), kCommands.end(),
                            [&](const CommandSpec& c) { return SameWord(name, c.name); });
  if (entry == kCommands.end()) return "unknown command " + Quoted(name);
  out.op = entry->op;

  std::vector<std::string> args(tokens.begin() + 3, tokens.end());
  // Must come before LineParser runs, as it guards the indexing there. "at 1 mouse 5" gives
  // "expected 2 or 3, got 1".
  if (args.size() < entry->minArgs || args.size() > entry->maxArgs) {
    std::string expected = std::to_string(entry->minArgs);
    if (entry->maxArgs != entry->minArgs) expected += " or " + std::to_string(entry->maxArgs);
    return "wrong argument count for " + std::string(entry->name) + ": expected " + expected +
           ", got " + std::to_string(args.size()) + " (" + std::string(entry->usage) + ")";
  }
  return LineParser(args, out).Parse();
}

}  // namespace

ScriptParseResult ParseScript(std::string_view text, std::string_view fileName) {
  ScriptParseResult result;
  // Editors on Windows like to start files with a byte-order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  int lineNumber = 0;
  size_t start = 0;
  // The <= lets an empty last line through, and end + 1 then steps past the size to stop the loop.
  // For "a\nb", of size 3, start goes 0, 2, 4.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    ++lineNumber;
    start = end + 1;

    ScriptCommand command;
    command.line = lineNumber;
    bool blank = false;
    if (auto what = ParseLine(line, command, blank)) {
      // Drops the commands parsed so far, so a caller cannot run the first half of a broken
      // script.
      result.commands.clear();
      // For a second line "at x quit" in a.script this reads "a.script:2: bad time 'x': at x
      // quit". Trim also takes off the '\r' that a Windows line ending leaves.
      result.error = std::string(fileName) + ":" + std::to_string(lineNumber) + ": " + *what +
                     ": " + std::string(Trim(line));
      return result;
    }
    if (!blank) result.commands.push_back(std::move(command));
  }

  std::stable_sort(result.commands.begin(), result.commands.end(),
                   [](const ScriptCommand& a, const ScriptCommand& b) { return a.at < b.at; });
  return result;
}

ScriptParseResult ParseScriptFile(const std::string& path) {
  AssetFile file = ReadAssetFile(path);
  if (!file.ok()) {
    ScriptParseResult result;
    result.error = path + ": cannot read script file";
    // A missing file keeps the plain line; the rest say why.
    if (file.status != AssetFile::Status::CannotOpen) result.error += ": " + file.error;
    return result;
  }
  // The result holds its own strings, so nothing in it refers to file after the return.
  return ParseScript(file.bytes, path);
}

std::string_view ScriptOpName(ScriptOp op) {
  for (const CommandSpec& c : kCommands) {
    if (c.op == op) return c.name;
  }
  return "?";
}

std::string_view ScriptKeyName(ScriptKey key) {
  for (const KeyEntry& k : kKeys) {
    // None has no row in kKeys, so it falls through to the empty name.
    if (k.key == key) return k.name;
  }
  return "";
}

}  // namespace fw
