#pragma once
// What tests do to the host's files directly, past the platform layer: plant links, set a
// name's write time, hold a file the way another program would.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace orvane::test {

// Whether a link was made; `why` says why not (some systems cannot make one, or make none
// while reporting success).
struct LinkMade {
  bool made = false;
  std::string why;
  explicit operator bool() const { return made; }
};

// `link` as a symbolic link to the file `target` (on Linux any target text, e.g. "/dev/zero").
LinkMade make_file_link(const std::filesystem::path& link, const std::filesystem::path& target);
// `link` as a link to the folder `target`: a symbolic link on Linux, a junction on Windows
// (which any user may make).
LinkMade make_folder_link(const std::filesystem::path& link, const std::filesystem::path& target);

// Sets the last-write time of `path` itself (a link, not its target) to a Unix time; throws
// when the system refuses.
void set_write_time(const std::filesystem::path& path, std::int64_t unix_seconds);

// The number of names of the file `path` (a link itself, not its target), as the system
// counts them; 0 when it cannot be read.
std::uint32_t link_count(const std::filesystem::path& path);

// How many handles this process holds open: its file descriptors on Linux
// (/proc/self/fd), GetProcessHandleCount on Windows. For tests that show a call released all
// it took.
std::size_t open_handle_count();

#ifdef _WIN32
// `path` opened by another holder that shares nothing (no reading, writing or deleting) while
// the result lives; throws when it cannot be opened.
std::shared_ptr<void> hold_without_sharing(const std::filesystem::path& path);

// `path` opened for reading by another holder that shares reading alone (no writing or
// deleting), as a running program holds its own files, while the result lives; throws when it
// cannot be opened.
std::shared_ptr<void> hold_for_reading(const std::filesystem::path& path);

// A named pipe `\\.\pipe\<name>` whose server waits and never writes, while the result lives.
std::shared_ptr<void> serve_silent_pipe(const std::string& name);
#endif

}  // namespace orvane::test
