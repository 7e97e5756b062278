/*
 * Converts text between UTF-8 and UTF-16, builds verbatim host paths and gives Win32 error codes a
 * text. Each conversion calls the system twice, first to measure and then to fill a string of that
 * size. Paths take the strict conversion and can fail; system messages take the lossy one, which
 * yields an empty string at worst.
 */
#include "platform/win32_windows.h"

#include <windows.h>

#include <climits>

#include "native/core/try.h"
#include "platform/windows_path.h"

namespace orvane::platform::win32_text {

Result<std::wstring> to_wide(std::string_view utf8) {
  // The system call returns 0 for an empty input as it does for an error, so empty text is
  // answered before it.
  if (utf8.empty()) return std::wstring{};
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return fail(win32::filename_exced_range);
  const int length = static_cast<int>(utf8.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (units <= 0) return fail(win32::no_unicode_translation);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), units);
  return wide;
}

namespace {

// The flags choose the treatment of an unpaired surrogate: WC_ERR_INVALID_CHARS makes the call
// return 0, while 0 lets it substitute a replacement character.
Result<std::string> convert(std::wstring_view wide, DWORD flags) {
  if (wide.empty()) return std::string{};
  if (wide.size() > static_cast<std::size_t>(INT_MAX)) return fail(win32::filename_exced_range);
  const int length = static_cast<int>(wide.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return fail(win32::no_unicode_translation);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), length, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

}  // namespace

Result<std::string> to_utf8(std::wstring_view wide) { return convert(wide, WC_ERR_INVALID_CHARS); }

std::string to_utf8_lossy(std::wstring_view wide) { return convert(wide, 0).value_or(std::string{}); }

}  // namespace orvane::platform::win32_text

namespace orvane::platform::detail {

Result<std::wstring> verbatim_host_path(const std::filesystem::path& host) {
  auto verbatim = ORVANE_TRY(to_verbatim_path(ORVANE_TRY(win32_text::to_utf8(host.native()))));
  return wide(verbatim);
}

Result<std::wstring> verbatim_host_path(const Machine& machine, std::string_view windows_path) {
  return verbatim_host_path(ORVANE_TRY(machine.to_host_path(windows_path)));
}

}  // namespace orvane::platform::detail

namespace orvane::platform {

namespace {

std::string format_message(std::uint32_t code, DWORD language) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores a pointer to its own buffer through this
  // argument, hence the cast. Inserts are ignored because no arguments are passed for them.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
      language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || !buffer) return {};
  std::wstring_view text(buffer, length);
  // The message table ends its texts with CR LF.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.remove_suffix(1);
  // The text is a view into the system's buffer, so it must be converted before LocalFree.
  std::string utf8 = win32_text::to_utf8_lossy(text);
  ::LocalFree(buffer);
  return utf8;
}

}  // namespace

Error windows_error(std::uint32_t code) {
  Error error = make_error(code);
  if (!has_win32_error_text(code)) {
    std::string text = format_message(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (text.empty()) text = format_message(code, 0);
    if (!text.empty()) error.message = std::move(text);
  }
  return error;
}

Error last_error() { return windows_error(static_cast<std::uint32_t>(::GetLastError())); }

}  // namespace orvane::platform
