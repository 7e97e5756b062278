#pragma once
// The Win32 boundary of the Windows implementations: UTF-8 <-> UTF-16 and the calling
// thread's last error. Only platform/*_windows.cpp include this.

#include <string>
#include <string_view>

#include "platform/error.h"

namespace orvane::platform::win32_text {

// UTF-8 to UTF-16; invalid UTF-8 fails with no_unicode_translation.
Result<std::wstring> to_wide(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);

}  // namespace orvane::platform::win32_text

namespace orvane::platform::detail {

// Names and paths as UTF-16; invalid UTF-8 is refused (no_unicode_translation).
inline Result<std::wstring> wide(std::string_view utf8) { return win32_text::to_wide(utf8); }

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
