// Every character the scene files and the game's code can put on screen must be in the shipped
// UI font subset, or it shows up as a box. Reads the subset's character list rather than the font
// so it needs no FreeType. When it fails: /usr/bin/python3 tools/make_font_subset.py
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fw {
namespace {

namespace fs = std::filesystem;

// Turns source and scene files into lists of code points and compares them with the characters the
// UI font subset lists. ScanUtf8 decodes bytes and counts lines; CppLiteralChars keeps what stands
// in C++ literals, and JsonChars what stands in the raw text and in the decoded strings. A broken
// sequence ends a scan early, so callers must look at badByte before they rely on chars. Small
// inputs test the scanners, then the last test walks the shipped directories with them.
struct Found {
  char32_t code;
  int line;
};

// Binary mode keeps the bytes as stored, so a reported offset matches the file. A file that cannot
// be opened reads as an empty string, not as an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Strict UTF-8: a stray byte is a broken file, not a U+FFFD to look up in the font.
struct Decoded {
  std::vector<Found> chars;
  // Offset of the first byte of the first malformed sequence; chars then holds only what came
  // before it.
  std::optional<size_t> badByte;
};

Decoded ScanUtf8(std::string_view s) {
  Decoded out;
  int line = 1;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<uint8_t>(s[i]);
    // The lead byte's high bits give the length: 0xE7 >> 4 is 0xE, so three bytes. A continuation
    // byte, or anything from 0xF8 up, gives 0 and is refused.
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      out.badByte = i;
      return out;
    }
    // 0x7F >> len clears the length bits of the lead byte. For E7 83 9F that leaves 7, then 7 << 6
    // | 0x03 is 0x1C3, and 0x1C3 << 6 | 0x1F is 0x70DF.
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
      auto t = static_cast<uint8_t>(s[i + k]);
      if ((t & 0xC0) != 0x80) {
        out.badByte = i;
        return out;
      }
      c = (c << 6) | (t & 0x3F);
    }
    // Smallest code point that needs each length, indexed by len. C0 AF decodes to 0x2F, below
    // 0x80, so it is an overlong form and refused; ED A0 80 decodes to 0xD800, a surrogate.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.badByte = i;
      return out;
    }
    out.chars.push_back({c, line});
    if (c == '\n') ++line;
    i += len;
  }
  return out;
}

