// Host file helpers over POSIX (the Linux build).
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/host_files.h"

namespace orvane::test {

// `why` holds the system's message text on success too, so callers test `made`, not whether `why`
// is empty.
LinkMade make_file_link(const std::filesystem::path& link, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::create_symlink(target, link, ec);
  return {!ec, ec.message()};
}

LinkMade make_folder_link(const std::filesystem::path& link, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::create_directory_symlink(target, link, ec);
  return {!ec, ec.message()};
}

std::size_t open_handle_count() {
  std::size_t n = 0;
  // The iterator's own descriptor is counted as well, the same way in each call, so the difference
  // between two counts is what tells.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

void set_write_time(const std::filesystem::path& path, std::int64_t unix_seconds) {
  // The access time comes first and the write time second; both get the same whole second, with
  // zero nanoseconds.
  const timespec times[2] = {{static_cast<time_t>(unix_seconds), 0}, {static_cast<time_t>(unix_seconds), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("cannot set the time of " + path.string() + ": " + std::strerror(errno));
  }
}

std::uint32_t link_count(const std::filesystem::path& path) {
  struct stat st{};
  // A failed lstat gives 0, which an existing file's count does not reach, so 0 can stand for
  // "cannot be read".
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint32_t>(st.st_nlink);
}

}  // namespace orvane::test
