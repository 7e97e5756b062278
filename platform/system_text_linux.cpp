#include "platform/system_text.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace orvane::platform {

namespace {

struct CodeText {
  std::uint32_t code;
  const char* text;
};

// The English texts of the system message table for the codes this program meets.
constexpr CodeText kTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {17, "The system cannot move the file to a different disk drive."},
    {19, "The media is write protected."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {50, "The request is not supported."},
    {53, "The network path was not found."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {131, "An attempt was made to move the file pointer before the beginning of the file."},
    {145, "The directory is not empty."},
    {161, "The specified path is invalid."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {193, "%1 is not a valid Win32 application."},
    {206, "The filename or extension is too long."},
    {222, "The file type being saved or retrieved has been blocked."},
    {223, "The file size exceeds the limit allowed and cannot be saved."},
    {234, "More data is available."},
    {258, "The wait operation timed out."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {681, "The create operation stopped after reaching a symbolic link."},
    {1006, "The volume for a file has been externally altered so that the opened file is no longer valid."},
    {1009, "The configuration registry database is corrupt."},
    {1010, "The configuration registry key is invalid."},
    {1012, "The configuration registry key could not be read."},
    {1013, "The configuration registry key could not be written."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1142, "An attempt was made to create more links on a file than the file system supports."},
    {1168, "Element not found."},
    {1223, "The operation was canceled by the user."},
    {1332, "No mapping between account names and security IDs was done."},
    {1460, "This operation returned because the timeout period expired."},
    {1602, "User cancelled installation."},
    {1603, "Fatal error during installation."},
    {1605, "This action is only valid for products that are currently installed."},
    {1618, "Another installation is already in progress. Complete that installation before proceeding with this install."},
    {1630, "Data of this type is not supported."},
    {1641, "The requested operation completed successfully. The system will be restarted so the changes can take effect."},
    {1812, "The specified image file did not contain a resource section."},
    {1813, "The specified resource type cannot be found in the image file."},
    {3010, "The requested operation is successful. Changes will not be effective until the system is rebooted."},
};

}  // namespace

std::string win32_error_text(std::uint32_t code) {
  for (const auto& entry : kTexts) {
    if (entry.code == code) return entry.text;
  }
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "Unknown error (0x%x)", static_cast<unsigned>(code));
  return buffer;
}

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
    case ENOSPC:
    case EDQUOT: return win32::disk_full;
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

Error make_error(std::uint32_t code) { return Error{code, win32_error_text(code)}; }

Error make_error(std::uint32_t code, std::string message) { return Error{code, std::move(message)}; }

Error error_from_errno(int errno_value) { return make_error(win32_code_from_errno(errno_value)); }

std::string os_error_text(const Error& error) {
  return error.message + " (os error " + std::to_string(error.code) + ")";
}

std::string locale_to_language_tag(const std::string& locale) {
  std::string_view text = locale;
  auto cut = text.find_first_of(".@");
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  if (text.empty() || text == "C" || text == "POSIX") return {};
  std::string tag;
  bool first = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find_first_of("_-", start);
    if (end == std::string_view::npos) end = text.size();
    auto part = text.substr(start, end - start);
    if (part.empty() || part.size() > 8) return {};
    for (char c : part) {
      bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!alnum) return {};
    }
    std::string piece(part);
    for (auto& c : piece) {
      if (first) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      } else if (piece.size() == 2) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
    }
    if (first && (piece.size() < 2 || piece.size() > 3)) return {};
    if (!first) tag += '-';
    tag += piece;
    first = false;
    start = end + 1;
  }
  return tag;
}

std::vector<std::string> preferred_ui_languages(const Machine& machine) {
  std::vector<std::string> names;
  if (auto language = machine.environment_variable("LANGUAGE"); language && !language->empty()) {
    std::string_view list = *language;
    std::size_t start = 0;
    while (start <= list.size()) {
      auto end = list.find(':', start);
      if (end == std::string_view::npos) end = list.size();
      names.emplace_back(list.substr(start, end - start));
      start = end + 1;
    }
  } else {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      auto value = machine.environment_variable(variable);
      if (value && !value->empty()) {
        names.push_back(*value);
        break;
      }
    }
  }
  std::vector<std::string> tags;
  for (const auto& name : names) {
    auto tag = locale_to_language_tag(name);
    if (tag.empty()) continue;
    bool seen = false;
    for (const auto& t : tags) seen = seen || t == tag;
    if (!seen) tags.push_back(tag);
  }
  return tags;
}

}  // namespace orvane::platform
