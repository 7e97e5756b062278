#pragma once
// The Win32 boundary of the Windows implementations: UTF-8 <-> UTF-16 and the calling
// thread's last error. Only platform/*_windows.cpp include this.

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/machine.h"

namespace orvane::platform::win32_text {

// UTF-8 to UTF-16; invalid UTF-8 fails with no_unicode_translation.
Result<std::wstring> to_wide(std::string_view utf8);
// UTF-16 to UTF-8, strictly: text with an unpaired surrogate has no UTF-8 form and fails
// with no_unicode_translation, so that a name is never confused with another one.
Result<std::string> to_utf8(std::wstring_view wide);
// The lossy form, every unpaired surrogate becoming U+FFFD: only for text that nothing refuses
// when it is not Unicode (the system's error texts, a time zone's name, the command line,
// registry value names).
std::string to_utf8_lossy(std::wstring_view wide);

}  // namespace orvane::platform::win32_text

namespace orvane::platform::detail {

// Names and paths as UTF-16; invalid UTF-8 is refused (no_unicode_translation).
inline Result<std::wstring> wide(std::string_view utf8) { return win32_text::to_wide(utf8); }

// The host path of a machine path in the verbatim form ("\\?\C:\..."), which the system
// takes beyond MAX_PATH whether or not the machine enables long paths.
Result<std::wstring> verbatim_host_path(const Machine& machine, std::string_view windows_path);
Result<std::wstring> verbatim_host_path(const std::filesystem::path& host);

}  // namespace orvane::platform::detail

namespace orvane::platform {

// The Error of a code a Win32 call gave: the English text of error.h for the codes it knows
// (the system's own English message), else FormatMessageW's text (English where the system
// has it, else its own language), else "Unknown error (0x...)".
Error windows_error(std::uint32_t code);
// windows_error(GetLastError()).
Error last_error();
inline tl::unexpected<Error> fail_last_error() { return tl::make_unexpected(last_error()); }

}  // namespace orvane::platform
