#pragma once
// Small by-name file helpers over the platform layer, for the launcher's own files (settings,
// logs, caches). Paths are Windows names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/machine.h"

namespace orvane::storage {

// Creates `path` and every missing ancestor; an existing folder is fine, an existing file in
// the way is already_exists.
platform::Result<void> create_directories(const platform::Machine& machine, std::string_view path);

struct FileBytes {
  std::string bytes;
  bool cut = false;  // the file holds more than the limit; `bytes` is its beginning
};

// Reads a whole file, or its first `max_bytes` bytes. Only a regular file is read (links
// followed); anything else is bad_file_type.
platform::Result<FileBytes> read_file(const platform::Machine& machine, std::string_view path,
                                      std::size_t max_bytes = SIZE_MAX);

// Deletes one file by name.
platform::Result<void> remove_file(const platform::Machine& machine, std::string_view path);

// `path` made absolute against the working folder (which must have a Windows name).
platform::Result<std::string> absolute_path(const platform::Machine& machine, std::string_view path);

// The path as a program's debug output shows it: in double quotes, backslashes and quotes
// escaped ("C:\\x\\y").
std::string quoted_path(std::string_view path);

}  // namespace orvane::storage
