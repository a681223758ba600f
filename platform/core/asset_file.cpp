/*
 * Reads whole files into memory through a replaceable process-wide reader. ReadAssetFile calls the
 * function held by Reader(), or falls back to ReadAssetFileFromDisk when it is empty. The disk
 * path opens the file, checks its type and size, then reads it in chunks; a failure comes back as
 * a status and text with no bytes.
 */
#include "platform/core/asset_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace fw {
namespace {

AssetFile Failed(AssetFile::Status status, std::string error) {
  AssetFile f;
  f.status = status;
  f.error = std::move(error);
  return f;
}

std::string TooLargeText() {
  return "is larger than " + std::to_string(kMaxAssetFileBytes) + " bytes";
}

// Never destroyed: a read during shutdown still finds a reader.
AssetFileReader& Reader() {
  static auto* reader = new AssetFileReader();
  return *reader;
}

}  // namespace

AssetFile ReadAssetFileFromDisk(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a pipe with no writer must not wait; regular files ignore it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because later calls may overwrite errno.
    const int err = errno;
    if (err == EISDIR) return Failed(AssetFile::Status::IsDirectory, "is a directory");
    return Failed(AssetFile::Status::CannotOpen, std::generic_category().message(err));
  }
  // Asking the open descriptor, not the path, means the checks apply to the very file that is
  // read, even if the path is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Failed(AssetFile::Status::ReadFailed, std::generic_category().message(err));
  }
  // Opening a directory with O_RDONLY normally succeeds, so this check is what reports it.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Failed(AssetFile::Status::IsDirectory, "is a directory");
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Failed(AssetFile::Status::NotRegular, "is not a regular file");
  }
  // Checked before reserve(), which bounds the allocation. A file of exactly 16777216 bytes still
  // passes.
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxAssetFileBytes) {
    ::close(fd);
    return Failed(AssetFile::Status::TooLarge, TooLargeText());
  }
  AssetFile f;
  f.bytes.reserve(static_cast<size_t>(st.st_size));
  std::array<char, 65536> chunk;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    // A signal may interrupt the read before any data arrives; nothing was consumed, so the same
    // chunk is tried again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return Failed(AssetFile::Status::ReadFailed, std::generic_category().message(err));
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (f.bytes.size() + static_cast<size_t>(n) > kMaxAssetFileBytes) {
      ::close(fd);
      return Failed(AssetFile::Status::TooLarge, TooLargeText());
    }
    f.bytes.append(chunk.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return f;
}

AssetFile ReadAssetFile(const std::filesystem::path& path) {
  const AssetFileReader& reader = Reader();
  return reader ? reader(path) : ReadAssetFileFromDisk(path);
}

void SetAssetFileReader(AssetFileReader reader) { Reader() = std::move(reader); }

}  // namespace fw