bool IsIdent(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// 1'000'000: a quote after a number token separates digits, it opens no literal.
bool IsDigitSeparator(const std::string& token) {
  return !token.empty() && token[0] >= '0' && token[0] <= '9';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The non-ASCII characters inside C++ string and character literals, \u and \U escapes
// included. Comments are skipped: a symbol in a comment never reaches the screen.
Decoded CppLiteralChars(std::string_view src) {
  Decoded all = ScanUtf8(src);
  if (all.badByte) return all;
  const std::vector<Found>& cs = all.chars;
  // Past the end this gives 0, so the lookahead below needs no bounds checks.
  auto at = [&](size_t i) -> char32_t { return i < cs.size() ? cs[i].code : 0; };
  Decoded out;
  size_t i = 0;
  auto tokenBefore = [&](size_t q) {
    std::string t;
    while (q > 0 && at(q - 1) < 0x80 && IsIdent(static_cast<char>(at(q - 1)))) {
      t.insert(t.begin(), static_cast<char>(at(--q)));
    }
    return t;
  };
  // The whole token has to match: FOR before a quote ends in R but starts an ordinary string.
  static const std::set<std::string> kRawPrefixes = {"R", "u8R", "uR", "UR", "LR"};
  auto take = [&](size_t k) {
    if (cs[k].code >= 0x80) out.chars.push_back(cs[k]);
  };
  while (i < cs.size()) {
    char32_t c = at(i);
    if (c == '/' && at(i + 1) == '/') {
      while (i < cs.size() && at(i) != '\n') ++i;
    } else if (c == '/' && at(i + 1) == '*') {
      // Steps over both characters first, so the star that opens the comment cannot also be the
      // star that closes it.
      i += 2;
      while (i < cs.size() && !(at(i) == '*' && at(i + 1) == '/')) ++i;
      i += 2;
    } else if (c == '"' && kRawPrefixes.count(tokenBefore(i))) {
      // Builds the full closing sequence: R"x( gives )x", so a )" inside the text does not end the
      // literal.
      std::u32string delim = U")";
      for (++i; i < cs.size() && at(i) != '('; ++i) delim += at(i);
      delim += U'"';
      for (++i; i < cs.size(); ++i) {
        bool close = true;
        for (size_t k = 0; k < delim.size() && close; ++k) close = at(i + k) == delim[k];
        if (close) break;
        take(i);
      }
      i += delim.size();
    } else if (c == '"' || (c == '\'' && !IsDigitSeparator(tokenBefore(i)))) {
      char32_t quote = c;
      // A newline also ends the literal, so an unpaired quote spoils at most the rest of its line.
      for (++i; i < cs.size() && at(i) != quote && at(i) != '\n'; ++i) {
        if (at(i) != '\\') {
          take(i);
          continue;
        }
        // Other escapes get 0 digits, and only the character after the backslash is skipped.
        int digits = at(i + 1) == 'u' ? 4 : at(i + 1) == 'U' ? 8 : 0;
        char32_t code = 0;
        bool hex = digits > 0;
        for (int k = 0; k < digits && hex; ++k) {
          int v = at(i + 2 + k) < 0x80 ? HexValue(static_cast<char>(at(i + 2 + k))) : -1;
          hex = v >= 0;
          code = code * 16 + static_cast<char32_t>(v);
        }
        if (hex && code >= 0x80) out.chars.push_back({code, cs[i].line});
        i += hex ? 1 + digits : 1;
      }
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

// Goes depth first and collects keys along with values, so a key outside ASCII must be in the font
// as well.
void JsonStrings(const nlohmann::json& j, std::vector<std::string>& out) {
  if (j.is_string()) {
    out.push_back(j.get<std::string>());
  } else if (j.is_object()) {
    for (const auto& [k, v] : j.items()) {
      out.push_back(k);
      JsonStrings(v, out);
    }
  } else if (j.is_array()) {
    for (const auto& v : j) JsonStrings(v, out);
  }
}

// Non-ASCII characters of a JSON file: its raw text plus its decoded strings, so that "\u70df"
// escapes count too. A file that does not parse is left to the scene tests; its raw text still
// counts.
Decoded JsonChars(std::string_view text) {
  Decoded out = ScanUtf8(text);
  if (out.badByte) return out;
  std::erase_if(out.chars, [](const Found& f) { return f.code < 0x80; });
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return out;
  std::vector<std::string> strings;
  JsonStrings(j, strings);
  for (const auto& s : strings) {
    for (const Found& f : ScanUtf8(s).chars) {
      if (f.code >= 0x80) out.chars.push_back({f.code, 0});
    }
  }
  return out;
}

// Lines that do not start with U+ are skipped. stoul stops at the first character that is no hex
// digit, so other text may follow after a space, but U+ without digits makes it throw.
std::set<char32_t> ReadCharsList(const fs::path& path) {
  std::set<char32_t> covered;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("U+", 0) == 0) covered.insert(std::stoul(line.substr(2), nullptr, 16));
  }
  return covered;
}

// Names a character by code and glyph for failure messages. The encoding reverses ScanUtf8: 0x70DF
// splits into 7, 0x03 and 0x1F and becomes E7 83 9F.
std::string Describe(char32_t c) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
  std::string utf8;
  if (c < 0x80) {
    utf8 = std::string(1, static_cast<char>(c));
  } else if (c < 0x800) {
    utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  } else if (c < 0x10000) {
    utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
  } else {
    utf8 = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  }
  return std::string(hex) + " '" + utf8 + "'";
}

std::vector<char32_t> Codes(const Decoded& d) {
  std::vector<char32_t> v;
  for (const Found& f : d.chars) v.push_back(f.code);
  return v;
}

TEST(FontCoverage, CppScannerFindsLiteralsAndSkipsComments) {
  struct Case {
    const char* name;
    std::string_view src;
    std::vector<char32_t> expected;
  };
  const Case cases[] = {
      {"plain string", "auto s = \"烟花\";", {U'烟', U'花'}},
      {"line comment", "int x; // 烟\nauto s = \"花\";", {U'花'}},
      {"block comment", "/* 烟 \" 沙 */ auto s = \"盒\";", {U'盒'}},
      {"comment marker inside a string", "auto s = \"// 烟\"; // 花", {U'烟'}},
      {"escaped quote", "auto s = \"a\\\"烟\"; // 花", {U'烟'}},
      {"u8 prefix", "auto s = u8\"沙\";", {U'沙'}},
      {"raw string", "auto s = R\"x(\"烟)\" 花)x\"; // 盒", {U'烟', U'花'}},
      {"universal escapes", "auto s = \"\\u70df\\U00008681\";", {U'烟', U'蚁'}},
      {"char literal holding a quote", "char q = '\"'; // 烟\nauto s = \"花\";", {U'花'}},
      {"digit separator", "int n = 1'000; auto s = \"花\"; // '烟'", {U'花'}},
      {"identifier ending in R", "FOR\"烟\"", {U'烟'}},
  };
  for (const Case& c : cases) {
    Decoded d = CppLiteralChars(c.src);
    EXPECT_FALSE(d.badByte) << c.name;
    EXPECT_EQ(Codes(d), c.expected) << c.name;
  }
}

TEST(FontCoverage, ScannersRejectBrokenUtf8AndReadJsonEscapes) {
  // In order: a sequence cut short by the closing quote, a byte that can start nothing, an
  // overlong slash and an encoded surrogate.
  for (std::string_view bad : {"\"\xE7\x83\"", "\"\xFF\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\""}) {
    EXPECT_TRUE(CppLiteralChars(bad).badByte) << "C++ " << ::testing::PrintToString(bad);
    EXPECT_TRUE(JsonChars(bad).badByte) << "JSON " << ::testing::PrintToString(bad);
  }
  EXPECT_EQ(Codes(JsonChars(R"({"名": ["\u70df", {"k": "花"}]})")),
            (std::vector<char32_t>{U'名', U'花', U'名', U'烟', U'花'}));
  EXPECT_EQ(Codes(JsonChars(R"({"broken": "烟)")), (std::vector<char32_t>{U'烟'}));
}

TEST(FontCoverage, CharsListHoldsTheUiBasics) {
  const fs::path fonts = fs::path(FW_SOURCE_DIR) / "assets/fonts";
  ASSERT_TRUE(fs::exists(fonts / "ui_font.otf"));
  ASSERT_TRUE(fs::exists(fonts / "LICENSE-NotoSansCJK.txt"));
  std::set<char32_t> covered = ReadCharsList(fonts / "ui_font.chars.txt");
  // Printable ASCII, space to tilde, is checked here because the scanners leave ASCII out of their
  // results.
  for (char32_t c = 0x20; c < 0x7F; ++c) EXPECT_TRUE(covered.count(c)) << Describe(c);
  for (char32_t c : std::u32string_view(U"烟花沙盒进入游戏确定取消。，？：")) {
    EXPECT_TRUE(covered.count(c)) << Describe(c);
  }
}

TEST(FontCoverage, EveryShippedTextIsInTheFontSubset) {
  const fs::path root = FW_SOURCE_DIR;
  const std::set<char32_t> covered = ReadCharsList(root / "assets/fonts/ui_font.chars.txt");
  ASSERT_FALSE(covered.empty()) << "assets/fonts/ui_font.chars.txt is missing or empty";

  auto check = [&](const fs::path& path, const Decoded& d) {
    std::string rel = fs::relative(path, root).string();
    if (d.badByte) {
      ADD_FAILURE() << rel << ": not UTF-8 at byte " << *d.badByte;
      return;
    }
    std::set<char32_t> reported;
    for (const Found& f : d.chars) {
      // insert fails for a code already reported, so a missing character appears once per file, at
      // the first place it was found.
      if (covered.count(f.code) || !reported.insert(f.code).second) continue;
      ADD_FAILURE() << rel << (f.line > 0 ? ":" + std::to_string(f.line) : "") << ": "
                    << Describe(f.code)
                    << " is not in the UI font; run /usr/bin/python3 tools/make_font_subset.py";
    }
  };
  // A missing directory yields no paths rather than an exception, which is why the scanned files
  // are counted below.
  auto files = [](const fs::path& dir, std::initializer_list<std::string_view> exts) {
    std::vector<fs::path> out;
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      for (auto ext : exts) {
        if (e.path().extension() == ext) out.push_back(e.path());
      }
    }
    return out;
  };

  int scanned = 0;
  for (const fs::path& p : files(root / "assets", {".json"})) {
    check(p, JsonChars(ReadFile(p)));
    ++scanned;
  }
  // Only literals in these directories are checked; a new directory whose text reaches the screen
  // has to be added here.
  for (const char* dir : {"game", "input", "effects", "bridge", "app", "platform"}) {
    for (const fs::path& p : files(root / dir, {".cpp", ".cc", ".h", ".hpp", ".inl"})) {
      check(p, CppLiteralChars(ReadFile(p)));
      ++scanned;
    }
  }
  EXPECT_GT(scanned, 0) << "found no scene or source files under " << root;
}

}  // namespace
}  // namespace fw
