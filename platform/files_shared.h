#pragma once
// What files_linux.cpp and files_windows.cpp take from files.cpp, the part of the file service
// that both systems share. Platform-internal.

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"

namespace orvane::platform {

// Splits a relative name for the confined opens. "." alone stays as it is.
Result<std::vector<std::string>> relative_components(std::string_view relative);

// Closes a handle of the system's that is open.
void close_native_handle(NativeHandle handle);

// Puts a directory's entries in comparison-key order (Windows' case folding, then bytes).
void sort_directory_entries(std::vector<DirectoryEntry>& entries);

}  // namespace orvane::platform
