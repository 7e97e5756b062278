#pragma once
// A file's version resource, as GetFileVersionInfo and VerQueryValue give it: the
// \VarFileInfo\Translation pairs in their order and the string tables of
// \StringFileInfo\<language><code page>\<name>.
//
// On both systems the file is read as a PE image by our own bounded reader, so the strings are
// those of the file's own resource, never a language pack's (a .mui file beside it, which
// Windows' version functions would read instead): every offset, size and count is checked
// against the file and the resource section before it is used, the version block is at most
// 65,535 bytes (its own length field), and nothing recurses beyond the block's three levels.
// Failures: bad_file_type for anything but a regular file, bad_exe_format for a file that is
// no PE image or whose resource data is broken, resource_data_not_found without a resource
// section, resource_type_not_found without a version resource.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/machine.h"

namespace orvane::platform {

class FileHandle;

struct VersionTranslation {
  std::uint16_t language = 0;
  std::uint16_t code_page = 0;
  friend bool operator==(const VersionTranslation&, const VersionTranslation&) = default;
};

struct VersionStringTable {
  std::string key;  // eight hex digits: language, then code page, as the file spells them
  std::vector<std::pair<std::string, std::string>> strings;  // name, value (UTF-8), in order
};

struct FileVersionInfo {
  std::vector<VersionTranslation> translations;
  std::vector<VersionStringTable> string_tables;

  // VerQueryValue of \StringFileInfo\LLLLCCCC\name (names and keys compared without ASCII
  // case); none when the table or the value is missing.
  std::optional<std::string> query_string(VersionTranslation translation, std::string_view name) const;
};

// The version resource of a file named by its Windows path (any length).
Result<FileVersionInfo> read_file_version_info(const Machine& machine, std::string_view windows_path);
// The same through a handle the caller holds, so that the file read is the one held; reads at
// offsets (the handle's position is left where the reads put it).
Result<FileVersionInfo> read_file_version_info(const FileHandle& file);

// The bounded reader over an image of `size` bytes that `read_at` reads (it fills the whole
// span or fails). For the implementations, their tests and the fuzz target.
using ReadAt = std::function<Result<void>(std::uint64_t offset, std::span<std::uint8_t> out)>;
Result<FileVersionInfo> parse_pe_version_info(const ReadAt& read_at, std::uint64_t size);
Result<FileVersionInfo> parse_pe_version_info(std::span<const std::uint8_t> image);
// The version block itself (VS_VERSIONINFO, as the resource holds it and GetFileVersionInfo
// gives it), read with the same bounds; bytes after the root node are ignored.
Result<FileVersionInfo> parse_version_block(std::span<const std::uint8_t> block);

}  // namespace orvane::platform
