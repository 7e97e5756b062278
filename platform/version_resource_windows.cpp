#include "platform/version_resource.h"

#include <windows.h>

#include <vector>

#include "native/core/try.h"
#include "platform/win32_windows.h"

namespace orvane::platform {

namespace {

// GetFileVersionInfo's buffer: the block (at most 65,535 bytes) and the room Windows adds for
// its own conversions.
constexpr DWORD kMaxVersionInfo = 4 * 65'536;

}  // namespace

Result<FileVersionInfo> read_file_version_info(const Machine& machine, std::string_view windows_path) {
  const auto host = ORVANE_TRY(machine.to_host_path(windows_path));
  // FILE_VER_GET_NEUTRAL: the file's own resource, never a .mui file's beside it.
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeExW(FILE_VER_GET_NEUTRAL, host.c_str(), &ignored);
  if (size == 0) return fail_last_error();
  if (size > kMaxVersionInfo) return fail(win32::bad_exe_format);
  std::vector<std::uint8_t> block(size);
  if (!::GetFileVersionInfoExW(FILE_VER_GET_NEUTRAL, host.c_str(), 0, size, block.data())) return fail_last_error();
  return parse_version_block(block);
}

}  // namespace orvane::platform
