// The Win32 codes of C library errors and the language tag of a POSIX locale name: text work
// that both systems share (the CRT reports errno values on Windows too).
#include "platform/system_text.h"

#include <cerrno>
#include <string_view>

#include "native/core/ascii_case.h"
#include "platform/error.h"

namespace orvane::platform {

// Several errno values share one code, so the errno cannot be recovered from the result. On Linux
// ENOTSUP and EWOULDBLOCK have the values of EOPNOTSUPP and EAGAIN, so a case for either would be
// a duplicate label there.
std::uint32_t win32_code_from_errno(int e) {
  switch (e) {
    case 0: return win32::success;
    case ENOENT: return win32::file_not_found;
    case ENOTDIR: return win32::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return win32::access_denied;
    case EBADF: return win32::invalid_handle;
    case ENOMEM: return win32::not_enough_memory;
    case EXDEV: return win32::not_same_device;
    case EIO: return win32::gen_failure;
    case ETXTBSY: return win32::sharing_violation;
    case EAGAIN: return win32::lock_violation;
    case EOPNOTSUPP: return win32::not_supported;
    case EEXIST: return win32::file_exists;
    case EINVAL: return win32::invalid_parameter;
    case EPIPE: return win32::broken_pipe;
    case ENOSPC: return win32::disk_full;
#ifdef EDQUOT
    // EDQUOT is not among the standard's errno macros, hence the guard; a used-up quota reads as a
    // full disk.
    case EDQUOT: return win32::disk_full;
#endif
    case ENOTEMPTY: return win32::dir_not_empty;
    case EBUSY: return win32::busy;
    case ENOEXEC: return win32::bad_exe_format;
    case ENAMETOOLONG: return win32::filename_exced_range;
    case EFBIG: return win32::file_too_large;
    case ELOOP: return win32::stopped_on_symlink;
    case EMLINK: return win32::too_many_links;
    case EILSEQ: return win32::no_unicode_translation;
    case ETIMEDOUT: return win32::timeout;
    case ENXIO: return win32::file_not_found;
    default: return win32::gen_failure;
  }
}

Error error_from_errno(int errno_value) { return make_error(win32_code_from_errno(errno_value)); }

std::string locale_to_language_tag(const std::string& locale) {
  std::string_view text = locale;
  // Cutting comes before the "C" test, so "C.UTF-8" names no language either. A modifier is lost:
  // "sr_RS@latin" becomes "sr-RS".
  auto cut = text.find_first_of(".@");
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  if (text.empty() || text == "C" || text == "POSIX") return {};
  std::string tag;
  bool first = true;
  std::size_t start = 0;
  // The bound includes text.size() so that a trailing separator is seen: "de_" leaves start at 3,
  // yields an empty part and is rejected. After a last part that is not empty, start is size + 1
  // and the loop ends.
  while (start <= text.size()) {
    auto end = text.find_first_of("_-", start);
    if (end == std::string_view::npos) end = text.size();
    auto part = text.substr(start, end - start);
    // A BCP-47 subtag has at most 8 characters.
    if (part.empty() || part.size() > 8) return {};
    for (char c : part) {
      // The ranges are ASCII only, so the result does not depend on the C locale, and a byte of a
      // multi-byte UTF-8 character rejects the whole name.
      bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!alnum) return {};
    }
    // The language in lower case, a two-letter region in upper case, the rest as written.
    std::string piece = first ? ascii_lowercase(part) : part.size() == 2 ? ascii_uppercase(part) : std::string(part);
    if (first && (piece.size() < 2 || piece.size() > 3)) return {};
    if (!first) tag += '-';
    tag += piece;
    first = false;
    start = end + 1;
  }
  return tag;
}

}  // namespace orvane::platform
