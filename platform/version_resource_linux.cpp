/*
 * Feeds the bounded PE parser from an already open descriptor: the size is taken once from the
 * handle, and each range the parser asks for is either filled completely or fails.
 */
#include <unistd.h>

#include <cerrno>

#include "native/core/try.h"
#include "platform/files.h"
#include "platform/version_resource.h"

namespace orvane::platform {

Result<FileVersionInfo> read_file_version_info(const FileHandle& file) {
  const auto info = ORVANE_TRY(file.info());
  if (info.kind != FileKind::File) return fail(win32::bad_file_type);
  const int fd = file.native();
  ReadAt read_at = [fd](std::uint64_t offset, std::span<std::uint8_t> out) -> Result<void> {
    std::size_t done = 0;
    while (done < out.size()) {
      // pread may return fewer bytes than asked, so each round continues at offset + done.
      const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return tl::make_unexpected(error_from_errno(errno));
      }
      if (n == 0) return fail(win32::bad_exe_format);  // the file shrank under us
      done += static_cast<std::size_t>(n);
    }
    return {};
  };
  return parse_pe_version_info(read_at, info.size);
}

}  // namespace orvane::platform
