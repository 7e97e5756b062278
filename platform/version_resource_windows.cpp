#include "platform/version_resource.h"

#include <windows.h>

#include <algorithm>

#include "native/core/try.h"
#include "platform/files.h"
#include "platform/win32_windows.h"

namespace orvane::platform {

// The file's own resource, read by our bounded PE reader through the handle. The version
// functions (GetFileVersionInfoEx, even with FILE_VER_GET_NEUTRAL) take the strings from a
// language pack (a .mui file in a language folder beside the file) where there is one, and
// they open the file again by its path.
Result<FileVersionInfo> read_file_version_info(const FileHandle& file) {
  const auto info = ORVANE_TRY(file.info());
  if (info.kind != FileKind::File) return fail(win32::bad_file_type);
  const HANDLE handle = file.native();
  ReadAt read_at = [handle](std::uint64_t offset, std::span<std::uint8_t> out) -> Result<void> {
    std::size_t done = 0;
    while (done < out.size()) {
      const std::uint64_t at = offset + done;
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 20));
      DWORD got = 0;
      if (!::ReadFile(handle, out.data() + done, want, &got, &where)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_HANDLE_EOF) return tl::make_unexpected(windows_error(code));
        got = 0;
      }
      if (got == 0) return fail(win32::bad_exe_format);  // the file shrank under us
      done += got;
    }
    return {};
  };
  return parse_pe_version_info(read_at, info.size);
}

}  // namespace orvane::platform
