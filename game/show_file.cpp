/*
 * Converts shows to and from JSON text and keeps them as numbered files on disk. Saving goes from
 * NextShowFile, which picks a free number and name, through ShowToJson to WriteFileAtomically.
 * Loading goes through ReadShowFile to ParseShow, which checks each field it uses and reports the
 * first problem as text; ListShows does this for a whole folder and keeps damaged files in the
 * result with their error. ShowNumber ties both sides together, as it decides the next number and
 * the listing order.
 */
#include "game/show_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

namespace game {

namespace {
using Json = nlohmann::json;

std::string ErrnoText(int err) { return std::generic_category().message(err); }

Json Triple(fw::Vec3 v) { return Json::array({v.x, v.y, v.z}); }

// Components are written as they are checked, so `out` may be half filled on false; ParseShow
// reads into a local it then drops.
bool ReadTriple(const Json& v, fw::Vec3& out) {
  if (!v.is_array() || v.size() != 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (!v[i].is_number()) return false;
    const double x = v[i].get<double>();
    if (!std::isfinite(x)) return false;
    out[static_cast<int>(i)] = static_cast<float>(x);
  }
  return true;
}

constexpr const char* kFilePrefix = "show_";
constexpr const char* kFileSuffix = ".json";
}  // namespace

std::string ShowToJson(const Show& show) {
  // Starts as an explicit array because a default Json is null: a show with no entries must be
  // written as [], which ParseShow accepts, and not as null, which it rejects.
  Json fireworks = Json::array();
  for (const ShowFirework& f : show.fireworks)
    fireworks.push_back(
        {{"id", f.id}, {"position", Triple(f.position)}, {"rotation", Triple(f.rotation)}});
  Json sequence = Json::array();
  for (const ShowLight& l : show.sequence)
    sequence.push_back({{"firework", l.firework}, {"at", l.at}});
  const Json doc = {{"version", Show::kVersion},
                    {"name", show.name},
                    {"fireworks", fireworks},
                    {"sequence", sequence}};
  // The default nlohmann object sorts its keys, so the file lists fireworks, name, sequence,
  // version whatever the order above.
  return doc.dump(1) + "\n";
}

std::string ParseShow(const std::string& text, Show& out) {
  // With exceptions turned off, malformed text comes back as a discarded value instead of a throw.
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return "not a JSON object";
  if (!doc.contains("version") || !doc["version"].is_number_integer()) return "no version";
  // Checked ahead of the other fields, so a file in another format is reported by its version and
  // not as missing something.
  if (const auto v = doc["version"].get<int64_t>(); v != Show::kVersion)
    return "unknown version " + std::to_string(v);
  // Filled locally and moved to `out` at the very end; on an error the caller's show is untouched.
  Show show;
  if (!doc.contains("name") || !doc["name"].is_string()) return "no name";
  show.name = doc["name"].get<std::string>();
  if (!doc.contains("fireworks") || !doc["fireworks"].is_array()) return "no fireworks";
  if (doc["fireworks"].size() > Show::kMaxFireworks)
    return "more than " + std::to_string(Show::kMaxFireworks) + " fireworks";
  for (const Json& f : doc["fireworks"]) {
    const std::string where = "firework " + std::to_string(show.fireworks.size());
    ShowFirework firework;
    if (!f.is_object() || !f.contains("id") || !f["id"].is_number_integer())
      return where + ": no id";
    // Read as 64 bits so the range check sees the real number: 4294967299 is refused here, where a
    // direct 32-bit read would wrap it to 3.
    const auto id = f["id"].get<int64_t>();
    if (id < INT32_MIN || id > INT32_MAX) return where + ": id out of range";
    firework.id = static_cast<int32_t>(id);
    if (!f.contains("position") || !ReadTriple(f["position"], firework.position))
      return where + ": position must be three numbers";
    if (!f.contains("rotation") || !ReadTriple(f["rotation"], firework.rotation))
      return where + ": rotation must be three numbers";
    show.fireworks.push_back(firework);
  }
  if (!doc.contains("sequence") || !doc["sequence"].is_array()) return "no sequence";
  for (const Json& l : doc["sequence"]) {
    const std::string where = "sequence step " + std::to_string(show.sequence.size());
    ShowLight light;
    if (!l.is_object() || !l.contains("firework") || !l["firework"].is_number_integer())
      return where + ": no firework";
    const auto index = l["firework"].get<int64_t>();
    // Needs the fireworks parsed first. With two of them, indexes 0 and 1 pass, and a first step
    // naming 2 gives "sequence step 0: no firework 2".
    if (index < 0 || index >= static_cast<int64_t>(show.fireworks.size()))
      return where + ": no firework " + std::to_string(index);
    light.firework = static_cast<int32_t>(index);
    if (!l.contains("at") || !l["at"].is_number()) return where + ": no time";
    const double at = l["at"].get<double>();
    if (!std::isfinite(at) || at < 0.0) return where + ": time must be 0 or more";
    light.at = static_cast<float>(at);
    show.sequence.push_back(light);
  }
  out = std::move(show);
  return {};
}

std::optional<std::string> WriteFileAtomically(const std::filesystem::path& path,
                                               const std::string& bytes) {
  const std::filesystem::path dir = path.parent_path();
  std::error_code ec;
  // A bare file name has no parent; it is written to the current folder, and there is nothing to
  // create.
  if (!dir.empty()) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return "cannot create directory " + dir.string() + ": " + ec.message();
  }
  // The temporary file sits beside the target because rename cannot cross filesystems. A leftover
  // "show_1.json.tmp" has the extension ".tmp", so ListShows and ShowNumber ignore it.
  std::filesystem::path temp = path;
  temp += ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return "cannot create " + temp.string() + ": " + ErrnoText(errno);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fflush hands the buffered bytes to the system and fsync pushes them to the device. Both must
  // precede the rename, or a power cut could leave the final name on a file without its data.
  ok = ok && std::fflush(f) == 0;
  ok = ok && ::fsync(::fileno(f)) == 0;
  // Kept before fclose, which may change errno; this is the reason reported when the write, flush
  // or sync failed.
  const int err = errno;
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) {
    std::filesystem::remove(temp, ec);
    return "cannot write " + temp.string() + ": " + ErrnoText(ok ? errno : err);
  }
  // POSIX rename swaps the name in one step: another reader finds the old file or the new one, not
  // a partial one.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int renameErr = errno;
    std::filesystem::remove(temp, ec);
    return "cannot replace " + path.string() + ": " + ErrnoText(renameErr);
  }
  // Syncing the folder makes the new name itself last through a crash, which syncing the file
  // alone does not ensure.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    // Some filesystems cannot sync a folder; the file is in place either way.
    ::fsync(fd);
    ::close(fd);
  }
  return std::nullopt;
}

