// Errors and their texts: the English system messages, the same on every host.
#include "platform/error.h"

#include <cstdio>
#include <utility>

namespace orvane::platform {

namespace {

// One row of the table below. A code added to the win32 constants needs a row there too, or its
// message becomes "Unknown error (0x...)".
struct CodeText {
  std::uint32_t code;
  // Points to a string literal, so it stays valid for the whole run and nobody frees it. The text
  // is handed out as written: the %1 in the row of code 193 is not filled in.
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
    // Winsock's, which loopback sockets report.
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10048, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10060,
     "A connection attempt failed because the connected party did not properly respond after a period of time, or "
     "established connection failed because connected host has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
};

// Looks the code up by walking the table from the top, so the rows need no order for it to work;
// if a code stood there twice, the first row would win.
const char* known_text(std::uint32_t code) {
  for (const auto& entry : kTexts) {
    if (entry.code == code) return entry.text;
  }
  // Null means "no row" and is the one sign of an unknown code. Code 0 has a row, so success is a
  // known code here.
  return nullptr;
}

}  // namespace

// Asks the same lookup as win32_error_text, so the two can't disagree: true exactly when that
// function returns a text from the table.
bool has_win32_error_text(std::uint32_t code) { return known_text(code) != nullptr; }

// Returns a table text when there is one and otherwise builds a text from the number, so the
// result is never empty. Code 5 gives "Access is denied."; code 4 has no row and gives "Unknown
// error (0x4)".
std::string win32_error_text(std::uint32_t code) {
  if (const char* text = known_text(code)) return text;
  // The longest result has 17 characters before the digits, 8 hex digits and the closing bracket:
  // 26, or 27 with the terminating zero, so 48 leaves room.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "Unknown error (0x%x)", static_cast<unsigned>(code));
  return buffer;
}

// The message is filled in here, once; changing the code of the finished Error later would leave
// the old text in place.
Error make_error(std::uint32_t code) { return Error{code, win32_error_text(code)}; }

// Keeps the caller's message as it is, even an empty one, and doesn't look at the table. write_all
// uses it to give a general code a precise sentence.
Error make_error(std::uint32_t code, std::string message) { return Error{code, std::move(message)}; }

// The message keeps its own full stop and the code follows in decimal: code 5 gives "Access is
// denied. (os error 5)". An unknown code thus shows up twice, in hex and in decimal: code 10 gives
// "Unknown error (0xa) (os error 10)".
std::string os_error_text(const Error& error) {
  return error.message + " (os error " + std::to_string(error.code) + ")";
}

}  // namespace orvane::platform
