#pragma once
// The one error type of the platform layer: a Win32 error code and its message, so that
// callers see the same codes and texts on every host.

#include <cstdint>
#include <string>
#include <string_view>

#include "native/core/expected.h"

namespace orvane::platform {

// Win32 error codes used by this layer and its callers. (Lower-case names: the Windows
// headers define the upper-case ones as macros.)
namespace win32 {
inline constexpr std::uint32_t success = 0;
inline constexpr std::uint32_t invalid_function = 1;
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t path_not_found = 3;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t invalid_handle = 6;
inline constexpr std::uint32_t not_enough_memory = 8;
inline constexpr std::uint32_t invalid_data = 13;
inline constexpr std::uint32_t not_same_device = 17;
inline constexpr std::uint32_t write_protect = 19;
inline constexpr std::uint32_t gen_failure = 31;
inline constexpr std::uint32_t sharing_violation = 32;
inline constexpr std::uint32_t lock_violation = 33;
inline constexpr std::uint32_t handle_eof = 38;
inline constexpr std::uint32_t not_supported = 50;
inline constexpr std::uint32_t bad_netpath = 53;
inline constexpr std::uint32_t file_exists = 80;
inline constexpr std::uint32_t invalid_parameter = 87;
inline constexpr std::uint32_t broken_pipe = 109;
inline constexpr std::uint32_t disk_full = 112;
inline constexpr std::uint32_t insufficient_buffer = 122;
inline constexpr std::uint32_t invalid_name = 123;
inline constexpr std::uint32_t negative_seek = 131;
inline constexpr std::uint32_t dir_not_empty = 145;
inline constexpr std::uint32_t bad_pathname = 161;
inline constexpr std::uint32_t busy = 170;
inline constexpr std::uint32_t already_exists = 183;
inline constexpr std::uint32_t bad_exe_format = 193;
inline constexpr std::uint32_t filename_exced_range = 206;
inline constexpr std::uint32_t bad_file_type = 222;
inline constexpr std::uint32_t file_too_large = 223;
inline constexpr std::uint32_t more_data = 234;
inline constexpr std::uint32_t wait_timeout = 258;
inline constexpr std::uint32_t no_more_items = 259;
inline constexpr std::uint32_t directory = 267;
inline constexpr std::uint32_t stopped_on_symlink = 681;
inline constexpr std::uint32_t file_invalid = 1006;
inline constexpr std::uint32_t baddb = 1009;
inline constexpr std::uint32_t badkey = 1010;
inline constexpr std::uint32_t cantread = 1012;
inline constexpr std::uint32_t cantwrite = 1013;
inline constexpr std::uint32_t key_deleted = 1018;
inline constexpr std::uint32_t no_unicode_translation = 1113;
inline constexpr std::uint32_t too_many_links = 1142;
inline constexpr std::uint32_t not_found = 1168;
inline constexpr std::uint32_t cancelled = 1223;
inline constexpr std::uint32_t none_mapped = 1332;
inline constexpr std::uint32_t timeout = 1460;
inline constexpr std::uint32_t install_userexit = 1602;
inline constexpr std::uint32_t install_failure = 1603;
inline constexpr std::uint32_t unknown_product = 1605;
inline constexpr std::uint32_t install_already_running = 1618;
inline constexpr std::uint32_t unsupported_type = 1630;
inline constexpr std::uint32_t success_reboot_initiated = 1641;
inline constexpr std::uint32_t resource_data_not_found = 1812;
inline constexpr std::uint32_t resource_type_not_found = 1813;
inline constexpr std::uint32_t success_reboot_required = 3010;
}  // namespace win32

struct Error {
  std::uint32_t code = win32::gen_failure;
  std::string message;  // the system's text for `code`, or a more specific sentence
};

template <class T>
using Result = tl::expected<T, Error>;

// The English system message for `code` (FormatMessage's text), without a trailing newline,
// e.g. 2 -> "The system cannot find the file specified.". Codes this layer does not know give
// "Unknown error (0x<hex>)".
std::string win32_error_text(std::uint32_t code);
// Whether this layer has its own text for `code` (else the text above is "Unknown error ...").
bool has_win32_error_text(std::uint32_t code);

// An Error whose message is the system text of `code`.
Error make_error(std::uint32_t code);
// The same with a message of the caller's own.
Error make_error(std::uint32_t code, std::string message);
// The Win32 code that stands for a POSIX errno value, with its system text (the POSIX
// implementations' helper, system_text_linux.cpp).
Error error_from_errno(int errno_value);

inline tl::unexpected<Error> fail(std::uint32_t code) { return tl::make_unexpected(make_error(code)); }

// "<message> (os error <code>)": how an operating-system error is shown to the user.
std::string os_error_text(const Error& error);

// The log target of the platform layer.
inline constexpr std::string_view kPlatformLogTarget = "orvane::platform";

}  // namespace orvane::platform
