#include "platform/files.h"
#include "platform/version_resource.h"

namespace orvane::platform {

Result<FileVersionInfo> read_file_version_info(const Machine& machine, std::string_view windows_path) {
  OpenOptions options;
  options.regular_only = true;
  auto file = open_path(machine, windows_path, options);
  if (!file) return tl::make_unexpected(file.error());
  auto info = file->info();
  if (!info) return tl::make_unexpected(info.error());
  const FileHandle& handle = *file;
  ReadAt read_at = [&handle](std::uint64_t offset, std::span<std::uint8_t> out) -> Result<void> {
    auto moved = handle.seek(static_cast<std::int64_t>(offset), SeekFrom::Begin);
    if (!moved) return tl::make_unexpected(moved.error());
    std::size_t done = 0;
    while (done < out.size()) {
      auto n = handle.read(out.subspan(done));
      if (!n) return tl::make_unexpected(n.error());
      if (*n == 0) return fail(win32::bad_exe_format);  // the file shrank under us
      done += *n;
    }
    return {};
  };
  return parse_pe_version_info(read_at, info->size);
}

}  // namespace orvane::platform
