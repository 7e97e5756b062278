#include "native/storage/file_helpers.h"

#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/windows_path.h"

namespace orvane::storage {

using platform::Result;

// The first folder made on the way down is the top of what is made: outside the user's profile
// (as typed, or where its nearest existing parent really is, past links and junctions) it gets
// a private DACL, and the folders below it inherit that.
Result<void> create_directories(const platform::Machine& machine, std::string_view path) {
  auto made = platform::create_directory(machine, path, platform::top_folder_access(machine, path));
  if (made) return {};
  const auto code = made.error().code;
  if (code == platform::win32::path_not_found || code == platform::win32::file_not_found) {
    const auto parent = platform::windows_parent(path);
    if (!parent) return made;
    if (auto up = create_directories(machine, *parent); !up) return up;
    made = platform::create_directory(machine, path);
    if (made) return {};
  }
  // Someone else (or an earlier run) may have made it: a folder there is success.
  const auto info = platform::stat_path(machine, path, true);
  if (info && info->kind == platform::FileKind::Directory) return {};
  return made;
}

Result<FileBytes> read_file(const platform::Machine& machine, std::string_view path, std::size_t max_bytes) {
  platform::OpenOptions options;
  options.read = true;
  options.creation = platform::Creation::OpenExisting;
  options.follow_links = true;
  options.regular_only = true;  // a FIFO or device would block or never end
  options.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
  auto file = platform::open_path(machine, path, options);
  if (!file) return tl::make_unexpected(file.error());
  FileBytes result;
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (true) {
    auto got = file->read(buffer);
    if (!got) return tl::make_unexpected(got.error());
    if (*got == 0) break;
    const std::size_t room = max_bytes - result.bytes.size();
    if (*got > room) {
      result.bytes.append(reinterpret_cast<const char*>(buffer.data()), room);
      result.cut = true;
      break;
    }
    result.bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  return result;
}

Result<void> remove_file(const platform::Machine& machine, std::string_view path) {
  platform::OpenOptions options;
  options.read = false;
  options.delete_access = true;
  options.creation = platform::Creation::OpenExisting;
  options.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
  auto file = platform::open_path(machine, path, options);
  if (!file) return tl::make_unexpected(file.error());
  return file->delete_file();
}

Result<std::string> absolute_path(const platform::Machine& machine, std::string_view path) {
  auto parsed = platform::parse_windows_path(path);
  if (!parsed) return tl::make_unexpected(parsed.error());
  if (parsed->is_absolute()) return platform::normalize_windows_path(path);
  if (parsed->prefix != platform::PathPrefix::None) return platform::fail(platform::win32::invalid_name);
  auto cwd = platform::current_directory(machine);
  if (!cwd) return tl::make_unexpected(cwd.error());
  // "\x" is rooted on the working folder's drive.
  if (parsed->rooted) return platform::normalize_windows_path(cwd->substr(0, 2) + std::string(path));
  return platform::normalize_windows_path(platform::join_windows_path(*cwd, path));
}

std::string quoted_path(std::string_view path) {
  std::string out = "\"";
  for (const char c : path) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace orvane::storage
