/*
 * Turns the command line into a RunnerOptions value or a one-line error, and holds the help text,
 * version text and error printer. Both ParseRunnerArgs overloads end in ArgParser::Run, which
 * looks for help and version first and otherwise walks the words once. ParseAll picks a helper for
 * each option; those that take a value fetch it through NextValue into value_ and convert it. An
 * empty string means success, and the first error ends the parse. Rules that span several options
 * are checked after the walk, so word order does not affect them.
 */
#include "app/args.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

// The build's version (FW_VERSION), where the build generates it.
#if __has_include("fw_build.h")
#include "fw_build.h"
#endif

namespace fw {
namespace {

#ifdef FW_VERSION
constexpr const char* kVersion = FW_VERSION;
#else
constexpr const char* kVersion = "0.0.0-dev";
#endif

// The limits and defaults in this text are typed by hand and repeat kMaxSeconds, kMaxFrames,
// kMinDt, kMaxDt and the initial values in RunnerOptions, so a change there needs the same change
// here.
constexpr std::string_view kHelp =
    "usage: fireworks [--headless] [options]\n"
    "  --headless         run without window or sound; the log goes to stdout\n"
    "  --scene FILE       scene file to load (default: the authored scene)\n"
    "  --script FILE      script of timed input and checks (at SECONDS COMMAND ARGS...)\n"
    "  --seconds S        stop after S game seconds, at most 1e9 (not with --frames)\n"
    "  --frames N         stop after N frames, at most 1e12 (not with --seconds)\n"
    "  --dt S             fixed frame time in seconds, 0.0001 to 1 (default 1/60)\n"
    "  --seed N           seed of the random generator (default 1)\n"
    "  --screen WxH       screen size in pixels (default 750x1334; a window: 540x960)\n"
    "  --data-dir DIR     directory of the settings store\n"
    "  --show FILE        stage and play a saved show once the scene has started\n"
    "  --record FILE      window: write the run as an MP4 video (H.264, AAC) at 60 fps\n"
    "  --host KIND        none, record or desktop (default: none when headless, else desktop)\n"
    "  --fullscreen       desktop window covers the screen\n"
    "  --camera-shake     headless: shake the camera on near blasts, as the window does\n"
    "  --gles             desktop window: OpenGL ES 3.0, as on the phone\n"
    "  --safe-area T,R,B,L pixels at the top, right, bottom, left the UI keeps clear\n"
    "  --quality LEVEL    low, medium, high or auto (default; the window picks from the GPU\n"
    "                     and frame times, F4 switches; headless and scripts: high)\n"
    "  --host-email NAME  desktop host: local part of the service e-mail (default service)\n"
    "  --host-hide-email  desktop host: hide the service e-mail\n"
    "  --host-hide-more-games desktop host: hide the more-games button\n"
    "  --host-hide-policy desktop host: hide the privacy-policy button\n"
    "  --log-frames       prefix each log line with its frame number (\"[frame N] \")\n"
    "  --mouse-as-finger  script mouse and scroll act as a real mouse in the window does\n"
    "                     (left button drags finger 0, wheel and Ctrl+drag pinch)\n"
    "  --version          print the version and stop\n"
    "  --timings          print the scene load time and the time to the first frame\n"
    "  -h, --help         show this text\n"
    "exit codes: 0 done; 1 the scene does not load; 2 a bad option or script;\n"
    "            3 no display or no OpenGL 3.3 (window only)\n";

// Succeeds only when the number uses up the whole string: for "12px" from_chars stops at the 'p'
// and the result is false. A leading space or plus sign fails too, as does a number that does not
// fit T. Since "12px" still stores 12 in out, callers parse into a local first.
template <typename T>
bool ParseWhole(std::string_view s, T& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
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

// Keeps a reference to the words, and inlineValue_ points into them, so the vector must outlive
// the parser. i_, name_, inlineValue_ and value_ describe the option at hand and are how ParseAll
// and the helpers share it.
class ArgParser {
 public:
  explicit ArgParser(const std::vector<std::string>& args) : args_(args) {}

  // Help and version get their own passes ahead of the parse, so they win even when another word
  // is wrong: "--bogus --help" shows the help. The passes compare bare words, including one that
  // stands as another option's value.
  RunnerArgsResult Run() {
    RunnerArgsResult result;
    for (const std::string& a : args_) {
      if (a == "--help" || a == "-h") {
        result.options.help = true;
        return result;
      }
    }
    for (const std::string& a : args_) {
      if (a == "--version") {
        result.options.version = true;
        return result;
      }
    }
    result.error = ParseAll(result.options);
    return result;
  }

 private:
  std::string ParseAll(RunnerOptions& o) {
    std::optional<HostKind> host;
    for (i_ = 0; i_ < args_.size(); ++i_) {
      std::string_view word = args_[i_];
      inlineValue_.reset();
      // Only the first '=' splits, so "--scene=a=b" gives the value "a=b". Words that do not start
      // with two dashes are left whole.
      if (size_t eq = word.find('='); word.starts_with("--") && eq != std::string_view::npos) {
        inlineValue_ = word.substr(eq + 1);
        word = word.substr(0, eq);
      }
      name_ = word;
      std::string e;
      if (word == "--headless") {
        e = Flag(o.headless);
      } else if (word == "--fullscreen") {
        e = Flag(o.fullscreen);
      } else if (word == "--camera-shake") {
        e = Flag(o.cameraShake);
      } else if (word == "--version") {
        // Only a form such as "--version=1" gets here, and Flag refuses it; the plain word was
        // handled in Run.
        e = Flag(o.version);
      } else if (word == "--log-frames") {
        e = Flag(o.logFrames);
      } else if (word == "--mouse-as-finger") {
        e = Flag(o.mouseAsFinger);
      } else if (word == "--timings") {
        e = Flag(o.timings);
      } else if (word == "--gles") {
        e = Flag(o.gles);
      } else if (word == "--scene") {
        e = Text(o.scene);
      } else if (word == "--script") {
        e = Text(o.script);
      } else if (word == "--data-dir") {
        e = Text(o.dataDir);
      } else if (word == "--show") {
        e = Text(o.show);
      } else if (word == "--record") {
        e = Text(o.record);
      } else if (word == "--host-email") {
        e = Text(o.hostEmail);
      } else if (word == "--host-hide-email") {
        e = Flag(o.hostHideEmail);
      } else if (word == "--host-hide-more-games") {
        e = Flag(o.hostHideMoreGames);
      } else if (word == "--host-hide-policy") {
        e = Flag(o.hostHidePolicy);
      } else if (word == "--seconds") {
        double v = 0.0;
        e = Real(v);
        if (e.empty() && v < 0.0) e = "--seconds must not be negative: " + Quoted(value_);
        if (e.empty() && v > kMaxSeconds) e = "--seconds must be at most 1e9: " + Quoted(value_);
        if (e.empty()) o.seconds = v;
      } else if (word == "--frames") {
        int64_t v = 0;
        e = Integer(v);
        if (e.empty() && v < 0) e = "--frames must not be negative: " + Quoted(value_);
        if (e.empty() && v > kMaxFrames) e = "--frames must be at most 1e12: " + Quoted(value_);
        if (e.empty()) o.frames = v;
      } else if (word == "--dt") {
        e = Real(o.dt);
        if (e.empty() && o.dt <= 0.0) e = "--dt must be positive: " + Quoted(value_);
        if (e.empty() && o.dt < kMinDt) e = "--dt must be at least 0.0001: " + Quoted(value_);
        if (e.empty() && o.dt > kMaxDt) e = "--dt must be at most 1: " + Quoted(value_);
      } else if (word == "--seed") {
        e = Integer(o.seed);
      } else if (word == "--screen") {
        e = Screen(o);
      } else if (word == "--host") {
        e = Host(host);
      } else if (word == "--safe-area") {
        e = SafeArea(o);
      } else if (word == "--quality") {
        e = Quality(o);
      } else {
        e = word.starts_with("-") ? "unknown option " + Quoted(word)
                                  : "unexpected argument " + Quoted(word);
      }
      if (!e.empty()) return e;
    }
    // Tests presence, not value, so "--seconds 0 --frames 5" is refused too.
    if (o.seconds && o.frames) return "--seconds and --frames cannot be used together";
    // Resolved after the loop because the default depends on --headless, which may come after
    // --host or not at all.
    o.host = host.value_or(o.headless ? HostKind::None : HostKind::Desktop);
    // The desktop host draws its ad overlays in the window.
    if (o.headless && o.host == HostKind::Desktop) {
      return "--host desktop needs a window, not --headless";
    }
    // The tolerance below lets a typed decimal through: 0.0166666666666667 is within 1e-12 of
    // 1/60, while 0.016667 is about 3.3e-7 off and is refused.
    if (!o.record.empty()) {
      if (o.headless) return "--record needs a window, not --headless";
      if (o.show.empty() && o.script.empty()) return "--record needs --show FILE or --script FILE";
      // The video runs at 60 frames a second, one game frame each.
      if (std::abs(o.dt - 1.0 / 60.0) > 1e-12) return "--record plays at --dt 1/60, not another";
    }
    return {};
  }

  // A flag can only be switched on; "--headless=false" is an error rather than a way to turn it
  // off.
  std::string Flag(bool& out) {
    if (inlineValue_) return name_ + " takes no value";
    out = true;
    return {};
  }

  // Takes the option's value into value_; an option word is not a value ("--scene --seed 3").
  std::string NextValue() {
    if (inlineValue_) {
      value_ = std::string(*inlineValue_);
    } else if (i_ + 1 < args_.size() && !args_[i_ + 1].starts_with("--")) {
      // Stepping i_ here makes ParseAll's loop skip the value. Only two dashes mark an option, so
      // "--seconds -1" gets through to the range check and its own message.
      value_ = args_[++i_];
    } else {
      return name_ + " needs a value";
    }
    if (value_.empty()) return name_ + " needs a value";
    return {};
  }

  std::string Text(std::string& out) {
    std::string e = NextValue();
    if (e.empty()) out = value_;
    return e;
  }

  std::string Real(double& out) {
    if (std::string e = NextValue(); !e.empty()) return e;
    // from_chars reads "inf" and "nan" as doubles, so isfinite has to refuse them; nan would
    // otherwise pass the range checks, where its comparisons are all false.
    double v = 0.0;
    if (!ParseWhole(value_, v) || !std::isfinite(v)) {
      return name_ + ": bad number " + Quoted(value_);
    }
    out = v;
    return {};
  }

  // T sets the range: for the unsigned seed "-1" is a bad integer, while for the signed frame
  // count it parses and ParseAll rejects it.
  template <typename T>
  std::string Integer(T& out) {
    if (std::string e = NextValue(); !e.empty()) return e;
    T v{};
    if (!ParseWhole(value_, v)) return name_ + ": bad integer " + Quoted(value_);
    out = v;
    return {};
  }

  // The first x in either case splits the value, so "750x1334" gives 750 and 1334. A missing side
  // is an empty string, which ParseWhole refuses, and "1x2x3" fails on its second part "2x3".
  std::string Screen(RunnerOptions& o) {
    if (std::string e = NextValue(); !e.empty()) return e;
    std::string_view s = value_;
    size_t x = s.find_first_of("xX");
    int w = 0;
    int h = 0;
    if (x == std::string_view::npos || !ParseWhole(s.substr(0, x), w) ||
        !ParseWhole(s.substr(x + 1), h) || w <= 0 || h <= 0) {
      return "--screen must be WxH with both sizes positive, got " + Quoted(value_);
    }
    o.screenW = w;
    o.screenH = h;
    o.screenGiven = true;
    return {};
  }

  // The first three numbers end at a comma and the fourth takes the rest. For "10,0,20,0" rest
  // shrinks to "0,20,0", "20,0" and "0"; a fifth number would leave a comma in the last piece,
  // which ParseWhole refuses. The options change only once all four are good.
  std::string SafeArea(RunnerOptions& o) {
    if (std::string e = NextValue(); !e.empty()) return e;
    int v[4] = {0, 0, 0, 0};
    std::string_view rest = value_;
    for (int i = 0; i < 4; ++i) {
      const size_t comma = i < 3 ? rest.find(',') : std::string_view::npos;
      if ((i < 3 && comma == std::string_view::npos) || !ParseWhole(rest.substr(0, comma), v[i]) ||
          v[i] < 0) {
        return "--safe-area must be T,R,B,L in pixels, none negative, got " + Quoted(value_);
      }
      if (i < 3) rest = rest.substr(comma + 1);
    }
    o.safeTop = v[0];
    o.safeRight = v[1];
    o.safeBottom = v[2];
    o.safeLeft = v[3];
    return {};
  }

  std::string Quality(RunnerOptions& o) {
    if (std::string e = NextValue(); !e.empty()) return e;
    if (value_ == "auto") {
      o.quality.reset();
      return {};
    }
    // An empty result means failure here, which is why auto, also stored as empty, is handled
    // first.
    o.quality = ParseQualityLevel(value_);
    if (!o.quality) return "--quality must be low, medium, high or auto, got " + Quoted(value_);
    return {};
  }

  // Compares against HostKindName, so that function's strings are the accepted words. A new kind
  // must be added to this list as well as to the switch.
  std::string Host(std::optional<HostKind>& out) {
    if (std::string e = NextValue(); !e.empty()) return e;
    for (HostKind k : {HostKind::None, HostKind::Record, HostKind::Desktop}) {
      if (value_ == HostKindName(k)) {
        out = k;
        return {};
      }
    }
    return "--host must be none, record or desktop, got " + Quoted(value_);
  }

  const std::vector<std::string>& args_;
  size_t i_ = 0;
  std::string name_;
  std::optional<std::string_view> inlineValue_;
  std::string value_;
};

}  // namespace

RunnerArgsResult ParseRunnerArgs(const std::vector<std::string>& args) {
  return ArgParser(args).Run();
}

RunnerArgsResult ParseRunnerArgs(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return ParseRunnerArgs(args);
}

std::string_view RunnerHelpText() { return kHelp; }

std::string VersionText() { return std::string("fireworks ") + kVersion + "\n"; }

void PrintError(std::string_view line) {
  const std::string_view prefix = "fireworks:";
  std::string out;
  if (!line.starts_with(prefix)) out = "fireworks: ";
  out += line;
  out += '\n';
  std::fflush(stdout);
  std::fputs(out.c_str(), stderr);
}

std::string_view HostKindName(HostKind kind) {
  switch (kind) {
    case HostKind::None:
      return "none";
    case HostKind::Record:
      return "record";
    case HostKind::Desktop:
      return "desktop";
  }
  return "?";
}

}  // namespace fw