std::filesystem::path ShowDirectory(const std::filesystem::path& dataDirectory) {
  return dataDirectory / "shows";
}

ShowListing ReadShowFile(const std::filesystem::path& file) {
  ShowListing listing;
  listing.file = file;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    listing.error = "cannot read";
    return listing;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file yields "" and so "not a JSON object"; on any parse error listing.show keeps its
  // defaults.
  listing.error = ParseShow(text.str(), listing.show);
  return listing;
}

std::vector<ShowListing> ListShows(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // Given `ec`, the iterator's constructor does not throw on a missing folder but equals the end,
  // so the loop body does not run.
  for (const auto& e : std::filesystem::directory_iterator(directory, ec))
    if (e.is_regular_file(ec) && e.path().extension() == kFileSuffix) files.push_back(e.path());
  // Saved order: show_2 before show_10; other names after them, by name.
  const auto rank = [](const std::filesystem::path& file) {
    const int n = ShowNumber(file);
    // Real numbers stop at 999999, well below INT32_MAX, so unnumbered names sort last.
    return n > 0 ? n : INT32_MAX;
  };
  std::sort(files.begin(), files.end(), [&](const auto& a, const auto& b) {
    // Equal ranks fall back to the name: show_01.json and show_1.json both rank 1, and
    // show_01.json comes first.
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return a.filename() < b.filename();
  });
  std::vector<ShowListing> shows;
  shows.reserve(files.size());
  for (const auto& file : files) shows.push_back(ReadShowFile(file));
  return shows;
}

int ShowNumber(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const std::string prefix = kFilePrefix;
  const std::string suffix = kFileSuffix;
  // The length test demands at least one character between prefix and suffix; "show_.json" has
  // exactly 5 + 5 and gives 0.
  if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
      file.extension() != suffix)
    return 0;
  const std::string digits =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // Six digits keep std::stoi within int range. "show_12.json" yields 12, "show_1000000.json" and
  // "show_1a.json" yield 0.
  if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return 0;
  return std::stoi(digits);
}

// Gaps are not refilled: with 1, 2 and 5 present the result is show_6.json, and an empty or
// missing folder gives show_1.json. Names alone are examined, so a damaged file still holds its
// number. Nothing is created here.
std::filesystem::path NextShowFile(const std::filesystem::path& directory, std::string& name) {
  int highest = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(directory, ec))
    highest = std::max(highest, ShowNumber(e.path()));
  name = "表演" + std::to_string(highest + 1);
  return directory / (kFilePrefix + std::to_string(highest + 1) + kFileSuffix);
}

}  // namespace game
